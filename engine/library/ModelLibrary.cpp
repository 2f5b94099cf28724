#include "engine/library/ModelLibrary.h"

#include "engine/models/BuiltInModels.h"
#include "engine/library/MessageBoxSink.h"
#include "engine/library/ModelMetadata.h"

#include <filesystem>
#include <new>

namespace
{
// A timbre model file is a few megabytes, and a FlatBuffer is smaller than 2 GiB. A file that
// large is not read at all: it is reported like any file that is not a model.
constexpr juce::int64 maxModelFileBytes = (juce::int64 (1) << 31) - 1;

/** True for a regular file, a symbolic link followed to what it names. A device (a link to
    /dev/zero reports a size of 0 and never ends) or a named pipe (whose reader waits for a
    writer) must never be read. */
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    const std::filesystem::path path (reinterpret_cast<const char8_t*> (file.getFullPathName().toRawUTF8()));
    return std::filesystem::is_regular_file (std::filesystem::status (path, error)) && ! error;
}

/** The file's whole content, byte for byte, read once into the block that the entry will keep;
    empty when it is no regular file, too large, or cannot be read completely. Throws
    std::bad_alloc when its bytes do not fit in memory. */
juce::MemoryBlock readModelFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);
    const auto size = in.openedOk() ? in.getTotalLength() : 0;
    if (size <= 0 || size >= maxModelFileBytes)
        return {};

    juce::MemoryBlock bytes (static_cast<size_t> (size));
    if (in.read (bytes.getData(), static_cast<int> (size)) != static_cast<int> (size))
        return {};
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
        const auto name = file.getFileNameWithoutExtension();
        try
        {
            // The file's bytes are held once: read into the entry, checked there, kept there.
            auto bytes = readModelFile (file);
            auto timestamp = readModelTimestamp (bytes.getData(), bytes.getSize());
            ModelEntry entry (name, std::move (timestamp), std::move (bytes));

            if (validateModel (entry))
                entries.push_back (std::move (entry));
        }
        catch (const std::bad_alloc&)
        {
            // No exception may leave the plug-in, and one file too large for memory must not
            // end the scan.
            showModelLoadError (name, { "Not enough memory to load the file.\n" });
        }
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
    return readExportTime (readModelMetadataJson (data, numBytes));
}
