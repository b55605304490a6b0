/*
 * Drives EditedSound through a fixture with a real PatchStore, a recording engine, a clock that
 * moves only by hand and scripted answers to its questions. A test makes edits, morphs, mutations
 * or replacements, then compares the store's working and stored copies with expected patches and
 * reads what the engine recorded. The store is shared: sound, engine and tests all work on the
 * same one, so a preset selected through the engine is at once the active one for the next edit.
 * Preset numbers are zero-based throughout, while the question texts show them one-based.
 */
#include "model/EditedSound.h"
#include "model/PatchMorph.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchValues.h"
#include "model/SoundParameters.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

// The sound being edited, driven without a window: what it hands to the engine, what it asks,
// and that nothing meant for one preset or one moment lands on another.

namespace
{
    /** The engine's side of the hand-over: what was queued, sent and selected, in order. The
        selection changes the store's active preset at once, as the engine does. */
    struct RecordingEngine : EditedSound::Engine
    {
        explicit RecordingEngine (PatchStore& s) : store (s) {}

        // The preset is kept beside the edit because the active preset may have changed by the
        // time a test looks.
        bool queueEdit (int preset, const NRPNmessage_t& edit) override   { edits.push_back ({ preset, edit }); return true; }
        bool sendActivePatch() override                                    { ++patchesSent; return true; }
        bool selectPreset (int n) override                                 { store.setPatchNumber (n); selected.push_back (n); return true; }

        PatchStore& store;
        std::vector<std::pair<int, NRPNmessage_t>> edits;
        int patchesSent = 0;
        std::vector<int> selected;
    };

    // One question as it was put: its text and its button labels in order. An answer is an index
    // into those labels.
    struct Asked
    {
        juce::String message;
        juce::StringArray answers;
    };

    // Compares the whole patch byte for byte, so a difference outside the listed parameters counts
    // too. The loops over SoundParameters::all() compare control values only.
    bool samePatch (const tAllParams& a, const tAllParams& b)   { return std::memcmp (a.bytes, b.bytes, PATCH_SIZE) == 0; }

    NRPNmessage_t message (int page, int parameter, int value14)
    {
        // Splits a 14-bit value into two 7-bit halves, high half first: 8192 + 500 = 8692 gives 67
        // and 116, as 67 * 128 + 116 = 8692. The high half is not masked, so value14 must stay
        // within 0 to 16383.
        return { (juce::uint8) page, (juce::uint8) parameter, (juce::uint8) (value14 >> 7), (juce::uint8) (value14 & 0x7F) };
    }

    // Returns a copy, so a patch taken before an action can be compared with the preset after it.
    tAllParams edited (PatchStore& store, int i)   { tAllParams p; store.getEditedPatch (i, p); return p; }
    tAllParams stored (PatchStore& store, int i)   { tAllParams p; store.getStoredPatch (i, p); return p; }
}

class EditedSoundTest : public ::testing::Test
{
protected:
    // The order of these members matters: engine refers to store, and sound is built from both and
    // calls back into now, asked and answers. Declared last, sound is constructed after everything
    // it uses and destroyed before it.
    PatchStore store;
    RecordingEngine engine { store };
    // Stands still until a test adds to it, which lets a test hold morph edits back or make them
    // all due.
    juce::uint32 now = 1000;
    std::vector<Asked> asked;
    std::vector<int> answers;   // to the next questions; none left: dismissed
    EditedSound sound { store, engine, [this] { return now; },
                        [this] (const juce::String&, const juce::String& text, const juce::StringArray& buttons, int dismiss)
                        {
                            asked.push_back ({ text, buttons });
                            // With no scripted answer left, the question returns the value its
                            // caller gave for a dismissal, so an unexpected question cannot hang a
                            // test but still shows in asked.
                            if (answers.empty())
                                return dismiss;
                            const int a = answers.front();
                            answers.erase (answers.begin());
                            return a;
                        } };

    /** A partner for the morph far from the active sound (more changes than the pacer lets out
        at once), with a level, a switch and a pitch surely moved. */
    tAllParams partnerOf (const tAllParams& start)
    {
        auto p = stored (store, 7);
        PatchParameterWriter::applyParameterChange (p, message (9, 1, 8192 + 3000));   // OSC2 Level
        // Picks whichever of 0 and 2 the start does not have: a start at 0 gets 2, any other start
        // gets 0, so the switch differs in every case.
        PatchParameterWriter::applyParameterChange (p, message (3, 64, 8192 + (PatchValues::controlValue (start, { 3, 64 }) == 0 ? 2 : 0)));
        PatchParameterWriter::applyParameterChange (p, message (3, 1, PatchValues::controlValue (start, { 3, 1 }) + 2000));
        return p;
    }
};

TEST_F (EditedSoundTest, EditsAreHandedOverWithThePresetTheyWereMadeOn)
{
    sound.edit ("OSC2 Level", message (9, 1, 8192 + 500), EditedSound::Gesture::single);
    sound.choosePreset (4);
    sound.edit ("OSC2 Level", message (9, 1, 8192 + 700), EditedSound::Gesture::single);

    // Relies on preset 0 being active in a new store; the second edit follows choosePreset (4) and
    // must carry 4.
    ASSERT_EQ (engine.edits.size(), 2u);
    EXPECT_EQ (engine.edits[0].first, 0);
    EXPECT_EQ (engine.edits[1].first, 4);
    EXPECT_EQ (PatchValues::controlValue (edited (store, 0), { 9, 1 }), 500) << "written into its own preset at once";
    EXPECT_EQ (PatchValues::controlValue (edited (store, 4), { 9, 1 }), 700);
}

TEST_F (EditedSoundTest, MorphValuesStillWaitingGoToTheirOwnPresetBeforeASwitchOrAStore)
{
    const auto start = store.getActivePatch();
    const auto partner = partnerOf (start);
    const auto whole = PatchMorph::blend (start, partner, 1.0);
    const auto presetFiveBefore = edited (store, 5);

    struct Case { const char* what; std::function<void()> action; };
    const Case cases[] =
    {
        { "another preset chosen", [&] { sound.choosePreset (5); } },
        { "stored",                [&] { sound.storePreset (0); } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from preset 0 without the previous case's morph. The selection is made
        // directly in the store, so that sound.choosePreset runs only as the action being tested.
        store.restoreEditedPatch (0);
        store.setPatchNumber (0);
        sound.setMorphPartner (partner);

        // The clock stands still: the pacer lets a few edits out and holds the rest.
        sound.morphTo (1.0);
        // With nothing waiting, the checks below would pass without having tested the hand-over.
        ASSERT_GT (sound.getNumWaitingMorphEdits(), 0) << c.what;

        c.action();
        // Makes anything still held back due now. After the first case preset 5 is active, so a
        // leftover edit would land there and show in the comparison with presetFiveBefore.
        now += 10000;
        sound.sendDueMorphEdits();

        EXPECT_EQ (sound.getNumWaitingMorphEdits(), 0) << c.what;
        EXPECT_TRUE (samePatch (edited (store, 5), presetFiveBefore)) << c.what << ": the next preset is untouched";
        EXPECT_FALSE (store.isPresetEdited (5)) << c.what;
        EXPECT_EQ (sound.getHistory (5), nullptr) << c.what << ": and gained no step";

        for (auto& p : SoundParameters::all())
            EXPECT_EQ (PatchValues::controlValue (edited (store, 0), p.address), PatchValues::controlValue (whole, p.address))
                << c.what << ": the morph is whole in its own preset, page " << p.address.page << " parameter " << p.address.parameter;

        // Asserted first because the next line dereferences it.
        ASSERT_NE (sound.getHistory (0), nullptr);
        EXPECT_EQ (sound.getHistory (0)->getUndoDescription(), juce::String ("Morph")) << c.what;
    }

    // The store stored the whole morph, not a sound half way.
    for (auto& p : SoundParameters::all())
        EXPECT_EQ (PatchValues::controlValue (stored (store, 0), p.address), PatchValues::controlValue (whole, p.address));
}

TEST_F (EditedSoundTest, UndoOfAMorphStepStartsTheBarAgainSoTheNextMoveIsTheBlend)
{
    const auto start = store.getActivePatch();
    const auto partner = partnerOf (start);
    int restarts = 0;

    struct Counter : EditedSound::Listener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void editedSoundChanged (bool) override {}
        void morphRestarted() override { ++n; }
    } counter (restarts);
    // From here on each morphRestarted call adds one to restarts.
    sound.setListener (&counter);

    sound.setMorphPartner (partner);
    sound.morphTo (0.78);
    sound.finishMorph();
    // Choosing a partner may report a restart as well, so the count begins afresh just before the
    // undo.
    restarts = 0;

    sound.undo();
    EXPECT_TRUE (samePatch (store.getActivePatch(), start));
    EXPECT_EQ (restarts, 1) << "the bar goes back to 0";

    sound.morphTo (0.81);
    sound.finishMorph();
    // The expected sound is blended from start, not from the undone 0.78 position. For a value
    // going from 0 to 1000 that is 810; blending on from 780 would give about 958.
    const auto blend = PatchMorph::blend (start, partner, 0.81);

    for (auto& p : SoundParameters::all())
        EXPECT_EQ (PatchValues::controlValue (store.getActivePatch(), p.address), PatchValues::controlValue (blend, p.address))
            << "page " << p.address.page << " parameter " << p.address.parameter;

    // Redo is the same.
    sound.undo();
    sound.redo();
    // One restart from the first undo, one from the second and one from the redo. The move to 0.81
    // between them adds none.
    EXPECT_EQ (restarts, 3);
    // counter is a local and dies before the fixture's sound, which must not keep a pointer to it.
    sound.setListener (nullptr);
}

TEST_F (EditedSoundTest, MutateAndAMorphPartnerWhileComparingWorkOnTheEditedSound)
{
    // A locked parameter the user edited: a mutation of the edited sound keeps the edit.
    ParameterLocks locks;
    // The lock makes this the one value that can be predicted after a mutation: 1234 if it began
    // from the edits, the stored value if it began from the stored sound.
    locks.toggle ({ 9, 1 });
    sound.edit ("OSC2 Level", message (9, 1, 8192 + 1234), EditedSound::Gesture::single);
    const auto editedSound = store.getActivePatch();

    ASSERT_TRUE (sound.startCompare());
    sound.mutate (42, 50, locks);

    EXPECT_FALSE (sound.isComparing());
    EXPECT_EQ (PatchValues::controlValue (store.getActivePatch(), { 9, 1 }), 1234) << "not the stored sound mutated";
    EXPECT_EQ (sound.getUndoDescription(), juce::String ("Mutate"));
    // A single undo reaches the edited sound, so leaving the comparison added no step of its own.
    sound.undo();
    EXPECT_TRUE (samePatch (store.getActivePatch(), editedSound));

    // A morph partner chosen while comparing starts from the edits too: at 0 the sound is them.
    ASSERT_TRUE (sound.startCompare());
    sound.setMorphPartner (partnerOf (editedSound));
    EXPECT_FALSE (sound.isComparing());
    // Position 0 is the morph's starting sound itself, so reading 1234 shows which sound it
    // started from.
    sound.morphTo (0.0);
    sound.finishMorph();
    EXPECT_EQ (PatchValues::controlValue (store.getActivePatch(), { 9, 1 }), 1234);
}

TEST_F (EditedSoundTest, ReplacingPresetsWithUnstoredEditsAsksAndCancelChangesNothing)
{
    for (int i : { 2, 5 })
    {
        // Leaves presets 2 and 5 with unstored edits of 102 and 105; preset 7 stays unedited.
        store.setPatchNumber (i);
        sound.edit ("OSC2 Level", message (9, 1, 8192 + 100 + i), EditedSound::Gesture::single);
    }

    const auto incoming = PatchMorph::blend (stored (store, 30), stored (store, 31), 0.5);
    std::vector<PatchStore::EditedPreset> bank;
    // Given out of order on purpose: the question names 03 and 06 in ascending order and leaves
    // out preset 7, which has no edits to lose.
    for (int i : { 5, 2, 7 })
        bank.push_back ({ i, incoming });

    const auto twoBefore = edited (store, 2), fiveBefore = edited (store, 5), sevenBefore = edited (store, 7);
    answers = { 1 };   // Cancel
    EXPECT_FALSE (sound.replacePresets (bank));

    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].message, juce::String ("Replace presets 03, 06, which have edits you have not stored?"));
    EXPECT_EQ (asked[0].answers, juce::StringArray ("Replace", "Cancel"));
    EXPECT_TRUE (samePatch (edited (store, 2), twoBefore));
    EXPECT_TRUE (samePatch (edited (store, 5), fiveBefore));
    EXPECT_TRUE (samePatch (edited (store, 7), sevenBefore)) << "Cancel replaces none of them";

    // One preset is asked about in the singular; nothing edited is not asked about at all.
    EXPECT_FALSE (sound.confirmReplacing ({ 2, 9 }));
    // The scripted answers are used up by now, so this question was dismissed, and a dismissal
    // counts as a refusal.
    EXPECT_EQ (asked.back().message, juce::String ("Replace preset 03, which has edits you have not stored?"));
    EXPECT_TRUE (sound.confirmReplacing ({ 8, 9 }));
    EXPECT_EQ (asked.size(), 2u);

    answers = { 0 };   // Replace
    EXPECT_TRUE (sound.replacePresets (bank));
    for (int i : { 2, 5, 7 })
        EXPECT_TRUE (samePatch (edited (store, i), incoming)) << i;
}

TEST_F (EditedSoundTest, AReplacedPresetStartsAFreshHistory)
{
    sound.edit ("OSC2 Level", message (9, 1, 8192 + 900), EditedSound::Gesture::single);
    sound.storePreset (0);
    // Storing keeps the undo steps, so there is a history here for the replacement to drop.
    ASSERT_TRUE (sound.canUndo());

    const auto dropped = stored (store, 20);
    ASSERT_TRUE (sound.replacePresets ({ { 0, dropped } }));
    // Forgets what was queued so far, so that the check below sees only what undo queues.
    engine.edits.clear();

    EXPECT_FALSE (sound.canUndo()) << "no step of the old sound is left to write into the new one";
    sound.undo();
    EXPECT_TRUE (engine.edits.empty());
    EXPECT_TRUE (samePatch (store.getActivePatch(), dropped));

    // The same for a preset replaced straight in the store (a patch received from the synthesizer).
    sound.edit ("OSC2 Level", message (9, 1, 8192 + 10), EditedSound::Gesture::single);
    ASSERT_TRUE (sound.canUndo());
    // This goes past sound altogether, so canUndo has to notice by itself that the steps no longer
    // belong to the preset's sound.
    store.updateCurrentPatch (stored (store, 21).bytes);
    EXPECT_FALSE (sound.canUndo());
}

TEST_F (EditedSoundTest, EditsBroughtBackAfterACrashAreSentForTheActivePresetOnly)
{
    auto changed = stored (store, 0);
    PatchParameterWriter::applyParameterChange (changed, message (9, 1, 8192 + 77));
    auto other = stored (store, 3);
    PatchParameterWriter::applyParameterChange (other, message (9, 1, 8192 + 78));

    // Preset 0 is active here, so bringing back preset 3 changes the store without a patch being
    // sent.
    sound.bringBackEdits ({ { 3, other } });
    EXPECT_EQ (engine.patchesSent, 0) << "preset 04 is not playing";

    sound.bringBackEdits ({ { 0, changed } });
    EXPECT_EQ (engine.patchesSent, 1) << "the synthesizer plays what the panel shows";
    EXPECT_TRUE (samePatch (store.getActivePatch(), changed));
}

TEST_F (EditedSoundTest, AfterAnAuditionTheActivePresetIsPlayedAgainOnce)
{
    sound.playActiveSoundAgain();
    EXPECT_EQ (engine.patchesSent, 0) << "nothing else was played";

    sound.soundAuditioned();
    sound.playActiveSoundAgain();
    // The first call ends the audition, so the second finds nothing to restore and the count stays
    // at 1.
    sound.playActiveSoundAgain();
    EXPECT_EQ (engine.patchesSent, 1);
    EXPECT_FALSE (sound.isPlayingOtherSound());
}
