#pragma once

#include <JuceHeader.h>
#include <optional>

class PanelControl;

/**
    The knob of a section panel. Pressing it lights the panel's icon button (which
    selects the panel, and on a fixed-page panel its page), and a double-click asks the
    panel to restore the knob's stored value.

    A panel's knob takes keyboard focus and is played from the keys: the arrows move it by
    one step, Page Up and Page Down by a tenth of its range, Home and End to its ends; a
    digit, "-" or "+" starts typing a value. The panel carries out what a key asks for.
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

    /** What a key asks of the knob: the value it moves to, and whether the key is one that
        repeats while held (the arrows and Page Up/Down), so that a held key is one gesture. */
    struct KeyMove
    {
        double value = 0.0;
        bool repeats = false;
    };

    /** The move a key asks for, or none for a key that does not move the knob. */
    std::optional<KeyMove> moveForKey (const juce::KeyPress& key) const;

    /** True for a key that starts typing a value: a digit, "-" or "+" without modifiers. */
    static bool startsTypedValue (const juce::KeyPress& key);

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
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
