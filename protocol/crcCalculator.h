#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

/**
    The 32-bit checksum the synthesizer's processor computes in hardware:
    polynomial 0x04C11DB7, initial value 0xFFFFFFFF, most significant bit first,
    no reflection, no final XOR, over the data taken as little-endian 32-bit
    words, each word fed most significant byte first.

    It protects every SysEx transfer (the trailer) and every patch, pattern and
    sequence record (the checksum field at offset 4).

    Every function is safe to call from any thread: the tables are built once
    and then only read, and no function keeps scratch state in the object (the
    word order is handled inside the fast loop, so no reversed copy is made).
*/
class crcCalculator
{
public:
    /** Builds the lookup tables if no one has yet. */
    crcCalculator();

    /** Builds `crcTable` (and the wider tables of the fast path) once; later calls do nothing. */
    static void crcInit();

    /** Checksum of size bytes taken as little-endian words.
        Returns 0 when size is negative or not a multiple of 4, 0xFFFFFFFF when size is 0. */
    static uint32_t crcFastSTMF4 (const uint8_t* data, int size);

    /** The checksum of `after` from the checksum of `before`, both size bytes that differ in
        a few words: only the changed words are folded in. Equals crcFastSTMF4 (after, size)
        when crcBefore is crcFastSTMF4 (before, size); returns 0 for a size crcFastSTMF4 refuses. */
    static uint32_t crcAfterChange (uint32_t crcBefore, const uint8_t* before, const uint8_t* after, int size);

    /** Checksum of bytes 8..4095 of a patch record given as its 4096 bytes (magic and
        stored checksum excluded). */
    static uint32_t crcFastSTMF4Patch (const uint8_t* record);

    /** Writes the patch magic into bytes 0..3 of a patch record given as its 4096 bytes and
        the patch checksum into bytes 4..7. */
    static void updatePatchCRC (uint8_t* record);

    /** updatePatchCRC for a record that was a copy of sealedBefore, a record whose stored
        checksum matches its bytes, before some of its words changed: the checksum is brought
        up to date from the old one rather than computed over the whole record. */
    static void updatePatchCRCAfterChange (uint8_t* record, const uint8_t* sealedBefore);

    /** One table step per byte over the bytes in the order given, starting from crc.
        The plain method: slow, kept as the reference the fast path is held to. */
    static uint32_t crcBytewise (uint32_t crc, const uint8_t* data, size_t size);

    /** The word-order checksum done the plain way: a byte-reversed copy of every
        4-byte group, then one table step per byte. Same results as crcFastSTMF4. */
    static uint32_t crcWordOrderReference (const uint8_t* data, int size);

    /** Byte-wise lookup table of the polynomial: entry i is i << 24 shifted through 8 steps. */
    static uint32_t crcTable[256];

    /** True once the tables have been built. */
    static std::atomic<bool> isInitialised;

private:
    static void ensureTables() noexcept
    {
        if (! isInitialised.load (std::memory_order_acquire))
            crcInit();
    }
};
