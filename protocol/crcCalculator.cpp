#include "protocol/crcCalculator.h"
#include "protocol/SysExCodec.h"
#include "protocol/PatchFormat.h"

#include <algorithm>
#include <cstring>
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

    // a times b modulo the polynomial, both taken as register contents (bit 31 is x^31).
    uint32_t multiplyModPolynomial (uint32_t a, uint32_t b) noexcept
    {
        uint32_t product = 0;

        for (int bit = 31; bit >= 0; --bit)
        {
            product = (product & 0x80000000u) ? ((product << 1) ^ polynomial) : (product << 1);

            if ((b >> bit) & 1u)
                product ^= a;
        }

        return product;
    }

    // zeroWordPowers[j]: what 2^j zero words fed after a register value multiply it by,
    // x^(32 * 2^j) modulo the polynomial.
    uint32_t zeroWordPowers[32];

    // A register value carried through `words` further zero words.
    uint32_t advanceByZeroWords (uint32_t value, uint32_t words) noexcept
    {
        for (int j = 0; words != 0; ++j, words >>= 1)
            if ((words & 1u) != 0)
                value = multiplyModPolynomial (value, zeroWordPowers[j]);

        return value;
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

        // x^32 modulo the polynomial is the polynomial without its top term.
        zeroWordPowers[0] = polynomial;
        for (int j = 1; j < 32; ++j)
            zeroWordPowers[j] = multiplyModPolynomial (zeroWordPowers[j - 1], zeroWordPowers[j - 1]);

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

uint32_t crcCalculator::crcAfterChange (uint32_t crcBefore, const uint8_t* before, const uint8_t* after, int size)
{
    if (size < 0 || (size & 3) != 0)
        return 0;

    ensureTables();

    // The checksum is linear in the data: a word that changed by d, with k words after it,
    // changes the checksum by d carried through k + 1 zero words. Unchanged stretches are
    // skipped a block at a time, so a single changed field costs little more than a compare.
    constexpr int block = 64;
    const auto words = (uint32_t) size / 4;
    uint32_t crc = crcBefore;

    for (int start = 0; start < size; start += block)
    {
        const int end = std::min (start + block, size);

        if (std::memcmp (before + start, after + start, (size_t) (end - start)) == 0)
            continue;

        for (int at = start; at < end; at += 4)
        {
            const uint32_t delta = loadLittleEndian (before + at) ^ loadLittleEndian (after + at);

            if (delta != 0)
                crc ^= advanceByZeroWords (delta, words - (uint32_t) at / 4);
        }
    }

    return crc;
}

uint32_t crcCalculator::crcFastSTMF4Patch (const uint8_t* record)
{
    return crcFastSTMF4 (record + patchCheckedOffset, patchCheckedSize);
}

void crcCalculator::updatePatchCRC (uint8_t* record)
{
    SysExCodec::write32 (PATCH_MAGIC, 0, record);
    SysExCodec::write32 (crcFastSTMF4Patch (record), 4, record);
}

void crcCalculator::updatePatchCRCAfterChange (uint8_t* record, const uint8_t* sealedBefore)
{
    const auto crcBefore = (uint32_t) SysExCodec::read32 (4, sealedBefore);
    SysExCodec::write32 (PATCH_MAGIC, 0, record);
    SysExCodec::write32 (crcAfterChange (crcBefore, sealedBefore + patchCheckedOffset, record + patchCheckedOffset,
                                         patchCheckedSize), 4, record);
}
