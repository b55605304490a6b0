/*
 * Turns pixel levels into a packed display image and compresses that image into run-length tokens.
 * The encoder scans greedily for equal bytes, collects each token as separate nibbles, then packs
 * the nibbles two per byte, low half first.
 */
#include "sim/ScreenshotEncoder.h"
#include "protocol/ScreenshotCodec.h"

#include <vector>

namespace
{
    constexpr int imageSize = ScreenshotCodec::screenshotSize;
    // The run length is stored less one in a single nibble, so 0..15 stands for 1..16 bytes.
    constexpr int longestRun = 16;
    // Lies just above the three code bits, so it can be ORed onto any code from 0 to 7.
    constexpr uint8_t runFlag = 8;
    constexpr uint8_t literalCode = 7;

    // The code for a byte value, or literalCode when the value has none of its own.
    uint8_t codeFor (uint8_t value)
    {
        switch (value)
        {
            case 0x00: return 0;
            case 0xFF: return 1;
            case 0x0F: return 2;
            case 0xF0: return 3;
            case 0x10: return 4;
            case 0x01: return 5;
            case 0x11: return 6;
            default:   return literalCode;
        }
    }
}

juce::MemoryBlock ScreenshotEncoder::packPixels (const uint8_t* levels8192)
{
    juce::MemoryBlock image ((size_t) imageSize, true);
    auto* out = static_cast<uint8_t*> (image.getData());

    for (int k = 0; k < imageSize; ++k)
        out[k] = (uint8_t) ((levels8192[2 * k] & 0x0F) | ((levels8192[2 * k + 1] & 0x0F) << 4));

    return image;
}

juce::MemoryBlock ScreenshotEncoder::encode (const uint8_t* image4096)
{
    std::vector<uint8_t> nibbles;
    nibbles.reserve ((size_t) imageSize * 2);

    // Longer runs are split: 20 zero bytes give nibbles 8, 15 (16 bytes) and then 8, 3 (4 bytes),
    // packed as F8 38.
    for (int k = 0; k < imageSize;)
    {
        const uint8_t value = image4096[k];
        int run = 1;
        while (run < longestRun && k + run < imageSize && image4096[k + run] == value)
            ++run;

        const uint8_t code = codeFor (value);

        // A lone byte is cheapest as a single token (one nibble, or three for a
        // literal); two or more go as one run token.
        if (run == 1)
        {
            nibbles.push_back (code);
            if (code == literalCode)
            {
                nibbles.push_back ((uint8_t) (value >> 4));
                nibbles.push_back ((uint8_t) (value & 0x0F));
            }
        }
        else
        {
            nibbles.push_back ((uint8_t) (code | runFlag));
            nibbles.push_back ((uint8_t) (run - 1));
            if (code == literalCode)
            {
                nibbles.push_back ((uint8_t) (value >> 4));
                nibbles.push_back ((uint8_t) (value & 0x0F));
            }
        }

        k += run;
    }

    const size_t bytes = (nibbles.size() + 1) / 2;
    // Rounds up to a multiple of 4: 5 nibbles need 3 bytes, which become 4.
    const size_t padded = (bytes + 3) & ~(size_t) 3;
    juce::MemoryBlock out (padded, true);
    auto* p = static_cast<uint8_t*> (out.getData());

    // Nibbles are ORed in, which relies on the block starting out zeroed; the cast drops bits
    // shifted past the byte.
    for (size_t i = 0; i < nibbles.size(); ++i)
        p[i / 2] |= (uint8_t) ((i & 1) ? (nibbles[i] << 4) : nibbles[i]);

    return out;
}
