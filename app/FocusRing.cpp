#include "app/FocusRing.h"

/** Draws the ring: round for a rotary knob, a rounded rectangle for everything else. */
class FocusRing::Outline : public juce::FocusOutline::OutlineWindowProperties
{
public:
    bool round = false;

    juce::Rectangle<int> getOutlineBounds (juce::Component& control) override
    {
        return control.getScreenBounds().expanded (margin);
    }

    void drawOutline (juce::Graphics& g, int width, int height) override
    {
        const auto area = juce::Rectangle<float> ((float) width, (float) height).reduced (2.0f);
        juce::Path ring;

        if (round)
        {
            const float side = juce::jmin (area.getWidth(), area.getHeight());
            ring.addEllipse (area.withSizeKeepingCentre (side, side));
        }
        else
        {
            ring.addRoundedRectangle (area, 4.0f);
        }

        // One pixel of dark edge either side of a two-pixel bright line.
        g.setColour (edgeColour());
        g.strokePath (ring, juce::PathStrokeType (4.0f));
        g.setColour (lineColour());
        g.strokePath (ring, juce::PathStrokeType (2.0f));
    }
};

FocusRing::FocusRing (juce::Component& scopeToRing)
    : scope (scopeToRing),
      outline ([this]
      {
          auto properties = std::make_unique<Outline>();
          outlineProperties = properties.get();
          return properties;
      }())
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

FocusRing::~FocusRing()
{
    outline.setOwner (nullptr);
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

juce::Rectangle<int> FocusRing::ringBoundsFor (juce::Component& control)
{
    return control.getBounds().expanded (margin);
}

bool FocusRing::wantsRing (juce::Component& control) const
{
    // Containers only pass keys on; a ring round a whole page says nothing.
    return &control != &scope && scope.isParentOf (&control)
            && ! control.isKeyboardFocusContainer();
}

void FocusRing::globalFocusChanged (juce::Component* focused)
{
    // Focus that a click gave is shown by the click itself.
    const bool byClick = focused != nullptr && clicked.getComponent() == focused;
    clicked = nullptr;

    ringed = focused != nullptr && ! byClick && wantsRing (*focused) ? focused : nullptr;

    if (auto* control = ringed.getComponent())
    {
        auto* slider = dynamic_cast<juce::Slider*> (control);
        outlineProperties->round = slider != nullptr && slider->isRotary();
    }

    // A new owner each time, so that the ring is drawn again in its new shape.
    outline.setOwner (nullptr);
    outline.setOwner (ringed.getComponent());
}

void FocusRing::mouseDown (const juce::MouseEvent&)
{
    // The framework gives the keyboard to what was clicked before it tells the listeners.
    clicked = juce::Component::getCurrentlyFocusedComponent();

    if (ringed != nullptr)
    {
        ringed = nullptr;
        outline.setOwner (nullptr);
    }
}
