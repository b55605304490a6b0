#include "edit/CustomSlider.h"
#include "edit/PanelControl.h"

CustomSlider::CustomSlider (juce::DrawableButton* buttonToLight, PanelControl* ownerPanel)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      owner (ownerPanel),
      button (buttonToLight)
{
}

CustomSlider::CustomSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBox)
    : juce::Slider (style, textBox)
{
}

void CustomSlider::mouseDown (const juce::MouseEvent& event)
{
    mouseIsDown = true;

    // Touching a knob selects its panel even when the value does not change.
    if (button != nullptr)
        button->setToggleState (true, juce::sendNotificationSync);

    juce::Slider::mouseDown (event);
}

void CustomSlider::mouseUp (const juce::MouseEvent& event)
{
    mouseIsDown = false;
    juce::Slider::mouseUp (event);
}

void CustomSlider::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (owner != nullptr)
        owner->dClick (this);

    juce::Slider::mouseDoubleClick (event);
}
