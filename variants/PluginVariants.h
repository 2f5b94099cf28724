#pragma once

#include "engine/processor/PluginVariant.h"
#include "variants/Variant.h"

#include <memory>

namespace klov
{
/** The description of one of the two plug-ins, for its entry point (and for tests and tools
    that make either). Allocates. */
std::unique_ptr<PluginVariant> makePluginVariant (Variant variant);
} // namespace klov
