/*
 * Finds a font height and wording at which a text shows whole in its box, then draws it. The test
 * lays the glyphs out and compares them with the text; shrinking repeats that test at smaller
 * heights, and a choice repeats the shrinking for each shorter wording until one fits. A label's
 * placement takes its font, border and line count from the label's look.
 */
#include "app/TextPlacement.h"

void TextPlacement::draw (juce::Graphics& g) const
{
    g.setFont (font);
    g.drawFittedText (text, area, justification, maximumLines, minimumHorizontalScale);
}

bool TextPlacement::fits() const
{
    if (text.trim().isEmpty())
        return true;

    // A font a little taller than the area only loses the empty room above and below the
    // letters, which the control's border has.
    if (area.isEmpty() || font.getHeight() > (float) area.getHeight() + 2.0f)
        return false;

    juce::GlyphArrangement glyphs;
    // Takes the same values as draw(), so the layout tested is the one painted.
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(),
                          (float) area.getWidth(), (float) area.getHeight(),
                          justification, maximumLines, minimumHorizontalScale);

    // What is drawn must be the text itself: a cut line drops characters and adds dots.
    juce::String drawn;

    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            drawn << juce::String::charToString (glyphs.getGlyph (i).getCharacter());

    // Whitespace is left out on both sides, since breaking a text into lines may drop spaces
    // without losing a letter.
    if (drawn != text.removeCharacters (" \t\r\n"))
        return false;

    // Lines that do not fit the height are drawn outside the control.
    const auto box = glyphs.getBoundingBox (0, -1, true);
    return box.getY() >= (float) area.getY() - 1.0f && box.getBottom() <= (float) area.getBottom() + 1.0f;
}

TextPlacement TextPlacement::shrunkToFit() const
{
    auto placement = *this;

    // The clamp lands exactly on the smallest height, which ends the loop. The result may still
    // not fit, so callers that care ask fits() again.
    while (! placement.fits() && placement.font.getHeight() > smallestFontHeight)
        placement.font = placement.font.withHeight (juce::jmax (smallestFontHeight, placement.font.getHeight() - 1.0f));

    return placement;
}

juce::StringArray TextPlacement::shorterForms (const juce::String& text)
{
    static const char* const abbreviations[][2] =
    {
        { "AMOUNT", "AMT" }, { "ATTACK", "ATK" }, { "DECAY", "DEC" }, { "SUSTAIN", "SUS" },
        { "RELEASE", "REL" }, { "FREQ", "FRQ" }, { "MIDDLE", "MID" }, { "FIRST", "1ST" },
    };

    juce::StringArray words;
    words.addTokens (text.trim(), " ", {});
    words.removeEmptyStrings();

    for (auto& word : words)
        for (auto& a : abbreviations)
            if (word == a[0])
                word = a[1];

    juce::StringArray forms;
    auto add = [&] (const juce::String& form)
    {
        // Skips forms that would repeat a layout already tried, so the list can come back empty.
        if (form.isNotEmpty() && form != text && ! forms.contains (form))
            forms.add (form);
    };

    // Each later form shortens the words left by the one before: "1 FILTER ATTACK" gives "1 FILTER
    // ATK", then "FILTER ATK".
    add (words.joinIntoString (" "));

    if (words.size() > 1 && words[0].containsOnly ("0123456789"))
    {
        words.remove (0);
        add (words.joinIntoString (" "));
    }

    // "SOFT+HARD CLIP" reads as "SOFT+HARD" once the box says what it chooses; a chain of
    // three or more parts keeps their initials: "DRY+SOFT+HARD" becomes "D+S+H".
    if (words.size() > 1 && words[words.size() - 1] == "CLIP")
    {
        words.remove (words.size() - 1);
        add (words.joinIntoString (" "));
    }

    const auto joined = words.joinIntoString (" ");
    juce::StringArray parts;
    parts.addTokens (joined, "+", {});

    // With a space left, taking initials would swallow whole words, so such texts keep their last
    // form.
    if (parts.size() >= 3 && ! joined.containsChar (' '))
    {
        for (auto& part : parts)
            part = part.substring (0, 1);

        add (parts.joinIntoString ("+"));
    }

    return forms;
}

TextPlacement TextPlacement::forChoice (const juce::String& text, const juce::Font& font,
                                        juce::Rectangle<int> area, juce::Justification justification)
{
    TextPlacement placement { text, font, area, justification, 1, 0.0f };
    auto whole = placement.shrunkToFit();

    if (whole.fits())
        return whole;

    auto shortest = whole;

    for (auto& form : shorterForms (text))
    {
        // Each form starts again from the full font height, not from the height the previous one
        // shrank to. When none fits, the last form is returned at the smallest height.
        placement.text = form;
        shortest = placement.shrunkToFit();

        if (shortest.fits())
            break;
    }

    return shortest;
}

TextPlacement TextPlacement::forLabel (juce::Label& label)
{
    auto& look = label.getLookAndFeel();
    const auto font = look.getLabelFont (label);
    const auto area = look.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // An area 40 high with a 15 high font allows 2 lines; an area lower than the font still gets
    // one.
    return { label.getText(), font, area, label.getJustificationType(),
             juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())), label.getMinimumHorizontalScale() };
}
