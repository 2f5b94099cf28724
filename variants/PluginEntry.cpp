// The plug-in's entry point, compiled once per plug-in with KLOV_VARIANT set by the build.
#include "engine/processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KLOVAudioProcessor (KLOV_VARIANT);
}
