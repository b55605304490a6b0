#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    The Edit tab's live copy of the synthesizer's display: the last picture received, drawn
    four times its size in the colours of the chosen display style (ScreenshotColours).

    It keeps the picture's bytes, so a new style redraws the same picture, and the same
    picture arriving again costs nothing: nothing is drawn or painted. Message thread only.
*/
class DisplayCopy : public juce::Component
{
public:
    DisplayCopy();

    /** The display's size in pixels, and the bytes of one picture: 4 bits a pixel, two a byte,
        low nibble first. */
    static constexpr int displayWidth = 128, displayHeight = 64;
    static constexpr int pictureBytes = displayWidth * displayHeight / 2;

    /** Pixels drawn per display pixel in each direction. */
    static constexpr int scale = 4;

    /** Draws a decoded picture of pictureBytes bytes; shorter data leaves the copy unchanged. */
    void show (const uint8_t* data, int length);

    /** Draws the picture shown again, in the display style's colours as they are now. */
    void redraw();

    /** The bytes of the picture drawn last (all zero before the first). */
    const uint8_t* getShownPicture() const noexcept        { return shownPicture.get(); }
    /** The copy as drawn, 512 x 256 pixels. */
    const juce::Image& getImage() const noexcept            { return image; }

    void paint (juce::Graphics& g) override;

private:
    juce::Image image { juce::Image::RGB, displayWidth * scale, displayHeight * scale, true };
    juce::HeapBlock<uint8_t> shownPicture { (size_t) pictureBytes, true };
    bool shownAny = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayCopy)
};
