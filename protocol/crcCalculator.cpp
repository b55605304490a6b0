#include "protocol/crcCalculator.h"
#include "protocol/Utilities.h"
#include "model/PatchRecord.h"

#include <mutex>

uint32_t crcCalculator::crcTable[256] {};
std::atomic<bool> crcCalculator::isInitialised { false };

namespace
{
    constexpr uint32_t polynomial = 0x04C11DB7u;

    // The record's magic (0..3) and stored checksum (4..7) are not covered.
    constexpr int patchCheckedOffset = 8;
    constexpr int patchCheckedSize = PATCH_SIZE - patchCheckedOffset;

    // wideTables[k][i]: the contribution of byte i followed by k zero bytes.
    // wideTables[0] is crcTable itself; sixteen of them let the loop take four
    // words per step with independent lookups (16 KiB, comfortably cached).
    constexpr int wideTableCount = 16;
    uint32_t wideTables[wideTableCount][256];

    // The four register bytes of x, each followed by `after` further bytes.
    inline uint32_t foldWordAhead (uint32_t x, int after) noexcept
    {
        return wideTables[after + 3][x >> 24] ^ wideTables[after + 2][(x >> 16) & 0xFF]
             ^ wideTables[after + 1][(x >> 8) & 0xFF] ^ wideTables[after][x & 0xFF];
    }

    inline uint32_t loadLittleEndian (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

}

crcCalculator::crcCalculator()
{
    ensureTables();
}

void crcCalculator::crcInit()
{
    // Several threads may ask for the first checksum at once; the tables must
    // be written exactly once and be complete before anyone reads them.
    static std::once_flag once;
    std::call_once (once, []
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i << 24;

            for (int bit = 0; bit < 8; ++bit)
                c = (c & 0x80000000u) ? ((c << 1) ^ polynomial) : (c << 1);

            crcTable[i] = c;
            wideTables[0][i] = c;
        }

        for (int k = 1; k < wideTableCount; ++k)
            for (int i = 0; i < 256; ++i)
            {
                const uint32_t prev = wideTables[k - 1][i];
                wideTables[k][i] = (prev << 8) ^ wideTables[0][prev >> 24];
            }

        isInitialised.store (true, std::memory_order_release);
    });
}

uint32_t crcCalculator::crcBytewise (uint32_t crc, const uint8_t* data, size_t size)
{
    ensureTables();

    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ crcTable[(crc >> 24) ^ data[i]];

    return crc;
}

uint32_t crcCalculator::crcWordOrderReference (const uint8_t* data, int size)
{
    if (size < 0 || (size & 3) != 0)
        return 0;

    uint32_t crc = 0xFFFFFFFFu;

    for (int i = 0; i < size; i += 4)
    {
        const uint8_t reversed[4] = { data[i + 3], data[i + 2], data[i + 1], data[i] };
        crc = crcBytewise (crc, reversed, 4);
    }

    return crc;
}

uint32_t crcCalculator::crcFastSTMF4 (const uint8_t* data, int size)
{
    if (size < 0 || (size & 3) != 0)
        return 0;

    ensureTables();

    // A little-endian word fed most significant byte first is the word's
    // numeric value entering the register whole: XOR it in, then fold the
    // register bytes through the tables. Four words per step, so the lookups
    // of one step do not wait on each other.
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* p = data;
    const uint8_t* const end = data + size;

    while (end - p >= 16)
    {
        crc = foldWordAhead (crc ^ loadLittleEndian (p), 12)
            ^ foldWordAhead (loadLittleEndian (p + 4), 8)
            ^ foldWordAhead (loadLittleEndian (p + 8), 4)
            ^ foldWordAhead (loadLittleEndian (p + 12), 0);
        p += 16;
    }

    while (p != end)
    {
        crc = foldWordAhead (crc ^ loadLittleEndian (p), 0);
        p += 4;
    }

    return crc;
}

uint32_t crcCalculator::crcFastSTMF4Patch (const uint8_t* record)
{
    return crcFastSTMF4 (record + patchCheckedOffset, patchCheckedSize);
}

uint32_t crcCalculator::crcFastSTMF4Patch (const tAllParams* patch)
{
    return crcFastSTMF4Patch (patch->bytes);
}

void crcCalculator::updatePatchCRC (uint8_t* record)
{
    Utilities::write32 (PATCH_MAGIC, 0, record);
    Utilities::write32 (crcFastSTMF4Patch (record), 4, record);
}

void crcCalculator::updatePatchCRC (tAllParams* patch)
{
    updatePatchCRC (patch->bytes);
}
