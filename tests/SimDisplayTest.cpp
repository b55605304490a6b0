/*
 * Checks the simulated instrument's 128 by 64 display in layers: glyph bits in the font, pixels in
 * the packed image, text built from glyphs, and last the patch name that a program change brings
 * to the screen. The text tests take their expected pixels from the font itself, so they prove
 * position and level, not the shapes of the glyphs. Each test makes its own display or harness, so
 * no drawing carries over.
 */
#include "tests/SimTestSupport.h"
#include "sim/SimPixelFont.h"
#include "model/PatchRecord.h"
#include "model/RecordName.h"

#include <set>

namespace
{
    std::vector<uint8_t> glyphRows (char c)
    {
        std::vector<uint8_t> rows;
        for (int r = 0; r < SimPixelFont::glyphHeight; ++r)
            rows.push_back (SimPixelFont::rowBits (c, r));
        return rows;
    }
}

TEST (SimDisplay, FontHasADistinctGlyphForEveryPrintableCharacter)
{
    std::set<std::vector<uint8_t>> seen;

    for (char c = 32; c <= 126; ++c)
    {
        const auto rows = glyphRows (c);
        EXPECT_TRUE (seen.insert (rows).second) << "'" << c << "' looks like another character";

        int lit = 0;
        for (auto r : rows)
        {
            // A glyph row is five pixels wide, so nothing above bit 4 may be set.
            EXPECT_EQ (r & ~0x1F, 0);
            lit += r != 0;
        }

        EXPECT_EQ (lit == 0, c == ' ') << "'" << c << "'";
    }

    // Bytes that are no characters show as a full box.
    EXPECT_EQ (glyphRows ((char) 10), std::vector<uint8_t> (7, 0x1F));
    // Where char is signed, 200 arrives as -56, so rowBits must cope with a negative code too.
    EXPECT_EQ (glyphRows ((char) 200), std::vector<uint8_t> (7, 0x1F));
}

TEST (SimDisplay, PixelsAreKeptInTheScreenshotLayout)
{
    SimDisplay display;
    display.clear();

    struct PixelCase { int x, y, level; size_t byte; bool high; };
    // Two pixels share a byte, the even x in the low half, and a row takes 64 bytes, so (0, 1)
    // starts byte 64. Byte 0 gets 3 and then 12 and must end as 0xC3: writing one half keeps the
    // other.
    const PixelCase cases[] = { { 0, 0, 3, 0, false }, { 1, 0, 12, 0, true }, { 0, 1, 15, 64, false },
                                { 127, 63, 9, 4095, true }, { 126, 63, 1, 4095, false } };

    for (auto& c : cases)
        display.setPixel (c.x, c.y, c.level);

    for (auto& c : cases)
    {
        const auto byte = display.getImage()[c.byte];
        EXPECT_EQ (c.high ? byte >> 4 : byte & 0x0F, c.level) << c.x << "," << c.y;
        EXPECT_EQ (display.getPixel (c.x, c.y), c.level);
    }

    display.setPixel (128, 0, 15);   // outside: no effect, no harm
    display.setPixel (-1, 5, 15);
    EXPECT_EQ (display.getPixel (200, 200), 0);
}

TEST (SimDisplay, TextIsDrawnWithTheFontAtItsLevel)
{
    SimDisplay display;
    display.clear();
    const int end = display.drawText ("Az", 10, 20, 7);
    EXPECT_EQ (end, 10 + 2 * SimPixelFont::advance);

    for (int i = 0; i < 2; ++i)
        for (int row = 0; row < SimPixelFont::glyphHeight; ++row)
            for (int column = 0; column < SimPixelFont::advance; ++column)
            {
                // Bit 4 is the leftmost column; columns from glyphWidth up to the advance are the
                // gap between characters and must stay dark.
                const bool lit = column < SimPixelFont::glyphWidth
                                 && ((SimPixelFont::rowBits ("Az"[i], row) >> (4 - column)) & 1);
                EXPECT_EQ (display.getPixel (10 + i * SimPixelFont::advance + column, 20 + row), lit ? 7 : 0);
            }
}

TEST (SimDisplay, ShowsTheCurrentPatchName)
{
    SimHarness sim;
    auto& memory = sim.device.getMemory();
    RecordName::setName (juce::String ("QQQQQQQQQQQQQQQQ"), memory.presetProgram (4));
    reinterpret_cast<tAllParams*> (memory.presetProgram (4))->reseal();

    // A copy, so it still holds the old picture after the program change redraws the display.
    const auto before = sim.device.getDisplay().getImage();
    const auto m = juce::MidiMessage::programChange (1, 4);
    sim.device.receive (m);
    const auto& display = sim.device.getDisplay();
    EXPECT_FALSE (display.getImage() == before);

    // The name follows "P5 " on the top line: 16 copies of the Q glyph side by side.
    SimDisplay expected;
    expected.clear();
    // drawText returns the x just after its last character; the 4 pixels added stand in for the
    // space.
    const int nameX = expected.drawText ("P5", 2, 2, 15) + 4;
    expected.drawText ("QQQQQQQQQQQQQQQQ", nameX, 2, 15);

    for (int y = 2; y < 9; ++y)
        for (int x = nameX; x < nameX + 16 * SimPixelFont::advance; ++x)
            if (expected.getPixel (x, y) == 15)
            {
                EXPECT_EQ (display.getPixel (x, y), 15) << x << "," << y;
            }
}
