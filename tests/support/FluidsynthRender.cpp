/*
 * Renders a note phrase to audio with an external fluidsynth process. The notes become a MIDI file
 * in a temporary folder of each render's own, and fluidsynth runs on it with the configured
 * options, sound font and host rate. The resulting WAV is read back into a stereo buffer of
 * exactly the requested length. Every failure is appended to problems and the work carries on, so
 * the caller always gets a buffer, silent where nothing arrived.
 */
#include "tests/support/FluidsynthRender.h"

#include "tools/modelmaker/Instruments.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <unistd.h>

namespace klov::test
{
juce::AudioBuffer<float> renderWithFluidsynth (int program, const std::vector<PhraseNote>& notes, double seconds,
                                               double sampleRate, juce::StringArray& problems)
{
    // A folder of this process's own: test processes render side by side.
    static std::atomic<int> renders { 0 };
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("klov-fluidsynth-" + juce::String (static_cast<int> (::getpid())) + "-"
                                           + juce::String (renders++));
    // Removes anything left in the folder by an earlier process that had the same id.
    folder.deleteRecursively();
    if (! folder.createDirectory())
        problems.add ("cannot create " + folder.getFullPathName());
    const auto midiFile = folder.getChildFile ("phrase.mid");
    const auto wavFile = folder.getChildFile ("phrase.wav");

    // The phrase as the model maker writes its training notes; the file ends at the last note's
    // end, so the render lasts `seconds` at least.
    std::vector<klov::tools::PlannedNote> planned;
    for (const auto& note : notes)
        planned.push_back ({ note.note, note.velocity, note.onSeconds, note.offSeconds, seconds, false });
    const auto midi = klov::tools::notesMidiFile (program, planned);
    if (! midiFile.replaceWithData (midi.data(), midi.size()))
        problems.add ("cannot write " + midiFile.getFullPathName());

    // The training material's options, at the host's rate.
    juce::ChildProcess fluidsynth;
    juce::StringArray command { KLOV_FLUIDSYNTH };
    // Options are split at spaces only, with no quoting.
    command.addTokens (KLOV_FLUIDSYNTH_OPTIONS, " ", "");
    command.addArray ({ "-r", juce::String (sampleRate, 0), "-F", wavFile.getFullPathName(), KLOV_SOUND_FONT,
                        midiFile.getFullPathName() });
    const auto length = static_cast<int> (seconds * sampleRate);
    // Cleared first, so a failed or short render leaves silence in the rest.
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    if (fluidsynth.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        // Collected before waiting, so the messages can go into the problem lines below.
        const auto messages = fluidsynth.readAllProcessOutput(); // warnings about sound servers
        if (! fluidsynth.waitForProcessToFinish (60000))
            problems.add ("fluidsynth did not finish within a minute");
        if (fluidsynth.getExitCode() != 0)
            problems.add ("fluidsynth failed (exit code " + juce::String (fluidsynth.getExitCode()) + "): " + messages);
        juce::WavAudioFormat wav;
        if (auto reader = std::unique_ptr<juce::AudioFormatReader> (
                wav.createReaderFor (wavFile.createInputStream().release(), true)))
        {
            // Reads at most `length` samples; a mono file fills the left channel only and is then
            // copied to the right.
            reader->read (&audio, 0, static_cast<int> (std::min<juce::int64> (length, reader->lengthInSamples)), 0,
                          true, reader->numChannels > 1);
            if (reader->numChannels == 1)
                audio.copyFrom (1, 0, audio, 0, 0, length);
            // A rate mismatch is reported, but the audio is kept unchanged.
            if (reader->sampleRate != sampleRate)
                problems.add ("fluidsynth rendered at " + juce::String (reader->sampleRate) + " Hz, not at "
                              + juce::String (sampleRate) + " Hz");
        }
        else
        {
            problems.add ("fluidsynth wrote no readable file: " + messages);
        }
    }
    else
    {
        // KLOV_FLUIDSYNTH joins this literal by string-literal concatenation.
        problems.add ("fluidsynth did not start: " KLOV_FLUIDSYNTH);
    }
    folder.deleteRecursively();
    return audio;
}
} // namespace klov::test
