#include "maintenance/Firmware.h"
#include "protocol/Utilities.h"

namespace
{
    /** Text of up to maxBytes bytes, ending early at a zero byte. */
    juce::String textField (const uint8_t* data, int maxBytes)
    {
        int length = 0;

        while (length < maxBytes && data[length] != 0)
            ++length;

        return juce::String::fromUTF8 (reinterpret_cast<const char*> (data), length);
    }

    juce::String hex (uint32_t value, int padTo)
    {
        return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', padTo).toUpperCase();
    }
}

Firmware::Firmware (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner)
{
    setLookAndFeel (look);

    aboutText << "VarekEdit - software for controlling Varek synthesizers\n\n"
              << "Version " << JUCE_APPLICATION_VERSION_STRING << "\n";

    infoText.setMultiLine (true, true);
    infoText.setReadOnly (true);
    infoText.setText (aboutText, false);
    addAndMakeVisible (infoText);
}

Firmware::~Firmware()
{
    setLookAndFeel (nullptr);
}

juce::String Firmware::describeInfoBlock (const uint8_t* block)
{
    juce::String text;

    text << "\nSystem identifier (3 words):\n"
         << hex (Utilities::read32 (0, block), 8) << "-" << hex (Utilities::read32 (4, block), 0)
         << "-" << hex (Utilities::read32 (8, block), 0);

    if (Utilities::read32 (120, block) == infoValidMagic)
    {
        const int layoutVersion = block[124] | (block[125] << 8);

        text << "\nFirmware version : " << hex (Utilities::read32 (128, block), 8)
             << "\nFirmware build date : " << textField (block + 132, 11)
             << "\nUI PCB version : " << hex ((uint32_t) (block[144] | (block[145] << 8)), 4);

        if (layoutVersion >= 2)
            text << "\nActive patch name: " << textField (block + 146, 16);
    }
    else
    {
        text << "\nFirmware version : unknown";
    }

    text << "\nPower cycles : " << juce::String (Utilities::read32 (12, block));
    return text;
}

void Firmware::updateInfo (const uint8_t* block)
{
    infoText.setText (block != nullptr ? aboutText + describeInfoBlock (block) : aboutText, false);
}

void Firmware::resized()
{
    infoText.setBounds (getLocalBounds().reduced (10));
}
