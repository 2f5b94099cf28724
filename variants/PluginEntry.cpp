// The plug-in's entry point, compiled once per plug-in with KLOV_VARIANT set by the build: the
// one place where the module becomes the instrument or the effect, and gets its user interface:
// the editor, and alert windows for the engine's warning boxes.
#include "engine/processor/PluginProcessor.h"
#include "ui/AlertWindowBoxSink.h"
#include "ui/PluginEditor.h"
#include "variants/PluginVariants.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    klov::installAlertWindowBoxes();
    return new KLOVAudioProcessor (klov::makePluginVariant (KLOV_VARIANT), createPluginEditor);
}
