#include "edit/MainComponent.h"

MainComponent::MainComponent (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner)
{
    setLookAndFeel (look);
}

MainComponent::~MainComponent()
{
    setLookAndFeel (nullptr);
}

void MainComponent::initPanelSettings()
{
    // The page has no controls yet.
}

void MainComponent::setColours (const juce::Colour&, int)
{
    // The page draws nothing of its own yet.
}
