// Stand-ins for the processor accessors and the model library until the engine provides them:
// built-in entries carry names only, the user folder is scanned without validation, and no
// model is ever built. Delete this file when the real implementations arrive.
#include "engine/PluginProcessor.h"

#include <cstring>

namespace
{
// Eleven names, as many as numBuiltInModels, so trimToBuiltIns leaves exactly these at indices
// 0..10.
constexpr const char* builtInNames[] { "Flute", "Violin", "Trumpet", "Saxophone", "Bassoon", "Clarinet",
                                       "Melodica", "Sitar", "Trombone", "Tuba", "Vowels" };
}

ModelLibrary& KLOVAudioProcessor::getModelLibrary() { return modelLibrary; }
int KLOVAudioProcessor::getCurrentModelIndex() const { return currentModelIndex; }
// Default metadata and zero features, since setModel here builds no model that could publish any.
ModelMetadata KLOVAudioProcessor::getCurrentModelMetadata() const { return {}; }
float KLOVAudioProcessor::getCurrentPitchFeature() const { return 0.0f; }
float KLOVAudioProcessor::getCurrentPowerFeature() const { return 0.0f; }

// Stores the index as given and builds nothing; modelReady is cleared before the store and set
// again after it.
void KLOVAudioProcessor::setModel (int index)
{
    modelReady = false;
    currentModelIndex = index;
    modelReady = true;
}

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
    // Each entry's data is a copy of its name's characters, and its timestamp is empty.
    for (const auto* name : builtInNames)
        entries.emplace_back (name, juce::String(), name, std::strlen (name)); // stand-in bytes
}

void ModelLibrary::trimToBuiltIns()
{
    // This only ever shrinks the list, so the fill entry passed to resize is never copied in.
    if (entries.size() > (size_t) numBuiltInModels)
        entries.resize ((size_t) numBuiltInModels, ModelEntry ({}, {}, nullptr, 0));
}

void ModelLibrary::rescanUserModels()
{
    trimToBuiltIns();
    // When the folder cannot be created, the scan ends quietly and only the built-ins remain.
    if (! userModelFolder.createDirectory())
        return;
    // Every file matching the pattern, at any depth, is loaded whole and added without any check.
    for (const auto& file : userModelFolder.findChildFiles (juce::File::findFiles, true, "*.tflite"))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        entries.emplace_back (file.getFileNameWithoutExtension(), juce::String(), bytes.getData(), bytes.getSize());
    }
}

juce::File ModelLibrary::getUserModelFolder() const { return userModelFolder; }
juce::String ModelLibrary::getTimestamp (int index) const { return entries[(size_t) index].timestamp; }
// Every timestamp maps to 0, the first built-in.
int ModelLibrary::findByTimestamp (const juce::String&) const { return 0; }

ModelMetadata readModelMetadata (const ModelEntry&) { return {}; }
