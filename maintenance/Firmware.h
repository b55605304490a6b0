#pragma once

#include <JuceHeader.h>

class HoldingWindowComponent;

/**
    The "Firmware/Backup/Info" tab. This form is the empty page; its buttons and
    the device information arrive with the tab.
*/
class Firmware : public juce::Component
{
public:
    Firmware (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~Firmware() override;

private:
    HoldingWindowComponent* holdingWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Firmware)
};
