/*
 * Passes each block's samples through guardEffectInput; the other arguments go unread.
 */
#include "variants/EffectInputStep.h"

#include "variants/EffectInputGuard.h"

namespace klov
{
void EffectInputStep::take (float* samples, int count, const juce::MidiBuffer&, int, bool, std::int64_t) noexcept
{
    guardEffectInput (samples, count);
}
} // namespace klov
