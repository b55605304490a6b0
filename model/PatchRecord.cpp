/*
 * Reads and writes fields of the patch image byte by byte, so the result depends on neither the
 * machine's byte order nor alignment. Offsets are not checked against the record's size; callers
 * pass ones that fit. A write leaves the checksum as it was, so isValid can fail until reseal has
 * run after the last change.
 */
#include "model/PatchRecord.h"
#include "model/PatchLayout.h"
#include "protocol/crcCalculator.h"

#include <algorithm>
#include <cstring>

int tAllParams::read (int offset, PatchFieldType type) const noexcept
{
    const uint8_t* p = bytes + offset;

    switch (type)
    {
        case PatchFieldType::u8:
            return p[0];
        case PatchFieldType::int16:
            // The cast through int16_t brings in the sign: bytes F0 FF form 0xFFF0, which reads as
            // -16.
            return (int) (int16_t) (uint16_t) (p[0] | (p[1] << 8));
        case PatchFieldType::int32:
            // Widened to unsigned before shifting, so a top byte of 0x80 or more does not overflow
            // a signed int.
            return (int) (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8)
                                    | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
    }

    return 0;
}

void tAllParams::write (int offset, PatchFieldType type, int value) noexcept
{
    uint8_t* p = bytes + offset;
    const auto v = (uint32_t) value;

    // Enters at the field's width and falls through to the lower bytes: -2 as int16 writes FF to
    // p[1], then FE to p[0].
    switch (type)
    {
        case PatchFieldType::int32:
            p[3] = (uint8_t) (v >> 24);
            p[2] = (uint8_t) (v >> 16);
            [[fallthrough]];
        case PatchFieldType::int16:
            p[1] = (uint8_t) (v >> 8);
            [[fallthrough]];
        case PatchFieldType::u8:
            p[0] = (uint8_t) v;
            break;
    }
}

uint32_t tAllParams::getMagic() const noexcept
{
    return (uint32_t) readInt32 (PatchLayout::magicOffset);
}

uint32_t tAllParams::getStoredCrc() const noexcept
{
    return (uint32_t) readInt32 (PatchLayout::crcOffset);
}

bool tAllParams::isValid() const noexcept
{
    return getMagic() == PATCH_MAGIC && getStoredCrc() == crcCalculator::crcFastSTMF4Patch (bytes);
}

void tAllParams::reseal() noexcept
{
    crcCalculator::updatePatchCRC (bytes);
}

int tAllParams::getMainValue (int page) const noexcept
{
    const int block = PatchLayout::pageBlockOffset (page);

    if (block < 0)
        return 0;

    // Summed in 64 bits: both fields are whatever the synthesizer put there.
    const auto sum = (int64_t) readInt32 (block + PatchLayout::pageValue)
                   + (int64_t) readInt16 (block + PatchLayout::pageValueOffset);

    return (int) (PatchLayout::isPitchPage (page) ? sum / 3 : sum);
}

void tAllParams::setMainValue (int page, int controlValue) noexcept
{
    const int block = PatchLayout::pageBlockOffset (page);

    if (block < 0)
        return;

    // A raw pitch of 12001 would give 36003 and is stored as 36000, so it reads back as 12000.
    const int stored = PatchLayout::isPitchPage (page)
                         ? std::min (3 * std::clamp (controlValue, 0, 16383), PatchLayout::maxStoredPitch)
                         : std::clamp (controlValue, -4095, 4095);

    // getMainValue adds the offset again: 100 with an offset of 5 is stored as 95 and reads back
    // as 100.
    writeInt32 (block + PatchLayout::pageValue, stored - readInt16 (block + PatchLayout::pageValueOffset));
}

void tAllParams::clear() noexcept
{
    std::memset (bytes, 0, sizeof (bytes));
}
