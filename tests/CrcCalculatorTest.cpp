/*
 * Compares several ways of computing one checksum: a fast routine, a plain reference, and an
 * update that derives the new checksum from the old one and both versions of the data. A few fixed
 * values anchor the first two, then random data from constant seeds carries the comparison over
 * lengths, alignments and change patterns. The patch tests build on this: stamping puts a magic
 * text and the checksum in the first eight bytes, and the little-endian word access reads the
 * checksum back.
 */
#include "protocol/crcCalculator.h"
#include "protocol/SysExCodec.h"
#include "model/PatchRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
    const uint8_t* bytesOf (const std::string& s) { return reinterpret_cast<const uint8_t*> (s.data()); }
}

TEST (CrcCalculator, TableAndPlainCheckValue)
{
    crcCalculator::crcInit();
    EXPECT_EQ (crcCalculator::crcTable[0], 0x00000000u);
    // Entry 1 of a table that takes the highest bit first is the polynomial itself; a bit-reversed
    // table would hold its mirrored form at entry 128 instead.
    EXPECT_EQ (crcCalculator::crcTable[1], 0x04C11DB7u);
    EXPECT_EQ (crcCalculator::crcTable[255], 0xB1F740B4u);

    const std::string check = "123456789";
    EXPECT_EQ (crcCalculator::crcBytewise (0xFFFFFFFFu, bytesOf (check), check.size()), 0x0376E6E7u);
}

TEST (CrcCalculator, WordOrderKnownValues)
{
    struct Case { std::string data; uint32_t expected; };
    const Case cases[] = {
        { "abcd",                     0xA62F1C36u },
        { std::string (4, '\0'),      0xC704DD7Bu },
        { "12345678",                 0xFEFC54F9u },
        { "123456",                   0u },           // not whole words: refused
        { "",                         0xFFFFFFFFu },
    };

    for (const auto& c : cases)
    {
        const int size = (int) c.data.size();
        EXPECT_EQ (crcCalculator::crcFastSTMF4 (bytesOf (c.data), size), c.expected) << "data \"" << c.data << "\"";
        EXPECT_EQ (crcCalculator::crcWordOrderReference (bytesOf (c.data), size), c.expected) << "data \"" << c.data << "\"";
    }

    const uint8_t any[4] = {};
    // -4 divides evenly by 4, so a whole-words test alone would let it through; negative sizes
    // need refusing too.
    EXPECT_EQ (crcCalculator::crcFastSTMF4 (any, -4), 0u);
}

TEST (CrcCalculator, FastPathMatchesPlainMethodOnRandomData)
{
    std::mt19937 rng (20240611);
    // The 16 spare bytes keep the furthest read inside the pool: offset 3 with length 70000 ends
    // at 70003.
    std::vector<uint8_t> pool (70000 + 16);
    for (auto& b : pool)
        b = (uint8_t) rng();

    // Every length up to 64 at every alignment inside a 16-byte block, so each
    // tail case of the four-word loop meets each misalignment.
    for (int offset = 0; offset < 16; ++offset)
        for (int length = 0; length <= 64; ++length)
            EXPECT_EQ (crcCalculator::crcFastSTMF4 (pool.data() + offset, length),
                       crcCalculator::crcWordOrderReference (pool.data() + offset, length))
                << "offset " << offset << " length " << length;

    for (int length : { 4092, 4096, 65540, 70000 })
        EXPECT_EQ (crcCalculator::crcFastSTMF4 (pool.data() + 3, length),
                   crcCalculator::crcWordOrderReference (pool.data() + 3, length))
            << "length " << length;
}

TEST (CrcCalculator, ChangedWordsBringTheChecksumUpToDateAsAWholeComputationWould)
{
    std::mt19937 rng (7);
    std::vector<uint8_t> before (PATCH_SIZE - 8);
    for (auto& b : before)
        b = (uint8_t) rng();

    const int size = (int) before.size();
    // Index of the last whole word, so the cases below also reach the very end of the data.
    const int lastWord = size / 4 - 1;

    // Each case: the words changed, by their index. Around the 64-byte blocks the unchanged
    // stretches are skipped by, at both ends, and far apart.
    const std::vector<std::vector<int>> cases =
    {
        {}, { 0 }, { lastWord }, { 15 }, { 16 }, { 15, 16 }, { 1, lastWord - 1 }, { 300, 301, 302, 900 },
    };

    for (const auto& words : cases)
        for (uint32_t pattern : { 0x00000001u, 0x80000000u, 0x00FF0000u, 0xFFFFFFFFu, (uint32_t) rng() })
        {
            // The pattern is applied in little-endian order, so 0x00FF0000 changes only byte 2 of
            // each listed word. Word 15 covers bytes 60 to 63 and word 16 bytes 64 to 67, either
            // side of the first block boundary.
            auto after = before;
            for (int w : words)
                for (int i = 0; i < 4; ++i)
                    after[(size_t) (w * 4 + i)] ^= (uint8_t) (pattern >> (8 * i));

            // The case with no words must hand back the old checksum unchanged.
            EXPECT_EQ (crcCalculator::crcAfterChange (crcCalculator::crcFastSTMF4 (before.data(), size), before.data(), after.data(), size),
                       crcCalculator::crcFastSTMF4 (after.data(), size))
                << words.size() << " words changed, first " << (words.empty() ? -1 : words.front()) << ", pattern " << pattern;
        }

    // Everything changed at once, and short data.
    std::vector<uint8_t> other (before.size());
    for (auto& b : other)
        b = (uint8_t) rng();
    EXPECT_EQ (crcCalculator::crcAfterChange (crcCalculator::crcFastSTMF4 (before.data(), size), before.data(), other.data(), size),
               crcCalculator::crcFastSTMF4 (other.data(), size));

    // 60 falls short of one 64-byte block, 64 fills it exactly and 68 runs one word over; 0 leaves
    // nothing to update.
    for (int length : { 0, 4, 8, 60, 64, 68 })
        EXPECT_EQ (crcCalculator::crcAfterChange (crcCalculator::crcFastSTMF4 (before.data(), length), before.data(), other.data(), length),
                   crcCalculator::crcFastSTMF4 (other.data(), length)) << "length " << length;

    EXPECT_EQ (crcCalculator::crcAfterChange (0x1234u, before.data(), other.data(), 6), 0u) << "a size that is not whole words";
}

TEST (CrcCalculator, PatchChecksumCoversBytesFromOffsetEightOn)
{
    std::mt19937 rng (7);
    tAllParams patch;
    for (auto& b : patch.bytes)
        b = (uint8_t) rng();

    const uint32_t original = crcCalculator::crcFastSTMF4Patch (patch.bytes);
    // The first eight bytes hold the magic and the checksum itself, so the checksum can't cover
    // them.
    EXPECT_EQ (original, crcCalculator::crcWordOrderReference (patch.bytes + 8, 4088));

    for (int offset = 0; offset < PATCH_SIZE; ++offset)
    {
        auto changed = patch;
        // XOR with a non-zero value always changes the byte, and a CRC-32 detects every change
        // confined to one byte, so a chance collision can't fail this loop.
        changed.bytes[offset] ^= 0x5A;
        const bool differs = crcCalculator::crcFastSTMF4Patch (changed.bytes) != original;
        ASSERT_EQ (differs, offset >= 8) << "offset " << offset;
    }
}

TEST (CrcCalculator, StampingWritesMagicAndChecksum)
{
    tAllParams patch;
    // A filler other than zero shows whether the header bytes are really written.
    std::memset (patch.bytes, 0xEE, sizeof (patch.bytes));
    std::memcpy (patch.bytes + 8, "Warm Pad        ", 16);

    crcCalculator::updatePatchCRC (patch.bytes);

    EXPECT_EQ (std::memcmp (patch.bytes, "mpa5", 4), 0);
    EXPECT_EQ (SysExCodec::read32 (4, patch.bytes), crcCalculator::crcWordOrderReference (patch.bytes + 8, 4088));

    const auto stamped = patch;
    // Stamping again must change nothing, because the header it writes lies outside the bytes it
    // sums.
    crcCalculator::updatePatchCRC (patch.bytes);
    EXPECT_EQ (std::memcmp (patch.bytes, stamped.bytes, sizeof (patch.bytes)), 0);
}

TEST (SysExCodec, LittleEndianWords)
{
    const uint8_t bytes[] = { 0xAA, 0x78, 0x56, 0x34, 0x12 };
    // Offset 1 is unaligned, and 0xAA would show up in the result if the read began a byte early.
    EXPECT_EQ (SysExCodec::read32 (1, bytes), 0x12345678u);

    uint8_t out[6] = {};
    SysExCodec::write32 (0xF3559321u, 2, out);
    // The two leading zeros check that a write at offset 2 leaves the bytes before it alone.
    const uint8_t expected[6] = { 0, 0, 0x21, 0x93, 0x55, 0xF3 };
    EXPECT_EQ (std::memcmp (out, expected, 6), 0);
    EXPECT_EQ (SysExCodec::read32 (2, out), 0xF3559321u);
}
