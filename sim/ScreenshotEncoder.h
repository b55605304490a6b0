#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    Compresses a display image the way the simulated synthesizer sends it in a
    compressed screenshot reply: the run-length code that
    ScreenshotCodec::runLengthDecode reads, so decoding the result with a capacity of
    4096 bytes gives back exactly the image.

    Pure functions, no state.
*/
class ScreenshotEncoder
{
public:
    ScreenshotEncoder() = delete;

    /** Packs 64 rows of 128 pixel levels (0..15, row after row; higher bits ignored) into the
        4096-byte display image: two pixels per byte, the left one in the low half. */
    static juce::MemoryBlock packPixels (const uint8_t* levels8192);

    /** Compresses a 4096-byte display image. The result is padded with zero bytes to a whole
        number of 4-byte words, as every item of a transfer must be; the padding follows the
        token that completes the image, where a decoder that stops at 4096 bytes never looks. */
    static juce::MemoryBlock encode (const uint8_t* image4096);
};
