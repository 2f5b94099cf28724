#include "ui/IconButtonLookAndFeel.h"

IconButtonLookAndFeel::IconButtonLookAndFeel (std::unique_ptr<juce::Drawable> iconToUse)
    : icon (std::move (iconToUse))
{
}

IconButtonLookAndFeel::~IconButtonLookAndFeel()
{
    icon.reset();
}

std::unique_ptr<juce::Drawable> IconButtonLookAndFeel::makeIcon (const char* svgData, int svgSize)
{
    return juce::Drawable::createFromImageData (svgData, (size_t) svgSize);
}

void IconButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                  const juce::Colour& backgroundColour,
                                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    g.setColour (getButtonBaseColour (button, backgroundColour, shouldDrawButtonAsHighlighted,
                                      shouldDrawButtonAsDown));
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 4.0f);

    // The icon is stretched, not fitted: its drawn extent fills the inner square exactly. A
    // button of 12 pixels or less in a direction leaves it no room, and nothing is drawn.
    const auto iconArea = button.getLocalBounds().toFloat().reduced (6.0f);
    if (icon != nullptr && ! iconArea.isEmpty())
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::stretchToFit, 1.0f);
}
