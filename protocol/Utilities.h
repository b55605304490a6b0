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

    //==============================================================================
    // Value limits and display conversions

    //==============================================================================
    // Screenshot decoding and colours

    //==============================================================================
    // Shared colours

};
