// A small VST3 host that opens a built plug-in's editor in a window, plays into it, and saves
// what the X server shows of the window as PNG files, at the editor's opening size and at its
// largest size.
//
//   klov_screenshot_host BUNDLE.vst3 OUTPUT_PREFIX
//
// writes OUTPUT_PREFIX-656x672.png and OUTPUT_PREFIX-1200x800.png. The instrument gets a held
// note (A3), the effect a 220 Hz sine, so that the editor's trail shows once the engine makes
// features. Meant for a bare virtual X server (Xvfb without a window manager); tests/support/
// X11ErrorLogger.cpp, linked in, makes Xlib survive that.
#include <juce_audio_processors/juce_audio_processors.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <thread>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** The host's audio thread: one block every 512 / 48000 s, a note or a sine into the plug-in. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p), thread ([this] { run(); }) {}

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        const auto channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        const bool isEffect = plugin.getTotalNumInputChannels() > 0;
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        bool noteSent = false;
        auto next = std::chrono::steady_clock::now();
        while (running)
        {
            buffer.clear();
            midi.clear();
            if (isEffect)
            {
                for (int i = 0; i < blockSize; ++i, phase += 220.0 / sampleRate)
                    for (int c = 0; c < plugin.getTotalNumInputChannels(); ++c)
                        buffer.setSample (c, i, (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * phase)));
            }
            else if (! noteSent)
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
                noteSent = true;
            }
            plugin.processBlock (buffer, midi);
            next += std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** What the X server shows in a rectangle of the screen, child windows (the plug-in's own
    window inside the host's) included. */
juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                         (unsigned) area.getHeight(), AllPlanes, ZPixmap);
    juce::Image image;
    if (x != nullptr)
    {
        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return (juce::uint8) (((pixel >> shift) & mask) * 255 / (mask == 0 ? 1 : mask));
        };
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        for (int py = 0; py < area.getHeight(); ++py)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (x, px, py);
                image.setPixelAt (px, py, juce::Colour (channel (pixel, x->red_mask), channel (pixel, x->green_mask),
                                                        channel (pixel, x->blue_mask)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

bool savePng (const juce::Image& image, const juce::File& file)
{
    if (! image.isValid())
        return false;
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

bool shoot (juce::AudioProcessorEditor& editor, int width, int height, const juce::String& prefix)
{
    editor.setSize (width, height);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); // layout, trail, repaint
    const auto file = juce::File (prefix + "-" + juce::String (width) + "x" + juce::String (height) + ".png");
    const auto area = editor.getScreenBounds();
    if (area.getWidth() != width || area.getHeight() != height)
        std::fprintf (stderr, "the editor is %s, not %d x %d\n", area.toString().toRawUTF8(), width, height);
    const auto ok = savePng (grabScreen (area), file);
    std::printf ("%s %s\n", ok ? "wrote" : "could not write", file.getFullPathName().toRawUTF8());
    return ok;
}
} // namespace

int main (int argc, char* argv[])
{

    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE.vst3 OUTPUT_PREFIX\n", argv[0]);
        return 2;
    }
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).getFullPathName();
    const auto prefix = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).getFullPathName();

    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);
    if (found.isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", bundle.toRawUTF8());
        return 1;
    }
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", bundle.toRawUTF8(), error.toRawUTF8());
        return 1;
    }
    plugin->prepareToPlay (sampleRate, blockSize);

    bool ok = false;
    {
        AudioThread audio (*plugin);
        auto* editor = plugin->createEditorAndMakeActive();
        if (editor == nullptr)
        {
            std::fprintf (stderr, "the plug-in made no editor\n");
            return 1;
        }
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ok = shoot (*editor, 656, 672, prefix) && shoot (*editor, 1200, 800, prefix);
        editor->removeFromDesktop();
        plugin->editorBeingDeleted (editor);
        delete editor;
    }
    plugin->releaseResources();
    plugin.reset();
    return ok ? 0 : 1;
}
