#pragma once

#include <JuceHeader.h>

class PanelControl;

/**
    The knob of a section panel. Pressing it lights the panel's icon button (which
    selects the panel, and on a fixed-page panel its page), and a double-click asks the
    panel to restore the knob's stored value.
*/
class CustomSlider : public juce::Slider
{
public:
    /** A rotary knob dragged horizontally or vertically, without text box, tied to its
        panel's icon button (not owned) and to the panel. */
    CustomSlider (juce::DrawableButton* button, PanelControl* owner);

    /** A plain knob with neither owner nor button. */
    CustomSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBox);

    /** True between a mouse-down and the following mouse-up on this knob. */
    bool isMouseHeldDown() const noexcept       { return mouseIsDown; }

    /** Shows or hides the padlock of a parameter locked against mutation. */
    void setLockShown (bool locked);
    bool isLockShown() const noexcept           { return lockShown; }

    /** Shows or hides the ring of a knob waiting to learn its controller. */
    void setLearningShown (bool learning);
    bool isLearningShown() const noexcept       { return learningShown; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    PanelControl* owner = nullptr;
    juce::DrawableButton* button = nullptr;
    bool mouseIsDown = false;
    bool lockShown = false;
    bool learningShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomSlider)
};
