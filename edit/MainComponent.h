#pragma once

#include <JuceHeader.h>
#include <cstdint>

class HoldingWindowComponent;

/**
    The "Edit" tab: the synthesizer's front panel. This form holds the live copy of the
    synthesizer's display and the name of the patch being edited, with the operations
    the main window and the engine's timer call; the panel's controls arrive with the tab.
*/
class MainComponent : public juce::Component
{
public:
    MainComponent (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~MainComponent() override;

    /** Loads the page's own settings ("liveScreenshot", "autoPageChange") into its controls. */
    void initPanelSettings();

    /** Takes the user's background colour and the screenshot style; the display copy is
        drawn again in the new colours. */
    void setColours (const juce::Colour& background, int screenshotStyle);

    /** Redraws what the page shows of the patch from the GUI snapshot (engine timer). */
    void updatePanel();
    /** Refreshes the preset chooser when the preset list changed (engine timer); the page has
        no chooser yet. */
    void updatePatchComboText();
    /** Refreshes the parameter text line (engine timer); the page has no active parameter yet. */
    void updateParamText();

    /** Draws a decoded display image of 4096 bytes (128 x 64 pixels, 4 bits each, two per
        byte, low nibble first) into the display copy; shorter data leaves it unchanged. */
    void updateVarekScreenshot (const uint8_t* data, int length);

    void resized() override;

    /** Pixels drawn per display pixel in each direction. */
    static constexpr int screenshotScale = 4;

    /** The 4096 bytes of the display image drawn last (all zero before the first). */
    const uint8_t* getShownScreenshot() const noexcept         { return lastScreenshot.get(); }
    /** The display copy, 512 x 256 pixels. */
    const juce::Image& getScreenshotImage() const noexcept     { return screenshotImage; }
    /** The text of the patch name line. */
    juce::String getPatchNameText() const                      { return patchNameLabel.getText(); }

private:
    void drawScreenshot();

    HoldingWindowComponent* holdingWindow;

    juce::Image screenshotImage { juce::Image::RGB, 128 * screenshotScale, 64 * screenshotScale, true };
    juce::ImageComponent screenshotView { "varekScreenshot" };
    juce::Label patchNameLabel;
    juce::HeapBlock<uint8_t> lastScreenshot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
