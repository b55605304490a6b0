#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    Static helpers shared by several subsystems: the SysEx codec and
    little-endian access, record names, value limits and display conversions,
    screenshot decoding and the shared colours.

    Each group's functions are implemented in the source file of the subsystem
    that owns them (protocol/, model/, app/).
*/
class Utilities
{
public:
    Utilities() = delete;

    //==============================================================================
    // SysEx codec and little-endian access

    /** The 32-bit little-endian number at data[offset..offset+3]. */
    static uint32_t read32 (int offset, const uint8_t* data) noexcept;

    /** Stores value at data[offset..offset+3], least significant byte first. */
    static void write32 (uint32_t value, int offset, uint8_t* data) noexcept;

    //==============================================================================
    // Record names

    /** The 16 name bytes at offset 8 of a patch, pattern or sequence record as a 16-character
        string; every byte outside 32..126 reads as a space (trailing spaces kept). */
    static juce::String getName (const uint8_t* record);

    /** Names a record: the text is cut to its first 16 characters and written as UTF-8;
        name positions holding a byte outside 32..126 (the terminator, the bytes of a
        multi-byte character) and positions past the text become spaces. Does not reseal. */
    static void setName (const juce::String& text, uint8_t* record);

    /** Names a record from 16 raw bytes: each byte in 32..126 is copied to its position,
        every other position becomes a space (a zero byte does not end the name). */
    static void setName (const uint8_t* raw16, uint8_t* record);

    /** Fills the 17-byte buffer a rename request carries: 16 spaces, then the text cut to
        16 characters written over them as UTF-8 with a terminating zero, at most 17 bytes
        in all (a character that would not fit whole is left out). */
    static void populateNameBuffer (const juce::String& text, char* buffer17);

    //==============================================================================
    // Value limits and display conversions

    //==============================================================================
    // Screenshot decoding and colours

    //==============================================================================
    // Shared colours

};
