#pragma once

#include <cstdint>

#include "protocol/PatchFormat.h"

/** Storage width of an interpreted field. */
enum class PatchFieldType
{
    u8,     ///< one unsigned byte
    int16,  ///< two bytes, signed, little-endian
    int32   ///< four bytes, signed, little-endian
};

/**
    One complete patch as a plain 4096-byte image.

    Every interpreted field is reached by byte offset through the typed accessors
    below (the offsets live in PatchLayout), so the record never depends on the
    compiler's packing and every byte the editor does not interpret travels
    through unchanged. Multi-byte fields are little-endian.

    The struct holds nothing but the bytes, so a tAllParams* and a pointer to the
    first of 4096 bytes are interchangeable.
*/
struct tAllParams
{
    uint8_t bytes[PATCH_SIZE];

    /** Reads a field of the given width at a byte offset (sign-extended for int16/int32). */
    int read (int offset, PatchFieldType type) const noexcept;

    /** Writes the low bits of value into a field of the given width at a byte offset. */
    void write (int offset, PatchFieldType type, int value) noexcept;

    int readU8 (int offset) const noexcept      { return read (offset, PatchFieldType::u8); }
    int readInt16 (int offset) const noexcept   { return read (offset, PatchFieldType::int16); }
    int readInt32 (int offset) const noexcept   { return read (offset, PatchFieldType::int32); }
    void writeU8 (int offset, int value) noexcept     { write (offset, PatchFieldType::u8, value); }
    void writeInt16 (int offset, int value) noexcept  { write (offset, PatchFieldType::int16, value); }
    void writeInt32 (int offset, int value) noexcept  { write (offset, PatchFieldType::int32, value); }

    /** The tag at offset 0. */
    uint32_t getMagic() const noexcept;

    /** The checksum stored at offset 4. */
    uint32_t getStoredCrc() const noexcept;

    /** True when the tag is PATCH_MAGIC and the stored checksum matches bytes 8..4095. */
    bool isValid() const noexcept;

    /** Writes PATCH_MAGIC and the checksum of the current contents: the record becomes valid. */
    void reseal() noexcept;

    /** The main value of a page as its control shows it: the stored value plus the page's
        valueOffset, and on the pitch pages that sum divided by 3 (truncating towards zero).
        Returns 0 for page 0, which has no main value. */
    int getMainValue (int page) const noexcept;

    /** Stores a control value as the main value of a page: on the pitch pages the raw value
        r (0..16383) becomes min(3r, 36000); elsewhere the value is clamped to -4095..4095;
        then the page's valueOffset is subtracted. Page 0 is left alone. Does not reseal. */
    void setMainValue (int page, int controlValue) noexcept;

    /** Clears the record to zeros (an empty, invalid record). */
    void clear() noexcept;
};

static_assert (sizeof (tAllParams) == PATCH_SIZE, "tAllParams must be exactly the record image");
