#pragma once

#include <JuceHeader.h>
#include <array>
#include <cstdint>

/**
    The simulated synthesizer's 128 x 64 display with 16 grey levels.

    The picture is held in the byte layout the synthesizer sends: byte k holds
    two neighbouring pixels of row k / 64, the left one (even column) in its
    low four bits. Level 0 is dark, 15 fully lit.
*/
class SimDisplay
{
public:
    static constexpr int width = 128;
    static constexpr int height = 64;
    static constexpr int imageSize = width * height / 2;

    /** Where the value bar lies: rows barTop .. barTop + barHeight - 1, from column barLeft on. */
    static constexpr int barTop = 43;
    static constexpr int barHeight = 6;
    static constexpr int barLeft = 2;
    static constexpr int barWidth = 124;

    SimDisplay();

    /** What the display shows: the program and patch name on top, the last changed
        parameter, its value and a bar for where the value lies in its range. */
    struct Content
    {
        int program = 0;
        juce::String patchName;
        juce::String section;         ///< where the last changed parameter lives; empty until one changes
        juce::String parameterName;   ///< which of the section's parameters; empty for its main value
        juce::String valueText;
        int value = 0, low = 0, high = 0;
        bool externalPageChange = false;
    };

    /** Redraws the whole picture from the content. */
    void draw (const Content& content);

    /** Level 0..15 of one pixel; 0 outside the display. */
    int getPixel (int x, int y) const noexcept;
    void setPixel (int x, int y, int level) noexcept;

    void clear() noexcept;
    void fillRect (int x, int y, int w, int h, int level) noexcept;
    /** Draws text in the built-in font with its top-left corner at (x, y); returns the x after it. */
    int drawText (const juce::String& text, int x, int y, int level) noexcept;

    /** The picture in the wire layout (4096 bytes). */
    const std::array<uint8_t, imageSize>& getImage() const noexcept { return image; }

private:
    std::array<uint8_t, imageSize> image {};
};
