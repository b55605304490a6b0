#include "protocol/ScreenshotCodec.h"

#include <cmath>

std::atomic<uint16_t> ScreenshotCodec::maxRLEIndex { 0 };

namespace
{
    constexpr uint8_t tokenValues[7] = { 0x00, 0xFF, 0x0F, 0xF0, 0x10, 0x01, 0x11 };
    constexpr uint8_t literalCode = 7;
    constexpr uint8_t runFlag = 8;

    // Reads nibbles of one compressed image. The bound is held here rather
    // than read back from the shared static, so a decode never depends on
    // what another thread last decoded.
    struct NibbleReader
    {
        const uint8_t* data;
        uint32_t nibbleCount;

        bool has (uint32_t index) const noexcept { return index < nibbleCount; }

        uint8_t operator[] (uint32_t index) const noexcept
        {
            if (! has (index))
                return 0;

            const uint8_t b = data[index >> 1];
            return (uint8_t) ((index & 1) ? (b >> 4) : (b & 0x0F));
        }
    };
}

uint8_t ScreenshotCodec::getNibble (const uint8_t* data, uint16_t index)
{
    return NibbleReader { data, 2u * maxRLEIndex.load() }[index];
}

uint16_t ScreenshotCodec::runLengthDecode (const uint8_t* data, uint16_t length, uint8_t* dest, uint16_t capacity)
{
    maxRLEIndex.store (length);

    // Positions run in 32 bits; the end test uses twice the length as a 16-bit
    // number, so a length of 32768 or more gives at most 65535 nibbles read,
    // all inside the data.
    const uint32_t endNibble = (uint16_t) (2u * length);

    if (endNibble == 0)
        return 0;

    const NibbleReader nibbles { data, 2u * length };
    uint32_t n = 0;
    uint16_t written = 0;

    for (;;)
    {
        const uint8_t code = nibbles[n];
        const uint8_t which = code & 7;
        uint32_t count = 1;
        uint32_t next;
        uint8_t value;

        if (code & runFlag)
        {
            // A count that lies beyond the data gives the byte once.
            count = nibbles.has (n + 1) ? nibbles[n + 1] + 1u : 1u;

            if (which == literalCode)
            {
                value = (uint8_t) ((nibbles[n + 2] << 4) | nibbles[n + 3]);
                next = n + 4;
            }
            else
            {
                value = tokenValues[which];
                next = n + 2;
            }
        }
        else if (which == literalCode)
        {
            // The single literal: its two nibbles follow the code directly,
            // high half first, the same order as in the run form.
            value = (uint8_t) ((nibbles[n + 1] << 4) | nibbles[n + 2]);
            next = n + 3;
        }
        else
        {
            value = tokenValues[which];
            next = n + 1;
        }

        for (uint32_t i = 0; i < count; ++i)
        {
            if (written >= capacity)
                return capacity;

            dest[written++] = value;
        }

        if (written >= capacity || next >= endNibble)
            break;

        n = next;
    }

    return written;
}

uint8_t ScreenshotCodec::levelToBrightness (uint8_t level)
{
    return (uint8_t) (std::sqrt ((float) (level & 0x0F)) / 3.872983455657959f * 255.0f);
}

uint8_t ScreenshotCodec::screenshotPixelLevel (const uint8_t* image, int column, int row)
{
    const uint8_t b = image[row * (screenshotWidth / 2) + column / 2];
    return (uint8_t) ((column & 1) ? (b >> 4) : (b & 0x0F));
}
