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

    //==============================================================================
    // Record names

    //==============================================================================
    // Value limits and display conversions

    //==============================================================================
    // Screenshot decoding and colours

    //==============================================================================
    // Shared colours

};
