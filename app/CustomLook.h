#pragma once

#include <JuceHeader.h>
#include "app/TextPlacement.h"

/**
    The program's drawing style, built on the framework's dark V4 scheme.

    Yellow marks anything pressed, toggled on or current. Corners grow with a control's
    width up to a small maximum. Theme 0 is given to the tab bar and so to every page;
    theme 1 is the Edit page's own style for its panel controls. The theme changes only
    the colour of a rotary knob's pointer (yellow for 0, red otherwise) and, for theme 1,
    draws bar sliders as bars from a zero line.
*/
class CustomLook : public juce::LookAndFeel_V4
{
public:
    explicit CustomLook (int themeNumber);
    ~CustomLook() override;

    /** The theme this look was built with; never changes. */
    int getThemeNumber() const noexcept     { return themeNumber; }

    /** Corners are this proportion of a control's width times a per-control factor... */
    const float cornerProportion = 0.01f;
    /** ...but never larger than this. */
    const float maxCornerSize = 4.0f;

    /** The corner size of a control of the given width with the control's factor. */
    float cornerSizeFor (float width, float factor) const noexcept;

    /** The dark red of combo-box bars and of negative theme-1 bars. */
    static juce::Colour comboBarColour()        { return juce::Colour (160, 0, 0); }
    static juce::Colour negativeBarColour()     { return juce::Colour (112, 0, 0); }

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle, juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider&) override;

    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Combo boxes show their text through a ChoiceLabel, which shortens what does not fit. */
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;

    //==============================================================================
    /** Where and how this look draws a control's text. A button's text that does not fit
        at the usual size is drawn smaller, down to TextPlacement::smallestFontHeight. */
    TextPlacement textPlacement (juce::Label&);
    TextPlacement textPlacement (juce::TextButton&);
    TextPlacement textPlacement (juce::ToggleButton&);

private:
    const int themeNumber;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLook)
};
