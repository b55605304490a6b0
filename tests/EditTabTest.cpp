/*
 * Drives the Edit tab's widgets and checks both directions of its traffic. A test operates a knob,
 * box or button, then collects the resulting parameter edits with takeEdits and looks at the lit
 * panel, the current page and the active parameter. Collecting also empties the list, so tests
 * call it after their setup to leave just the edit under test. An edit holds page, parameter and a
 * 14-bit value, which is 8192 plus the signed value except for pitches sent raw. In the other
 * direction changeActivePatch alters the patch and the panel is expected to follow without sending
 * anything.
 */
#include "tests/MIDIProcessorProbe.h"
#include "edit/ScreenshotColours.h"
#include "model/ParameterDisplay.h"
#include "tests/EditTabTestSupport.h"

// Turning a knob of a fixed-page panel has to do several things at once: send one edit, light its
// panel, select its page and become the active parameter.
TEST_F (EditTab, TurningAFixedPageKnobSelectsItsPageAndSendsItsNRPN)
{
    // `type` is the panel number, which can differ from the page in `sent`: panel 30 edits page 31
    // and panel 33 edits page 35.
    struct Case { int type; double value; Edit sent; };
    const Case cases[] =
    {
        { 24, 2048.0,  { 24, 1, 8192 + 2048 } },   // LPF1 Frequency, offset by 8192
        { 3,  7200.0,  { 3, 1, 7200 } },           // OSC1 Pitch, raw
        { 1,  -4095.0, { 1, 1, 4097 } },           // MASTER Pitch, bipolar
        { 30, 100.0,   { 31, 1, 8192 + 100 } },    // LPF2 Frequency lives on page 31
        { 33, 4095.0,  { 35, 1, 8192 + 4095 } },   // OUTPUT Level on page 35
    };

    // Raised before each turn (11, 12, 13 and so on), so that panel 49 really changes value and
    // lights again in every round.
    double other = 10.0;

    for (const auto& c : cases)
    {
        // A page-dependent panel lit before must go dark when a page is selected.
        turn (panel (49).getMainSlider(), ++other);
        // If panel 49 were not lit here, the later check that it went dark would prove nothing.
        ASSERT_EQ (lit (49), 1);
        // Drops the edit made by panel 49, so that the comparison below sees the case's edit
        // alone.
        takeEdits();
        clearRequest();

        turn (panel (c.type).getMainSlider(), c.value);

        EXPECT_EQ (takeEdits(), std::vector<Edit> { c.sent }) << "panel " << c.type;
        EXPECT_EQ (lit (c.type), 1) << "panel " << c.type;
        EXPECT_EQ (lit (49), 0) << "panel " << c.type;
        EXPECT_EQ (tab->getCurrentPage(), c.sent.page) << "panel " << c.type;
        EXPECT_EQ (tab->getActiveParameter(), &panel (c.type).getParameter (0)) << "panel " << c.type;
        EXPECT_EQ (pendingRequest(), 0) << "the page change is a queued redraw, not a request";

        int litPageButtons = 0;
        // lit gives 1 or 0, so the sum over the fixed-page panels 1 to 33 counts how many are lit.
        for (int t = 1; t <= 33; ++t)
            litPageButtons += lit (t);
        EXPECT_EQ (litPageButtons, 1) << "page buttons exclude each other";
    }

    // The pitch centre goes out raw: MSB 46, LSB 112.
    turn (panel (3).getMainSlider(), 6000.0);
    // 6000 is 46 * 128 + 112. With the offset of 8192 it would have gone out as 14192.
    EXPECT_EQ (takeEdits(), one (3, 1, 6000));
    EXPECT_EQ (panel (3).getParameter (0).getMSB(), 46);
    EXPECT_EQ (panel (3).getParameter (0).getLSB(), 112);
}

// The same panel can address different parameters, depending on the current page and on the
// envelope or LFO chosen for that page.
TEST_F (EditTab, PageDependentControlsAddressTheCurrentPageOrTheGlobalEnvelopeAndLfo)
{
    // Page 5 becomes the current page.
    turn (panel (5).getMainSlider(), 10.0);
    takeEdits();

    // The steps depend on their order: each EG or LFOx choice decides where the steps after it are
    // sent.
    struct Step { const char* what; std::function<void()> act; Edit sent; };
    // Box item ids are not the values sent. In the EG box id 1, the page's own envelope, sends 4,
    // while id 3 (EG2) sends 1. A shared envelope or LFO lives on page 0 at a base parameter plus
    // its index: LFO3 has index 2, so its rate is 4 + 2 = 6. A clock division is a negative rate:
    // id 5 sends -4, and id 1 sends 0, which is off.
    const Step steps[] =
    {
        { "EG choice EG2", [&] { choose (panel (56).getCombo(), 3); },                 { 5, 70, 8192 + 1 } },
        { "attack on EG2", [&] { turn (panel (52).getMainSlider(), 300.0); },          { 0, 21, 8192 + 300 } },
        { "release on EG2", [&] { turn (panel (55).getMainSlider(), 400.0); },         { 0, 45, 8192 + 400 } },
        { "shape on EG2", [&] { choose (panel (52).getCombo(), 3); },                  { 0, 105, 8192 + 2 } },
        { "EG choice EG (own)", [&] { choose (panel (56).getCombo(), 1); },            { 5, 70, 8192 + 4 } },
        { "attack on own EG", [&] { turn (panel (52).getMainSlider(), 301.0); },       { 5, 11, 8192 + 301 } },
        { "delay on own EG", [&] { turn (panel (51).getMainSlider(), 5.0); },          { 5, 10, 8192 + 5 } },
        { "LFOx choice LFO3", [&] { choose (panel (47).getCombo(), 3); },              { 5, 80, 8192 + 2 } },
        { "LFOx rate on LFO3", [&] { turn (panel (46).getMainSlider(), 1000.0); },     { 0, 6, 8192 + 1000 } },
        { "LFOx trigger on LFO3", [&] { choose (panel (46).getSecondCombo(), 2); },    { 0, 74, 8192 + 1 } },
        { "LFOx waveform on LFO3", [&] { choose (panel (45).getCombo(), 4); },         { 0, 82, 8192 + 3 } },
        { "clock division", [&] { choose (panel (46).getCombo(), 5); },                { 0, 6, 8192 - 4 } },
        { "clock off", [&] { choose (panel (46).getCombo(), 1); },                     { 0, 6, 8192 } },
        { "M2 route amount", [&] { turn (panel (42).getMainSlider(), -50.0); },        { 5, 35, 8192 - 50 } },
        { "M2 alternate amount", [&] { turn (panel (42).getSecondSlider(), 60.0); },   { 5, 36, 8192 + 60 } },
        { "M2 alternate destination", [&] { choose (panel (42).getCombo(), 9); },      { 5, 95, 8192 + 8 } },
        { "page LFO waveform", [&] { choose (panel (48).getCombo(), 50); },            { 5, 85, 8192 + 49 } },
    };

    for (const auto& s : steps)
    {
        s.act();
        // Comparing with a list of exactly one edit also catches a control that sends twice or
        // sends something extra.
        EXPECT_EQ (takeEdits(), std::vector<Edit> { s.sent }) << s.what;
    }

    // While a division is chosen the rate knob is out of use and sends nothing.
    choose (panel (46).getCombo(), 10);
    // Choosing the division sends an edit of its own, which must not be mistaken for one from the
    // locked knob.
    takeEdits();
    EXPECT_FALSE (panel (46).getMainSlider()->isEnabled());
    turn (panel (46).getMainSlider(), 2000.0);
    EXPECT_TRUE (takeEdits().empty());
    choose (panel (46).getCombo(), 1);
    EXPECT_TRUE (panel (46).getMainSlider()->isEnabled());

    // Page-dependent icons exclude each other, and a page selection turns them all off.
    turn (panel (50).getMainSlider(), 7.0);
    EXPECT_EQ (lit (50), 1);
    // One sum covers a route, an LFO and an envelope panel: it is zero only if all three are dark.
    EXPECT_EQ (lit (42) + lit (46) + lit (52), 0);
    click (*panel (12).getMainButton());
    EXPECT_EQ (lit (50), 0);
    EXPECT_EQ (tab->getCurrentPage(), 12);
}

// The value buttons act on whichever parameter was touched last, and the size of "++" and "--"
// depends on that parameter.
TEST_F (EditTab, ValueButtonsStepAndResetTheActiveParameter)
{
    // Right after start the buttons act on MASTER Pitch.
    ASSERT_EQ (tab->getActiveParameter(), &panel (1).getParameter (0));
    // Starts from a known zero, so that one "++" gives exactly 75, which is one semi-tone of
    // MASTER Pitch.
    tab->getActiveParameter()->setValueFromPatch (0);
    click (tab->plusPlusButton);
    EXPECT_EQ (takeEdits(), one (1, 1, 8192 + 75));

    // Going through 5990 first makes the turn to 6000 a real change, even if the knob already
    // stood there.
    turn (panel (3).getMainSlider(), 5990.0);
    turn (panel (3).getMainSlider(), 6000.0);
    takeEdits();

    struct Case { juce::Button* button; Edit sent; };
    // Each case starts where the one before ended: 6000 + 100 = 6100, + 1 = 6101, - 100 = 6001, -
    // 1 = 6000. Reset then sends 6000 again although the value is already there.
    const Case cases[] =
    {
        { &tab->plusPlusButton,   { 3, 1, 6100 } },
        { &tab->plusButton,       { 3, 1, 6101 } },
        { &tab->minusMinusButton, { 3, 1, 6001 } },
        { &tab->minusButton,      { 3, 1, 6000 } },
        { &tab->resetButton,      { 3, 1, 6000 } },
    };

    for (const auto& c : cases)
    {
        click (*c.button);
        EXPECT_EQ (takeEdits(), std::vector<Edit> { c.sent }) << c.button->getButtonText();
    }

    EXPECT_EQ (panel (3).getMainSlider()->getValue(), 6000.0) << "the knob follows the buttons";

    // "--" on a combo parameter steps by one.
    choose (panel (24).getCombo(), 5);
    // Item 5 stands for value 4, so the single step down below must send 3 and select item 4.
    takeEdits();
    click (tab->minusMinusButton);
    EXPECT_EQ (takeEdits(), one (24, 64, 8192 + 3));
    EXPECT_EQ (panel (24).getCombo()->getSelectedId(), 4);

    // "reset page" resets the active parameter's page through edits: every parameter of the
    // page that is not at its reset value is sent, the panel shows the result at once, and no
    // request has to wait for the synthesizer.
    auto expected = h.common().getActivePatch();
    // The expected patch is prepared on a copy taken before the click, because the click changes
    // the active patch itself.
    PatchParameterWriter::resetParameterInPatch (expected, panel (24).getParameter (2).toNRPNmessage());
    click (tab->resetPageButton);
    EXPECT_EQ (pendingRequest(), 0);

    const auto edits = takeEdits();
    // The box stood at value 3, so its return to 0 must be among the edits. Their number and order
    // are left open.
    EXPECT_NE (std::find (edits.begin(), edits.end(), Edit { 24, 64, 8192 }), edits.end());
    for (const auto& e : edits)
        EXPECT_EQ (e.page, 24) << e;

    // The whole patch is compared, so a byte changed outside page 24 would fail as well.
    EXPECT_EQ (0, std::memcmp (h.common().getActivePatch().bytes, expected.bytes, PATCH_SIZE));
    EXPECT_EQ (panel (24).getCombo()->getSelectedId(), 1);
}

// Wheel and keyboard entry work on the parameter's whole number, not on the converted text shown
// on the line: 75 is shown as "+1.00 semi-tones".
TEST_F (EditTab, TheMouseWheelAndTypedValuesSetTheActiveParameterItself)
{
    auto& master = panel (1).getParameter (0);
    turn (panel (1).getMainSlider(), 75.0);
    takeEdits();
    tab->updateParamText();
    ASSERT_EQ (tab->valueTextLabel.getText(), juce::String ("+1.00 semi-tones"));

    // The wheel steps the value by one per notch, whatever the text says.
    auto wheel = [&] (float deltaY)
    {
        // The event is built by hand and delivered straight to the label, so no real pointer is
        // needed. Its direction comes from the sign of deltaY.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &tab->valueTextLabel, &tab->valueTextLabel, juce::Time(), {}, juce::Time(), 1, false);
        tab->valueTextLabel.mouseWheelMove (event, juce::MouseWheelDetails { 0.0f, deltaY, false, false, false });
    };

    wheel (0.5f);
    EXPECT_EQ (takeEdits(), one (1, 1, 8192 + 76));
    wheel (-0.5f);
    wheel (-0.5f);
    // Both notches are taken together: 76 goes to 75 and then to 74, and each step is sent in
    // order rather than merged into one.
    EXPECT_EQ (takeEdits(), (std::vector<Edit> { { 1, 1, 8192 + 75 }, { 1, 1, 8192 + 74 } }));
    // The panel value is the signed one, without the 8192 added for sending.
    EXPECT_EQ (master.getPanelValue(), 74);

    // Typing: RETURN confirms a whole number, clamped to the limits.
    auto type = [&] (const juce::String& text)
    {
        tab->updateParamText();
        tab->valueTextLabel.showEditor();
        auto* editor = tab->valueTextLabel.getCurrentTextEditor();
        // ASSERT leaves this lambda, not the test, so the null editor is not used but the caller's
        // checks still run.
        ASSERT_NE (editor, nullptr);
        // The text is set without a notification, so nothing is taken over until confirmTypedText.
        editor->setText (text, false);
        tab->valueTextLabel.confirmTypedText();
        EXPECT_EQ (tab->valueTextLabel.getCurrentTextEditor(), nullptr);
    };

    struct Case { const char* typed; bool sends; int sent; const char* shown; };
    // The cases run in order, and a refused text leaves the value of the last accepted one. 9999
    // is clamped to 4095, which shows as 4095 / 75 = 54.60, and the three refused texts after it
    // must still show that. "12 cents" is refused whole rather than read as 12.
    const Case cases[] =
    {
        { "150",      true,  150,   "+2.00 semi-tones" },
        { " -75 ",    true,  -75,   "-1.00 semi-tones" },
        { "9999",     true,  4095,  "+54.60 semi-tones" },
        { "abc",      false, 0,     "+54.60 semi-tones" },
        { "12 cents", false, 0,     "+54.60 semi-tones" },
        { "",         false, 0,     "+54.60 semi-tones" },
    };

    for (const auto& c : cases)
    {
        type (c.typed);
        const auto edits = takeEdits();

        if (! c.sends)
            EXPECT_TRUE (edits.empty()) << c.typed;
        else
            EXPECT_EQ (edits, one (1, 1, 8192 + c.sent)) << c.typed;

        EXPECT_EQ (tab->valueTextLabel.getText(), juce::String (c.shown)) << c.typed;
        // Knob and parameter must agree after a refused text too, not just after an accepted one.
        EXPECT_EQ (panel (1).getMainSlider()->getValue(), (double) master.getPanelValue()) << c.typed;
    }
}

// Follows one preset through choosing, storing, restoring and renaming. The sections share state,
// so their order matters: preset number 2 stays active from its choice to the end.
TEST_F (EditTab, PresetChooserStoreRestoreAndRename)
{
    auto& common = h.common();

    // A synthesizer to send to: a local action's patch send is seen, and used up, by a pass.
    auto synth = h.ports.plugIn ("Varek-6 test");
    // The tick and the passes come before the first preset action, so that sentPatch starts with
    // an engine that has finished sending.
    h.secondTick();
    h.pass();
    ASSERT_TRUE (h.waitUntilSent());
    h.pass();

    // True means that a patch send was waiting and that one pass used it up. False means that none
    // was waiting, or that it is still waiting after the pass. A successful call clears the way
    // for the next check.
    auto sentPatch = [&]
    {
        if (! engine().isActivePatchSendPending())
            return false;

        h.pass();
        EXPECT_TRUE (h.waitUntilSent());
        return ! engine().isActivePatchSendPending();
    };

    // Labels: the number in brackets, "*" in front when the working copy differs.
    common.setPatchNumber (2);
    // XOR with 1 flips one bit, so the byte is sure to differ from the stored copy whatever it
    // held before.
    common.modifyActivePatch ([] (tAllParams& p) { p.writeU8 (300, p.readU8 (300) ^ 1); });
    tab->updatePresetComboBox (false);
    // Three counts meet here: preset number 2 is item index 2, is labelled [03] and has the item
    // id 3.
    EXPECT_EQ (tab->presetCombo.getItemText (2), "*[03] " + common.getPatchName (2));
    EXPECT_EQ (tab->presetCombo.getItemText (9), "[10] " + common.getPatchName (9));
    EXPECT_EQ (tab->presetCombo.getItemText (0), "[01] " + common.getPatchName (0));
    common.setPatchNumber (0);

    // Choosing a preset makes it active at once and sends it (request 20).
    tab->presetCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (common.getPatchNumber(), 2);
    EXPECT_TRUE (sentPatch());

    // "store" commits the working copy and writes the bank; the mark goes.
    click (tab->storeButton);
    EXPECT_FALSE (common.isPresetEdited (2));
    // updatePresetComboBox is not called here, so the store click itself must have refreshed the
    // label.
    EXPECT_EQ (tab->presetCombo.getItemText (2), "[03] " + common.getPatchName (2));
    EXPECT_TRUE (common.getPresetFile().existsAsFile());

    // "restore" discards edits and sends the preset again.
    common.modifyActivePatch ([] (tAllParams& p) { p.writeU8 (300, p.readU8 (300) ^ 1); });
    click (tab->restoreButton);
    // The flipped bit had made the two copies differ, so this holds only if the working copy was
    // put back.
    EXPECT_FALSE (common.isPresetEdited (2));
    EXPECT_TRUE (sentPatch());

    // Rename: while on, choosing a preset sends nothing.
    click (tab->renameButton);
    ASSERT_TRUE (tab->isNameEditMode());
    EXPECT_TRUE (tab->renameField.isVisible());
    tab->presetCombo.setSelectedId (5, juce::sendNotificationSync);
    // Item id 5 would be preset number 4; the number staying at 2 shows that the choice was
    // ignored.
    EXPECT_EQ (common.getPatchNumber(), 2);
    EXPECT_FALSE (sentPatch());

    // A parameter change ends rename mode without sending a name; the next choice is sent.
    turn (panel (9).getMainSlider(), 1.0);
    EXPECT_FALSE (tab->isNameEditMode());
    EXPECT_FALSE (tab->renameButton.getToggleState());
    EXPECT_FALSE (tab->renameField.isVisible());
    EXPECT_FALSE (sentPatch());
    tab->presetCombo.setSelectedId (3, juce::sendNotificationSync);
    // The number was 2 already, so choosing the active preset again must still send its patch.
    EXPECT_EQ (common.getPatchNumber(), 2);
    EXPECT_TRUE (sentPatch());

    // The first rename always sends, even unchanged; a second with the same name does not.
    for (int round = 0; round < 3; ++round)
    {
        // The first click opens rename mode and the second one takes over the name. Round 0 keeps
        // the name and sends, round 1 repeats it and sends nothing, and round 2 changes it to
        // "Abc" and sends again.
        click (tab->renameButton);
        ASSERT_TRUE (tab->isNameEditMode());
        if (round == 2)
            tab->renameField.setText ("Abc", false);
        click (tab->renameButton);
        EXPECT_FALSE (tab->isNameEditMode());

        if (round == 1)
        {
            EXPECT_FALSE (sentPatch()) << "same name as last sent";
            // Skips the checks below, which expect a patch to go out.
            continue;
        }

        // The name (request 21) is in the store at once, and the renamed patch goes out.
        EXPECT_EQ (pendingRequest(), 0) << "round " << round;
        if (round == 2)
        {
            // A name fills its 16 characters with trailing spaces, so "Abc" is followed by 13 of
            // them.
            EXPECT_EQ (common.getCurrentPatchName(), juce::String ("Abc").paddedRight (' ', 16));
        }
        EXPECT_TRUE (sentPatch()) << "round " << round;
    }
}

// Covers the limits of the field while typing and the two keys that end it. Return keeps the text
// and Escape drops it, and both must leave rename mode and hide the field.
TEST_F (EditTab, TheRenameFieldTakesTheRecordsSixteenCharactersReturnKeepsThemEscapeLeavesTheName)
{
    auto& common = h.common();
    const auto before = common.getCurrentPatchName();

    // Keys reach the field as typing does; Return and Escape end it once their message is delivered.
    auto press = [&] (int keyCode)
    {
        // The key takes effect through a queued message, so the message loop is run in short
        // slices until rename mode ends. The deadline of five seconds turns a lost key into a
        // failed check instead of an endless wait.
        tab->renameField.keyPressed (juce::KeyPress (keyCode));
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (tab->isNameEditMode() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    };

    // A null `kept` marks the case where the name must stay as it was.
    struct Case { const char* typed; const char* kept; int key; };
    const Case cases[] =
    {
        { "Warm Analogue Strings For Pads",  "Warm Analogue St", juce::KeyPress::returnKey },   // 30 typed, 16 kept
        { "Bells \xc3\xa9t\xc3\xa9 Night",   "Bells t Night",    juce::KeyPress::returnKey },   // the display shows no accents
        { "Thrown away",                     nullptr,            juce::KeyPress::escapeKey },
    };

    for (auto& c : cases)
    {
        click (tab->renameButton);
        ASSERT_TRUE (tab->isNameEditMode());
        ASSERT_TRUE (tab->renameField.isVisible());

        // Selecting everything first makes the inserted text replace the old name. Inserting at
        // the caret, unlike setting the text, goes through the field's own limits on length and
        // characters.
        tab->renameField.selectAll();
        tab->renameField.insertTextAtCaret (juce::String::fromUTF8 (c.typed));
        const auto expected = c.kept != nullptr ? juce::String (c.kept) : juce::String();

        if (c.kept != nullptr)
        {
            // Checked before the key is pressed: the field itself must already hold the shortened
            // or filtered text. "Bells été Night" loses both accented letters and keeps the "t"
            // between them.
            EXPECT_EQ (tab->renameField.getText(), expected) << c.typed;
        }

        // Read again for each case, because the earlier cases have renamed the patch. For the
        // Escape case this is "Bells t Night".
        const auto nameBefore = common.getCurrentPatchName();
        press (c.key);

        EXPECT_FALSE (tab->isNameEditMode()) << c.typed;
        EXPECT_FALSE (tab->renameField.isVisible()) << c.typed;
        EXPECT_FALSE (tab->renameButton.getToggleState()) << c.typed;
        // Trailing spaces are trimmed because the stored name is padded.
        EXPECT_EQ (common.getCurrentPatchName().trimEnd(), c.kept != nullptr ? expected : nameBefore.trimEnd()) << c.typed;
    }

    EXPECT_NE (common.getCurrentPatchName(), before);
}

// These controls play the synthesizer rather than edit the patch, so they must produce no
// parameter edits and leave the current page alone.
TEST_F (EditTab, PresetButtonsKeyboardAndControllersPlayTheSynth)
{
    // Preset buttons: program change 0..4, no parameter.
    for (int r = 0; r < 5; ++r)
    {
        // Panels 34 to 38 are the five preset buttons, giving the program numbers 0 to 4.
        click (*panel (34 + r).getMainButton());
        EXPECT_EQ (pendingRequest(), 0) << "a local action, never pending";
        EXPECT_EQ (probe (engine()).programNumber.load(), r);
        EXPECT_TRUE (engine().isProgramChangePending());
        EXPECT_EQ (lit (34 + r), 1);
    }

    EXPECT_TRUE (takeEdits().empty());
    EXPECT_EQ (tab->getCurrentPage(), 1);

    tab->keyboardState.noteOn (1, 60, 1.0f);
    tab->keyboardState.noteOff (1, 60, 0.2f);
    tab->controllerSliders[0]->setValue (100.0, juce::sendNotificationSync);
    tab->controllerSliders[3]->setValue (5.0, juce::sendNotificationSync);

    // Both notes carry velocity 64, although 1.0 and 0.2 were passed in. Slider index 0 sends
    // controller 1 and index 3 sends controller 4, so the controller number is the index plus one.
    const std::vector<std::vector<juce::uint8>> expected
    {
        { 0x90, 60, 64 }, { 0x80, 60, 64 }, { 0xB0, 1, 100 }, { 0xB0, 4, 5 }
    };
    EXPECT_EQ (takeInjected(), expected);
}

// An icon click sends the value its panel already shows, to the page or LFO that the panel
// addresses at that moment.
TEST_F (EditTab, WaveformIconsResendTheWaveformTheirPanelShows)
{
    turn (panel (7).getMainSlider(), 1.0);   // page 7
    choose (panel (47).getCombo(), 2);       // LFO2
    choose (panel (48).getCombo(), 5);
    choose (panel (45).getCombo(), 3);
    takeEdits();

    click (*panel (48).getMainButton());
    EXPECT_EQ (takeEdits(), one (7, 85, 8192 + 4));
    click (*panel (45).getMainButton());
    // LFO2 has index 1, so its waveform is parameter 80 + 1 = 81 on page 0. Item 3 of the box is
    // value 2.
    EXPECT_EQ (takeEdits(), one (0, 81, 8192 + 2));
    // Clicking again while lit sends again.
    click (*panel (45).getMainButton());
    EXPECT_EQ (takeEdits(), one (0, 81, 8192 + 2));

    // The small toggles send their bit; the other bit of the envelope flags is the patch's.
    changeActivePatch ([] (tAllParams& p) { p.writeU8 (ParameterTable::recordOffset (7, 72), 2); p.writeU8 (ParameterTable::recordOffset (7, 70), 255); });
    // In the flags byte bit value 2 belongs to panel 53 and 1 to panel 54, so a stored 2 shows the
    // first on and the second off. The 255 written to parameter 70 selects the page's own
    // envelope, which is why the edit below goes to page 7.
    EXPECT_TRUE (panel (53).getToggleButton()->getToggleState());
    EXPECT_FALSE (panel (54).getToggleButton()->getToggleState());
    click (*panel (54).getToggleButton());
    // 3 is the 2 already in the patch plus the 1 just switched on. Sending 1 alone would have
    // switched the other flag off.
    EXPECT_EQ (takeEdits(), one (7, 72, 8192 + 3));
    EXPECT_EQ (lit (54), 1);
}

// The reverse direction: values written into the patch must reach the knobs, boxes and toggles
// without being sent back as edits.
TEST_F (EditTab, ThePanelFollowsTheSnapshotOfTheActivePatch)
{
    turn (panel (9).getMainSlider(), 1.0);   // page 9
    takeEdits();
    const int block = PatchLayout::pageBlockOffset (9);

    changeActivePatch ([&] (tAllParams& p)
    {
        p.setMainValue (24, 3000);
        p.setMainValue (3, 7200);
        p.writeU8 (ParameterTable::recordOffset (24, 64), 2);
        p.write (ParameterTable::recordOffset (9, 30), PatchFieldType::int16, -1234);
        p.writeU8 (ParameterTable::recordOffset (9, 70), 1);                                    // EG2
        // The envelope is stored as a time, not as the panel value, so it is converted on the way
        // in and back again for the knob.
        p.writeInt32 (ParameterTable::recordOffset (0, 21), ParameterDisplay::convertEGValueToTime (2048));
        p.writeU8 (ParameterTable::recordOffset (9, 80), 3);                                    // LFO4
        p.write (ParameterTable::recordOffset (0, 7), PatchFieldType::int16, -5);               // LFO4 on a division
        juce::ignoreUnused (block);
    });

    EXPECT_EQ (panel (24).getMainSlider()->getValue(), 3000.0);
    EXPECT_EQ (panel (3).getMainSlider()->getValue(), 7200.0);
    EXPECT_EQ (panel (24).getCombo()->getText(), juce::String ("HPF"));
    EXPECT_EQ (panel (41).getMainSlider()->getValue(), -1234.0);
    EXPECT_EQ (panel (56).getCombo()->getText(), juce::String ("EG2"));
    // The trip through the stored time can round, so the knob may be off by up to 2.
    EXPECT_NEAR (panel (52).getMainSlider()->getValue(), 2048.0, 2.0);
    EXPECT_EQ (panel (47).getCombo()->getText(), juce::String ("LFO4"));
    // The stored rate of -5 is a clock division, not a speed. It is shown in the box and takes the
    // rate knob out of use.
    EXPECT_EQ (panel (46).getCombo()->getText(), juce::String ("1/16"));
    EXPECT_FALSE (panel (46).getMainSlider()->isEnabled());
    EXPECT_EQ (tab->getEgChoiceShown(), 1);
    EXPECT_EQ (tab->getLfoChoiceShown(), 3);
    EXPECT_TRUE (takeEdits().empty()) << "loading sends nothing";
    EXPECT_EQ (tab->getPatchNameText(), h.common().getCurrentPatchName().trimEnd());

    // A double-click restores the stored value into the knob and sends it once.
    const auto stored = h.common().getOriginalPatch();
    // The knob stands at the edited 3000 while the original patch still has its own value, and
    // that one must come back.
    tab->getPanel (24).dClick (panel (24).getMainSlider());
    EXPECT_EQ (takeEdits(), one (24, 1, 8192 + stored.getMainValue (24)));
    EXPECT_EQ (panel (24).getMainSlider()->getValue(), (double) stored.getMainValue (24));
}

TEST_F (EditTab, TheDisplayCopyTakesOnlyWholeImages)
{
    std::vector<juce::uint8> image (4096, 0);
    // One byte holds two pixels, the left one in the low four bits: 0x0F lights the first and
    // leaves the second dark.
    image[0] = 0x0F;   // pixel (0, 0) fully lit, pixel (1, 0) dark

    // One byte short of a picture: nothing of it may be taken, not even the lit first byte.
    tab->displayCopy.show (image.data(), 4095);
    EXPECT_EQ (tab->displayCopy.getImage().getPixelAt (1, 1), ScreenshotColours::getPixelColour (0).withAlpha (1.0f));
    EXPECT_EQ (tab->displayCopy.getShownPicture()[0], 0);

    tab->displayCopy.show (image.data(), 4096);
    EXPECT_EQ (tab->displayCopy.getImage().getPixelAt (1, 1), ScreenshotColours::getPixelColour (255));
    // The drawing is magnified, so (1, 1) lies within display pixel (0, 0) and (5, 1) already
    // within pixel (1, 0).
    EXPECT_EQ (tab->displayCopy.getImage().getPixelAt (5, 1), ScreenshotColours::getPixelColour (0));
}

// Lays the tab out at several sizes and checks that visible children have a size and stay inside
// it, apart from the logo, which is held to a looser rule.
TEST_F (EditTab, EveryWidgetFitsTheTabAndTheToggleTextsShortenWhenNarrow)
{
    struct Case { int width, height; const char* capture; const char* pageChange; };
    // Widths 1020 and 1019 sit on either side of the point where the toggle texts switch to their
    // short form.
    const Case cases[] = { { 1280, 680, "Screen capture", "Auto page change" },
                           { 1020, 560, "Screen capture", "Auto page change" },
                           { 1019, 560, "SC", "APC" },
                           { 800, 560, "SC", "APC" } };

    for (const auto& c : cases)
    {
        tab->setSize (c.width, c.height);
        EXPECT_EQ (tab->screenCaptureToggle.getButtonText(), juce::String (c.capture)) << c.width;
        EXPECT_EQ (tab->autoPageChangeToggle.getButtonText(), juce::String (c.pageChange)) << c.width;

        for (auto* child : tab->getChildren())
        {
            if (! child->isVisible())
                continue;

            // The logo's box reaches above the tab by its formula; the wide drawing sits in
            // its middle.
            if (child == tab->logo.get())
            {
                EXPECT_TRUE (tab->getLocalBounds().contains (child->getBounds().getCentre()));
                continue;
            }

            EXPECT_FALSE (child->getBounds().isEmpty()) << child->getName() << " at " << c.width;
            EXPECT_TRUE (tab->getLocalBounds().contains (child->getBounds()))
                << child->getName() << " " << child->getBounds().toString() << " at " << c.width;
        }
    }

    // Icon buttons of different panels never overlap.
    tab->setSize (1280, 680);
    // Starting b at a + 1 tests each pair once and keeps a button from being compared with itself.
    for (int a = 1; a <= 56; ++a)
        for (int b = a + 1; b <= 56; ++b)
            EXPECT_FALSE (panel (a).getMainButton()->getBounds().intersects (panel (b).getMainButton()->getBounds()))
                << a << " and " << b;
}

// A press without a turn changes no value, so selection cannot rely on the knob's change
// notification.
TEST_F (EditTab, PressingAKnobSelectsItsPanelEvenWithoutAChange)
{
    auto press = [&] (CustomSlider* knob)
    {
        // The press position and the mouse-down position are the same point, the centre of the
        // knob, so the event describes no drag.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), knob->getLocalBounds().getCentre().toFloat(),
                                      {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, knob, knob, juce::Time(),
                                      knob->getLocalBounds().getCentre().toFloat(), juce::Time(), 1, false);
        knob->mouseDown (event);
        EXPECT_TRUE (knob->isMouseHeldDown());
        // The release must follow the press, or the knob would go on counting as held down.
        knob->mouseUp (event);
        EXPECT_FALSE (knob->isMouseHeldDown());
    };

    // A fixed-page knob selects its page.
    press (panel (9).getMainSlider());
    EXPECT_EQ (lit (9), 1);
    EXPECT_EQ (tab->getCurrentPage(), 9);
    EXPECT_EQ (tab->getActiveParameter(), &panel (9).getParameter (0));
    EXPECT_TRUE (takeEdits().empty()) << "selecting a page sends no parameter";

    // A page-dependent knob re-sends what it shows, so the synthesizer shows the parameter
    // (here the page's own envelope).
    changeActivePatch ([] (tAllParams& p) { p.writeU8 (ParameterTable::recordOffset (9, 70), 255); });
    // Read before the press, since the press is expected to send exactly the value that was
    // showing.
    const int shown = (int) panel (52).getMainSlider()->getValue();
    press (panel (52).getMainSlider());
    EXPECT_EQ (lit (52), 1);
    // Parameter 11 on page 9 is the attack of the page's own envelope, selected by the 255 written
    // above. With a shared envelope the edit would have gone to page 0.
    EXPECT_EQ (takeEdits(), one (9, 11, 8192 + shown));
    EXPECT_EQ (tab->getActiveParameter(), &panel (52).getParameter (0));
}
