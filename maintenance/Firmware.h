#pragma once

#include <JuceHeader.h>
#include <cstdint>

class HoldingWindowComponent;

/**
    The "Firmware/Backup/Info" tab. This form shows the synthesizer's device information
    when it arrives; the page's buttons arrive with the tab.
*/
class Firmware : public juce::Component
{
public:
    Firmware (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~Firmware() override;

    /** Size of the device information block at the front of an info reply. */
    static constexpr int infoBlockSize = 256;
    /** The tag that marks the firmware fields of the block as filled in. */
    static constexpr uint32_t infoValidMagic = 0x39FA790B;

    /** Shows a received information block (the first 256 bytes of block; null shows nothing
        but the page's own text). Message thread. */
    void updateInfo (const uint8_t* block);

    /** The text the page shows. */
    juce::String getInfoText() const     { return infoText.getText(); }

    /** The device information as the page shows it, from a 256-byte block. */
    static juce::String describeInfoBlock (const uint8_t* block);

    void resized() override;

private:
    HoldingWindowComponent* holdingWindow;
    juce::String aboutText;
    juce::TextEditor infoText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Firmware)
};
