#include "tests/EditTabTestSupport.h"
#include "model/SilenceCheck.h"
#include "model/SoundParameters.h"
#include "model/RecordName.h"

#include <cstring>

// "Mutate", "Random" and the morph on the Edit tab: knob locks, one undoable step each, a
// whole new patch sent as one patch, morph edits paced and coalesced.

namespace
{
    bool samePatch (const tAllParams& a, const tAllParams& b)   { return std::memcmp (a.bytes, b.bytes, PATCH_SIZE) == 0; }

    bool sameField (const tAllParams& x, const tAllParams& y, ParameterAddress a)
    {
        return ! PatchValues::differs (x, y, a);
    }
}

class NewSounds : public EditTab
{
protected:
    tAllParams working()                { return h.common().getActivePatch(); }
    NewSoundControls& controls()        { return tab->getNewSoundControls(); }
    void press (juce::Button& b)        { b.onClick(); }
    /** A right-click on a knob and "Lock for mutate" in its menu. */
    void rightClick (CustomSlider& knob) { chooseFromKnobMenu (knob, "Lock for mutate"); }

    /** The engine's worker is stopped: a patch send asked for stays pending. */
    bool patchSendPending()                 { return engine().isActivePatchSendPending(); }

    /** Lets the morph's edits out tick by tick of the moved clock; returns them. */
    std::vector<Edit> drainMorph (int tickMs, int& mostInOneTick)
    {
        std::vector<Edit> all = takeEdits();
        mostInOneTick = (int) all.size();

        for (int i = 0; i < 100000 && controls().getNumWaitingEdits() > 0; ++i)
        {
            h.now += (juce::uint32) tickMs;
            controls().sendDueEdits();
            auto edits = takeEdits();
            mostInOneTick = juce::jmax (mostInOneTick, (int) edits.size());
            all.insert (all.end(), edits.begin(), edits.end());
        }

        return all;
    }
};

TEST_F (NewSounds, MutateIsOneStepSentAsOnePatchAndLeavesLockedKnobsTheNameAndSettings)
{
    // Lock OSC1 Pitch and, on the LPF1 page, the envelope attack knob.
    click (*panel (24).getMainButton());
    h.common().setGUIPatch();
    tab->updatePanel();
    rightClick (*panel (3).getMainSlider());
    rightClick (*panel (52).getMainSlider());
    EXPECT_TRUE (panel (3).getMainSlider()->isLockShown());
    EXPECT_TRUE (panel (52).getMainSlider()->isLockShown());
    EXPECT_FALSE (panel (24).getMainSlider()->isLockShown());
    EXPECT_EQ (h.common().loadAppPropertyString (lockedParametersId), juce::String ("3.1 24.11"));
    EXPECT_TRUE (takeEdits().empty()) << "a right-click changes no value";

    const auto start = working();
    controls().setRandomSeed (11);
    controls().mutateAmount.setValue (100.0, juce::sendNotificationSync);
    EXPECT_EQ (h.common().loadAppPropertyInteger (mutateAmountId), 100);
    ASSERT_FALSE (patchSendPending());

    for (int i = 0; i < 5; ++i)
        press (controls().mutateButton);

    const auto mutated = working();
    EXPECT_FALSE (samePatch (mutated, start));
    EXPECT_TRUE (patchSendPending()) << "sent as one patch";
    EXPECT_TRUE (takeEdits().empty()) << "not as parameter edits";
    EXPECT_FALSE (SilenceCheck::isSilent (mutated));

    for (auto a : { ParameterAddress { 3, 1 }, { 24, 11 }, { 0, 64 }, { 0, 52 } })
        EXPECT_TRUE (sameField (start, mutated, a)) << a.page << "." << a.parameter;
    EXPECT_EQ (std::memcmp (start.bytes + 8, mutated.bytes + 8, 16), 0) << "the name";
    EXPECT_EQ (panel (24).getMainSlider()->getValue(), (double) PatchValues::controlValue (mutated, { 24, 1 })) << "shown at once";

    // Five mutations, five steps; each undo takes one back.
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo Mutate"));
    for (int i = 0; i < 5; ++i)
        click (tab->undoButton);
    EXPECT_TRUE (samePatch (working(), start));
    EXPECT_TRUE (takeEdits().empty()) << "a step of many values goes back as one patch too";
    EXPECT_FALSE (tab->undoButton.isEnabled());

    // Unlocking lets them change again.
    rightClick (*panel (3).getMainSlider());
    EXPECT_FALSE (panel (3).getMainSlider()->isLockShown());
    EXPECT_EQ (h.common().loadAppPropertyString (lockedParametersId), juce::String ("24.11"));

    // The page-dependent knob shows the lock of the page it addresses now.
    click (*panel (5).getMainButton());
    h.common().setGUIPatch();
    tab->updatePanel();
    EXPECT_FALSE (panel (52).getMainSlider()->isLockShown());
}

TEST_F (NewSounds, RandomIsASoundingPatchInOneStep)
{
    const auto start = working();
    controls().setRandomSeed (3);
    ASSERT_FALSE (patchSendPending());
    press (controls().randomButton);

    const auto made = working();
    EXPECT_FALSE (samePatch (made, start));
    EXPECT_FALSE (SilenceCheck::isSilent (made));
    EXPECT_TRUE (patchSendPending());
    EXPECT_TRUE (takeEdits().empty());
    EXPECT_EQ (RecordName::getName (made.bytes), RecordName::getName (start.bytes));
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo Random"));

    click (tab->undoButton);
    EXPECT_TRUE (samePatch (working(), start));
    click (tab->redoButton);
    EXPECT_TRUE (samePatch (working(), made));
}

TEST_F (NewSounds, MorphSendsPacedEditsReachesBothPatchesAndIsOneStepPerDrag)
{
    const auto start = working();
    tAllParams other {};
    ASSERT_TRUE (h.common().getEditedPatch (7, other));

    int differing = 0;
    for (auto& p : SoundParameters::all())
        differing += sameField (start, other, p.address) ? 0 : 1;
    ASSERT_GE (differing, 2 * EditPacer::defaultBurst) << "more than one burst to send";

    EXPECT_FALSE (controls().morphSlider.isEnabled()) << "nothing to morph with yet";
    choose (&controls().morphPartner, 8);
    EXPECT_TRUE (controls().morphSlider.isEnabled());

    // A drag to the far end, passing two positions between clock ticks: only the latest value
    // of each parameter waits.
    controls().sliderDragStarted (&controls().morphSlider);
    for (double v : { 30.0, 60.0, 100.0 })
        controls().morphSlider.setValue (v, juce::sendNotificationSync);
    EXPECT_LE (controls().getNumWaitingEdits(), differing);

    int mostInOneTick = 0;
    auto edits = drainMorph (20, mostInOneTick);
    EXPECT_LE (mostInOneTick, EditPacer::defaultBurst) << "the synthesizer is never flooded";
    controls().sliderDragEnded (&controls().morphSlider);

    // 100% is the other patch in every parameter field.
    const auto end = working();
    for (auto& p : SoundParameters::all())
        EXPECT_TRUE (sameField (end, other, p.address)) << p.address.page << "." << p.address.parameter;
    EXPECT_EQ (std::memcmp (end.bytes + 8, start.bytes + 8, 16), 0) << "the name stays";
    EXPECT_EQ (panel (24).getMainSlider()->getValue(), (double) PatchValues::controlValue (other, { 24, 1 }));

    // Back to 0% gives the patch the morph began with, field for field.
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo Morph"));
    takeEdits();
    controls().morphSlider.setValue (0.0, juce::sendNotificationSync);
    drainMorph (20, mostInOneTick);
    for (auto& p : SoundParameters::all())
        EXPECT_TRUE (sameField (working(), start, p.address)) << p.address.page << "." << p.address.parameter;

    // One step for each drag; undo takes a whole morph back, and the bar then starts again
    // from the sound the undo brought back.
    click (tab->undoButton);
    EXPECT_TRUE (samePatch (working(), end));
    EXPECT_EQ (controls().morphSlider.getValue(), 0.0);
    click (tab->undoButton);
    EXPECT_TRUE (samePatch (working(), start));
    click (tab->redoButton);
    EXPECT_TRUE (samePatch (working(), end));
}

TEST_F (NewSounds, TheMorphMenuNamesThePresetsAtEverySizeOfTheWindow)
{
    auto& box = controls().morphPartner;

    for (auto size : { juce::Point<int> (800, 600), juce::Point<int> (1280, 720) })
    {
        h.window->setSize (size.x, size.y);
        const auto menu = box.menuWithFullTexts();
        int items = 0;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            const int preset = item.itemID - 1;
            const auto number = juce::String (preset + 1).paddedLeft ('0', 2);
            EXPECT_EQ (item.text, "[" + number + "] " + h.common().getPatchName (preset).trimEnd()) << size.toString();
            ++items;
        }

        EXPECT_EQ (items, PATCHES_PER_BANK);
    }
}

TEST_F (NewSounds, ALibraryEntryCanBeTheSecondPatchAndAKnobTurnWaitsForTheMorph)
{
    auto entry = working();
    PatchParameterWriter::applyParameterChange (entry, PatchValues::messageWithValue ({ 24, 1 }, 4000));
    PatchParameterWriter::applyParameterChange (entry, PatchValues::messageWithValue ({ 5, 1 }, 0));
    PatchParameterWriter::applyParameterChange (entry, PatchValues::messageWithValue ({ 9, 1 }, 2000));
    for (int page = 11; page <= 21; ++page)
        PatchParameterWriter::applyParameterChange (entry, PatchValues::messageWithValue ({ page, 1 }, 1234));

    tab->morphWith (entry, "Warm Pad");
    EXPECT_EQ (controls().morphPartner.getText(), juce::String ("Warm Pad"));
    EXPECT_TRUE (controls().morphSlider.isEnabled());

    const int from = PatchValues::controlValue (working(), { 24, 1 });
    controls().morphSlider.setValue (50.0, juce::sendNotificationSync);
    ASSERT_GT (controls().getNumWaitingEdits(), 0);

    // Turning a knob now: the morph's waiting edits go first, then the knob's.
    turn (panel (3).getMainSlider(), 7000.0);
    const auto edits = takeEdits();
    ASSERT_FALSE (edits.empty());
    EXPECT_EQ (edits.back(), (Edit { 3, 1, 7000 }));
    EXPECT_EQ (controls().getNumWaitingEdits(), 0);
    EXPECT_EQ (PatchValues::controlValue (working(), { 24, 1 }), juce::roundToInt (from + (4000 - from) * 0.5));
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo OSC1 Pitch"));
    click (tab->undoButton);
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo Morph"));
}
