/*
 * Paints the whole picture afresh from a content record into a packed array of 4-bit pixels. Text
 * and rectangles both go through setPixel, which does the clipping and the packing. Later drawing
 * covers earlier drawing, so backgrounds come before the text on them.
 */
#include "sim/SimDisplay.h"
#include "sim/SimPixelFont.h"

SimDisplay::SimDisplay()
{
    // Default content gives a valid picture from the start: "P1", no patch name and the idle
    // title.
    draw ({});
}

int SimDisplay::getPixel (int x, int y) const noexcept
{
    if (x < 0 || x >= width || y < 0 || y >= height)
        return 0;

    // Two pixels share a byte: (5, 2) is in byte 2 * 64 + 2 = 130, in the high half because 5 is
    // odd.
    const auto byte = image[(size_t) (y * (width / 2) + x / 2)];
    return (x & 1) == 0 ? (byte & 0x0F) : (byte >> 4);
}

void SimDisplay::setPixel (int x, int y, int level) noexcept
{
    // Callers rely on this clipping, so long names may run off the right edge.
    if (x < 0 || x >= width || y < 0 || y >= height)
        return;

    level = juce::jlimit (0, 15, level);
    auto& byte = image[(size_t) (y * (width / 2) + x / 2)];

    if ((x & 1) == 0)
        byte = (uint8_t) ((byte & 0xF0) | level);
    else
        byte = (uint8_t) ((byte & 0x0F) | (level << 4));
}

void SimDisplay::clear() noexcept
{
    image.fill (0);
}

void SimDisplay::fillRect (int x, int y, int w, int h, int level) noexcept
{
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column)
            setPixel (column, row, level);
}

int SimDisplay::drawText (const juce::String& text, int x, int y, int level) noexcept
{
    for (auto character : text)
    {
        const char c = (character >= 32 && character <= 126) ? (char) character : (char) 127;

        for (int row = 0; row < SimPixelFont::glyphHeight; ++row)
        {
            const auto bits = SimPixelFont::rowBits (c, row);

            // The glyph's leftmost column is the highest of its glyphWidth bits; clear bits leave
            // the background as it is.
            for (int column = 0; column < SimPixelFont::glyphWidth; ++column)
                if ((bits >> (SimPixelFont::glyphWidth - 1 - column)) & 1)
                    setPixel (x + column, y + row, level);
        }

        x += SimPixelFont::advance;
    }

    return x;
}

void SimDisplay::draw (const Content& content)
{
    clear();

    // Top line: the program (1-based, as the panel's preset buttons count) and the patch name.
    fillRect (0, 0, width, 11, 2);
    const int afterProgram = drawText ("P" + juce::String (content.program + 1), 2, 2, 15);
    drawText (content.patchName, afterProgram + 4, 2, 15);

    if (content.section.isEmpty())
    {
        drawText ("VAREK-6", 2, 24, 9);
    }
    else
    {
        drawText (content.section, 2, 14, 11);
        drawText (content.parameterName, 2, 23, 8);
        drawText (content.valueText, 2, 32, 15);

        // The bar shades from dim to bright along its length, so every level appears on screen.
        fillRect (barLeft, barTop - 2, barWidth, 1, 4);
        fillRect (barLeft, barTop + barHeight + 1, barWidth, 1, 4);
        // At least 1, so equal limits do not divide by zero. A value of 6000 in 0 to 12000 fills
        // 6000 * 124 / 12000 = 62 columns.
        const int span = juce::jmax (1, content.high - content.low);
        const int filled = juce::jlimit (0, barWidth, (int) ((int64_t) (content.value - content.low) * barWidth / span));

        // Column 0 gets level 1 and column 123, reached only by a full bar, gets 15.
        for (int column = 0; column < filled; ++column)
            fillRect (barLeft + column, barTop, 1, barHeight, 1 + column * 14 / (barWidth - 1));
    }

    drawText (content.externalPageChange ? "EXT. PAGE CHANGE" : "MIDI CH 1", 2, 56, 6);
}
