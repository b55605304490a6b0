/*
 * Checks the display image path in both directions: packed pixels are run-length encoded, wrapped
 * as a SysEx reply, unwrapped, decoded and read back as pixel levels, and those levels are then
 * turned into colours. The decoder is first tried on hand-written nibble streams, so the round
 * trips that follow rest on a decoder tested by itself. An image is 128 by 64 pixels, two to a
 * byte, hence the 8192 levels and 4096 bytes used throughout. ScreenshotCodec::maxRLEIndex and the
 * colours in ScreenshotColours are shared state that outlives a test.
 */
#include "protocol/ScreenshotCodec.h"
#include "edit/ScreenshotColours.h"
#include "protocol/SysExCodec.h"
#include "sim/ScreenshotEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Returns just the n bytes the decoder reports, so comparing the result with an expected
    // vector checks the length as well as the content.
    Bytes decode (const Bytes& data, uint16_t capacity)
    {
        Bytes out (capacity + 8u, 0xEE);   // guard bytes past the capacity
        const uint16_t n = ScreenshotCodec::runLengthDecode (data.data(), (uint16_t) data.size(), out.data(), capacity);
        // Must run before the resize below, which cuts the guard bytes off.
        for (size_t i = capacity; i < out.size(); ++i)
            EXPECT_EQ (out[i], 0xEE) << "wrote past the capacity at " << i;
        out.resize (n);
        return out;
    }

    Bytes repeat (uint8_t value, size_t n) { return Bytes (n, value); }

    Bytes join (std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());
        return all;
    }

    // Copies the block, so it can be given a temporary returned by packPixels or encode.
    Bytes bytesOf (const juce::MemoryBlock& block)
    {
        const auto* p = static_cast<const uint8_t*> (block.getData());
        return Bytes (p, p + block.getSize());
    }
}

TEST (ScreenshotDecoding, HandMadeTokens)
{
    struct Case { const char* what; Bytes data; uint16_t capacity; Bytes decoded; };
    // The low nibble of a byte is read first. Codes 0 to 6 stand for one fixed byte each and 7 for
    // a literal; adding 8 makes a run, whose next nibble is the count minus one. So 0x98 reads as
    // 8 then 9: the byte 00, 9 + 1 = 10 times.
    const Case cases[] = {
        // nibbles 8 9 0 0: a run of ten 00, then two single 00
        { "run then singles",            { 0x98, 0x00 },             100, repeat (0x00, 12) },
        // nibbles 15 1 12 3: a run of two literal C3
        { "literal run",                 { 0x1F, 0x3C },             100, { 0xC3, 0xC3 } },
        // nibbles 0 1 2 3 4 5 6 0: every single token
        { "all single values",           { 0x10, 0x32, 0x54, 0x06 }, 100, { 0x00, 0xFF, 0x0F, 0xF0, 0x10, 0x01, 0x11, 0x00 } },
        // nibbles 7 A 5 1: single literal A5 (our layout: high, low right after the code), then FF
        { "single literal",              { 0xA7, 0x15 },             100, { 0xA5, 0xFF } },
        // nibbles 9 F: the longest run, sixteen FF
        { "longest run",                 { 0xF9 },                   100, repeat (0xFF, 16) },
        // nibbles 0 8: a run whose count lies beyond the data writes its byte once
        { "count beyond the data",       { 0x80 },                   100, { 0x00, 0x00 } },
        // nibbles 0 F 3 C: a single 00, then a literal run whose low half lies beyond the data (reads 0)
        { "literal cut short",           { 0xF0, 0xC3 },             100, join ({ { 0x00 }, repeat (0xC0, 4) }) },
        { "run stops at the capacity",   { 0x98, 0x00 },             5,   repeat (0x00, 5) },
        { "capacity at the end of a run",{ 0x98, 0x00 },             10,  repeat (0x00, 10) },
        { "capacity 0",                  { 0x98, 0x00 },             0,   {} },
        { "no data",                     {},                         100, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (decode (c.data, c.capacity), c.decoded);
    }
}

TEST (ScreenshotDecoding, NibblesBeyondTheDataReadAsZero)
{
    const uint8_t data[] = { 0x21, 0x43, 0x65 };
    // getNibble takes no length; its limit is this shared value, set by hand here because no
    // decode runs first. With 2, bytes 0 and 1 are readable: nibble 3 is the high half of 0x43, so
    // 4, while nibble 4 would be the 5 of 0x65 but reads as 0.
    ScreenshotCodec::maxRLEIndex = 2;
    EXPECT_EQ (ScreenshotCodec::getNibble (data, 0), 1);
    EXPECT_EQ (ScreenshotCodec::getNibble (data, 3), 4);
    EXPECT_EQ (ScreenshotCodec::getNibble (data, 4), 0);   // byte 2 lies beyond the length
    EXPECT_EQ (ScreenshotCodec::getNibble (data, 65535), 0);
}

TEST (ScreenshotEncoding, RoundTripsEveryKindOfImage)
{
    // The fixed seed gives the same noise and stray pixels on each run, so a failure can be
    // repeated.
    std::mt19937 rng (4096);
    std::vector<std::pair<const char*, Bytes>> images;

    Bytes noise (4096);
    for (auto& b : noise) b = (uint8_t) rng();
    images.push_back ({ "random bytes", noise });
    images.push_back ({ "dark", repeat (0x00, 4096) });
    images.push_back ({ "fully lit", repeat (0xFF, 4096) });
    images.push_back ({ "one literal value", repeat (0x7A, 4096) });

    // Pixel-level images, as the synthesizer draws them: text-like blocks,
    // gradients, single stray pixels, runs of every length around 16.
    std::vector<uint8_t> levels (8192);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            levels[(size_t) (y * 128 + x)] = (uint8_t) (((x / 6 + y / 8) % 3 == 0 && (x % 6) < 5) ? 15 : 0);
    images.push_back ({ "text blocks", bytesOf (ScreenshotEncoder::packPixels (levels.data())) });

    // Eight neighbouring pixels share a level, so each level packs into four equal bytes: level 3
    // becomes 0x33 four times. Most of these bytes have no code of their own and must go out as
    // literal runs.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            levels[(size_t) (y * 128 + x)] = (uint8_t) (x / 8);
    images.push_back ({ "gradient", bytesOf (ScreenshotEncoder::packPixels (levels.data())) });

    for (auto& l : levels) l = 0;
    // Up to 40 pixels, since a position may be drawn twice and a level may come out as 0.
    for (int i = 0; i < 40; ++i) levels[rng() % 8192] = (uint8_t) (rng() % 16);
    images.push_back ({ "stray pixels", bytesOf (ScreenshotEncoder::packPixels (levels.data())) });

    Bytes runs;
    const uint8_t values[] = { 0x00, 0xFF, 0x0F, 0xF0, 0x10, 0x01, 0x11, 0x5A };
    // Lengths cycle through 1 to 19 and values through 8. As 19 and 8 share no factor, each value
    // meets each length within 152 runs, or 8 * 190 = 1520 bytes, well inside the image. Lengths
    // 17 to 19 exceed the sixteen that one run token can hold and have to be split.
    for (size_t i = 0; runs.size() < 4096; ++i)
        runs.insert (runs.end(), 1 + (i % 19), values[i % 8]);
    // The last run may overshoot, so it is trimmed to the exact image size.
    runs.resize (4096);
    images.push_back ({ "runs of 1 to 19", runs });

    for (const auto& [what, image] : images)
    {
        SCOPED_TRACE (what);
        const auto compressed = bytesOf (ScreenshotEncoder::encode (image.data()));
        // The encoded size has to be a multiple of four bytes. Decoding with a capacity of 4096
        // stops at the end of the image, so filler after the last token can't add pixels.
        EXPECT_EQ (compressed.size() % 4, 0u);
        EXPECT_EQ (decode (compressed, 4096), image);
    }

    // A dark display is 256 runs of sixteen 00: nibbles 8 F, the byte F8.
    EXPECT_EQ (bytesOf (ScreenshotEncoder::encode (repeat (0x00, 4096).data())), repeat (0xF8, 256));
}

TEST (ScreenshotEncoding, ReplyCarriesTheImageThroughTheWholeChain)
{
    std::vector<uint8_t> levels (8192);
    // The level changes about every 43 pixels (300 / 7), which doesn't divide the row width of
    // 128, so the edges shift from row to row and a swapped row or column shows up. The last index
    // gives 8191 * 7 / 300 = 191, so all 16 levels are passed through twelve times.
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = (uint8_t) ((i * 7 / 300) % 16);
    const auto image = ScreenshotEncoder::packPixels (levels.data());
    const auto compressed = ScreenshotEncoder::encode (static_cast<const uint8_t*> (image.getData()));

    Bytes packets (SysExCodec::packedReplySize ((uint32_t) compressed.getSize()));
    ASSERT_GT (SysExCodec::prepareSysExReplyPackets (packets.data(), static_cast<const uint8_t*> (compressed.getData()),
                                                     (uint32_t) compressed.getSize(), 43, 6, 1), 0u);
    // Converts in place: from here on packets holds the unpacked reply, of which only the first n
    // bytes count. checkReply needs that form, and the same 43 the packets were prepared with.
    const uint32_t n = SysExCodec::convertRawMIDI (packets.data(), (uint32_t) packets.size());
    ASSERT_EQ (SysExCodec::checkReply (43, packets.data(), n).verdict, SysExCodec::ReplyCheck::good);

    Bytes screen (4096);
    // The reply's final four bytes are left out of the length, or they would be read as further
    // tokens.
    ASSERT_EQ (ScreenshotCodec::runLengthDecode (packets.data(), (uint16_t) (n - 4), screen.data(), 4096), 4096);
    for (int row = 0; row < 64; ++row)
        for (int column = 0; column < 128; ++column)
            ASSERT_EQ (ScreenshotCodec::screenshotPixelLevel (screen.data(), column, row), levels[(size_t) (row * 128 + column)])
                << column << "," << row;
}

TEST (ScreenshotColours, BrightnessAndStyles)
{
    // The table fits 255 * sqrt (level / 15) with the fraction cut off: level 4 gives 131.7, so
    // 131. Rounding to nearest would already fail at level 1, where 65.8 has to give 65.
    const int expected[16] = { 0, 65, 93, 114, 131, 147, 161, 174, 186, 197, 208, 218, 228, 237, 246, 255 };
    for (uint8_t level = 0; level < 16; ++level)
        EXPECT_EQ (ScreenshotCodec::levelToBrightness (level), expected[level]) << (int) level;

    struct Case { int style; juce::Colour lit, dark; };
    // Styles 0 to 6 are the real choices; 7 and -1 lie just outside and must fall back to the
    // yellow of style 0.
    const Case cases[] = {
        { 0,  juce::Colours::yellow, juce::Colours::black },
        { 1,  juce::Colours::red,    juce::Colours::black },
        { 2,  juce::Colours::green,  juce::Colours::black },
        { 3,  juce::Colours::blue,   juce::Colours::black },
        { 4,  juce::Colours::white,  juce::Colours::black },
        { 5,  juce::Colours::blue,   juce::Colours::blue.contrasting (0.5f) },
        { 6,  juce::Colour (88, 91, 79), juce::Colour (88, 91, 79).contrasting (0.5f) },
        { 7,  juce::Colours::yellow, juce::Colours::black },
        { -1, juce::Colours::yellow, juce::Colours::black },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        ScreenshotColours::setScreenShotColour (c.style);
        EXPECT_EQ (ScreenshotColours::screenshotColour, c.lit);
        EXPECT_EQ (ScreenshotColours::screenshotColourBG, c.dark);
        EXPECT_EQ (ScreenshotColours::getPixelColour (0), c.dark);
    }

    ScreenshotColours::setScreenShotColour (0);
    // Brightness scales the lit colour's channels: yellow at 65 gives 65, 65, 0.
    EXPECT_EQ (ScreenshotColours::getPixelColour (255), juce::Colour (255, 255, 0));
    EXPECT_EQ (ScreenshotColours::getPixelColour (65), juce::Colour (65, 65, 0));
    ScreenshotColours::setScreenShotColour (5);
    EXPECT_NE (ScreenshotColours::getPixelColour (1), ScreenshotColours::screenshotColourBG);   // only 0 is the background
    EXPECT_EQ (ScreenshotColours::getPixelColour (200), juce::Colour (0, 0, 200));
    // The chosen style is global, so the default is put back for whatever test runs next.
    ScreenshotColours::setScreenShotColour (0);
}
