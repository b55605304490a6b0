/*
 * Tests the run-length decoder in two ways with one input: as raw compressed data, and as the
 * pattern of an image that goes through ScreenshotEncoder and back. A failure prints its numbers
 * and aborts.
 */
#include "protocol/Utilities.h"
#include "sim/ScreenshotEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Any compressed bytes decode inside exactly sized buffers; and any 4096-byte
// image survives encoding and decoding unchanged.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // The first byte picks the capacity, from 0 to 255 * 17 = 4335, so buffers both smaller and
    // larger than a 4096-byte image occur.
    const uint16_t capacity = (uint16_t) (data[0] * 17);
    const std::vector<uint8_t> compressed (data + 1, data + size);
    std::vector<uint8_t> dest (capacity);
    // The length parameter is 16 bits wide; without the cap a longer input would wrap to a small
    // length.
    const uint16_t written = Utilities::runLengthDecode (compressed.data(), (uint16_t) std::min<size_t> (compressed.size(), 65535),
                                                         dest.data(), capacity);
    if (written > capacity)
    {
        std::fprintf (stderr, "decoder wrote %u bytes into %u\n", written, capacity);
        std::abort();
    }

    std::vector<uint8_t> image (Utilities::screenshotSize);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = data[i % size];

    const auto packed = ScreenshotEncoder::encode (image.data());
    std::vector<uint8_t> back (Utilities::screenshotSize);
    const uint16_t n = Utilities::runLengthDecode (static_cast<const uint8_t*> (packed.getData()), (uint16_t) packed.getSize(),
                                                   back.data(), (uint16_t) back.size());
    if (n != back.size() || back != image)
    {
        std::fprintf (stderr, "image did not survive encoding (%u bytes back)\n", n);
        std::abort();
    }

    return 0;
}
