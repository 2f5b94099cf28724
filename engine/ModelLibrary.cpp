#include "engine/ModelLibrary.h"

#include "engine/BuiltInModels.h"
#include "engine/MessageBoxSink.h"
#include "engine/ModelMetadata.h"

namespace
{
// A timbre model file is a few megabytes, and a FlatBuffer is smaller than 2 GiB. A file that
// large is not read at all (its bytes would be held several times over on the message thread
// while it is checked, enough to exhaust memory): it is reported like any file that is not a
// model.
constexpr juce::int64 maxModelFileBytes = (juce::int64 (1) << 31) - 1;

/** The file's whole content, byte for byte; empty when it cannot be read completely. */
juce::MemoryBlock readModelFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (file.getSize() >= maxModelFileBytes || ! file.loadFileAsData (bytes))
        bytes.reset();
    return bytes;
}

/** The model files below the folder, at every depth, hidden ones included, in the order the
    directory search returns them. The extension is matched ignoring letter case, as file names
    are on Windows; symbolic links that would lead back into a searched folder are not followed. */
juce::Array<juce::File> findModelFiles (const juce::File& folder)
{
    juce::Array<juce::File> found;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
        if (file.getFileName().matchesWildcard ("*.tflite", true))
            found.add (file);
    return found;
}
} // namespace

ModelLibrary::ModelLibrary()
{
    addBuiltInModels();
    userModelFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                          .getChildFile ("Corvale")
                          .getChildFile ("KLOV")
                          .getChildFile ("Models");
    rescanUserModels();
}

ModelLibrary::~ModelLibrary() = default;

void ModelLibrary::addBuiltInModels()
{
    for (const auto& model : klov::builtInTimbreModels())
        entries.emplace_back (model.name, readModelTimestamp (model.data, model.size), model.data, model.size);
}

void ModelLibrary::trimToBuiltIns()
{
    while (entries.size() > static_cast<size_t> (numBuiltInModels))
        entries.pop_back();
}

void ModelLibrary::rescanUserModels()
{
    trimToBuiltIns();

    if (userModelFolder.createDirectory().failed())
    {
        klov::showWarningBox ("Error", "Could not create directory " + userModelFolder.getFullPathName());
        return;
    }

    for (const auto& file : findModelFiles (userModelFolder))
    {
        const auto bytes = readModelFile (file);
        ModelEntry entry (file.getFileNameWithoutExtension(), readModelTimestamp (bytes.getData(), bytes.getSize()),
                          bytes.getData(), bytes.getSize());

        if (validateModel (entry))
            entries.push_back (std::move (entry));
    }
}

juce::File ModelLibrary::getUserModelFolder() const
{
    return userModelFolder;
}

juce::String ModelLibrary::getTimestamp (int index) const
{
    if (! juce::isPositiveAndBelow (index, static_cast<int> (entries.size())))
        return {};
    return entries[static_cast<size_t> (index)].timestamp;
}

int ModelLibrary::findByTimestamp (const juce::String& timestamp) const
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].timestamp == timestamp) // code point by code point, letter case significant
            return static_cast<int> (i);
    return 0;
}

juce::String ModelLibrary::readModelTimestamp (const void* data, size_t numBytes)
{
    return readModelMetadataJson (data, numBytes).getProperty ("export_time", {}).toString();
}
