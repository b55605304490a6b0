/*
 * Pins down the route a control's value takes: initialise sets limits, default and step, binding a
 * widget may change the limits, the value is limited and encoded in 14 bits, and
 * applySendAddressing picks the page and parameter just before sending. SendAddressing carries the
 * current page and the envelope and LFO choices from control to control: the choice combos write
 * their choice into it, and the page-dependent controls read it. The patch bytes passed along with
 * it supply what a control cannot know itself, such as the other flag in a shared value. Widgets
 * are bound after initialise, since binding replaces limits that initialise has set.
 */
#include "model/ParameterData.h"
#include "edit/ParameterWidget.h"
#include "model/PatchLayout.h"
#include "model/PatchRecord.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
    // Inputs come first, expected results after them. Page -1 stands for a page that is known only
    // when sending. subId is the kind of control given to the constructor; the combo rows use 2.
    // noOffset marks values that are sent raw, without the 8192 added to the others.
    struct LimitCase
    {
        const char* what;
        int panel, page, parameter, subId;
        int min, max, defaultValue, step;
        bool noOffset;
    };

    // An item's position is its value with the sign dropped: "OFF" is 0, "1/32." is -1 and "32t",
    // the last of the 34 items, is -33. The lower limit of the clock-sync case is the same -33, so
    // reordering the items would show a wrong division for a stored value.
    juce::StringArray clockSyncItems()
    {
        return { "OFF", "1/32.", "1/32", "1/32t", "1/16.", "1/16", "1/16t", "1/8.", "1/8", "1/8t", "1/4.", "1/4",
                 "1/4t", "1/2.", "1/2", "1/2t", "1.", "1", "1t", "2.", "2", "2t", "4.", "4", "4t", "8.", "8", "8t",
                 "16.", "16", "16t", "32.", "32", "32t" };
    }

    void fill (juce::ComboBox& combo, const juce::StringArray& items)
    {
        // Ids start at 1 because a ComboBox keeps 0 for "nothing selected". An item's id is
        // therefore its zero-based position plus one.
        combo.addItemList (items, 1);
    }

    void fill (juce::ComboBox& combo, int count)
    {
        for (int i = 0; i < count; ++i)
            combo.addItem ("item " + juce::String (i), i + 1);
    }
}

TEST (ParameterData, InitialiseAppliesTheLimitRulesInOrder)
{
    // These are the limits before any widget is bound. The same panel, page and parameter can give
    // different ones for another subId: panel 1 spans -4095..4095 with subId 0 but 0..4095 with
    // subId 2.
    const LimitCase cases[] = {
        { "master pitch is bipolar",            1,  1,  1, 0, -4095,  4095,    0,  75, false },
        { "oscillator pitch is raw 0..12000",   3,  3,  1, 0,     0, 12000, 6000, 100, true  },
        { "every pitch page alike",            10, 10,  1, 0,     0, 12000, 6000, 100, true  },
        { "third oscillator pitch",            17, 17,  1, 0,     0, 12000, 6000, 100, true  },
        { "a level",                            2,  2,  1, 0,     0,  4095,    0,  75, false },
        { "option combo steps by one",          3,  3, 64, 2,     0,  4095,    0,   1, false },
        { "route amount is bipolar",           39, -1, 55, 0, -4095,  4095,    0,  75, false },
        { "route second amount is bipolar",    39, -1, 56, 1, -4095,  4095,    0,  75, false },
        { "envelope delay defaults to 0",      51, -1, 10, 0,     0,  4095,    0,  75, false },
        { "envelope attack defaults to 4095",  52, -1, 11, 0,     0,  4095, 4095,  75, false },
        { "envelope sustain defaults to 4095", 54, -1, 13, 0,     0,  4095, 4095,  75, false },
        { "clock-sync combo goes negative",    46, -1,  4, 2,   -33,  4095,    0,  75, false },
        { "page-dependent combo keeps step 75",51, -1, 71, 2,     0,  4095,    0,  75, false },
        // Later rules override earlier ones: the combo rule resets the master pitch's lower
        // limit, and the bipolar rule overrides the combo rule.
        { "combo rule after pitch rule",        1,  1,  1, 2,     0,  4095,    0,  75, false },
        { "bipolar rule after combo rule",     47, -1, 20, 2, -4095,  4095,    0,  75, false },
    };

    for (auto& c : cases)
    {
        ParameterData p (c.subId);
        p.initialise (c.panel, c.page, c.parameter, "x");

        SCOPED_TRACE (c.what);
        EXPECT_EQ (p.getMin(), c.min);
        EXPECT_EQ (p.getMax(), c.max);
        EXPECT_EQ (p.getDefaultValue(), c.defaultValue);
        // With true the call gives the coarse step, which depends on the control; with false it
        // gives the fine step, which is 1 in every case here.
        EXPECT_EQ (p.getIncrementStep (true), c.step);
        EXPECT_EQ (p.getIncrementStep (false), 1);
        EXPECT_EQ (p.isSentWithoutOffset(), c.noOffset);
    }
}

TEST (ParameterData, WidgetsOverrideTheLimits)
{
    juce::ComboBox combo;
    // Without a box this control has the range 0..4095 and a coarse step of 75, as in the table
    // above. Eight items bring it to 0..7 with a step of 1, because 75 would jump over the whole
    // list.
    fill (combo, 8);
    ParameterData trigger (ParameterData::comboControl);
    trigger.initialise (51, -1, 71, "EG trigger");
    ParameterWidget::bind (trigger, combo);
    EXPECT_EQ (trigger.getMin(), 0);
    EXPECT_EQ (trigger.getMax(), 7);
    EXPECT_EQ (trigger.getIncrementStep (true), 1);

    juce::ToggleButton button;
    // The coarse step stays 75 although the range is only 0..1. That works because values are
    // limited: 0 + 75 ends at 1 and 1 - 75 ends at 0.
    ParameterData repeat (ParameterData::toggleControl);
    repeat.initialise (53, -1, 72, "EG repeat");
    ParameterWidget::bind (repeat, button);
    EXPECT_EQ (repeat.getMin(), 0);
    EXPECT_EQ (repeat.getMax(), 1) << "off and on: one step of the value buttons always switches it";
    EXPECT_EQ (repeat.getIncrementStep (true), 75);
}

TEST (ParameterData, EncodesTheFourteenBitValue)
{
    // nrpn is panelValue plus 8192, or panelValue itself on the raw pitch pages; msb is nrpn / 128
    // and lsb is the remainder. For -4095 this gives 4097 = 32 * 128 + 1, and for the raw 6000 it
    // gives 46 * 128 + 112.
    struct Case { const char* what; int panel, page, parameter, value, panelValue, nrpn, msb, lsb; };

    const Case cases[] = {
        { "above the limit is limited",        2,  2,  1,  5000,  4095, 12287, 95, 127 },
        { "bipolar low end",                   1,  1,  1, -4095, -4095,  4097, 32,   1 },
        { "below a unipolar limit",            2,  2,  1,    -1,     0,  8192, 64,   0 },
        { "pitch centre is sent raw",          3,  3,  1,  6000,  6000,  6000, 46, 112 },
        { "pitch above its limit",             3,  3,  1, 13000, 12000, 12000, 93,  96 },
        { "pitch bottom",                     10, 10,  1,     0,     0,     0,  0,   0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ParameterData p (0);
        p.initialise (c.panel, c.page, c.parameter, "x");
        // The value must be limited before the offset is added. Otherwise 5000 would go out as
        // 13192 instead of 4095 + 8192 = 12287.
        p.setValue (c.value);
        EXPECT_EQ (p.getPanelValue(), c.panelValue);
        EXPECT_EQ (p.getNRPNValue(), c.nrpn);
        EXPECT_EQ (p.getMSB(), c.msb);
        EXPECT_EQ (p.getLSB(), c.lsb);

        // The packed form is the message record's bytes in field order.
        const uint32_t packed = p.convertParameterDataToNRPN();
        // Copying the memory checks the byte layout itself. Taking the number apart with shifts
        // would give the same answer on machines of either byte order and so could not show a
        // wrong layout.
        uint8_t bytes[4];
        std::memcpy (bytes, &packed, 4);
        EXPECT_EQ (bytes[0], (uint8_t) c.page);
        EXPECT_EQ (bytes[1], (uint8_t) c.parameter);
        EXPECT_EQ (bytes[2], (uint8_t) c.msb);
        EXPECT_EQ (bytes[3], (uint8_t) c.lsb);

        // Decoding the same four bytes must give back the page, the parameter and the full 14-bit
        // number, so packing and unpacking have to change together.
        auto back = ParameterData::convertBufferToNRPN (bytes);
        EXPECT_EQ (back.page, c.page);
        EXPECT_EQ (back.parameter, c.parameter);
        EXPECT_EQ (back.value14(), c.nrpn);
    }
}

TEST (ParameterData, ValueFromPatchDrivesTheWidgetWithoutNotifying)
{
    // One object listens to combos, sliders and buttons, so a single count covers them all. A
    // button's state changes are not counted, as they also report hovering and pressing. Declared
    // before the widgets, the listener outlives them.
    struct CountingListener : juce::ComboBox::Listener, juce::Slider::Listener, juce::Button::Listener
    {
        int calls = 0;
        void comboBoxChanged (juce::ComboBox*) override   { ++calls; }
        void sliderValueChanged (juce::Slider*) override  { ++calls; }
        void buttonClicked (juce::Button*) override       { ++calls; }
        void buttonStateChanged (juce::Button*) override  {}
    } listener;

    // A 50-item list: too high selects the last item, negative the first.
    juce::ComboBox waveform;
    fill (waveform, 50);
    waveform.addListener (&listener);
    ParameterData wave (ParameterData::comboControl);
    wave.initialise (48, -1, 85, "LFO waveform");
    ParameterWidget::bind (wave, waveform);

    // Pairs of a value and the expected item id. 60 is limited to 49, whose id is 50, and -3 is
    // limited to 0, whose id is 1.
    const std::pair<int, int> comboCases[] = { { 60, 50 }, { -3, 1 }, { 0, 1 }, { 1, 2 }, { 49, 50 }, { 3, 4 } };
    for (auto [value, id] : comboCases)
    {
        wave.setValueFromPatch (value);
        EXPECT_EQ (waveform.getSelectedId(), id) << "value " << value;
        EXPECT_EQ (wave.getPanelValue(), juce::jlimit (0, 49, value));
    }

    // Panel 46: the clock-sync combo shows "OFF" for any value >= 0, the division otherwise,
    // and the frequency slider is usable exactly while no division is chosen.
    juce::ComboBox sync;
    fill (sync, clockSyncItems());
    sync.addListener (&listener);
    ParameterData syncParameter (ParameterData::comboControl);
    syncParameter.initialise (46, -1, 4, "LFOx sync. to clock");
    ParameterWidget::bind (syncParameter, sync);
    EXPECT_EQ (syncParameter.getMax(), 0) << "a positive value would show OFF and send a rate";

    // 25 is limited to 0 and -40 to -33. For the rest the sign is dropped to find the item: -3 is
    // the item at position 3, "1/32t".
    const std::pair<int, const char*> syncCases[] = { { 0, "OFF" }, { 25, "OFF" }, { -1, "1/32." }, { -3, "1/32t" },
                                                      { -33, "32t" }, { -40, "32t" } };
    for (auto [value, text] : syncCases)
    {
        syncParameter.setValueFromPatch (value);
        EXPECT_EQ (syncParameter.getComboText(), juce::String (text)) << "value " << value;
    }

    juce::Slider frequency;
    frequency.setRange (0, 4095, 1);
    frequency.addListener (&listener);
    ParameterData rate (ParameterData::mainControl);
    rate.initialise (46, -1, 1, "LFOx Frequency");
    ParameterWidget::bind (rate, frequency);

    // The frequency and the clock sync go to the same parameter, where a negative number names a
    // division. So -5 disables the slider and leaves it at its lowest position, and the positive
    // value after it shows that the slider comes back to life.
    rate.setValueFromPatch (-5);
    EXPECT_FALSE (frequency.isEnabled());
    EXPECT_EQ (frequency.getValue(), 0.0);
    rate.setValueFromPatch (1234);
    EXPECT_TRUE (frequency.isEnabled());
    EXPECT_EQ (frequency.getValue(), 1234.0);

    // Other panels' sliders stay enabled whatever the value.
    juce::Slider amount;
    // The range reaches below zero, so the slider can show -5 itself. On this panel a negative
    // value is an ordinary amount, not a clock division.
    amount.setRange (-4095, 4095, 1);
    ParameterData lfoAmount (ParameterData::mainControl);
    lfoAmount.initialise (50, -1, 26, "LFO Modulation Amount");
    ParameterWidget::bind (lfoAmount, amount);
    lfoAmount.setValueFromPatch (-5);
    EXPECT_TRUE (amount.isEnabled());
    EXPECT_EQ (amount.getValue(), -5.0);

    juce::ToggleButton toggle;
    toggle.addListener (&listener);
    ParameterData singleShot (ParameterData::toggleControl);
    singleShot.initialise (48, -1, 87, "LFO single-shot");
    ParameterWidget::bind (singleShot, toggle);
    // 2 lies above the toggle's upper limit of 1 and must still read as on.
    singleShot.setValueFromPatch (2);
    EXPECT_TRUE (toggle.getToggleState());
    singleShot.setValueFromPatch (0);
    EXPECT_FALSE (toggle.getToggleState());

    // Loading a patch must not look like the user moving a control. The count covers both combos,
    // the frequency slider and the toggle, which are the widgets with the listener attached.
    EXPECT_EQ (listener.calls, 0);

    // The default goes through the widget too.
    juce::Slider pitch;
    pitch.setRange (0, 12000, 1);
    ParameterData osc1 (ParameterData::mainControl);
    osc1.initialise (3, 3, 1, "OSC1 Pitch");
    ParameterWidget::bind (osc1, pitch);
    // Moves the value away from 6000 first, so that the checks below cannot pass on what
    // initialise left behind.
    osc1.setValueFromPatch (100);
    osc1.setToDefault();
    EXPECT_EQ (pitch.getValue(), 6000.0);
    EXPECT_EQ (osc1.getPanelValue(), 6000);
}

TEST (ParameterData, ChoosingTheOwnEnvelopeSendsFour)
{
    juce::ComboBox choice;
    choice.addItemList ({ "EG", "EG1", "EG2", "EG3", "EG4" }, 1);
    ParameterData egChoice (ParameterData::comboControl);
    egChoice.initialise (56, -1, 70, "EG choice");
    ParameterWidget::bind (egChoice, choice);

    // The box holds its item, like every box; item 1 ("EG", the page's own envelope) sends 4,
    // "EG1".."EG4" send 0..3.
    const std::pair<int, int> items[] = { { 0, 4 }, { 1, 0 }, { 4, 3 }, { 9, 3 }, { -2, 4 } };

    // Items beyond the ends are limited before they are translated: 9 becomes item 4 and sends 3,
    // while -2 becomes item 0 and sends 4. For items 1 to 4 the sent value is the item minus one.
    for (auto [item, sent] : items)
    {
        egChoice.setValue (item);
        EXPECT_EQ (egChoice.getSentValue(), sent) << "item " << item;
        EXPECT_EQ (egChoice.getNRPNValue(), 8192 + sent) << "item " << item;
    }

    // A patch value is taken as the item's position: 2 shows "EG2", while the number to send is 1.
    egChoice.setValueFromPatch (2);
    EXPECT_EQ (choice.getText(), juce::String ("EG2"));
    EXPECT_EQ (egChoice.getSentValue(), 1);

    // The reset value is the first item: the page's own envelope.
    egChoice.setToDefault();
    EXPECT_EQ (choice.getText(), juce::String ("EG"));
    EXPECT_EQ (egChoice.getSentValue(), 4);

    // Starting from choice 1 makes the change visible. The call must store the sent value 4, not
    // the item number 0, since 0 in the state means global EG1.
    SendAddressing state;
    state.currentPage = 5;
    state.egChoice = 1;
    ASSERT_TRUE (egChoice.applySendAddressing (state, nullptr));
    EXPECT_EQ (egChoice.getPage(), 5);
    EXPECT_EQ (egChoice.getParameter(), 70);
    EXPECT_EQ (state.egChoice, 4);   // the envelope controls now address the page's own envelope
}

TEST (ParameterData, SendTimeAddressingPointsPageDependentControls)
{
    // egChoice 0..3 means global EG1..EG4, and both 4 and 255 mean the page's own envelope.
    // lfoChoice 0..3 means LFO1..LFO4. The last two fields are the address expected after the
    // call.
    struct Case
    {
        const char* what;
        int panel, subId, createdParameter;
        int egChoice, lfoChoice;
        int page, parameter;
    };

    constexpr int current = 7;
    // Global envelopes and LFOs are on page 0, with neighbouring parameter numbers for
    // neighbouring choices: LFOx frequency with choice 3 goes to 4 + 3 = 7, and EG attack with
    // choice 1 goes to 20 + 1 = 21. An own envelope keeps the created parameter and takes the
    // current page. The depth, route and page LFO rows also set a global envelope, to show that it
    // does not draw them to page 0.
    const Case cases[] = {
        { "LFOx waveform",              45, 2,  0,   255, 2,  0,  82 },
        { "LFOx single shot",           45, 3,  0,   255, 1,  0,  77 },
        { "LFOx frequency",             46, 0,  1,   255, 3,  0,   7 },
        { "LFOx clock sync",            46, 2,  1,   255, 0,  0,   4 },
        { "LFOx trigger",               46, 4,  0,   255, 2,  0,  74 },
        { "LFOx amount",                47, 0, 20,   255, 2,  current, 20 },
        { "EG delay, global EG2",       51, 0, 10,     1, 0,  0,  13 },
        { "EG delay, own envelope",     51, 0, 10,   255, 0,  current, 10 },
        { "EG trigger, global EG4",     51, 2, 71,     3, 0,  0,  91 },
        { "EG trigger, own envelope",   51, 2, 71,     4, 0,  current, 71 },
        { "EG attack, global EG2",      52, 0, 11,     1, 0,  0,  21 },
        { "EG attack, own envelope",    52, 0, 11,   255, 0,  current, 11 },
        { "EG shape, global EG1",       52, 2, 75,     0, 0,  0, 104 },
        { "EG shape, own envelope",     52, 2, 75,     4, 0,  current, 75 },
        { "EG decay, global EG3",       53, 0, 12,     2, 0,  0,  30 },
        { "EG decay, own envelope",     53, 0, 12,   255, 0,  current, 12 },
        { "EG sustain, global EG4",     54, 0, 13,     3, 0,  0,  39 },
        { "EG sustain, own envelope",   54, 0, 13,   255, 0,  current, 13 },
        { "EG release, global EG1",     55, 0, 14,     0, 0,  0,  44 },
        { "EG release, own envelope",   55, 0, 14,   255, 0,  current, 14 },
        { "EG depth",                   56, 0,  5,     2, 0,  current, 5 },
        { "note route amount",          39, 0, 55,     2, 1,  current, 55 },
        { "M4 route destination",       44, 2, 105,    2, 1,  current, 105 },
        { "page LFO frequency",         49, 0, 25,     2, 1,  current, 25 },
        { "page LFO cross modulation",  50, 2, 88,     2, 1,  current, 88 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ParameterData p (c.subId);
        // The parameter is created without a page; the call below has to supply it.
        p.initialise (c.panel, -1, c.createdParameter, "x");

        SendAddressing state { current, c.egChoice, c.lfoChoice };
        EXPECT_TRUE (p.applySendAddressing (state, nullptr));
        EXPECT_EQ (p.getPage(), c.page);
        EXPECT_EQ (p.getParameter(), c.parameter);

        // Addressing again after the envelope choice changed follows the new choice.
        state.egChoice = 255;
        // The first call may have moved the control to page 0. The second must decide anew from
        // the changed state instead of building on that address: EG attack, sent to page 0 for
        // EG2, has to return to page 7.
        p.applySendAddressing (state, nullptr);
        // Panels 51 to 55 are the ones that follow the envelope choice, so the changed choice says
        // nothing about the page of the others.
        if (c.panel >= 51 && c.panel <= 55)
        {
            EXPECT_EQ (p.getPage(), current);
        }
    }
}

TEST (ParameterData, AddressingLeavesFixedPagesAndRefusesAMissingLfo)
{
    ParameterData level (ParameterData::mainControl);
    level.initialise (2, 2, 1, "OSC1 Level");
    // A fixed page wins over the current page: the state names page 9, yet the level stays on page
    // 2.
    level.setFixedPage (true);
    SendAddressing state { 9, 1, 1 };
    EXPECT_TRUE (level.applySendAddressing (state, nullptr));
    EXPECT_EQ (level.getPage(), 2);
    EXPECT_EQ (level.getParameter(), 1);

    // The LFOx choice combo makes the value sent the new choice.
    ParameterData lfoChoice (ParameterData::comboControl);
    lfoChoice.initialise (47, -1, 80, "LFOx choice");
    // The choice reaches the other controls through the shared state. After the call it holds 3,
    // so LFOx controls addressed with it go to LFO4, while the choice itself is sent to the
    // current page 9.
    lfoChoice.setValue (3);
    EXPECT_TRUE (lfoChoice.applySendAddressing (state, nullptr));
    EXPECT_EQ (state.lfoChoice, 3);
    EXPECT_EQ (lfoChoice.getPage(), 9);
    EXPECT_EQ (lfoChoice.getParameter(), 80);

    // A patch from the synthesizer may hold a choice outside LFO1..LFO4; the LFOx controls then
    // have no parameter to go to, and 80 + choice would not even fit an NRPN number.
    state.lfoChoice = 200;
    ParameterData frequency (ParameterData::mainControl);
    frequency.initialise (46, -1, 1, "LFOx Frequency");
    // The false result tells the caller that there is nothing to send to. The parameter must stay
    // below 128 even then, because 4 + 200 = 204 does not fit in seven bits.
    EXPECT_FALSE (frequency.applySendAddressing (state, nullptr));
    EXPECT_LT (frequency.getParameter(), 128);
}

// Repeat and restart share one value; a click must change only the bit it names and keep the
// other as the shown envelope holds it.
TEST (ParameterData, EnvelopeFlagButtonsChangeOnlyTheirOwnBit)
{
    struct Case
    {
        const char* what;
        int panel;          // 53 repeat (bit 1), 54 restart (bit 0)
        int egChoice;       // 0..3 global EG, 255 the page's own
        int shownFlags;     // what the shown patch holds for that envelope
        bool switchOn;
        int page, parameter, sent;
    };

    constexpr int current = 12;
    // The sent number is the shown flags with one bit changed: 2 with restart switched on gives 2
    // + 1 = 3, and 3 with repeat switched off gives 3 - 2 = 1. A global envelope uses parameter 96
    // plus its choice on page 0, the own envelope uses parameter 72 on the current page.
    const Case cases[] = {
        { "restart on keeps repeat",         54,   1, 2, true,  0, 97, 3 },
        { "restart off keeps repeat",        54,   1, 3, false, 0, 97, 2 },
        { "repeat off keeps restart",        53,   1, 3, false, 0, 97, 1 },
        { "repeat on keeps restart",         53,   3, 1, true,  0, 99, 3 },
        { "repeat on with restart off",      53,   0, 0, true,  0, 96, 2 },
        { "own envelope: repeat on",         53, 255, 1, true,  current, 72, 3 },
        { "own envelope: restart off",       54, 255, 3, false, current, 72, 2 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Holds the patch the flags are read from. Further down, the other global envelopes get 3
        // minus the flags, which flips both bits: 2 becomes 1 and 3 becomes 0. For an own envelope
        // that applies to all four global ones.
        tAllParams shown;
        shown.clear();
        // The flags are 18 bytes into a global envelope's block but 22 bytes into a page's block,
        // so the two kinds need separate offsets.
        if (c.egChoice <= 3)
            shown.writeU8 (PatchLayout::globalEgOffset (c.egChoice) + 18, c.shownFlags);
        else
            shown.writeU8 (PatchLayout::pageBlockOffset (current) + 22, c.shownFlags);

        // The other envelopes hold the opposite flags, so reading the wrong one shows.
        for (int e = 0; e < 4; ++e)
            if (e != c.egChoice)
                shown.writeU8 (PatchLayout::globalEgOffset (e) + 18, 3 - c.shownFlags);

        juce::ToggleButton button;
        ParameterData flag (ParameterData::toggleControl);
        flag.initialise (c.panel, -1, 72, c.panel == 53 ? "EG repeat" : "EG restart");
        ParameterWidget::bind (flag, button);

        // What the panel does on a click: the toggle flips, its state becomes the value.
        button.setToggleState (c.switchOn, juce::dontSendNotification);
        // The value holds this button's state alone. The other button's bit is added in
        // applySendAddressing, which is why that call needs the patch bytes.
        flag.setValue (c.switchOn ? 1 : 0);

        SendAddressing state { current, c.egChoice, 0 };
        ASSERT_TRUE (flag.applySendAddressing (state, shown.bytes));
        EXPECT_EQ (flag.getPage(), c.page);
        EXPECT_EQ (flag.getParameter(), c.parameter);
        // The panel value and the sent value differ on purpose. If the combined number went back
        // into the toggle, switching restart off while repeat is on would leave 2 there, and the
        // button would read as on.
        EXPECT_EQ (flag.getPanelValue(), c.switchOn ? 1 : 0) << "the toggle holds its own flag";
        EXPECT_EQ (flag.getSentValue(), c.sent);
        EXPECT_EQ (flag.getNRPNValue(), 8192 + c.sent);
    }
}

// The LFO waveform icons have no widget of their own; a click re-sends what the shown patch
// holds rather than a blind 0 that would change the sound.
TEST (ParameterData, WaveformIconsResendTheShownValue)
{
    // Everything else is zero, so only a read at the right offset can give the expected 1 and 17.
    tAllParams shown;
    shown.clear();
    shown.writeU8 (PatchLayout::globalLfoOffset (2) + 5, 1);                // LFO3 single shot on
    shown.writeU8 (PatchLayout::pageBlockOffset (24) + 49, 17);             // page 24 LFO waveform

    ParameterData lfox (ParameterData::mainControl);
    lfox.initialise (45, -1, 1, "LFOx Waveform");
    SendAddressing state { 24, 255, 2 };
    // LFO choice 2 decides two things: the parameter, 76 + 2 = 78 on page 0, and the block the
    // value is read from. Reading another LFO's block would give 0.
    ASSERT_TRUE (lfox.applySendAddressing (state, shown.bytes));
    EXPECT_EQ (lfox.getPage(), 0);
    EXPECT_EQ (lfox.getParameter(), 78);
    EXPECT_EQ (lfox.getPanelValue(), 1);

    ParameterData pageLfo (ParameterData::mainControl);
    pageLfo.initialise (48, -1, 85, "LFO Waveform");
    // Here page 24 picks both the block to read and the page to send to; the parameter stays 85
    // although the state still holds LFO choice 2.
    ASSERT_TRUE (pageLfo.applySendAddressing (state, shown.bytes));
    EXPECT_EQ (pageLfo.getPage(), 24);
    EXPECT_EQ (pageLfo.getParameter(), 85);
    EXPECT_EQ (pageLfo.getPanelValue(), 17);
}
