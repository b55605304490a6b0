#pragma once

#include <JuceHeader.h>

class HoldingWindowComponent;

/**
    The "Edit" tab: the synthesizer's front panel. This form is the empty page
    with the operations the main window calls; the panel arrives with the tab.
*/
class MainComponent : public juce::Component
{
public:
    MainComponent (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~MainComponent() override;

    /** Loads the page's own settings ("liveScreenshot", "autoPageChange") into its controls. */
    void initPanelSettings();

    /** Takes the user's background colour and the screenshot style. */
    void setColours (const juce::Colour& background, int screenshotStyle);

private:
    HoldingWindowComponent* holdingWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
