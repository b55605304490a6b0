#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    The synthesizer's device information block (the payload of the info reply) and what
    the editor makes of it, for the Firmware page and the command-line tool alike.
*/
class DeviceInfo
{
public:
    DeviceInfo() = delete;

    /** Size of the information block. */
    static constexpr int blockSize = 256;
    /** The tag that makes the firmware fields valid. */
    static constexpr uint32_t infoValidMagic = 0x39FA790B;
    /** Firmware whose lower 16 version bits are this or less is old. */
    static constexpr uint32_t oldFirmwareLimit = 0x0105;
    /** Sizes a firmware image may have. */
    static constexpr juce::int64 minFirmwareSize = 200;
    static constexpr juce::int64 maxFirmwareSize = 1048576;

    /** The editor's about text: name, version, maker and web address, line by line. */
    static juce::String aboutText();

    /** What follows the about text for a 256-byte information block: the identifier, the
        firmware fields (when tagged valid), the power cycles and, for old or unknown
        firmware, the update advice. */
    static juce::String describe (const uint8_t* block);
};
