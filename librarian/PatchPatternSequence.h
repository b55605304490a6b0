#pragma once

#include <JuceHeader.h>

class HoldingWindowComponent;

/**
    The "Patch/Pattern/Sequence" tab: the librarian. This form is the empty page;
    its lists and buttons arrive with the tab.
*/
class PatchPatternSequence : public juce::Component
{
public:
    PatchPatternSequence (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~PatchPatternSequence() override;

private:
    HoldingWindowComponent* holdingWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPatternSequence)
};
