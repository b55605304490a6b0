/*
 * Checks the text shown for a parameter's value and the conversions behind it. A helper builds a
 * parameter, sets its value and asks for the text, so each row of the first table covers the whole
 * path from raw number to unit. Choices and clock divisions take their text from the bound combo
 * box instead. The remaining tests call the time and rate conversions directly, at their ends, at
 * the unit boundaries and, for envelope times, for each value up to 4095.
 */
#include "model/ParameterData.h"
#include "edit/ParameterWidget.h"
#include "model/ParameterDisplay.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
    /** A parameter addressed at (page, parameter) holding value; panel 3 gives the pitch limits. */
    juce::String display (int panel, int page, int parameter, int value)
    {
        ParameterData p (ParameterData::mainControl);
        p.initialise (panel, page, parameter, "x");
        p.setValue (value);
        // Setting a value limits it, so a row outside the panel's range would quietly test another
        // number than the one it names.
        EXPECT_EQ (p.getPanelValue(), value) << "the value must fit the parameter's limits";
        return ParameterDisplay::getParameterDisplay (&p);
    }
}

TEST (ParameterDisplay, ShowsValuesInTheSynthesizersUnits)
{
    // The panel only sets the limits here; page and parameter pick the unit. Parameter 30 reads as
    // semi-tones on page 1, as percent on page 2 and as octaves on page 24.
    struct Case { const char* what; int panel, page, parameter, value; const char* text; };

    // Digits are cut off, not rounded. Oscillator pitch counts cents from 6000. Master pitch has
    // 75 steps to a semitone, so 74 is 98.67 cents and shows 98. Amounts on filter pages have 333
    // steps to an octave: 4095 / 333 = 12.297 shows 12.2. Percentages are value * 100 / 4095, so
    // 40 is still 0 % and 41 is the first to show 1 %.
    const Case cases[] = {
        { "pitch centre",                    3,  3,  1,  6000, "0 cents" },
        { "pitch up in cents",               3,  3,  1,  6050, "+50 cents" },
        { "pitch up an octave",              3,  3,  1,  7200, "+12.00 semi-tones" },
        { "pitch bottom",                    3,  3,  1,     0, "-60.00 semi-tones" },
        { "master one semitone",             1,  1,  1,    75, "+1.00 semi-tones" },
        { "master just below",               1,  1,  1,    74, "+98 cents" },
        { "master bottom",                   1,  1,  1, -4095, "-54.60 semi-tones" },
        { "LPF1 bottom",                    24, 24,  1,     0, "25 Hz" },
        { "LPF1 middle",                    24, 24,  1,  2048, "1.81 kHz" },
        { "LPF1 high",                      24, 24,  1,  3000, "13.2 kHz" },
        { "LPF1 top",                       24, 24,  1,  4095, "24.0 kHz" },
        { "HPF bottom",                     27, 27,  1,     0, "38 Hz" },
        { "amount on a filter page",        41, 24, 30,   333, "+1.00 octave" },
        { "largest amount on filter page",  41, 24, 30,  4095, "+12.2 octave" },
        { "a level",                         2,  2,  1,    40, "0 %" },
        { "bipolar amount on a level page", 41,  2, 30,    41, "+1 %" },
        { "second amount on a filter page", 54, 24, 13,    40, "+0 %" },
        { "LFO stopped",                    49,  5, 25,     0, "0.000 Hz" },
        { "LFO slow",                       49,  5, 25,   100, "0.166 Hz" },
        { "LFO 1000",                       46,  0,  4,  1000, "8.09 Hz" },
        { "LFO 2000",                       46,  0,  5,  2000, "55.1 Hz" },
        { "LFO fastest",                    49,  5, 25,  4095, "452 Hz" },
        { "EG time 1000",                   52,  5, 11,  1000, "12.5 ms" },
        { "EG time 2048",                   52,  0, 21,  2048, "179 ms" },
        { "EG time 0",                      52,  5, 12,     0, "1.00 ms" },
        { "EG time longest",                52,  0, 44,  4095, "34.6 seconds" },
        { "EG delay 1",                     51,  5, 10,     1, "0.59 ms" },
        { "EG delay 100",                   51,  0, 12,   100, "59.5 ms" },
        { "EG delay longest",               51,  5, 10,  4095, "2.43 seconds" },
        { "global sustain has no plus",     54,  0, 36,  4095, "100 %" },
        { "page sustain has no plus",       54,  5, 13,  4095, "100 %" },
        { "second amount on pitch page",    39,  3, 31,  4095, "+100 %" },
        { "amount on the master page",      39,  1, 30,  -150, "-2.00 semi-tones" },
        { "negative amount on other page",  39,  5, 30, -4095, "-100 %" },
        { "negative octaves",               39, 31, 55, -4095, "-12.2 octave" },
        { "page-0 parameter 52 is plain",    1,  0, 52,     2, "2" },
        { "page-5 parameter 72 is plain",   53,  5, 72,     3, "3" },
        { "unknown parameter is plain",      1,  5,  2,  1234, "1234" },
    };

    for (auto& c : cases)
        EXPECT_EQ (display (c.panel, c.page, c.parameter, c.value), juce::String (c.text)) << c.what;
}

TEST (ParameterDisplay, ChoicesAndClockDivisionsShowTheComboText)
{
    juce::ComboBox sync;
    sync.addItemList ({ "OFF", "1/32.", "1/32", "1/32t" }, 1);
    ParameterData rate (ParameterData::comboControl);
    rate.initialise (46, -1, 4, "LFOx sync. to clock");
    ParameterWidget::bind (rate, sync);
    // The parameter was created with page -1 and no addressing has been applied, so the page is
    // set by hand; the text depends on it.
    rate.setPage (0);
    rate.setValueFromPatch (-2);
    EXPECT_EQ (ParameterDisplay::getParameterDisplay (&rate), "1/32");

    juce::ComboBox shape;
    shape.addItemList ({ "LOG", "LINEAR", "EXP" }, 1);
    ParameterData egShape (ParameterData::comboControl);
    egShape.initialise (52, 5, 75, "EG shape");
    ParameterWidget::bind (egShape, shape);
    // The value counts items from zero, so 1 is the second one, "LINEAR".
    egShape.setValueFromPatch (1);
    EXPECT_EQ (ParameterDisplay::getParameterDisplay (&egShape), "LINEAR");

    // A choice without a combo box shows nothing rather than a number with no meaning.
    ParameterData bare (ParameterData::mainControl);
    bare.initialise (56, 5, 70, "EG choice");
    EXPECT_EQ (ParameterDisplay::getParameterDisplay (&bare), "");
    // A null parameter is allowed and gives a text of its own.
    EXPECT_EQ (ParameterDisplay::getParameterDisplay (nullptr), "?");
}

TEST (ParameterDisplay, TimeStringsChangeUnitAtEachBoundary)
{
    // The number counts hundredths of a millisecond. The texts from 1.00 ms upwards have three
    // digits with the rest cut off: 9999 is 99.99 ms and shows 99.9, while 10000 has no room left
    // for decimals. Seconds begin at 100000.
    const std::pair<int, const char*> cases[] = {
        {       0, "0.00 ms" },      {     999, "9.99 ms" },
        {    1000, "10.0 ms" },      {    9999, "99.9 ms" },
        {   10000, "100 ms" },       {   99999, "999 ms" },
        {  100000, "1.00 seconds" }, {  999999, "9.99 seconds" },
        { 1000000, "10.0 seconds" }, { 3467511, "34.6 seconds" },
        {      -5, "-0.05 ms" },
    };

    for (auto [t, text] : cases)
        EXPECT_EQ (ParameterDisplay::getTimeString (t), juce::String (text)) << "t = " << t;
}

TEST (ParameterDisplay, EnvelopeTimeConversions)
{
    // The stored time runs backwards, from 312076 for value 0 down to 9 for 4095, and a negative
    // value counts as 0. It fits the texts above when 312076 is divided by it and multiplied by
    // 100: value 0 gives 100, or 1.00 ms, and 4095 gives 3467511, or 34.6 seconds.
    EXPECT_EQ (ParameterDisplay::convertEGValueToTime (0), 312076);
    EXPECT_EQ (ParameterDisplay::convertEGValueToTime (-7), 312076);
    EXPECT_EQ (ParameterDisplay::convertEGValueToTime (4095), 9);
    EXPECT_EQ (ParameterDisplay::convertEGValueToTime (4000), 12);
    // Zero and negative times take the highest value instead of failing, in line with small times
    // belonging to high values.
    EXPECT_EQ (ParameterDisplay::convertEGTimeToValue (0), 4095);
    EXPECT_EQ (ParameterDisplay::convertEGTimeToValue (-1), 4095);
    EXPECT_EQ (ParameterDisplay::convertEGTimeToValue (1), 4095);          // limited
    EXPECT_EQ (ParameterDisplay::convertEGTimeToValue (400000), 0);        // longer than value 0: limited

    // The stored time is an integer shrinking towards 9, so high values share times and read
    // back a few steps away; the ends come back exactly and the way back never falls below.
    EXPECT_EQ (ParameterDisplay::convertEGTimeToValue (ParameterDisplay::convertEGValueToTime (0)), 0);
    EXPECT_EQ (ParameterDisplay::convertEGTimeToValue (ParameterDisplay::convertEGValueToTime (4095)), 4095);
    EXPECT_NEAR (ParameterDisplay::convertEGTimeToValue (12), 4013, 1);

    int previousTime = ParameterDisplay::convertEGValueToTime (0);
    for (int v = 1; v <= 4095; ++v)
    {
        const int time = ParameterDisplay::convertEGValueToTime (v);
        // Equal neighbours are allowed, because several high values share one integer time, but
        // the time must not grow.
        ASSERT_LE (time, previousTime) << "v = " << v;
        previousTime = time;

        const int back = ParameterDisplay::convertEGTimeToValue (time);
        // One step below the original is accepted for every value. The upper bound holds only
        // under 1000, where neighbouring times lie far enough apart; value 4000 is stored as 12
        // and comes back near 4013.
        ASSERT_GE (back, v - 1) << "v = " << v;
        if (v < 1000)
        {
            ASSERT_LE (back, v + 1) << "v = " << v;
        }
    }
}

TEST (ParameterDisplay, LfoRateCurveAndLimits)
{
    // The curve mirrors around zero and stays flat beyond 8379 on both sides. Divided by 625, its
    // results match the Hz texts above: 104 gives 0.166 and 282555 gives 452.
    EXPECT_EQ (ParameterDisplay::convertLFOrate (0), 0);
    EXPECT_EQ (ParameterDisplay::convertLFOrate (100), 104);
    EXPECT_EQ (ParameterDisplay::convertLFOrate (4095), 282555);
    EXPECT_EQ (ParameterDisplay::convertLFOrate (-100), -104);
    EXPECT_EQ (ParameterDisplay::convertLFOrate (9000), ParameterDisplay::convertLFOrate (8379));
    EXPECT_EQ (ParameterDisplay::convertLFOrate (-9000), ParameterDisplay::convertLFOrate (-8379));
    EXPECT_GT (ParameterDisplay::convertLFOrate (8379), 2000000);   // no overflow at the limit
}
