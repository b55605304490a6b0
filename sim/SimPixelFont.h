#pragma once

#include <cstdint>

/**
    The simulated synthesizer's small display font: printable ASCII in cells of
    5 x 7 pixels, drawn by hand for this program.

    Characters outside 32..126 draw as a filled box, so a damaged name still
    shows where its bad bytes are.
*/
class SimPixelFont
{
public:
    SimPixelFont() = delete;

    static constexpr int glyphWidth = 5;
    static constexpr int glyphHeight = 7;
    /** Horizontal distance from one character to the next (one blank column between). */
    static constexpr int advance = glyphWidth + 1;

    /** Row bits of a character: bit 4 is the leftmost column, row 0 the top. */
    static uint8_t rowBits (char c, int row) noexcept;
};
