#include "edit/DisplayCopy.h"
#include "edit/ScreenshotColours.h"
#include "protocol/ScreenshotCodec.h"
#include <cstring>

DisplayCopy::DisplayCopy()
    : juce::Component ("varekScreenshot")
{
}

void DisplayCopy::show (const uint8_t* data, int length)
{
    if (data == nullptr || length < pictureBytes)
        return;

    // The same picture again costs nothing: nothing is drawn or painted.
    if (shownAny && std::memcmp (shownPicture.get(), data, (size_t) pictureBytes) == 0)
        return;

    shownAny = true;
    std::memcpy (shownPicture.get(), data, (size_t) pictureBytes);
    redraw();
}

void DisplayCopy::redraw()
{
    {
        juce::Graphics g (image);

        for (int row = 0; row < displayHeight; ++row)
        {
            for (int column = 0; column < displayWidth; ++column)
            {
                const auto level = ScreenshotCodec::screenshotPixelLevel (shownPicture.get(), column, row);
                g.setColour (ScreenshotColours::getPixelColour (ScreenshotCodec::levelToBrightness (level)));
                g.fillRect (column * scale, row * scale, scale, scale);
            }
        }
    }

    repaint();
}

void DisplayCopy::paint (juce::Graphics& g)
{
    // Scaled to fit and centred, never stretched out of shape. Each display pixel stays a
    // sharp square at any zoom: blending neighbours would blur the synthesizer's text.
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
