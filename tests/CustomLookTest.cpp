/*
 * Renders controls through CustomLook into in-memory images and judges the result by the colour
 * and alpha of chosen pixels. Some tests call a drawing method of the look directly on an image
 * from drawOn, which gives them control over the state passed in; others attach the look to a
 * component and take a snapshot, so the framework chooses the calls. Colours are set to values
 * that tell the look's own choices from the control's settings. Text is checked by counting dark
 * or light pixels in an area, as exact letter shapes depend on the font.
 */
#include "app/CustomLook.h"
#include "app/SharedColours.h"
#include <gtest/gtest.h>
#include <functional>

namespace
{
    /** An image of the given size, filled with a known colour, drawn on by draw. */
    juce::Image drawOn (int width, int height, juce::Colour fill, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (fill);
        draw (g);
        // juce::Image is a handle to shared pixels, so the returned copy shows what was drawn
        // through g.
        return image;
    }

    /** The component as it paints itself with the look, on a transparent image. */
    juce::Image snapshot (juce::Component& component)
    {
        // At scale 1.0 one image pixel is one component unit, so tests can use component
        // coordinates as pixel positions.
        return component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f);
    }

    // Compares each colour channel on its own and ignores alpha, so transparent black counts as
    // near black. Tests where that matters check alpha separately.
    bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // Right and bottom edges are excluded, so { 60, 8, 80, 24 } covers x 60 to 139 and y 8 to 31.
    int countPixels (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (test (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    // The alpha condition keeps untouched transparent black pixels from counting as dark ones.
    bool isDark (juce::Colour c)      { return c.getRed() < 70 && c.getGreen() < 70 && c.getBlue() < 70 && c.getAlpha() > 200; }
    bool isWhiteish (juce::Colour c)  { return c.getRed() > 200 && c.getGreen() > 200 && c.getBlue() > 200; }
}

//==============================================================================
TEST (CustomLook, ButtonCornersGrowWithWidthUpToFourPixels)
{
    CustomLook look (0);
    const auto fill = juce::Colours::blue;

    // At 50 pixels wide the corner is 2; at 200 it has already reached the limit of 4 and stays
    // there at 1000.
    struct Case { int width; float corner; bool cornerPixelCovered; };
    const Case cases[] = { { 1000, 4.0f, false }, { 200, 4.0f, false }, { 50, 2.0f, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        EXPECT_FLOAT_EQ (look.cornerSizeFor ((float) c.width, 4.0f), c.corner);

        juce::TextButton button;
        button.setSize (c.width, 30);
        button.setColour (juce::TextButton::textColourOffId, fill);   // the outline too, so only the shape counts

        auto image = drawOn (c.width, 30, juce::Colours::transparentBlack, [&] (juce::Graphics& g)
        {
            look.drawButtonBackground (g, button, fill, false, false);
        });

        // A 4-pixel corner leaves the pixel next to the corner almost bare, a 2-pixel one mostly covers it.
        const int cornerAlpha = image.getPixelAt (1, 1).getAlpha();
        if (c.cornerPixelCovered)
            EXPECT_GT (cornerAlpha, 120);
        else
            EXPECT_LT (cornerAlpha, 40);

        // The middle must be solidly filled, otherwise a button that drew nothing would pass the
        // bare-corner check.
        EXPECT_GT (image.getPixelAt (c.width / 2, 15).getAlpha(), 200);
        EXPECT_GT (image.getPixelAt (c.width / 2, 15).getBlue(), 150);
    }
}

TEST (CustomLook, ConnectedSidesKeepSquareCorners)
{
    CustomLook look (0);
    juce::TextButton button;
    // At this width an unconnected corner would have the full 4 pixels and leave pixel (1, 1)
    // almost bare, so solid pixels on the left can only come from squared corners.
    button.setSize (1000, 30);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);

    auto image = drawOn (1000, 30, juce::Colours::transparentBlack, [&] (juce::Graphics& g)
    {
        look.drawButtonBackground (g, button, juce::Colours::blue, false, false);
    });

    EXPECT_GT (image.getPixelAt (1, 1).getAlpha(), 200);     // top-left square
    EXPECT_GT (image.getPixelAt (1, 27).getAlpha(), 200);    // bottom-left square
    EXPECT_LT (image.getPixelAt (998, 1).getAlpha(), 40);    // top-right still rounded
}

TEST (CustomLook, ToggledOnOrPressedButtonsAreYellowWithBlackText)
{
    CustomLook look (0);

    // A button that is merely held down still has its outline; being toggled on removes it,
    // whether or not it is also down.
    struct Case { const char* name; bool toggled; bool down; bool outlined; };
    const Case cases[] = { { "toggled on", true, false, false },
                           { "toggled on and down", true, true, false },
                           { "held down", false, true, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        juce::TextButton button ("MMMM");
        button.setSize (200, 40);
        button.setClickingTogglesState (true);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        // Both button colours are dark blue and both text colours white, so yellow and black in
        // the image must be the look's own choice.
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkblue);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

        auto image = drawOn (200, 40, juce::Colours::transparentBlack, [&] (juce::Graphics& g)
        {
            look.drawButtonBackground (g, button, juce::Colours::darkblue, false, c.down);
            look.drawButtonText (g, button, false, c.down);
        });

        // Pixel (10, 20) lies left of the centred text and at half height, clear of letters and
        // outline.
        EXPECT_TRUE (near (image.getPixelAt (10, 20), SharedColours::buttonYellow, 3));
        EXPECT_GT (countPixels (image, { 60, 8, 80, 24 }, isDark), 20);                 // black letters
        EXPECT_EQ (countPixels (image, { 60, 8, 80, 24 }, isWhiteish), 0);             // not the white text colour

        // The outline (0.4 pixels of white along the top edge) lifts the blue of the edge row above
        // the yellow fill's; toggled-on buttons have none.
        const auto edge = image.getPixelAt (100, 0);
        if (c.outlined)
            EXPECT_GT (edge.getBlue(), 120) << edge.toDisplayString (true);
        else
            EXPECT_LT (edge.getBlue(), 60) << edge.toDisplayString (true);
    }

    // Neither on nor down: the given colour and the button's own text colour.
    juce::TextButton plain ("MMMM");
    plain.setSize (200, 40);
    plain.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    auto image = drawOn (200, 40, juce::Colours::transparentBlack, [&] (juce::Graphics& g)
    {
        look.drawButtonBackground (g, plain, juce::Colours::darkblue, false, false);
        look.drawButtonText (g, plain, false, false);
    });

    // In a negative check a wide tolerance is the stricter one: nothing even roughly yellow may
    // appear here.
    EXPECT_FALSE (near (image.getPixelAt (10, 20), SharedColours::buttonYellow, 40));
    EXPECT_GT (countPixels (image, { 60, 8, 80, 24 }, isWhiteish), 20);
}

TEST (CustomLook, RotaryPointerColourFollowsThemeAndTurnsWithTheValue)
{
    // Theme 0 has a yellow pointer and themes 1 and 2 a red one; disabling the knob greys the
    // pointer and lightens the body.
    struct Case { int theme; bool enabled; juce::Colour pointer; juce::Colour body; };
    const Case cases[] = { { 0, true,  juce::Colours::yellow, juce::Colour (64, 64, 64) },
                           { 1, true,  juce::Colours::red,    juce::Colour (64, 64, 64) },
                           { 2, true,  juce::Colours::red,    juce::Colour (64, 64, 64) },
                           { 0, false, juce::Colours::grey,   juce::Colour (96, 96, 96) },
                           { 1, false, juce::Colours::grey,   juce::Colour (96, 96, 96) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.theme) + (c.enabled ? " enabled" : " disabled"));
        CustomLook look (c.theme);

        // The knob's own value is never set: the position comes from the 0.0 and 0.5 passed to the
        // drawing calls below.
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setEnabled (c.enabled);

        // Radius 46: the pointer reaches from about 4 to 40 pixels out from the centre (50, 50).
        const float start = 0.0f, end = juce::MathConstants<float>::pi;

        auto atStart = drawOn (100, 100, juce::Colours::white, [&] (juce::Graphics& g)
        {
            look.drawRotarySlider (g, 0, 0, 100, 100, 0.0f, start, end, knob);
        });
        auto halfway = drawOn (100, 100, juce::Colours::white, [&] (juce::Graphics& g)
        {
            // Half of the range from 0 to pi is a quarter turn, clockwise from the top.
            look.drawRotarySlider (g, 0, 0, 100, 100, 0.5f, start, end, knob);
        });

        // Both sample points lie 25 pixels from the centre, well within the pointer's reach. Each
        // one shows the pointer in one image and the body in the other, so a pointer that never
        // moved would fail.
        EXPECT_TRUE (near (atStart.getPixelAt (50, 25), c.pointer));    // pointing up at the start
        EXPECT_TRUE (near (atStart.getPixelAt (75, 50), c.body));
        EXPECT_TRUE (near (halfway.getPixelAt (75, 50), c.pointer));    // a quarter turn later: pointing right
        EXPECT_TRUE (near (halfway.getPixelAt (50, 25), c.body));
        // 44 pixels from the centre: beyond the pointer's tip at about 40 but still inside the
        // radius of 46.
        EXPECT_TRUE (near (atStart.getPixelAt (50, 6), juce::Colours::black));   // the rim
        // The corner is about 69 pixels from the centre, outside the knob, so the white background
        // must show through.
        EXPECT_TRUE (near (atStart.getPixelAt (1, 1), juce::Colours::white));
    }
}

TEST (CustomLook, ThemeOneBarsGrowFromTheZeroLine)
{
    const auto track = juce::Colours::green;

    // With a range of -10 to 10 on a height of 100, zero lies at about y = 50. A value of 5
    // reaches up to about 25 and -5 down to about 75, so samples at 40 and 60 fall on either side
    // of zero and inside those bars.
    struct Case { int theme; double value; juce::Colour above; juce::Colour below; };
    const auto none = juce::Colours::transparentBlack;
    const auto darkRed = CustomLook::negativeBarColour();
    const auto well = juce::Colours::blue;
    const Case cases[] = { { 1,  0.0, none,  none },       // zero-height bar
                           { 1,  5.0, track, none },
                           { 1, -5.0, none,  darkRed },
                           { 0,  0.0, well,  track } };    // the framework's bar from the bottom, in its well

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.theme) + " at " + juce::String (c.value));
        // Declared before the slider and so destroyed after it, as the slider only refers to the
        // look and doesn't own it.
        CustomLook look (c.theme);
        juce::Slider bar (juce::Slider::LinearBarVertical, juce::Slider::NoTextBox);
        bar.setLookAndFeel (&look);
        bar.setColour (juce::Slider::trackColourId, track);
        bar.setColour (juce::Slider::backgroundColourId, well);
        // The range comes before the value, because a slider limits each value to its current
        // range and the default one starts at 0, which would turn -5 into 0.
        bar.setRange (-10.0, 10.0);
        bar.setValue (c.value, juce::dontSendNotification);
        bar.setSize (20, 100);

        auto image = snapshot (bar);
        bar.setLookAndFeel (nullptr);

        // Where nothing should be drawn only alpha counts. Elsewhere the pixel must be solid as
        // well, since near() alone ignores alpha.
        auto check = [] (juce::Colour seen, juce::Colour wanted)
        {
            if (wanted.isTransparent())
                return seen.getAlpha() < 10;
            return seen.getAlpha() > 200 && near (seen, wanted);
        };

        EXPECT_TRUE (check (image.getPixelAt (10, 40), c.above)) << image.getPixelAt (10, 40).toDisplayString (true);
        EXPECT_TRUE (check (image.getPixelAt (10, 60), c.below)) << image.getPixelAt (10, 60).toDisplayString (true);
        // Rows 10 and 90 lie beyond the bars for 5 and -5. Theme 1 must leave them transparent, so
        // it doesn't paint the blue background colour either.
        EXPECT_TRUE (check (image.getPixelAt (10, 10), c.theme == 0 ? well : none));
        EXPECT_TRUE (check (image.getPixelAt (10, 90), c.theme == 0 ? track : none));
    }

    // Horizontal theme-1 bars run from the left edge; negative ones are dark red.
    CustomLook look (1);
    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setLookAndFeel (&look);
    bar.setColour (juce::Slider::trackColourId, track);
    bar.setRange (-10.0, 10.0);
    bar.setValue (-5.0, juce::dontSendNotification);
    bar.setSize (100, 20);
    auto image = snapshot (bar);
    bar.setLookAndFeel (nullptr);

    // -5 is a quarter of the way along the range, so the bar covers x 0 to about 25. A bar grown
    // from the zero line would cover about 25 to 50 instead, leaving 5 and 20 bare and filling 40.
    EXPECT_TRUE (near (image.getPixelAt (5, 10), darkRed));
    EXPECT_TRUE (near (image.getPixelAt (20, 10), darkRed));
    EXPECT_LT (image.getPixelAt (40, 10).getAlpha(), 10);
}

TEST (CustomLook, ComboBoxesShowADarkRedBarInsteadOfAnArrow)
{
    CustomLook look (0);
    const auto background = juce::Colour (20, 20, 80);

    // Kept outside the loop so that both states can be compared with their expected mix after it.
    juce::Colour barEnabled, barDisabled;

    for (bool enabled : { true, false })
    {
        juce::ComboBox box;
        box.setLookAndFeel (&look);
        box.setColour (juce::ComboBox::backgroundColourId, background);
        // The outline matches the background and the arrow is white, so a framework arrow would
        // stand out as the only other colour in the counted area, which ends at x = 193, short of
        // the bar.
        box.setColour (juce::ComboBox::outlineColourId, background);
        box.setColour (juce::ComboBox::arrowColourId, juce::Colours::white);
        box.setEnabled (enabled);
        box.setSize (200, 30);

        auto image = snapshot (box);
        box.setLookAndFeel (nullptr);

        (enabled ? barEnabled : barDisabled) = image.getPixelAt (197, 15);

        // Nothing else is drawn near the right edge: no arrow.
        EXPECT_EQ (countPixels (image, { 160, 4, 34, 22 }, [&] (juce::Colour c) { return ! near (c, background, 2); }), 0);
    }

    // The expected colour is the background moved nine tenths of the way to the bar colour; for a
    // disabled box it moves only one fifth, so the bar stays faintly visible.
    EXPECT_TRUE (near (barEnabled, background.interpolatedWith (CustomLook::comboBarColour(), 0.9f), 6))
        << barEnabled.toDisplayString (true);
    EXPECT_TRUE (near (barDisabled, background.interpolatedWith (CustomLook::comboBarColour(), 0.2f), 6))
        << barDisabled.toDisplayString (true);
}

TEST (CustomLook, CurrentTabIsYellowWithBlackTextOthersFollowTheTabColour)
{
    CustomLook look (0);
    const auto tabColour = juce::Colour (30, 30, 120);

    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtTop);
    tabs.setLookAndFeel (&look);
    // The final true hands ownership of the new content component to the tabs, which delete it.
    tabs.addTab ("Current", tabColour, new juce::Component(), true);
    tabs.addTab ("Other", tabColour, new juce::Component(), true);
    // Sizing lays out the tab buttons, so it has to come before their bounds are read.
    tabs.setSize (400, 200);
    tabs.setCurrentTabIndex (0);

    auto& bar = tabs.getTabbedButtonBar();
    // A tab button's bounds are relative to the bar. Adding the bar's position turns them into
    // coordinates of the whole component, which is what the snapshot shows.
    auto current = bar.getTabButton (0)->getBoundsInParent() + bar.getPosition();
    auto other   = bar.getTabButton (1)->getBoundsInParent() + bar.getPosition();

    auto image = snapshot (tabs);
    tabs.setLookAndFeel (nullptr);

    const auto inCurrent = current.reduced (2);
    const int yellow = countPixels (image, inCurrent, [] (juce::Colour c) { return near (c, SharedColours::buttonYellow, 3); });
    // More than half is enough, because the letters and their smoothed edges take up part of the
    // tab.
    EXPECT_GT (yellow, inCurrent.getWidth() * inCurrent.getHeight() / 2);
    EXPECT_GT (countPixels (image, inCurrent, isDark), 10);

    const auto inOther = other.reduced (2);
    EXPECT_EQ (countPixels (image, inOther, [] (juce::Colour c) { return near (c, SharedColours::buttonYellow, 30); }), 0);
    // Text on the other tab contrasts with its dark colour: light letters.
    EXPECT_GT (countPixels (image, inOther, isWhiteish), 10);
    // The gradient runs from lighter at the top to darker at the bottom.
    const auto top = image.getPixelAt (inOther.getX() + 1, other.getY() + 2);
    // Both samples share one column just inside the left edge, away from the text, so only the
    // gradient can make them differ.
    const auto bottom = image.getPixelAt (inOther.getX() + 1, other.getBottom() - 2);
    EXPECT_GT (top.getBrightness(), bottom.getBrightness());
}

TEST (CustomLook, ImageButtonsDrawNoBackgroundOrText)
{
    CustomLook look (0);
    juce::DrawableButton button ("name", juce::DrawableButton::ImageOnButtonBackground);
    // The button has text and is drawn as both highlighted and down, so there is something to show
    // if the look painted any of it.
    button.setButtonText ("TEXT");
    button.setSize (60, 30);

    auto image = drawOn (60, 30, juce::Colours::transparentBlack, [&] (juce::Graphics& g)
    {
        look.drawDrawableButton (g, button, true, true);
    });

    EXPECT_EQ (countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);
}

TEST (CustomLook, TextEditorsAreRoundedWithAnOutlineExceptInAlertWindows)
{
    CustomLook look (0);
    const auto background = juce::Colour (10, 60, 10);
    const auto outline = juce::Colour (250, 0, 0);

    // Gives every editor the same size and colours, so the pixel positions below hold for both
    // kinds. The blue focus colour would reveal an outline drawn in the wrong state.
    auto prepare = [&] (juce::TextEditor& editor)
    {
        editor.setSize (400, 30);
        editor.setColour (juce::TextEditor::backgroundColourId, background);
        editor.setColour (juce::TextEditor::outlineColourId, outline);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::blue);
    };

    auto draw = [&] (juce::TextEditor& editor)
    {
        return drawOn (400, 30, juce::Colours::white, [&] (juce::Graphics& g)
        {
            look.fillTextEditorBackground (g, 400, 30, editor);
            look.drawTextEditorOutline (g, 400, 30, editor);
        });
    };

    {
        juce::TextEditor editor;
        prepare (editor);
        // The fill is drawn alone first, because the outline would otherwise colour the same
        // corner and top-row pixels.
        auto filled = drawOn (400, 30, juce::Colours::white, [&] (juce::Graphics& g)
        {
            look.fillTextEditorBackground (g, 400, 30, editor);
        });
        EXPECT_TRUE (near (filled.getPixelAt (0, 0), juce::Colours::white, 40)) << "rounded corner";
        EXPECT_TRUE (near (filled.getPixelAt (200, 0), background, 2));

        auto image = draw (editor);
        EXPECT_TRUE (near (image.getPixelAt (200, 0), outline, 40)) << "outline along the top";
        EXPECT_TRUE (near (image.getPixelAt (200, 15), background, 2));

        // Disabling must remove the outline but leave the fill as it was.
        editor.setEnabled (false);
        image = draw (editor);
        EXPECT_TRUE (near (image.getPixelAt (200, 15), background, 2));
        EXPECT_FALSE (near (image.getPixelAt (200, 0), outline, 100)) << "disabled editors have no outline";
    }

    {
        juce::AlertWindow window ("t", "m", juce::MessageBoxIconType::NoIcon);
        window.addTextEditor ("name", "text");
        auto* editor = window.getTextEditor ("name");
        // The pointer is dereferenced next, so the test has to stop here if it is null.
        ASSERT_NE (editor, nullptr);
        // This also replaces the size the window gave its editor, so that it matches the 400 by 30
        // image.
        prepare (*editor);
        auto image = draw (*editor);

        EXPECT_TRUE (near (image.getPixelAt (0, 0), background, 2)) << "square corners";
        // The tolerance of 2 rules out even a faint outline blended into the top row.
        EXPECT_TRUE (near (image.getPixelAt (200, 0), background, 2)) << "no outline";
        // Row 29 is the last of the 30, and here the outline colour must appear at full strength.
        EXPECT_TRUE (near (image.getPixelAt (200, 29), outline, 2)) << "a line along the bottom row";
    }
}
