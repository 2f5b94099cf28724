#pragma once

#include "tests/support/BlockRenderer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <span>
#include <vector>

namespace klov::test
{
/** Something the calling thread (a test's message thread) does while the host thread plays, as
    a host restores a preset or an editor picks a model: `call` runs there when stream time
    `seconds` is due by the host thread's clock (a block starting then is handed over at the same
    moment), and not at all when the play has ended before. The calling thread waits and calls
    under real-time scheduling where the system allows it, so that a busy machine delays neither. */
struct MessageThreadCall
{
    double seconds;
    std::function<void()> call;
};

/** How a real-time host thread plays a prepared processor. */
struct RealtimePlay
{
    double sampleRate = 48000.0;
    double seconds = 1.0;
    int numChannels = 2;
    /** Block sizes, used in turn; each block is due when the samples before it have played. */
    std::vector<int> blockSizes { 512 };
    std::vector<TimedMidi> events;
    /** What each block holds when it goes in: the next samples of this buffer, looped, one of
        its channels per block channel (its last channel for the rest); null for silence. */
    const juce::AudioBuffer<float>* input = nullptr;
    /** Blocks that start before this are the start-up and counted apart. */
    double settleSeconds = 0.5;
    /** Keeps every output sample of every channel (numChannels × the samples played). */
    bool keepOutput = false;
    /** A gap or a silent block that starts while the machine stops real-time threads (the
        host's own, or any core a MachineStallWatch watches), or within this long after, is the
        machine's and counted apart; 0 counts every one and watches nothing. */
    double stallExcuseSeconds = 0.0;
    /** The host thread's name, as the system lists it (at most 15 characters). */
    const char* threadName = "host audio";
    /** Called on the host thread before its first block and after its last, if set. */
    std::function<void()> beforeFirstBlock, afterLastBlock;
    /** Run on the calling thread while the host thread plays, in this order (times increasing). */
    std::vector<MessageThreadCall> messageThreadCalls;
};

struct RealtimeReport
{
    int blocks = 0;
    int silentBlocksBeforeSettled = 0; // blocks whose every sample is exactly 0 (in any processor)
    int silentBlocksAfterSettled = 0;  // ... after the start-up, that the machine's stalls do not explain
    int silentBlocksAfterStalls = 0;   // ... after the start-up, that they do
    std::vector<double> silentBlockTimes; // start of each silent block after the start-up, s
    /** Gaps after the start-up: runs of at least two samples that are exactly 0 on every channel,
        which a held note or a steady tone never gives but a plug-in that has nothing to play
        does. Summed over the processors. */
    int gapsAfterSettled = 0;
    std::vector<double> gapTimes; // start of each gap, s
    int gapsAfterStalls = 0;      // gaps after the start-up that the machine's stalls excuse
    int machineStalls = 0;        // cores that ran nothing for more than 5 ms (when watched)
    bool allFinite = true;
    double worstLatenessMs = 0.0; // how late the thread got to a block after it was due
    int hostStalls = 0;           // blocks more than 15 ms late, after which the pace started anew
    bool realtimeScheduling = false; // the host thread ran with a real-time scheduling policy
    double processBlockCpuSeconds = 0.0; // the host thread's CPU time inside processBlock, all processors
    juce::AudioBuffer<float> output;     // the first processor's
};

/** How long `call` takes on the calling thread, in seconds: the median of three calls. */
double secondsPerCall (const std::function<void()>& call);

/** Calls processor.processBlock from a thread of its own at the pace of an audio device: each
    block when the samples before it have played, by the steady clock (a late block does not
    move the ones after it, unless it is more than 15 ms late: then the thread itself has lost
    the pace, and like a device after an overrun it goes on from where it is). The thread asks
    for real-time scheduling (SCHED_FIFO) as hosts' audio threads do and runs without it when the
    system refuses. The processor must have been prepared for
    the sample rate and the largest block size. */
RealtimeReport playInRealTime (juce::AudioProcessor& processor, const RealtimePlay& play);

/** The same with several processors on the one host thread, as a host plays the tracks of a
    session: every block goes to each processor in turn, each with its own copy of the input and
    the MIDI. Each must have been prepared as above. */
RealtimeReport playInRealTime (std::span<juce::AudioProcessor* const> processors, const RealtimePlay& play);
} // namespace klov::test
