// klov_make_models: makes the built-in model files.
//
//   klov_make_models midi <folder>                           the training notes, one MIDI file per model
//   klov_make_models timbre <name> <render.wav> <out.tflite> one timbre model from its rendered notes
//   klov_make_models features <out.tflite>                   the feature-extraction model
//
// Outputs are rewritten only when their content changes, so that the build does not redo the
// steps after an unchanged one. Every step is deterministic: the same inputs give the same bytes.

#include "tools/modelmaker/FeatureModelFile.h"
#include "tools/modelmaker/Instruments.h"
#include "tools/modelmaker/MaterialAnalysis.h"
#include "tools/modelmaker/ModelMetadataJson.h"
#include "tools/modelmaker/TimbreModelFile.h"
#include "tools/modelmaker/TimbreNetwork.h"
#include "tools/modelwriter/MetadataArchive.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using namespace klov::tools;

// Returns true without writing when the file already holds exactly these bytes, so its
// modification time stays put. A missing or unreadable file falls through to a full rewrite. The
// existing file is read whole into memory for the comparison.
bool writeIfChanged (const std::string& path, const std::vector<uint8_t>& bytes)
{
    {
        std::ifstream existing (path, std::ios::binary);
        if (existing)
        {
            const std::vector<uint8_t> old ((std::istreambuf_iterator<char> (existing)),
                                            std::istreambuf_iterator<char>());
            if (old == bytes)
                return true;
        }
    }
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    out.close();
    // The state is tested after close, so it catches a failure to open, to write or to flush on
    // close.
    if (!out)
    {
        std::fprintf (stderr, "klov_make_models: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// On a match, index is the instrument's position in builtInInstruments. With no match it ends
// equal to the table's size and the result is nullptr.
const InstrumentSpec* findInstrument (const std::string& name, uint64_t& index)
{
    index = 0;
    for (const auto& instrument : builtInInstruments())
    {
        if (name == instrument.name)
            return &instrument;
        ++index;
    }
    return nullptr;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    // Uses the steady clock, so the elapsed seconds cannot go backwards if the wall clock is
    // adjusted.
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

int makeMidi (const std::string& folder)
{
    // Stops at the first failed write and returns 1. Files already written stay on disk.
    for (const auto& instrument : builtInInstruments())
        if (!writeIfChanged (folder + "/" + instrument.name + ".mid", trainingMidiFile (instrument)))
            return 1;
    return 0;
}

int makeTimbreModel (const std::string& name, const std::string& renderPath, const std::string& outputPath)
{
    uint64_t index = 0;
    const auto* instrument = findInstrument (name, index);
    if (instrument == nullptr)
    {
        std::fprintf (stderr, "klov_make_models: no built-in model named %s\n", name.c_str());
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    AnalysedMaterial material;
    std::string error;
    if (!analyseMaterial (*instrument, renderPath, material, error))
    {
        std::fprintf (stderr, "klov_make_models: %s\n", error.c_str());
        return 1;
    }
    // Elapsed time up to the end of analysis.
    const double analysed = secondsSince (start);

    // One fixed seed per model: the reservoir is part of the model's identity.
    constexpr uint64_t seedBase = 0x4b4c4f5600000000ull;
    FitReport report;
    // The seed depends on the instrument's position in the table. Reordering or inserting entries
    // in builtInInstruments therefore changes the seeds, and so the fitted models, of the shifted
    // entries.
    const auto network = fitTimbreNetwork (material, seedBase + index, report);
    // Fit time is total elapsed time minus the analysis time measured above.
    const double fitted = secondsSince (start) - analysed;

    auto bytes = writeTimbreModel (network);
    const auto ranges = trainedRanges (material);
    // The metadata is appended to the serialised network before the single write, so the file on
    // disk is only replaced when the combined bytes differ.
    klov::modelwriter::appendMetadata (bytes, timbreModelMetadata (*instrument, ranges));
    if (!writeIfChanged (outputPath, bytes))
        return 1;

    // The summary goes to stdout only after a successful write. Failures report on stderr instead.
    std::printf ("%s: %zu frames, %d fitted (%d of them from %d notes at other levels), pitch %.1f..%.1f Hz, "
                 "power %.1f..%.1f dB, analysis %.1f s, fit %.1f s, %zu bytes\n",
                 name.c_str(), material.frames.size(), report.numFrames, report.numCopiedFrames, report.numCopiedNotes,
                 ranges.minPitchHz, ranges.maxPitchHz, ranges.minPowerDb, ranges.maxPowerDb, analysed, fitted,
                 bytes.size());
    return 0;
}

int usage()
{
    std::fprintf (stderr, "usage: klov_make_models midi <folder>\n"
                          "       klov_make_models timbre <name> <render.wav> <out.tflite>\n"
                          "       klov_make_models features <out.tflite>\n");
    // Exit code 2 marks a usage error, which keeps it apart from the 1 returned by failed steps.
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    // Each subcommand needs its exact argument count. Any other count, or an unknown name, ends in
    // usage().
    if (argc == 3 && std::strcmp (argv[1], "midi") == 0)
        return makeMidi (argv[2]);
    if (argc == 5 && std::strcmp (argv[1], "timbre") == 0)
        return makeTimbreModel (argv[2], argv[3], argv[4]);
    if (argc == 3 && std::strcmp (argv[1], "features") == 0)
        return writeIfChanged (argv[2], writeFeatureModel()) ? 0 : 1;
    return usage();
}
