#include "maintenance/Firmware.h"

Firmware::Firmware (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner)
{
    setLookAndFeel (look);
}

Firmware::~Firmware()
{
    setLookAndFeel (nullptr);
}
