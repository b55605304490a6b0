#include "protocol/crcCalculator.h"
#include "protocol/Utilities.h"

#include <mutex>

uint32_t crcCalculator::crcTable[256] {};
std::atomic<bool> crcCalculator::isInitialised { false };

namespace
{
    constexpr uint32_t polynomial = 0x04C11DB7u;

    // wideTables[k][i]: the contribution of byte i followed by k zero bytes.
    // wideTables[0] is crcTable itself; eight of them let the loop take two
    // words per step with independent lookups.
    uint32_t wideTables[8][256];

    inline uint32_t loadLittleEndian (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    inline uint32_t foldWord (uint32_t x) noexcept
    {
        return wideTables[3][x >> 24] ^ wideTables[2][(x >> 16) & 0xFF]
             ^ wideTables[1][(x >> 8) & 0xFF] ^ wideTables[0][x & 0xFF];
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

        for (int k = 1; k < 8; ++k)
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
    // four register bytes through the tables. Two words per step.
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* p = data;
    const uint8_t* const end = data + size;

    while (end - p >= 8)
    {
        const uint32_t x = crc ^ loadLittleEndian (p);
        const uint32_t y = loadLittleEndian (p + 4);

        crc = wideTables[7][x >> 24] ^ wideTables[6][(x >> 16) & 0xFF]
            ^ wideTables[5][(x >> 8) & 0xFF] ^ wideTables[4][x & 0xFF]
            ^ wideTables[3][y >> 24] ^ wideTables[2][(y >> 16) & 0xFF]
            ^ wideTables[1][(y >> 8) & 0xFF] ^ wideTables[0][y & 0xFF];
        p += 8;
    }

    if (p != end)
        crc = foldWord (crc ^ loadLittleEndian (p));

    return crc;
}

uint32_t crcCalculator::crcFastSTMF4Patch (const uint8_t* record)
{
    return crcFastSTMF4 (record + patchCheckedOffset, patchCheckedSize);
}

uint32_t crcCalculator::crcFastSTMF4Patch (const tAllParams* patch)
{
    return crcFastSTMF4Patch (reinterpret_cast<const uint8_t*> (patch));
}

void crcCalculator::updatePatchCRC (uint8_t* record)
{
    Utilities::write32 (patchMagic, 0, record);
    Utilities::write32 (crcFastSTMF4Patch (record), 4, record);
}

void crcCalculator::updatePatchCRC (tAllParams* patch)
{
    updatePatchCRC (reinterpret_cast<uint8_t*> (patch));
}
