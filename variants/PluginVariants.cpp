/*
 * Maps the build's Variant to its description object.
 */
#include "variants/PluginVariants.h"

#include "variants/EffectVariant.h"
#include "variants/InstrumentVariant.h"

namespace klov
{
std::unique_ptr<PluginVariant> makePluginVariant (Variant variant)
{
    if (variant == Variant::Effect)
        return std::make_unique<EffectVariant>();
    // Any value other than Effect yields the instrument.
    return std::make_unique<InstrumentVariant>();
}
} // namespace klov
