/*
 * Turns the editor's own details and a raw information block into plain text for display.
 * describe() reads numbers and text at fixed offsets, and the tag word decides whether the
 * firmware fields are shown or reported as unknown. It keeps no state, and the block must be
 * readable up to byte 161, where the patch name field ends.
 */
#include "model/DeviceInfo.h"
#include "protocol/SysExCodec.h"

namespace
{
    /** Text of up to maxBytes bytes, ending early at a zero byte. */
    juce::String textField (const uint8_t* data, int maxBytes)
    {
        int length = 0;

        // The length is tested first, so a field filled to its last byte needs no closing zero.
        while (length < maxBytes && data[length] != 0)
            ++length;

        return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), length);
    }

    // Padding only lengthens: 0x1F with padTo 4 gives "001F", with 0 just "1F". Widening the
    // unsigned value keeps it positive.
    juce::String hex (uint32_t value, int padTo)
    {
        return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', padTo).toUpperCase();
    }

    // Product data of our own: no vendor's address is ever shown.
    const char* const makerLine = "Made by the VarekEdit developers";
    const char* const webAddress = "the VarekEdit project's download page";
}

juce::String DeviceInfo::aboutText()
{
    juce::String text;
    text << "VarekEdit - software for controlling Varek synthesizers\n\n"
         << "Version " << JUCE_APPLICATION_VERSION_STRING << "\n"
         << makerLine << "\n"
         << webAddress << "\n";
    return text;
}

juce::String DeviceInfo::describe (const uint8_t* block)
{
    juce::String text;

    text << "\nSystem identifier (3 words):\n"
         << hex (SysExCodec::read32 (0, block), 8) << "-" << hex (SysExCodec::read32 (4, block), 0)
         << "-" << hex (SysExCodec::read32 (8, block), 0);

    const bool tagged = SysExCodec::read32 (120, block) == infoValidMagic;
    const uint32_t firmwareVersion = SysExCodec::read32 (128, block);

    if (tagged)
    {
        // Low byte first: bytes 02 01 would give 0x0102.
        const int layoutVersion = block[124] | (block[125] << 8);

        text << "\nFirmware version : " << hex (firmwareVersion, 8)
             << "\nFirmware build date : " << textField (block + 132, 11)
             << "\nUI PCB version : " << hex ((uint32_t) (block[144] | (block[145] << 8)), 4);

        if (layoutVersion >= 2)
            text << "\nActive patch name: " << textField (block + 146, 16);
    }
    else
    {
        text << "\nFirmware version : unknown";
    }

    text << "\nPower cycles : " << juce::String (SysExCodec::read32 (12, block));

    // Without the tag the version means nothing, so it isn't tested. The upper half is ignored:
    // 0x00020105 gets the advice, 0x00020106 doesn't.
    if (! tagged || (firmwareVersion & 0xFFFFu) <= oldFirmwareLimit)
        text << "\n\nThe connected Varek synthesizer has an older firmware version.\n"
             << "For the best experience please update your Varek now by downloading new firmware from "
             << webAddress << "\n"
             << "and applying with the 'Update firmware' button above. \n";

    return text;
}
