#include "edit/MainComponent.h"
#include "app/HoldingWindowComponent.h"
#include "protocol/Utilities.h"

namespace
{
    constexpr int displayWidth = 128;
    constexpr int displayHeight = 64;
    constexpr int displayBytes = displayWidth * displayHeight / 2;
}

MainComponent::MainComponent (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner),
      lastScreenshot ((size_t) displayBytes, true)
{
    setLookAndFeel (look);

    screenshotView.setImage (screenshotImage);
    addAndMakeVisible (screenshotView);

    patchNameLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (patchNameLabel);

    updatePanel();
}

MainComponent::~MainComponent()
{
    setLookAndFeel (nullptr);
}

void MainComponent::initPanelSettings()
{
    // The page has no controls yet.
}

void MainComponent::setColours (const juce::Colour&, int screenshotStyle)
{
    // The window sets the style's colours after the pages have theirs; they are set here
    // first so that the copy on screen is drawn again in the new ones at once.
    Utilities::setScreenShotColour (screenshotStyle);
    drawScreenshot();
}

void MainComponent::updatePanel()
{
    if (holdingWindow == nullptr || holdingWindow->applicationCommon == nullptr)
        return;

    const auto snapshot = holdingWindow->applicationCommon->getGUIPatch();
    patchNameLabel.setText (holdingWindow->applicationCommon->getPatchName (snapshot.bytes).trimEnd(),
                            juce::dontSendNotification);
}

void MainComponent::updatePatchComboText()
{
    // No preset chooser yet.
}

void MainComponent::updateParamText()
{
    // No parameter text line yet.
}

void MainComponent::updateVarekScreenshot (const uint8_t* data, int length)
{
    if (data == nullptr || length < displayBytes)
        return;

    std::memcpy (lastScreenshot.get(), data, (size_t) displayBytes);
    drawScreenshot();
}

void MainComponent::drawScreenshot()
{
    {
        juce::Graphics g (screenshotImage);

        for (int row = 0; row < displayHeight; ++row)
        {
            for (int column = 0; column < displayWidth; ++column)
            {
                const auto level = Utilities::screenshotPixelLevel (lastScreenshot.get(), column, row);
                g.setColour (Utilities::getPixelColour (Utilities::levelToBrightness (level)));
                g.fillRect (column * screenshotScale, row * screenshotScale, screenshotScale, screenshotScale);
            }
        }
    }

    screenshotView.repaint();
}

void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    screenshotView.setBounds ((int) (w * 6225 * 0.975 / 10000), 10, (int) (0.3 * w), (int) (0.25 * h));
    patchNameLabel.setBounds (10, 10, juce::jmax (0, screenshotView.getX() - 20), 24);
}
