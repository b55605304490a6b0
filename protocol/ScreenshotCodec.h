#pragma once

#include <atomic>
#include <cstdint>

/**
    The synthesizer's display image: its size, the run-length compression it arrives in,
    and the level of each pixel. How the levels are coloured on screen is the Edit tab's
    business (ScreenshotColours).
*/
class ScreenshotCodec
{
public:
    ScreenshotCodec() = delete;


    /** Size of a display image: 128 x 64 pixels of 4 bits, two per byte. */
    static constexpr int screenshotWidth = 128;
    static constexpr int screenshotHeight = 64;
    static constexpr int screenshotSize = screenshotWidth * screenshotHeight / 2;

    /** Length in bytes of the compressed data last given to runLengthDecode; getNibble reads
        nibbles beyond it as 0. */
    static std::atomic<uint16_t> maxRLEIndex;

    /** Decodes a run-length compressed display image into dest, writing at most capacity bytes.
        Returns the number of bytes written (capacity when the data would give more).
        Token layouts, by code nibble c at nibble n (bit 3 of c is the run flag, c AND 7 picks
        the byte: 00, FF, 0F, F0, 10, 01, 11 or a literal):
          c = 0..6   one byte; next token at n + 1
          c = 7      one literal byte, high nibble at n + 1, low at n + 2; next token at n + 3
          c = 8..14  nibble n + 1 is k: k + 1 bytes; next token at n + 2
          c = 15     k at n + 1, literal high at n + 2, low at n + 3: k + 1 bytes; next at n + 4
        Nibble n is the low half of byte n / 2 when n is even, the high half when odd. Nothing
        outside data[0..length) or dest[0..capacity) is ever touched. */
    static uint16_t runLengthDecode (const uint8_t* data, uint16_t length, uint8_t* dest, uint16_t capacity);

    /** Nibble index of data (low half of byte index / 2 first); 0 at or beyond 2 x maxRLEIndex. */
    static uint8_t getNibble (const uint8_t* data, uint16_t index);

    /** Brightness (0..255) drawn for a pixel level 0..15: truncate (sqrt (level) / sqrt (15) x 255). */
    static uint8_t levelToBrightness (uint8_t level);

    /** Level 0..15 of the pixel at column 0..127, row 0..63 of a 4096-byte display image. */
    static uint8_t screenshotPixelLevel (const uint8_t* image, int column, int row);
};
