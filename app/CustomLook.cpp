/*
 * Draws buttons, labels, text fields, combo boxes, sliders and tabs in one style, with the theme
 * number choosing how slider bars and the rotary pointer look. For buttons and labels, placing
 * text is kept apart from drawing it: a textPlacement overload settles the font, area and line
 * count, and the draw method sets the colour and draws that result. Asking for a placement
 * therefore tells how the text will appear without painting it. Combo boxes are given a
 * ChoiceLabel, which is recognised again when labels are placed and drawn.
 */
#include "app/CustomLook.h"
#include "app/ChoiceLabel.h"
#include "app/SharedColours.h"

CustomLook::CustomLook (int theme)
    : themeNumber (theme)
{
}

CustomLook::~CustomLook() = default;

float CustomLook::cornerSizeFor (float width, float factor) const noexcept
{
    // The corner grows with the width until maxCornerSize stops it. The factor makes corners
    // rounder at the same width: combo boxes pass 8, buttons and text editors 4.
    return juce::jmin (maxCornerSize, width * cornerProportion * factor);
}

//==============================================================================
void CustomLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Focus, on the button or a child of it, shows as stronger saturation, and a disabled button
    // as lower alpha, so both can be seen at once.
    auto base = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    if (shouldDrawButtonAsDown)
        base = base.contrasting (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.contrasting (0.1f);

    const bool toggledOn = button.getToggleState();

    if (shouldDrawButtonAsDown || toggledOn)
        base = SharedColours::buttonYellow;

    const float width  = (float) button.getWidth() - 1.0f;
    const float height = (float) button.getHeight() - 1.0f;

    // One pixel is taken off each dimension for a half-pixel margin all round, so a button one
    // pixel wide or high has nothing left to draw.
    if (width <= 0.0f || height <= 0.0f)
        return;

    const float corner = cornerSizeFor ((float) button.getWidth(), 4.0f);
    // The line thickness follows the corner: a corner of 4 gives a line of 0.4.
    const float thickness = corner * 0.1f;

    const bool left   = button.isConnectedOnLeft();
    const bool right  = button.isConnectedOnRight();
    const bool top    = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();

    juce::Path outline;
    // The path is inset by half the line, so the stroke stays inside the margin: with a thickness
    // of 0.4 it starts at 0.7 and the line's outer edge lies at 0.5. A corner is rounded only if
    // neither side meeting there is joined to another button, so a row of joined buttons is
    // rounded at its two ends only.
    outline.addRoundedRectangle (0.5f + thickness * 0.5f, 0.5f + thickness * 0.5f,
                                 width - thickness, height - thickness, corner, corner,
                                 ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (base);
    g.fillPath (outline);

    if (! toggledOn)
    {
        g.setColour (button.findColour (juce::TextButton::textColourOffId));
        g.strokePath (outline, juce::PathStrokeType (thickness));
    }
}

TextPlacement CustomLook::textPlacement (juce::TextButton& button)
{
    TextPlacement placement;
    placement.text = button.getButtonText();
    placement.font = getTextButtonFont (button, button.getHeight());
    placement.justification = juce::Justification::centred;
    placement.maximumLines = 2;

    // The first try uses roomy margins. A button 80 by 24 with a font height of 15 gets a yIndent
    // of 4 and a cornerSize of 12, so a free side is indented by 8 and a joined one by 5. With
    // both sides free the text area is 64 by 16.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (placement.font.getHeight() * 0.6f);
    const int leftIndent  = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    placement.area = { leftIndent, yIndent, button.getWidth() - leftIndent - rightIndent,
                       button.getHeight() - yIndent * 2 };

    if (placement.fits())
        return placement;

    // A small button gives its text the margins first, then the font takes the height it
    // has, and shrinks if the width asks for it.
    placement.area = button.getLocalBounds().reduced (2, 1);
    // This sets the height rather than limiting it, so the font can also grow from the first try:
    // an area 12 pixels high gives 12, one of 22 gives 16. shrunkToFit then starts from that
    // height.
    placement.font = placement.font.withHeight (juce::jmin (16.0f, (float) placement.area.getHeight()));
    return placement.shrunkToFit();
}

void CustomLook::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                 bool /*shouldDrawButtonAsHighlighted*/, bool shouldDrawButtonAsDown)
{
    // Black goes with the yellow that drawButtonBackground fills in for the same two states; the
    // two conditions have to stay alike for the text to remain readable.
    if (shouldDrawButtonAsDown || button.getToggleState())
        g.setColour (juce::Colours::black);
    else
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId)
                           .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const auto placement = textPlacement (button);

    // The margins can use up the whole width: reduced (2, 1) leaves nothing of a button 4 pixels
    // wide.
    if (placement.area.getWidth() > 0)
        placement.draw (g);
}

TextPlacement CustomLook::textPlacement (juce::ToggleButton& button)
{
    TextPlacement placement;
    placement.text = button.getButtonText();
    placement.font = juce::Font (juce::jmin (15.0f, (float) button.getHeight() * 0.75f));
    // Leaves room for the tick box of drawToggleButton, which starts at 4 and is 1.1 times the
    // font size wide. A button 16 pixels high has a font of 12, so its box ends at 17.2 and the
    // text starts at 23.
    placement.area = button.getLocalBounds().withTrimmedLeft (juce::roundToInt (placement.font.getHeight() * 1.1f) + 10)
                                            .withTrimmedRight (2);
    placement.justification = juce::Justification::centredLeft;
    placement.maximumLines = 10;
    return placement.fits() ? placement : placement.shrunkToFit();
}

void CustomLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The tick box keeps the size the usual font gives; only the text may shrink.
    const float fontSize = juce::jmin (15.0f, (float) button.getHeight() * 0.75f);
    // The 0.75 and 1.1 here are those of textPlacement. If they change in one place only, the text
    // runs into the box or drifts away from it.
    const float tickWidth = fontSize * 1.1f;

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));

    // setOpacity alters the colour already set, so it has to follow setColour, which would
    // otherwise bring back full opacity.
    if (! button.isEnabled())
        g.setOpacity (0.5f);

    textPlacement (button).draw (g);
}

TextPlacement CustomLook::textPlacement (juce::Label& label)
{
    // Tested first because a ChoiceLabel is a Label too: the general placement below would pass
    // over its shorter forms, and the tool tip would no longer match what is drawn.
    if (auto* choice = dynamic_cast<ChoiceLabel*> (&label))
        return choice->placement();

    // A slider's value box is as narrow as its slider: the number is drawn smaller rather
    // than cut.
    if (dynamic_cast<juce::Slider*> (label.getParentComponent()) != nullptr)
        return TextPlacement::forLabel (label).shrunkToFit();

    return TextPlacement::forLabel (label);
}

void CustomLook::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));
    const float alpha = label.isEnabled() ? 1.0f : 0.5f;

    // During editing the label's text editor shows the text, so drawing it here as well would put
    // it there twice.
    if (! label.isBeingEdited())
    {
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        textPlacement (label).draw (g);
        // The text was drawn in its own colour, so the outline's colour has to be set again for
        // the drawRect at the end.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

juce::Label* CustomLook::createComboBoxTextBox (juce::ComboBox&)
{
    // The combo box takes ownership of the label. Returning a plain Label would lose both the
    // shorter forms and the tool tip that completes them.
    return new ChoiceLabel();
}

void CustomLook::drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool, bool)
{
    // Image buttons show only their images, which draw themselves.
}

//==============================================================================
void CustomLook::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto background = editor.findColour (juce::TextEditor::backgroundColourId);

    // In an alert window the field is a plain rectangle with a line along its bottom row.
    // drawTextEditorOutline leaves these fields out, so this line is their only edge.
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr)
    {
        g.setColour (background);
        g.fillRect (0, 0, width, height);
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.drawHorizontalLine (height - 1, 0.0f, (float) width);
        return;
    }

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSizeFor ((float) width, 4.0f));
}

void CustomLook::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr || ! editor.isEnabled())
        return;

    // A read-only editor can take the focus, for copying say, but keeps the ordinary outline
    // because nothing can be typed into it.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                            : juce::TextEditor::outlineColourId));
    // Uses the same factor as fillTextEditorBackground, so the outline follows the corners of the
    // fill.
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSizeFor ((float) width, 4.0f), 2.0f);
}

//==============================================================================
void CustomLook::drawComboBox (juce::Graphics& g, int width, int height, bool /*isButtonDown*/,
                               int, int, int, int, juce::ComboBox& box)
{
    const float corner = cornerSizeFor ((float) width, 8.0f);

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, corner);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The outline is inset by one pixel on each side; jmax keeps its size from going negative in a
    // box less than 2 pixels wide or high.
    g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (0, width - 2), (float) juce::jmax (0, height - 2),
                            corner, 1.0f);

    // A bar at the right edge stands in for the arrow; it fades when the box is disabled.
    g.setColour (comboBarColour().withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    // The line is 3 pixels thick and centred 3 from the edge, so in a box 100 pixels wide it
    // covers 95.5 to 98.5.
    g.drawLine ((float) width - 3.0f, 3.0f, (float) width - 3.0f, (float) height - 3.0f, 3.0f);
}

void CustomLook::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // In a box 100 pixels wide the label ends at 99 and its right border of 5 stops the text at
    // 94, short of the bar that drawComboBox starts at 95.5. Bar and border have to be changed
    // together.
    label.setBounds (1, 1, box.getWidth() - 2, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    // Narrow margins, so narrow boxes keep room for their text; the right one clears the bar.
    label.setBorderSize ({ 1, 2, 1, 5 });
}

//==============================================================================
void CustomLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                   const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (themeNumber != 1 && slider.isBar())
    {
        // A bar's value is written across it: the bar stands in a well of its own, so the
        // text reads on both the bar and the rest, whatever the page's colour.
        g.setColour (slider.findColour (juce::Slider::backgroundColourId));
        g.fillRect (x, y, width, height);
    }

    // Only the bars of theme 1 are drawn by hand below. Everything else goes to the base class,
    // and bars of other themes have had their well filled by then.
    if (themeNumber != 1 || ! slider.isBar())
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos,
                                                style, slider);
        return;
    }

    const bool negative = slider.getValue() < 0.0;
    g.setColour (negative ? negativeBarColour() : slider.findColour (juce::Slider::trackColourId));

    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    if (slider.isHorizontal())
    {
        // A horizontal bar runs from the left edge to the value's position whatever its sign; a
        // negative value shows by colour alone.
        g.fillRect (juce::Rectangle<float> (fx, fy + 0.5f, sliderPos - fx, fh - 1.0f));
        return;
    }

    // Vertical bars grow from the middle line: up for positive values, down for negative.
    const float zeroLine = fy + fh * 0.5f;

    // The middle line stands for zero, which suits a range centred on zero. In a slider 100 pixels
    // high starting at y = 0, the line is at 50: a positive value at sliderPos 25 fills 25 to 50,
    // a negative one at 75 fills 50 to 75.
    if (! negative)
        g.fillRect (juce::Rectangle<float> (fx + 0.5f, sliderPos, fw - 1.0f, zeroLine - sliderPos));
    else
        g.fillRect (juce::Rectangle<float> (fx + 0.5f, zeroLine, fw - 1.0f, sliderPos - zeroLine));
}

void CustomLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPosProportional, float rotaryStartAngle,
                                   float rotaryEndAngle, juce::Slider& slider)
{
    // Half the shorter side less a margin of 4: a knob 60 by 60 gets a radius of 26, while one 8
    // pixels wide gets 0 and is not drawn.
    const float radius = (float) juce::jmin (width / 2, height / 2) - 4.0f;
    const float centreX = (float) x + (float) width * 0.5f;
    const float centreY = (float) y + (float) height * 0.5f;
    // Goes evenly from the start angle at 0 to the end angle at 1, so 0.5 points midway between
    // them.
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    if (radius <= 0.0f)
        return;

    g.setColour (juce::Colours::black);
    g.fillEllipse (centreX - radius, centreY - radius, radius * 2.0f, radius * 2.0f);

    const bool enabled = slider.isEnabled();
    // Body and pointer are built around the origin with the pointer straight up, then turned and
    // moved to the centre. The turn has to come first: after the move it would swing them around
    // the component's corner.
    const auto rotation = juce::AffineTransform::rotation (angle).translated (centreX, centreY);

    juce::Path body;
    // A polygon of 14 sides, not a circle, so the body can be seen to turn with the pointer. At
    // 0.8 of the radius it leaves a black rim.
    body.addPolygon ({}, 14, radius * 0.8f, 0.0f);
    g.setColour (enabled ? juce::Colour (64, 64, 64) : juce::Colour (96, 96, 96));
    g.fillPath (body, rotation);

    // Narrow at the rim, wide near the centre.
    const float u = radius * 0.8f * 1.1f;
    // The floor of 2 keeps the pointer visible on small knobs. With a radius of 26, u is about
    // 22.9 and v about 5.5: the pointer is 2.7 wide at its tip and 5.5 at its base, and reaches
    // past the body at 20.8 into the black rim.
    const float v = juce::jmax (0.24f * u, 2.0f);

    juce::Path pointer;
    pointer.startNewSubPath (-v / 4.0f, -u);
    pointer.lineTo (-v / 2.0f, -0.1f * u);
    pointer.lineTo (v / 2.0f, -0.1f * u);
    pointer.lineTo (v / 4.0f, -u);
    pointer.closeSubPath();

    if (! enabled)
        g.setColour (juce::Colours::grey);
    else
        g.setColour (themeNumber != 0 ? juce::Colours::red : juce::Colours::yellow);

    g.fillPath (pointer, rotation);
}

//==============================================================================
void CustomLook::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto tabColour = button.getTabBackgroundColour();

    if (button.getToggleState())
    {
        g.setColour (SharedColours::buttonYellow);
    }
    else
    {
        juce::Point<int> from, to;

        // from is the tab's outer edge and to the edge facing the content, so a tab is lightest on
        // the outside whichever side the bar is on.
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom: from = activeArea.getBottomLeft(); to = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtRight:  from = activeArea.getTopRight();   to = activeArea.getTopLeft();    break;
            case juce::TabbedButtonBar::TabsAtLeft:   from = activeArea.getTopLeft();    to = activeArea.getTopRight();   break;
            case juce::TabbedButtonBar::TabsAtTop:
            default:                                  from = activeArea.getTopLeft();    to = activeArea.getBottomLeft(); break;
        }

        g.setGradientFill (juce::ColourGradient (tabColour.brighter (0.2f), from.toFloat(),
                                                 tabColour.darker (0.1f), to.toFloat(), false));
    }

    g.fillRect (activeArea);

    // Outline on every side but the one facing the content.
    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    auto strips = activeArea;

    // Each call cuts its strip off what is left, so strips do not overlap and a translucent
    // outline colour is not laid twice on the corners.
    if (orientation != juce::TabbedButtonBar::TabsAtBottom)  g.fillRect (strips.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop)     g.fillRect (strips.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight)   g.fillRect (strips.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft)    g.fillRect (strips.removeFromRight (1));

    const float alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    auto textColour = tabColour.contrasting (1.0f).withMultipliedAlpha (alpha);

    // A colour set on the bar comes before one set on this look, and either replaces the
    // contrasting colour along with its alpha. The hover and disabled shades therefore show only
    // where no colour was specified.
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
    {
        const auto id = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId
                                            : juce::TabbedButtonBar::tabTextColourId;

        if (bar->isColourSpecified (id))
            textColour = bar->findColour (id);
        else if (isColourSpecified (id))
            textColour = findColour (id);
    }

    // Comes after the specified colours so that the text on the yellow tab stays black whatever
    // they are.
    if (button.getToggleState())
        textColour = juce::Colours::black;

    const auto area = button.getTextArea().toFloat();
    float length = area.getWidth();
    float depth  = area.getHeight();

    // On a vertical bar the text runs along the tab's height, so an area 24 wide and 80 high is
    // laid out as 80 long and 24 deep.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);

    juce::TextLayout layout;
    createTabTextLayout (button, length, depth, textColour, layout);

    juce::AffineTransform transform;

    // The layout is drawn at the origin and moved into the text area from there. On the left it is
    // turned to read upwards, starting at the bottom left corner; on the right it reads downwards
    // from the top right corner.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            transform = transform.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            transform = transform.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default:
            transform = transform.translated (area.getX(), area.getY());
            break;
    }

    // The transform stays on the graphics context, so anything drawn after this in the method
    // would be turned and moved too; the text therefore comes last.
    g.addTransform (transform);
    layout.draw (g, juce::Rectangle<float> (length, depth));
}
