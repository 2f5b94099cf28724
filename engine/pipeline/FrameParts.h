#pragma once

#include "engine/pipeline/BlockInputStep.h"
#include "engine/pipeline/FeatureSource.h"

#include <memory>

namespace klov
{
/** The two parts of the pipeline that one plug-in differs from the other by: where a frame's
    features come from and what a host block's input goes through first. The instrument's input
    step feeds its feature source, so the two are made together. */
struct FrameParts
{
    std::unique_ptr<FeatureSource> features;
    std::unique_ptr<BlockInputStep> input;
};
} // namespace klov
