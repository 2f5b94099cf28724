#pragma once

#include "engine/pipeline/BlockInputStep.h"

namespace klov
{
/** The effect's block input step: the input is whatever the host sends, so what the analysis
    cannot take is made harmless (guardEffectInput) before it enters the queue. The block's MIDI
    is never read. Audio thread; no lock, no allocation. */
class EffectInputStep final : public BlockInputStep
{
public:
    void reset() noexcept override {}
    void take (float* samples, int count, const juce::MidiBuffer& midi, int first, bool lastPiece,
               std::int64_t streamPosition) noexcept override;
};
} // namespace klov
