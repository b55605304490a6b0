#include "model/ParameterDisplay.h"
#include "model/RecordName.h"
#include "tests/EditTabTestSupport.h"

// What a control shows is what its edits go to, whichever way it was changed: a click, the
// wheel, a typed value, the value buttons, a double-click or a refresh from the synthesizer.

namespace
{
    void wheelOver (MainComponent& tab, float deltaY)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &tab.valueTextLabel, &tab.valueTextLabel, juce::Time(), {}, juce::Time(), 1, false);
        tab.valueTextLabel.mouseWheelMove (event, juce::MouseWheelDetails { 0.0f, deltaY, false, false, false });
    }

    void typeValue (MainComponent& tab, const juce::String& text)
    {
        tab.updateParamText();
        tab.valueTextLabel.showEditor();
        if (auto* editor = tab.valueTextLabel.getCurrentTextEditor())
            editor->setText (text, false);
        tab.valueTextLabel.confirmTypedText();
    }

    constexpr int egChoice = 70, lfoChoice = 80;
}

class ControlsMeanWhatTheyShow : public EditTab
{
protected:
    /** What the engine does with an edit of the EG or LFO choice: the value lands in the
        active patch and the panel is redrawn from it. */
    void applyAndRefresh (const std::vector<Edit>& edits)
    {
        changeActivePatch ([&] (tAllParams& p)
        {
            for (const auto& e : edits)
            {
                NRPNmessage_t m { (juce::uint8) e.page, (juce::uint8) e.parameter,
                                  (juce::uint8) (e.value14 / 128), (juce::uint8) (e.value14 % 128) };
                PatchParameterWriter::applyParameterChange (p, m);
            }
        });
    }
};

TEST_F (ControlsMeanWhatTheyShow, TheEgChoiceSendsTheEnvelopeItShowsAfterAnyChange)
{
    turn (panel (5).getMainSlider(), 10.0);   // page 5
    auto* box = panel (56).getCombo();

    // The synthesizer's page 5 uses EG1; the panel is refreshed from it.
    changeActivePatch ([] (tAllParams& p) { p.writeU8 (ParameterTable::recordOffset (5, egChoice), 0); });
    ASSERT_EQ (box->getText(), juce::String ("EG1"));
    takeEdits();

    // The box becomes the active parameter by a choice, then every way of changing it follows.
    struct Step { const char* what; std::function<void()> act; int sent; const char* shown; };
    const Step steps[] =
    {
        { "choose EG2",  [&] { choose (box, 3); },                       1, "EG2" },
        { "+",           [&] { click (tab->plusButton); },                2, "EG3" },
        { "+ again",     [&] { click (tab->plusButton); },                3, "EG4" },
        { "-",           [&] { click (tab->minusButton); },               2, "EG3" },
        { "reset",       [&] { click (tab->resetButton); },               4, "EG" },
        { "wheel up",    [&] { wheelOver (*tab, 0.5f); },                 0, "EG1" },
        { "typed 4",     [&] { typeValue (*tab, "4"); },                  3, "EG4" },
        { "--",          [&] { click (tab->minusMinusButton); },          2, "EG3" },
        { "choose EG",   [&] { choose (box, 1); },                        4, "EG" },
        { "++",          [&] { click (tab->plusPlusButton); },            0, "EG1" },
    };

    for (const auto& s : steps)
    {
        s.act();
        const auto edits = takeEdits();
        EXPECT_EQ (edits, one (5, egChoice, 8192 + s.sent)) << s.what;
        EXPECT_EQ (box->getText(), juce::String (s.shown)) << s.what;

        // The engine stores the choice and redraws the panel; the box still shows it.
        applyAndRefresh (edits);
        EXPECT_EQ (box->getText(), juce::String (s.shown)) << s.what << ", after the refresh";
        EXPECT_EQ (tab->getEgChoiceShown(), s.sent) << s.what;
    }

    // The envelope controls then address the envelope the box shows: EG1 here.
    turn (panel (52).getMainSlider(), 700.0);
    EXPECT_EQ (takeEdits(), one (0, 20, 8192 + 700));
}

TEST_F (ControlsMeanWhatTheyShow, TheValueButtonsLeaveTheLockedLfoRateKnobAlone)
{
    turn (panel (5).getMainSlider(), 10.0);
    turn (panel (46).getMainSlider(), 1000.0);   // the rate knob of LFO1 is the active parameter
    takeEdits();

    // LFO1 is synchronised to the clock on the synthesizer: the box shows the division and the
    // knob is out of use.
    changeActivePatch ([] (tAllParams& p)
    {
        p.writeU8 (ParameterTable::recordOffset (5, lfoChoice), 0);
        p.writeInt16 (ParameterTable::recordOffset (0, 4), -4);
    });
    auto* knob = panel (46).getMainSlider();
    ASSERT_FALSE (knob->isEnabled());
    ASSERT_EQ (panel (46).getCombo()->getSelectedId(), 5);
    ASSERT_EQ (tab->getActiveParameter(), &panel (46).getParameter (ParameterData::mainControl));

    struct Step { const char* what; std::function<void()> act; };
    const Step steps[] =
    {
        { "+",            [&] { click (tab->plusButton); } },
        { "-",            [&] { click (tab->minusButton); } },
        { "++",           [&] { click (tab->plusPlusButton); } },
        { "--",           [&] { click (tab->minusMinusButton); } },
        { "reset",        [&] { click (tab->resetButton); } },
        { "wheel",        [&] { wheelOver (*tab, -0.5f); } },
        { "typed",        [&] { typeValue (*tab, "200"); } },
        { "double-click", [&] { panel (46).dClick (knob); } },
    };

    for (const auto& s : steps)
    {
        s.act();
        EXPECT_TRUE (takeEdits().empty()) << s.what << " sent a rate, which switches the sync off";
        EXPECT_FALSE (knob->isEnabled()) << s.what;
        EXPECT_EQ (panel (46).getCombo()->getSelectedId(), 5) << s.what;
    }

    // The box itself steps through the divisions; reaching "OFF" frees the knob, and no step
    // goes past "OFF" into a rate the box cannot show.
    choose (panel (46).getCombo(), 3);
    EXPECT_EQ (takeEdits(), one (0, 4, 8192 - 2));
    click (tab->plusButton);
    EXPECT_EQ (takeEdits(), one (0, 4, 8192 - 1));
    EXPECT_FALSE (knob->isEnabled());
    click (tab->plusButton);
    EXPECT_EQ (takeEdits(), one (0, 4, 8192));
    EXPECT_TRUE (knob->isEnabled());
    EXPECT_EQ (panel (46).getCombo()->getText(), juce::String ("OFF"));
    click (tab->plusButton);
    EXPECT_EQ (takeEdits(), one (0, 4, 8192));
    EXPECT_EQ (panel (46).getCombo()->getText(), juce::String ("OFF"));
    click (tab->minusButton);
    EXPECT_EQ (takeEdits(), one (0, 4, 8192 - 1));
    EXPECT_FALSE (knob->isEnabled());
}

TEST_F (ControlsMeanWhatTheyShow, TheValueButtonsSwitchAnEnvelopeFlagOffAndOnKeepingTheOther)
{
    turn (panel (6).getMainSlider(), 10.0);   // page 6, its own envelope
    changeActivePatch ([] (tAllParams& p)
    {
        p.writeU8 (ParameterTable::recordOffset (6, egChoice), 255);
        p.writeU8 (ParameterTable::recordOffset (6, 72), 3);   // repeat and restart both on
    });
    auto* repeat = panel (53).getToggleButton();
    ASSERT_TRUE (repeat->getToggleState());
    takeEdits();

    struct Step { const char* what; std::function<void()> act; int sent; bool shownOn; };
    const Step steps[] =
    {
        { "click repeat off",  [&] { click (*repeat); },              1, false },
        { "click repeat on",   [&] { click (*repeat); },              3, true },
        { "-",                 [&] { click (tab->minusButton); },     1, false },
        { "- again",           [&] { click (tab->minusButton); },     1, false },
        { "+",                 [&] { click (tab->plusButton); },      3, true },
        { "++ stays on",       [&] { click (tab->plusPlusButton); },  3, true },
        { "reset",             [&] { click (tab->resetButton); },     1, false },
    };

    for (const auto& s : steps)
    {
        s.act();
        EXPECT_EQ (takeEdits(), one (6, 72, 8192 + s.sent)) << s.what;
        EXPECT_EQ (repeat->getToggleState(), s.shownOn) << s.what;
    }

    // The other flag is the one the envelope has now: restart switched off on the synthesizer.
    changeActivePatch ([] (tAllParams& p) { p.writeU8 (ParameterTable::recordOffset (6, 72), 0); });
    click (tab->plusButton);
    EXPECT_EQ (takeEdits(), one (6, 72, 8192 + 2));
}

TEST_F (ControlsMeanWhatTheyShow, AFixedPageBoxSelectsThePageItLights)
{
    ASSERT_EQ (tab->getCurrentPage(), 1);
    auto* source = panel (24).getCombo();   // LPF1 input source, on page 24

    choose (source, 3);
    EXPECT_EQ (takeEdits(), one (24, 64, 8192 + 2));
    EXPECT_EQ (lit (24), 1);
    EXPECT_EQ (lit (1), 0) << "one page button lit";
    EXPECT_EQ (tab->getCurrentPage(), 24) << "the lit page is the page edits go to";
    EXPECT_EQ (tab->getActiveParameter(), &panel (24).getParameter (ParameterData::comboControl))
        << "the box stays the parameter on the text line";

    turn (panel (41).getMainSlider(), 123.0);   // M1 route amount, page-dependent
    EXPECT_EQ (takeEdits(), one (24, 30, 8192 + 123));

    // The same for the second box of a pitch panel.
    choose (panel (10).getSecondCombo(), 2);
    EXPECT_EQ (takeEdits(), one (10, 65, 8192 + 1));
    EXPECT_EQ (lit (10), 1);
    EXPECT_EQ (lit (24), 0);
    EXPECT_EQ (tab->getCurrentPage(), 10);
}

TEST_F (ControlsMeanWhatTheyShow, ADoubleClickRestoresTheStoredValueOfWhatThePanelAddresses)
{
    auto& common = h.common();
    turn (panel (5).getMainSlider(), 10.0);

    // Stored: page 5 uses EG3 and LFO3, EG1's attack is 1000, LFO1's rate 300.
    tAllParams stored;
    ASSERT_TRUE (common.getStoredPatch (0, stored));
    stored.writeU8 (ParameterTable::recordOffset (5, egChoice), 2);
    stored.writeU8 (ParameterTable::recordOffset (5, lfoChoice), 2);
    stored.writeInt32 (ParameterTable::recordOffset (0, 20), ParameterDisplay::convertEGValueToTime (1000));
    stored.writeInt16 (ParameterTable::recordOffset (0, 4), 300);
    stored.reseal();
    ASSERT_TRUE (common.updatePatch (0, stored.bytes));

    // The user has switched page 5 to EG1 and LFO1.
    changeActivePatch ([] (tAllParams& p)
    {
        p.writeU8 (ParameterTable::recordOffset (5, egChoice), 0);
        p.writeU8 (ParameterTable::recordOffset (5, lfoChoice), 0);
    });
    ASSERT_EQ (tab->getEgChoiceShown(), 0);
    turn (panel (52).getMainSlider(), 2000.0);
    turn (panel (46).getMainSlider(), 2000.0);
    takeEdits();

    const int storedAttack = ParameterDisplay::convertEGTimeToValue (ParameterDisplay::convertEGValueToTime (1000));
    panel (52).dClick (panel (52).getMainSlider());
    EXPECT_EQ (takeEdits(), one (0, 20, 8192 + storedAttack)) << "EG1, as the panel shows";
    EXPECT_EQ (tab->getEgChoiceShown(), 0);
    EXPECT_EQ (panel (52).getMainSlider()->getValue(), (double) storedAttack);

    panel (46).dClick (panel (46).getMainSlider());
    EXPECT_EQ (takeEdits(), one (0, 4, 8192 + 300)) << "LFO1, as the panel shows";
    EXPECT_EQ (tab->getLfoChoiceShown(), 0);

    // Later envelope edits still go to the envelope shown.
    turn (panel (55).getMainSlider(), 50.0);
    EXPECT_EQ (takeEdits(), one (0, 44, 8192 + 50));
}

TEST_F (ControlsMeanWhatTheyShow, RestoreShowsTheRestoredValuesAtOnce)
{
    auto& common = h.common();
    const auto storedValue = common.getOriginalPatch().getMainValue (2);

    const int edited = storedValue > 2000 ? storedValue - 500 : storedValue + 500;
    applyAndRefresh (one (2, 1, 8192 + edited));
    ASSERT_EQ (common.getGUIPatch().getMainValue (2), edited);
    ASSERT_NE (panel (2).getMainSlider()->getValue(), (double) storedValue);
    ASSERT_TRUE (common.isPresetEdited (0));

    click (tab->restoreButton);   // no worker pass, no new snapshot from the engine

    EXPECT_FALSE (common.isPresetEdited (0));
    EXPECT_EQ (common.getGUIPatch().getMainValue (2), storedValue);
    EXPECT_EQ (panel (2).getMainSlider()->getValue(), (double) storedValue);
}

TEST_F (ControlsMeanWhatTheyShow, ARenameIsKeptAtOnceWhateverIsPendingAndPerPreset)
{
    auto& common = h.common();

    auto rename = [&] (const juce::String& name)
    {
        if (! tab->renameButton.getToggleState())
            click (tab->renameButton);
        tab->renameField.setText (name, false);
        click (tab->renameButton);
    };

    // A rename is a local action: it never waits for a pending request, the bank keeps it at
    // once, and the renamed patch is left for the synthesizer.
    ASSERT_TRUE (engine().requestPatch (ReplyDestination::librarian));
    rename ("Night Bells");
    EXPECT_TRUE (h.dialogs.getMessages().empty());
    EXPECT_FALSE (tab->isNameEditMode());
    EXPECT_EQ (pendingRequest(), MIDIProcessor::getPatch) << "the pending request is untouched";
    EXPECT_EQ (common.getPatchName (0).trimEnd(), juce::String ("Night Bells"));
    EXPECT_FALSE (common.isPresetEdited (0)) << "both copies carry the name";
    EXPECT_TRUE (engine().isActivePatchSendPending());

    juce::MemoryBlock bank;
    ASSERT_TRUE (common.getPresetFile().loadFileAsData (bank));
    ASSERT_EQ (bank.getSize(), (size_t) PATCH_BANK_SIZE);
    EXPECT_EQ (RecordName::getName (static_cast<const uint8_t*> (bank.getData())).trimEnd(), juce::String ("Night Bells"));
    clearRequest();

    // Another preset given the same name still gets it.
    common.setPatchNumber (1);
    tab->presetCombo.setSelectedId (2, juce::dontSendNotification);
    rename ("Night Bells");
    EXPECT_EQ (common.getPatchName (1).trimEnd(), juce::String ("Night Bells"));
}
