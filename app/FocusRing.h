#pragma once

#include <JuceHeader.h>

/**
    The ring around the control that has the keyboard, within one window: a dark-edged bright
    ring (round around a knob) that reads on light and dark backgrounds alike.

    It follows the keyboard focus as the framework reports it (juce::FocusChangeListener) and
    draws with juce::FocusOutline. It marks where keys go when the keyboard moved there (Tab,
    Shift+Tab, a control handing the keyboard back); a mouse click hides it until the keyboard
    moves again, so that clicking does not leave rings behind. Pages and the window itself,
    which only pass keys on, get no ring. Message thread only.
*/
class FocusRing : private juce::FocusChangeListener,
                  private juce::MouseListener
{
public:
    /** Rings the controls inside `scope`, which must outlive the ring. */
    explicit FocusRing (juce::Component& scope);
    ~FocusRing() override;

    /** The control ringed now, or null. */
    juce::Component* getRingedControl() const noexcept          { return ringed.getComponent(); }

    /** The ring's bounds in its control's parent: the control's bounds grown by `margin`. */
    static juce::Rectangle<int> ringBoundsFor (juce::Component& control);

    /** How far the ring lies outside its control, in pixels. */
    static constexpr int margin = 3;

    /** The ring's colours: a bright line between two dark edges. */
    static juce::Colour lineColour()                              { return juce::Colour (0xff29b6ff); }
    static juce::Colour edgeColour()                              { return juce::Colour (0xe6000000); }

private:
    class Outline;

    void globalFocusChanged (juce::Component* focusedComponent) override;
    void mouseDown (const juce::MouseEvent& event) override;
    bool wantsRing (juce::Component& control) const;

    juce::Component& scope;
    Outline* outlineProperties = nullptr;   // owned by `outline`, so set up before it
    juce::FocusOutline outline;
    juce::Component::SafePointer<juce::Component> ringed, clicked;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FocusRing)
};
