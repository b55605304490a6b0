#include "edit/CustomSlider.h"
#include "edit/PanelControl.h"

CustomSlider::CustomSlider (juce::DrawableButton* buttonToLight, PanelControl* ownerPanel)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
      owner (ownerPanel),
      button (buttonToLight)
{
    // A panel's knob is played from the keyboard as well as with the mouse.
    setWantsKeyboardFocus (owner != nullptr);
}

CustomSlider::CustomSlider (juce::Slider::SliderStyle style, juce::Slider::TextEntryBoxPosition textBox)
    : juce::Slider (style, textBox)
{
}

void CustomSlider::setLockShown (bool locked)
{
    if (locked != lockShown)
    {
        lockShown = locked;
        repaint();
    }
}

void CustomSlider::setLearningShown (bool learning)
{
    if (learning != learningShown)
    {
        learningShown = learning;
        repaint();
    }
}

void CustomSlider::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);

    // A knob waiting for its controller wears a yellow ring, edged in black so it reads on
    // either colour theme.
    if (learningShown)
    {
        const auto ring = getLocalBounds().toFloat().reduced (1.5f);
        g.setColour (juce::Colours::black);
        g.drawEllipse (ring, 3.0f);
        g.setColour (juce::Colour (255, 241, 45));
        g.drawEllipse (ring.reduced (1.0f), 1.5f);
    }

    if (! lockShown)
        return;

    // A padlock on the knob's dark face, so it reads on any background colour.
    const auto face = getLocalBounds().toFloat().reduced (4.0f);
    const float size = juce::jmin (face.getWidth(), face.getHeight()) * 0.42f;

    if (size < 4.0f)
        return;

    const auto centre = face.getCentre();
    const juce::Rectangle<float> body (centre.x - size / 2.0f, centre.y - size * 0.15f, size, size * 0.62f);
    juce::Path shackle;
    shackle.addCentredArc (centre.x, body.getY(), size * 0.3f, size * 0.36f, 0.0f,
                           -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);

    g.setColour (juce::Colours::white);
    g.strokePath (shackle, juce::PathStrokeType (juce::jmax (1.5f, size * 0.13f)));
    g.fillRoundedRectangle (body, size * 0.1f);
    g.setColour (juce::Colours::black);
    g.fillEllipse (centre.x - size * 0.08f, body.getY() + body.getHeight() * 0.3f, size * 0.16f, size * 0.16f);
}

void CustomSlider::mouseDown (const juce::MouseEvent& event)
{
    // A right-click or Ctrl+click opens the knob's menu (lock for mutate, learn a
    // controller); it neither selects nor turns the knob.
    if (owner != nullptr && (event.mods.isPopupMenu() || event.mods.isCtrlDown()))
    {
        owner->knobMenuRequested (this);
        return;
    }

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

std::optional<CustomSlider::KeyMove> CustomSlider::moveForKey (const juce::KeyPress& key) const
{
    if (key.getModifiers().isAnyModifierKeyDown())
        return {};

    const auto range = getRange();
    const double step = getInterval() > 0.0 ? getInterval() : 1.0;
    // A tenth of the range, in whole steps, and never less than one step.
    const double page = juce::jmax (step, step * std::round (range.getLength() / 10.0 / step));
    const double value = getValue();

    auto to = [&range] (double v, bool repeats) { return KeyMove { range.clipValue (v), repeats }; };

    if (key == juce::KeyPress::upKey || key == juce::KeyPress::rightKey)      return to (value + step, true);
    if (key == juce::KeyPress::downKey || key == juce::KeyPress::leftKey)     return to (value - step, true);
    if (key == juce::KeyPress::pageUpKey)                                     return to (value + page, true);
    if (key == juce::KeyPress::pageDownKey)                                   return to (value - page, true);
    if (key == juce::KeyPress::homeKey)                                       return to (range.getStart(), false);
    if (key == juce::KeyPress::endKey)                                        return to (range.getEnd(), false);

    return {};
}

bool CustomSlider::startsTypedValue (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (mods.isCommandDown() || mods.isAltDown() || mods.isCtrlDown())
        return false;

    const auto c = key.getTextCharacter();
    return juce::CharacterFunctions::isDigit (c) || c == '-' || c == '+';
}

bool CustomSlider::keyPressed (const juce::KeyPress& key)
{
    if (owner != nullptr && isEnabled())
    {
        if (auto move = moveForKey (key))
        {
            owner->knobKeyMove (this, move->value, move->repeats);
            return true;
        }

        if (startsTypedValue (key))
        {
            owner->knobTypingStarted (this, juce::String::charToString (key.getTextCharacter()));
            return true;
        }
    }

    return juce::Slider::keyPressed (key);
}
