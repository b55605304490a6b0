/*
 * Drives the Edit tab's controls the way a user would, then compares three views of the result:
 * the parameter messages sent, the active patch and what the panels show. The fixtures share a
 * harness, h, whose clock h.now moves only when a test adds to it, so burst and pacing behaviour
 * does not depend on real time. takeEdits() hands over the messages gathered since its last call
 * and empties the list, which is why many tests call it just to discard what their set-up sent.
 * Messages carry 14-bit values: pitch goes out as it is, while the other parameters tested here go
 * out as 8192 plus the value. The last tests also run the engine's worker, the librarian and the
 * window's dialogs, to check that edits stay with the preset they were made on.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/EditTabTestSupport.h"
#include "librarian/PatchPatternSequence.h"
#include "model/ParameterNames.h"
#include "model/PatchValues.h"

// Undo and redo of every change made on the Edit tab, one step per drag or burst, a history
// per preset; and comparing the edited preset with its stored version.

namespace
{
    // Calls the label's wheel handler directly with a hand-built event, so no real mouse movement
    // or window focus is needed. Only deltaY matters to the callers; 0.5 moves the active
    // parameter up by one.
    void wheelOver (MainComponent& tab, float deltaY)
    {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &tab.valueTextLabel, &tab.valueTextLabel, juce::Time(), {}, juce::Time(), 1, false);
        tab.valueTextLabel.mouseWheelMove (event, juce::MouseWheelDetails { 0.0f, deltaY, false, false, false });
    }

    // Types into whichever parameter is active, so the caller has to make the right one active
    // first. The label text is refreshed before the editor opens, and the new text is set without
    // a change message, so confirmTypedText() is the step that applies it.
    void typeValue (MainComponent& tab, const juce::String& text)
    {
        tab.updateParamText();
        tab.valueTextLabel.showEditor();
        if (auto* editor = tab.valueTextLabel.getCurrentTextEditor())
            editor->setText (text, false);
        tab.valueTextLabel.confirmTypedText();
    }

    // Compares raw bytes, which is stricter than PatchValues::differences(): that one looks at
    // parameter values. Tests use this where the patch must come back byte for byte.
    bool samePatch (const tAllParams& a, const tAllParams& b)   { return std::memcmp (a.bytes, b.bytes, PATCH_SIZE) == 0; }

    // In JUCE commandModifier means Ctrl on Windows and Linux and Command on macOS, so these
    // shortcuts follow the platform. Both Ctrl+Shift+Z and Ctrl+Y are expected to redo.
    const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress ctrlShiftZ ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress ctrlY ('y', juce::ModifierKeys::commandModifier, 0);
}

// Fixture for the history tests. GoogleTest builds a new fixture object for each test, so no undo
// step carries over from one test to the next.
class Undo : public EditTab
{
protected:
    // Returns a copy, so a patch kept before an action stays as a snapshot while the active patch
    // goes on changing.
    tAllParams working()   { return h.common().getActivePatch(); }

    /** A knob dragged through several values: what the framework tells the panel. */
    void drag (int type, std::initializer_list<double> values)
    {
        auto* knob = panel (type).getMainSlider();
        // The start and end calls are what join the turns between them into one step. Calling
        // turn() on its own, without them, makes a separate step each time.
        panel (type).sliderDragStarted (knob);
        for (double v : values)
            turn (knob, v);
        panel (type).sliderDragEnded (knob);
    }
};

TEST_F (Undo, AKnobDragIsOneStepThatUndoesAndRedoesWithItsValuesSentAndShown)
{
    const auto start = working();
    drag (3, { 6100.0, 6300.0, 7200.0 });
    // Every intermediate value is sent while dragging, although the history keeps a single step.
    // Undo therefore sends just the value from before the drag, and redo just the last one, 7200.
    EXPECT_EQ (takeEdits(), (std::vector<Edit> { { 3, 1, 6100 }, { 3, 1, 6300 }, { 3, 1, 7200 } }));
    const auto afterDrag = working();

    EXPECT_TRUE (tab->undoButton.isEnabled());
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo OSC1 Pitch"));
    EXPECT_FALSE (tab->redoButton.isEnabled());

    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (3, 1, start.getMainValue (3))) << "the value from before the drag, once";
    EXPECT_TRUE (samePatch (working(), start));
    EXPECT_EQ (panel (3).getMainSlider()->getValue(), (double) start.getMainValue (3)) << "shown at once";
    EXPECT_FALSE (tab->undoButton.isEnabled());
    EXPECT_EQ (tab->redoButton.getTooltip(), juce::String ("Redo OSC1 Pitch"));

    click (tab->redoButton);
    EXPECT_EQ (takeEdits(), one (3, 1, 7200));
    EXPECT_TRUE (samePatch (working(), afterDrag));
    EXPECT_EQ (panel (3).getMainSlider()->getValue(), 7200.0);

    // Two drags are two steps.
    drag (3, { 5000.0 });
    drag (3, { 4000.0 });
    // Throws away the messages of the two drags, so that the next check sees only what undo sends.
    // The history now holds 7200, 5000, 4000, and two undos walk back through 5000 to 7200.
    takeEdits();
    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (3, 1, 5000));
    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (3, 1, 7200));
}

// Three wheel moves take OSC2 Level from 1000 to 1003 and two presses of + take it to 1005. That
// makes three steps in all, with the first turn, and undo stops at 1003, then 1000, then the
// stored value.
TEST_F (Undo, WheelAndValueButtonBurstsAreOneStepAndAPauseStartsAnother)
{
    turn (panel (9).getMainSlider(), 1000.0);   // OSC2 Level is the active parameter
    tab->updateParamText();
    takeEdits();

    for (int i = 0; i < 3; ++i)
    {
        wheelOver (*tab, 0.5f);
        // Gaps of 100 ms between wheel moves must not split the burst. The first move comes at the
        // same clock time as the turn before it, yet the turn stays a step of its own.
        h.now += 100;
    }

    // Together with the 100 ms added after the last wheel move this leaves 700 ms of silence. The
    // button presses below are 150 ms apart and must still merge, so the limit for a burst has to
    // lie between those two.
    h.now += 600;   // a pause ends the burst

    click (tab->plusButton);
    h.now += 150;
    click (tab->plusButton);   // held: the button repeats
    takeEdits();

    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (9, 1, 8192 + 1003)) << "the button burst";
    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (9, 1, 8192 + 1000)) << "the wheel burst";
    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (9, 1, 8192 + PatchValues::controlValue (h.common().getOriginalPatch(), { 9, 1 })))
        << "the first turn";
    EXPECT_FALSE (tab->undoButton.isEnabled());

    // A burst on another parameter is its own step even without a pause.
    click (tab->redoButton);
    click (tab->redoButton);
    // Box ids start at 1 and values at 0, so id 3 is value 2. The + press then raises the same
    // parameter at the same clock time, but undo goes back to 2 and not to the stored value: a
    // choice in a box and a button burst do not merge.
    choose (panel (24).getCombo(), 3);
    click (tab->plusButton);
    takeEdits();
    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (24, 64, 8192 + 2));
}

// Runs each way of changing a value through the same cycle: act, undo, redo by one shortcut, undo,
// redo by the other. A new kind of edit can be covered by adding a row to the table.
TEST_F (Undo, EveryKindOfChangeIsOneStepWithItsName)
{
    turn (panel (5).getMainSlider(), 10.0);   // page 5 is current

    // prepare runs before the snapshot is taken, so its own change is not part of the step under
    // test. It is there to make a parameter active or to move it off its stored value, so that act
    // has something to change.
    struct Step { const char* what; std::function<void()> prepare, act; const char* name; };
    const auto nothing = [] {};
    // The order of the rows matters. Each one ends with its change redone, so later rows build on
    // earlier ones: the value buttons and reset work on the modulation amount that the \"+\" row
    // made active, and restore needs edits left over to take back.
    const Step steps[] =
    {
        { "knob",         nothing, [&] { turn (panel (12).getMainSlider(), 3000.0); },           "OSC2 Sawtooth Level" },
        { "combo",        nothing, [&] { choose (panel (48).getCombo(), 7); },                   "LFO waveform" },
        { "toggle",       nothing, [&] { click (*panel (53).getToggleButton()); },               "EG repeat" },
        { "typed",        nothing, [&] { typeValue (*tab, panel (53).getToggleButton()->getToggleState() ? "0" : "1"); },
                                                                                                   "EG repeat" },
        { "+",            [&] { turn (panel (41).getMainSlider(), 50.0); },
                                   [&] { click (tab->plusButton); },                               "M1 Modulation Amount" },
        { "-",            nothing, [&] { click (tab->minusButton); },                            "M1 Modulation Amount" },
        { "++",           nothing, [&] { click (tab->plusPlusButton); },                         "M1 Modulation Amount" },
        { "--",           nothing, [&] { click (tab->minusMinusButton); },                       "M1 Modulation Amount" },
        { "reset",        nothing, [&] { click (tab->resetButton); },                            "M1 Modulation Amount" },
        { "reset page",   [&] { turn (panel (12).getMainSlider(), 777.0); },
                                   [&] { click (tab->resetPageButton); },                          "reset page" },
        { "double-click", [&] { turn (panel (12).getMainSlider(), 123.0); },
                                   [&] { panel (12).dClick (panel (12).getMainSlider()); },        "OSC2 Sawtooth Level" },
        { "restore",      nothing, [&] { click (tab->restoreButton); },                          "restore" },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.what);
        s.prepare();
        // Moves the clock on after prepare, so that a + press, for example, cannot join a burst
        // begun by an earlier row.
        h.now += 1000;   // apart from any burst

        const auto before = working();
        s.act();
        clearRequest();
        // Needed for the later check that undo sends something: without it the messages of the
        // action itself would still be in the list and satisfy that check.
        takeEdits();
        const auto after = working();
        // Without a real change the undo and redo checks below would pass while proving nothing,
        // so the row stops here.
        ASSERT_FALSE (samePatch (before, after)) << "the action changed nothing";

        EXPECT_EQ (tab->undoButton.getTooltip(), "Undo " + juce::String (s.name));

        tab->keyPressed (ctrlZ);
        EXPECT_TRUE (PatchValues::differences (working(), before).empty()) << "undo brings back every value";
        EXPECT_FALSE (takeEdits().empty()) << "and sends them";

        tab->keyPressed (ctrlShiftZ);
        EXPECT_TRUE (PatchValues::differences (working(), after).empty());
        tab->keyPressed (ctrlZ);
        tab->keyPressed (ctrlY);
        EXPECT_TRUE (PatchValues::differences (working(), after).empty());
        takeEdits();
    }
}

// A step remembers the value from before the user's change. Here the user went 1000, 2000 and the
// synthesizer then moved the knob to 2500, so undo sends 1000: neither 2000 nor 2500 is a place to
// stop. Parameters the step did not touch are left as the synthesizer set them.
TEST_F (Undo, ChangesFromTheSynthesizerAreNoStepsButUndoBringsBackTheUsersValue)
{
    turn (panel (24).getMainSlider(), 1000.0);
    turn (panel (24).getMainSlider(), 2000.0);   // no drag: two steps
    takeEdits();

    // The synthesizer's own knobs: LPF1 to 2500, and the OSC1 level.
    changeActivePatch ([] (tAllParams& p)
    {
        PatchParameterWriter::applyParameterChange (p, PatchValues::messageWithValue ({ 24, 1 }, 2500));
        PatchParameterWriter::applyParameterChange (p, PatchValues::messageWithValue ({ 2, 1 }, 777));
    });
    EXPECT_EQ (panel (24).getMainSlider()->getValue(), 2500.0);

    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (24, 1, 8192 + 1000)) << "back to before the user's last step";
    EXPECT_EQ (working().getMainValue (24), 1000);
    EXPECT_EQ (working().getMainValue (2), 777) << "the synthesizer's other change stays";
}

TEST_F (Undo, AWholeNewPatchIsOneStep)
{
    // What a mutation does: many parameters at once, global and on several pages.
    const auto start = working();
    auto changed = start;

    // Picks 2, or 3 where the value is already 2, so all seven addresses really differ from the
    // start. That is what makes the count of exactly seven messages below reliable, since
    // unchanged parameters are not sent.
    for (auto address : { ParameterAddress { 3, 1 }, { 24, 1 }, { 24, 64 }, { 5, 30 }, { 0, 21 }, { 0, 82 }, { 12, 70 } })
        PatchParameterWriter::applyParameterChange (changed, PatchValues::messageWithValue (address,
                                                    PatchValues::controlValue (start, address) == 2 ? 3 : 2));

    tab->changeWholePatch ("Mutate", changed);
    EXPECT_EQ (takeEdits().size(), 7u);
    EXPECT_TRUE (samePatch (working(), changed));
    // The box shows the value plus one, kept within its ids 1 to 8, so a new value of 2 must
    // select id 3.
    EXPECT_EQ (panel (24).getCombo()->getSelectedId(), juce::jlimit (1, 8, PatchValues::controlValue (changed, { 24, 64 }) + 1));
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo Mutate"));

    click (tab->undoButton);
    EXPECT_EQ (takeEdits().size(), 7u);
    EXPECT_TRUE (samePatch (working(), start));
    click (tab->redoButton);
    EXPECT_TRUE (samePatch (working(), changed));
}

// Patch numbers count from 0 here, so number 4 is preset 5. After setPatchNumber() the tab has to
// be told through updatePatchComboText() before its buttons reflect the other preset's history.
TEST_F (Undo, EachPresetKeepsItsOwnHistory)
{
    auto& common = h.common();
    turn (panel (2).getMainSlider(), 100.0);
    EXPECT_TRUE (tab->undoButton.isEnabled());

    common.setPatchNumber (4);
    tab->updatePatchComboText();
    EXPECT_FALSE (tab->undoButton.isEnabled()) << "preset 5 has no steps";
    turn (panel (2).getMainSlider(), 200.0);
    turn (panel (2).getMainSlider(), 300.0);

    common.setPatchNumber (0);
    tab->updatePatchComboText();
    ASSERT_NE (tab->getHistory (0), nullptr);
    ASSERT_NE (tab->getHistory (4), nullptr);
    // Preset 2 was never visited, and looking it up must give null rather than make an empty
    // history, so callers have to check the pointer.
    EXPECT_EQ (tab->getHistory (1), nullptr);
    takeEdits();

    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (2, 1, 8192 + PatchValues::controlValue (common.getOriginalPatch(), { 2, 1 })));
    EXPECT_FALSE (tab->undoButton.isEnabled());

    common.setPatchNumber (4);
    tab->updatePatchComboText();
    click (tab->undoButton);
    EXPECT_EQ (takeEdits(), one (2, 1, 8192 + 200));
}

//==============================================================================
class Compare : public EditTab
{
protected:
    tAllParams working()   { return h.common().getActivePatch(); }

    void setUpEdits()
    {
        turn (panel (3).getMainSlider(), 6700.0);    // OSC1 Pitch to +7.00 semi-tones
        choose (panel (24).getCombo(), 3);           // LPF1 input source
        takeEdits();
    }
};

TEST_F (Compare, IsOfferedOnlyForAnEditedPreset)
{
    tab->updatePatchComboText();
    EXPECT_FALSE (tab->compareButton.isEnabled());
    EXPECT_EQ (tab->describeEdits(), juce::String ("No edits to compare"));

    setUpEdits();
    tab->updatePatchComboText();
    EXPECT_TRUE (tab->compareButton.isEnabled());
}

// Comparing swaps the active patch for the stored one and sends only the parameters that differ.
// The edits have to be kept elsewhere meanwhile, and switching back must return them unchanged.
TEST_F (Compare, PlaysTheStoredVersionAndBackWithoutLosingAnEdit)
{
    auto& common = h.common();
    const auto stored = common.getOriginalPatch();
    setUpEdits();
    const auto edited = working();

    click (tab->compareButton);
    ASSERT_TRUE (common.isComparing());
    const auto on = takeEdits();
    EXPECT_EQ (on.size(), 2u);
    // Searched for rather than compared by position, so the test does not depend on the order in
    // which the differing parameters are sent.
    EXPECT_NE (std::find (on.begin(), on.end(), Edit { 3, 1, stored.getMainValue (3) }), on.end());
    EXPECT_TRUE (PatchValues::differences (working(), stored).empty()) << "the synthesizer plays the stored version";
    EXPECT_EQ (panel (3).getMainSlider()->getValue(), (double) stored.getMainValue (3)) << "and the panel shows it";

    // Meanwhile the edits count as edits everywhere.
    EXPECT_TRUE (common.isPresetEdited (0));
    tab->updatePresetComboBox (false);
    EXPECT_TRUE (tab->presetCombo.getItemText (0).startsWith ("*"));
    // While comparing, the active patch equals the stored one, so a plain comparison of the two
    // would find no edits. The unstored edits must still be reported, and with the edited patch,
    // not the one being played.
    ASSERT_EQ (common.getUnstoredEdits().size(), 1u);
    EXPECT_TRUE (samePatch (common.getUnstoredEdits()[0].patch, edited));

    click (tab->compareButton);
    EXPECT_FALSE (common.isComparing());
    const auto off = takeEdits();
    EXPECT_EQ (off.size(), 2u);
    EXPECT_NE (std::find (off.begin(), off.end(), Edit { 3, 1, 6700 }), off.end());
    EXPECT_TRUE (samePatch (working(), edited)) << "every edit is back, byte for byte";
    EXPECT_EQ (panel (3).getMainSlider()->getValue(), 6700.0);
}

TEST_F (Compare, EditingWhileComparingFirstSwitchesItOff)
{
    setUpEdits();
    const auto edited = working();
    click (tab->compareButton);
    takeEdits();

    turn (panel (9).getMainSlider(), 1234.0);
    EXPECT_FALSE (h.common().isComparing());
    EXPECT_FALSE (tab->compareButton.getToggleState());

    const auto edits = takeEdits();
    // Two messages restore the edits and the third is the new turn. The order matters: the new
    // value has to land on the edited patch, not on the stored version that was playing.
    ASSERT_EQ (edits.size(), 3u);
    EXPECT_EQ (edits.back(), (Edit { 9, 1, 8192 + 1234 })) << "the edits first, then the new one";

    auto expected = edited;
    PatchParameterWriter::applyParameterChange (expected, PatchValues::messageWithValue ({ 9, 1 }, 1234));
    EXPECT_TRUE (samePatch (working(), expected));
    EXPECT_EQ (panel (9).getMainSlider()->getValue(), 1234.0) << "the knob keeps the value just chosen";
    EXPECT_EQ (panel (3).getMainSlider()->getValue(), 6700.0) << "and the others show the edits again";

    // A box chosen while comparing: the same.
    click (tab->compareButton);
    takeEdits();
    choose (panel (24).getCombo(), 6);
    EXPECT_EQ (takeEdits().back(), (Edit { 24, 64, 8192 + 5 }));
    EXPECT_EQ (panel (24).getCombo()->getSelectedId(), 6);
    click (tab->undoButton);
    // Id 3 is the choice made in setUpEdits(). Coming back to it, and not to the stored selection,
    // shows that the step was recorded against the edits and not against the version being
    // compared.
    EXPECT_EQ (panel (24).getCombo()->getSelectedId(), 3);
    takeEdits();

    // The same for an undo: compare goes off, then the step is taken back.
    click (tab->compareButton);
    takeEdits();
    // The box choice was already undone above, so the step taken back here is the turn of OSC2
    // Level to 1234. That leaves just the two edits from setUpEdits(), which is why the patch
    // equals edited again.
    click (tab->undoButton);
    EXPECT_FALSE (h.common().isComparing());
    EXPECT_TRUE (samePatch (working(), edited));

    // Quitting while comparing stores the edits, not what is playing.
    click (tab->compareButton);
    // Answers are queued before the call that asks, because the question is answered while
    // confirmQuit() runs.
    h.dialogs.answerNextQuestion (0);
    EXPECT_TRUE (h.window->confirmQuit());
    tAllParams storedNow;
    h.common().getStoredPatch (0, storedNow);
    EXPECT_TRUE (samePatch (storedNow, edited));
}

TEST_F (Compare, TheTooltipListsWhatDiffersInTheSynthesizersUnits)
{
    const auto storedPitch = h.common().getOriginalPatch().getMainValue (3);
    turn (panel (3).getMainSlider(), 6700.0);

    auto lines = juce::StringArray::fromLines (tab->describeEdits());
    ASSERT_EQ (lines.size(), 1);
    const auto sp = ParameterNames::displayValue ({ 3, 1 }, storedPitch);
    // The arrow is written as UTF-8 bytes and wrapped in CharPointer_UTF8 because a plain char
    // literal given to juce::String is expected to be ASCII.
    EXPECT_EQ (lines[0], "OSC1 Pitch: " + sp + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + "+7.00 semi-tones");

    // Fourteen parameters in all: twelve lines, then how many more.
    for (int page : { 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 16, 18 })
        turn (tab->getPanel (page).getMainSlider(), 4000.0 + page);

    lines = juce::StringArray::fromLines (tab->describeEdits());
    ASSERT_EQ (lines.size(), 13);
    EXPECT_EQ (lines[12], juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6 and 2 more")));
    EXPECT_TRUE (lines.joinIntoString ("|").contains ("OSC1 Level: ")) << lines.joinIntoString ("\n");
}

TEST (ParameterNamesTest, NamesAndValuesReadAsTheSynthesizerShowsThem)
{
    // A null shown means that only the name is checked. The rows cover number formats as well as
    // special values: -4 reads as a note length where positive frequencies would not, and 255 has
    // a text of its own, \"EG\".
    struct Case { int page, parameter, value; const char* name; const char* shown; };
    const Case cases[] =
    {
        { 3,  1,   6700, "OSC1 Pitch",                             "+7.00 semi-tones" },
        { 24, 64,  2,    "LPF1 input source",                      nullptr },
        { 24, 30,  333,  "LPF1 Frequency - M1 Modulation Amount",  "+1.00 octave" },
        { 5,  70,  1,    "OSC1 Sawtooth Level - EG choice",        "EG2" },
        { 5,  70,  255,  "OSC1 Sawtooth Level - EG choice",        "EG" },
        { 5,  85,  2,    "OSC1 Sawtooth Level - LFO waveform",     "TRI" },
        { 0,  21,  2048, "EG2 Attack",                             "179 ms" },
        { 0,  6,   -4,   "LFO3 Frequency",                         "1/16." },
        { 0,  82,  4,    "LFO3 waveform",                          "SQUARE" },
        { 7,  72,  3,    "OSC1 PWM Level - EG repeat/restart",     "3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (ParameterNames::nameOf ({ c.page, c.parameter }), juce::String (c.name));

        if (c.shown != nullptr)
        {
            EXPECT_EQ (ParameterNames::displayValue ({ c.page, c.parameter }, c.value), juce::String (c.shown));
        }
    }
}

TEST_F (Undo, TheNewButtonsFitBesideTheDisplayCopyWithoutCoveringAnythingOrCuttingTheirText)
{
    // The tab's area in windows of 800 x 600 and 1280 x 720 (tab bar and status strip taken off).
    for (auto [width, height] : { std::pair<int, int> { 800, 554 }, { 1280, 674 }, { 1920, 1034 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        tab->setSize (width, height);

        // The casts give the braced list a single element type, which the loop needs to deduce
        // what it runs over.
        for (auto* button : { (juce::TextButton*) &tab->undoButton, (juce::TextButton*) &tab->redoButton,
                              (juce::TextButton*) &tab->compareButton, (juce::TextButton*) &tab->historyButton })
        {
            const auto bounds = button->getBounds();
            ASSERT_TRUE (tab->getLocalBounds().contains (bounds)) << bounds.toString();

            for (auto* other : tab->getChildren())
                if (other != button && other->isVisible() && other != tab->logo.get())
                {
                    EXPECT_FALSE (bounds.intersects (other->getBounds()))
                        << button->getButtonText() << " covers " << other->getName() << " " << other->getBounds().toString();
                }

            const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            // Measures the text in the font the look and feel would really use at this height, and
            // asks for 4 pixels to spare.
            EXPECT_LE (font.getStringWidthFloat (button->getButtonText()) + 4.0f, (float) bounds.getWidth())
                << button->getButtonText() << " does not fit";
        }

        // Above the modulation section's title line.
        EXPECT_LT (tab->compareButton.getBottom(), (int) (3043.375f * (float) (height - 20) / 10000.0f) - 4);
    }
}

//==============================================================================
// The sound being edited, end to end: the Edit tab, the engine and the librarian together.

TEST_F (Compare, LeavingItByChoosingAnotherPresetLeavesThatPresetAlone)
{
    auto& common = h.common();
    setUpEdits();
    const auto edited = working();
    tAllParams otherBefore;
    common.getEditedPatch (1, otherBefore);

    click (tab->compareButton);
    ASSERT_TRUE (common.isComparing());

    // The edits come back to preset 01 as it is left; they are still in the queue when the
    // engine's worker takes preset 02 up.
    choose (&tab->presetCombo, 2);
    ASSERT_EQ (common.getPatchNumber(), 1);
    std::vector<int> presets;
    const auto queued = takeEdits (&presets);
    ASSERT_FALSE (queued.empty());

    for (size_t i = 0; i < queued.size(); ++i)
    {
        // Rebuilds the message the engine takes, with the value split into two 7-bit halves. For
        // example 6700 becomes 52 and 44, as 52 * 128 + 44 = 6700.
        const NRPNmessage_t edit { (juce::uint8) queued[i].page, (juce::uint8) queued[i].parameter,
                                   (juce::uint8) (queued[i].value14 >> 7), (juce::uint8) (queued[i].value14 & 0x7F) };
        EXPECT_EQ (presets[i], 0) << "each edit names the preset it was made on";
        ASSERT_TRUE (engine().queueParameterEdit (edit, presets[i]));
    }

    // Read after queueing and just before the worker runs, so the difference below counts only
    // what this pass dropped: one for each queued edit.
    const auto droppedBefore = probe (engine()).editsForOtherPreset.load();
    engine().workerPass();

    tAllParams other;
    common.getEditedPatch (1, other);
    EXPECT_TRUE (samePatch (other, otherBefore)) << "preset 02 gets none of preset 01's edits";
    EXPECT_FALSE (common.isPresetEdited (1));
    EXPECT_EQ (probe (engine()).editsForOtherPreset.load() - droppedBefore, (juce::uint64) queued.size());

    // Dropping the messages costs preset 01 nothing, because its edited patch was already restored
    // when the preset was left and does not depend on the worker.
    tAllParams first;
    common.getEditedPatch (0, first);
    EXPECT_TRUE (samePatch (first, edited)) << "and preset 01 keeps every one";
}

TEST_F (Undo, MorphValuesStillPacedOutNeverReachTheNextPreset)
{
    auto& common = h.common();
    auto& sounds = tab->getNewSoundControls();
    tAllParams nextBefore;
    common.getEditedPatch (5, nextBefore);

    choose (&sounds.morphPartner, 31);   // preset 31 as the second patch
    // The synchronous notification runs the slider's handler before setValue() returns, so the
    // waiting edits can be counted on the next line.
    sounds.morphSlider.setValue (100.0, juce::sendNotificationSync);
    ASSERT_GT (sounds.getNumWaitingEdits(), 0) << "the clock stands still: most edits wait";

    choose (&tab->presetCombo, 6);
    // Moves the clock far enough that edits still waiting would be due, then gives both the pacing
    // and the worker a chance to deliver them. Without this the unchanged preset below would prove
    // little.
    h.now += 5000;
    sounds.sendDueEdits();
    engine().workerPass();

    tAllParams next;
    common.getEditedPatch (5, next);
    EXPECT_TRUE (samePatch (next, nextBefore));
    EXPECT_FALSE (common.isPresetEdited (5)) << "no \"*\" on preset 06";
    EXPECT_FALSE (tab->undoButton.isEnabled()) << "and no \"Undo Morph\"";
    // The morph belongs to the preset it was made on, so its step is found in the history of patch
    // number 0 and can still be undone there.
    ASSERT_NE (tab->getHistory (0), nullptr);
    EXPECT_EQ (tab->getHistory (0)->getUndoDescription(), juce::String ("Morph"));
    EXPECT_EQ (sounds.morphSlider.getValue(), 0.0) << "the morph starts again from preset 06";
}

// An audition makes the synthesizer play a sound that is not the active preset. Each way back to
// the Edit tab has to ask for the active preset to be sent again and clear the mark for the other
// sound; the loop starts a new audition for each.
TEST_F (Undo, BackOnTheEditTabAfterALibraryAuditionTheSynthesizerPlaysTheActivePresetAgain)
{
    auto& librarian = *h.window->patchPatternSequence;
    tAllParams other;
    h.common().getStoredPatch (17, other);

    struct Case { const char* what; std::function<void()> back; };
    const Case cases[] =
    {
        { "the Edit tab shown", [&] { h.window->setActiveTab (2); h.window->setActiveTab (0); } },
        { "the library closed", [&] { librarian.showLibrary (false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (librarian.auditionPatch (other));
        EXPECT_TRUE (h.window->editedSound->isPlayingOtherSound());

        c.back();
        EXPECT_TRUE (engine().isActivePatchSendPending()) << "the active preset goes out again";
        EXPECT_FALSE (h.window->editedSound->isPlayingOtherSound());
    }
}

TEST_F (Undo, ADropOntoAnEditedPresetAsksAndAReplacedPresetStartsAFreshHistory)
{
    auto& common = h.common();
    auto& librarian = *h.window->patchPatternSequence;
    turn (panel (2).getMainSlider(), 100.0);
    const auto edited = working();
    tAllParams dropped;
    common.getStoredPatch (30, dropped);

    // The number is the index of the button pressed: 0 replaces and 1 cancels. A drop must ask
    // only because the preset has unstored edits, and Cancel must keep both the patch and its
    // history.
    h.dialogs.answerNextQuestion (1);   // Cancel
    librarian.putPatchInPreset (dropped, 0);
    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    EXPECT_EQ (h.dialogs.getQuestions()[0].message, juce::String ("Replace preset 01, which has edits you have not stored?"));
    EXPECT_TRUE (samePatch (working(), edited)) << "Cancel changes nothing";
    EXPECT_TRUE (tab->undoButton.isEnabled());

    h.dialogs.answerNextQuestion (0);   // Replace
    librarian.putPatchInPreset (dropped, 0);
    EXPECT_TRUE (samePatch (working(), dropped));
    // The old steps hold values from before the replacement, so undoing one would write a piece of
    // the former sound into the new patch. Once the tab has caught up, the button and the shortcut
    // must both find nothing to undo.
    tab->updatePatchComboText();
    EXPECT_FALSE (tab->undoButton.isEnabled()) << "no step of the old sound is left";

    takeEdits();
    tab->keyPressed (ctrlZ);
    EXPECT_TRUE (takeEdits().empty()) << "Ctrl+Z sends nothing into the dropped patch";
    EXPECT_TRUE (samePatch (working(), dropped));
}
