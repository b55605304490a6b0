/*
 * Checks how one parameter message changes a patch record and how such changes reach the editor's
 * panel. Most writer tests fill a record with noise, apply a message and compare the bytes with a
 * copy taken before, so a stray write shows as well as a wrong value. The signal tests step
 * through the order the worker and panel use: a change is reported, workerStep takes a snapshot,
 * takePanelUpdate consumes the redraw. The last two tests go through a PatchStore, the final one
 * with a second thread as the panel timer.
 */
#include "midi/FifoMidi.h"
#include "model/ParameterData.h"
#include "model/ParameterTable.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchRefreshSignals.h"
#include "model/PatchStore.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    // Splits a 14-bit value into two 7-bit halves, as an NRPN carries it: 6000 becomes MSB 46 and
    // LSB 112, since 46 * 128 + 112 = 6000. Signed values go through withOffset first.
    NRPNmessage_t message (int page, int parameter, int value14)
    {
        NRPNmessage_t m;
        m.page = (uint8_t) page;
        m.parameter = (uint8_t) parameter;
        m.valueMSB = (uint8_t) (value14 >> 7);
        m.valueLSB = (uint8_t) (value14 & 0x7F);
        return m;
    }

    /** A value v as it travels: v + 8192. */
    NRPNmessage_t withOffset (int page, int parameter, int v) { return message (page, parameter, v + 8192); }

    /** A record full of arbitrary bytes, so a write to the wrong place or width shows, with a
        damaged header, so a missing reseal shows. */
    tAllParams noisyPatch()
    {
        tAllParams p;
        juce::Random random (4711);
        for (auto& b : p.bytes)
            b = (uint8_t) random.nextInt (256);
        return p;
    }

    // Sets the correction that is subtracted from a page's main value when it is stored. The
    // checksum is left stale, and page 0 must not be passed because it has no page block.
    void setValueOffset (tAllParams& p, int page, int offset)
    {
        p.writeInt16 (PatchLayout::pageBlockOffset (page) + PatchLayout::pageValueOffset, offset);
    }

    int widthOf (PatchFieldType type)
    {
        return type == PatchFieldType::u8 ? 1 : type == PatchFieldType::int16 ? 2 : 4;
    }

    /** Every byte from 8 on equals the original except those in [from, from + size). */
    ::testing::AssertionResult onlyChanged (const tAllParams& before, const tAllParams& after, int from, int size)
    {
        // Bytes 0 to 7 hold the magic and the checksum, which a reseal rewrites, so they are left
        // out here and isValid() covers them. With a size of 0 no byte is exempt, whatever from
        // is.
        for (int i = 8; i < PATCH_SIZE; ++i)
            if ((i < from || i >= from + size) && before.bytes[i] != after.bytes[i])
                return ::testing::AssertionFailure() << "byte " << i << " changed";

        return ::testing::AssertionSuccess();
    }
}

TEST (PatchParameterWriter, WritesEachFieldClampedInItsWidth)
{
    struct Case
    {
        const char* what;
        NRPNmessage_t m;
        int valueOffset;    // of the page's block, for the main value cases
        int offset, width;  // where the change must land
        // The field as read through its own type, so a two-byte -33 is compared as -33 and not as
        // 65503.
        int stored;
    };

    // Page 5 uses block 4, because page 0 has no block and page 1 takes block 0: 208 + 108 * 4 =
    // 640.
    const int block4 = PatchLayout::pageBlockOffset (5);
    // Offsets are spelled out as base + instance + field, so EG2 attack is 76 + 20 + 4 = 100.
    // Pitch pages store three units per raw step and then subtract the value offset: 6000 * 3 -
    // (-378) = 18378, while 12001 * 3 = 36003 is first cut to 36000, which leaves 35900 after an
    // offset of 100. Signed main values skip the factor: -5000 is cut to -4095 and stored as -4120
    // with an offset of 25.
    const Case cases[] = {
        { "global EG2 attack 0 is the longest time",     withOffset (0, 21, 0),      0, 76 + 20 + 4,   4, 312076 },
        { "global EG4 release 4095",                     withOffset (0, 47, 4095),   0, 76 + 60 + 12,  4, 9 },
        { "global LFO1 rate synced to a division",       withOffset (0, 4, -40),     0, 44 + 2,        2, -33 },
        { "global LFO4 waveform too high",               withOffset (0, 83, 60),     0, 44 + 24 + 1,   1, 49 },
        { "global EG3 flags",                            withOffset (0, 98, 7),      0, 76 + 40 + 18,  1, 3 },
        { "global field 53 is two bytes",                withOffset (0, 53, 9),      0, 158,           2, 2 },
        { "global field 67",                             withOffset (0, 67, 90),     0, 171,           1, 89 },
        { "page LFO waveform of 60",                     withOffset (5, 85, 60),     0, block4 + 49,   1, 49 },
        { "page envelope decay 4000",                    withOffset (5, 12, 4000),   0, block4 + 12,   4, 12 },
        { "page envelope delay below 0",                 withOffset (5, 10, -1),     0, block4 + 4,    2, 0 },
        { "EG choice keeps a full byte",                 withOffset (5, 70, 200),    0, block4 + 28,   1, 200 },
        { "EG choice limited to 255",                    withOffset (5, 70, 300),    0, block4 + 28,   1, 255 },
        { "EG depth negative",                           withOffset (5, 5, -4095),   0, block4 + 30,   2, -4095 },
        { "velocity route amount",                       withOffset (5, 50, 1000),   0, block4 + 68,   2, 1000 },
        { "M4 route destination",                        withOffset (5, 105, 9),     0, block4 + 90,   1, 8 },
        { "option B",                                    withOffset (5, 65, 6),      0, block4 + 57,   1, 6 },
        { "OSC2 pitch raw 6000 with its offset",         message (10, 1, 6000),   -378, PatchLayout::pageBlockOffset (10), 4, 18378 },
        { "pitch raw 12001 stops at 36000",              message (3, 1, 12001),    100, PatchLayout::pageBlockOffset (3),  4, 36000 - 100 },
        { "main value -5000 stops at -4095",             withOffset (2, 1, -5000),  25, PatchLayout::pageBlockOffset (2),  4, -4095 - 25 },
        { "page 30 lands in page 29's block",            withOffset (30, 26, -100),  0, PatchLayout::pageBlockOffset (29) + 52, 2, -100 },
        { "page 34 lands in page 35's block",            withOffset (34, 25, 77),    0, PatchLayout::pageBlockOffset (35) + 50, 2, 77 },
        { "pages above 35 land there too",               withOffset (99, 25, 78),    0, PatchLayout::pageBlockOffset (35) + 50, 2, 78 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto patch = noisyPatch();
        // Page 0 has no page block, so there is no value offset to set.
        if (c.m.page != 0)
            setValueOffset (patch, c.m.page, c.valueOffset);
        const auto before = patch;

        auto outcome = PatchParameterWriter::applyParameterChange (patch, c.m);

        EXPECT_NE (outcome, PatchParameterWriter::Outcome::ignored);
        const auto type = c.width == 1 ? PatchFieldType::u8 : c.width == 2 ? PatchFieldType::int16 : PatchFieldType::int32;
        EXPECT_EQ (patch.read (c.offset, type), c.stored);
        EXPECT_TRUE (onlyChanged (before, patch, c.offset, c.width));
        // The record started with a random header, so it is valid only if the write resealed it.
        EXPECT_TRUE (patch.isValid());
    }
}

// Reading undoes the storing: page 10 holds 18378, and (18378 - 378) / 3 gives 6000 again; page 22
// holds -17 - 1000 = -1017, and adding 1000 gives -17. A wrong sign on one side alone would show
// here.
TEST (PatchParameterWriter, TheWrittenMainValueReadsBackAsSent)
{
    auto patch = noisyPatch();
    setValueOffset (patch, 10, -378);
    PatchParameterWriter::applyParameterChange (patch, message (10, 1, 6000));
    EXPECT_EQ (patch.getMainValue (10), 6000);

    setValueOffset (patch, 22, 1000);
    PatchParameterWriter::applyParameterChange (patch, withOffset (22, 1, -17));
    EXPECT_EQ (patch.getMainValue (22), -17);
}

TEST (PatchParameterWriter, UnknownParametersChangeNothingButStillReseal)
{
    // Page 0 has no main value, so parameter 1 is unknown there, although it is the main value on
    // the other pages used in these tests.
    const NRPNmessage_t unknown[] = { withOffset (0, 8, 100), withOffset (0, 1, 100), withOffset (0, 127, 5),
                                      withOffset (5, 116, 100), withOffset (5, 2, 100), withOffset (5, 58, 100),
                                      withOffset (5, 127, 100) };

    for (auto& m : unknown)
    {
        SCOPED_TRACE (juce::String ("page ") + juce::String (m.page) + " parameter " + juce::String (m.parameter));
        auto patch = noisyPatch();
        const auto before = patch;
        // Makes sure the noise did not happen to form a valid header, because the reseal check
        // below would then prove nothing.
        ASSERT_FALSE (patch.isValid());

        EXPECT_EQ (PatchParameterWriter::applyParameterChange (patch, m), PatchParameterWriter::Outcome::ignored);
        EXPECT_TRUE (onlyChanged (before, patch, 0, 0));
        EXPECT_EQ (patch.getMagic(), PATCH_MAGIC);
        EXPECT_TRUE (patch.isValid());
    }
}

TEST (PatchParameterWriter, OnlyThePageChoicesAskForARedraw)
{
    using O = PatchParameterWriter::Outcome;
    // The outcome depends on the page as well as the number: parameters 70 and 80 are choices on
    // page 3, while on page 0 the first is unknown and the second is an ordinary write.
    const std::pair<NRPNmessage_t, O> cases[] = {
        { withOffset (3, 70, 1), O::choiceWritten },
        { withOffset (3, 80, 2), O::choiceWritten },
        { withOffset (3, 30, 2), O::written },
        { withOffset (0, 80, 2), O::written },        // page 0's 80 is LFO1's waveform, not a choice
        { withOffset (0, 70, 2), O::ignored },
    };

    for (auto& [m, expected] : cases)
    {
        auto patch = noisyPatch();
        EXPECT_EQ (PatchParameterWriter::applyParameterChange (patch, m), expected)
            << "page " << (int) m.page << " parameter " << (int) m.parameter;
    }
}

// The message names only parameter 1, yet the reset must reach the whole block. It is checked in
// three parts: the bytes around the block, the fields the parameter table lists, and the bytes
// inside that no row covers.
TEST (PatchParameterWriter, PageResetRestoresEveryFieldOfOneBlock)
{
    auto patch = noisyPatch();
    // A nonzero value offset shows whether the reset allows for it: the main value must be stored
    // as 0 - (-50) = 50 to read as 0.
    setValueOffset (patch, 31, -50);
    const auto before = patch;

    ASSERT_TRUE (PatchParameterWriter::resetParameterInPatch (patch, withOffset (31, 1, 0)));
    EXPECT_TRUE (patch.isValid());

    const int block = PatchLayout::pageBlockOffset (31);
    // Pages 29 and 30 share block 28, so page 31 falls on block 29 and not 30: 208 + 29 * 108 =
    // 3340.
    EXPECT_EQ (block, PatchLayout::pageBlockBase + 29 * PatchLayout::pageBlockSize);

    // Every byte outside block 29 is as before.
    EXPECT_TRUE (onlyChanged (before, patch, block, PatchLayout::pageBlockSize));

    // Inside it, each NRPN field holds its reset value; everything else is untouched.
    std::vector<bool> isField ((size_t) PatchLayout::pageBlockSize, false);
    for (auto& row : ParameterTable::pageParameters())
    {
        const int width = widthOf (row.field->type);
        for (int i = 0; i < width; ++i)
            isField[(size_t) (row.offset + i)] = true;

        const int stored = patch.read (block + row.offset, row.field->type);
        SCOPED_TRACE (row.field->name);

        // An envelope time resets to 0 as sent, which is stored as the longest time, 312076.
        // Parameter 70 is the exception whose reset value is 255 instead of 0.
        if (row.field->form == PatchFieldForm::mainValue)
            EXPECT_EQ (stored, 0 - -50);
        else if (row.field->form == PatchFieldForm::egTime)
            EXPECT_EQ (stored, 312076);
        else if (row.parameter == 70)
            EXPECT_EQ (stored, 255);
        else
            EXPECT_EQ (stored, 0);
    }

    // The value offset is among these bytes, so a reset must keep the page's correction and only
    // fit the main value to it.
    for (int i = 0; i < PatchLayout::pageBlockSize; ++i)
        if (! isField[(size_t) i])
        {
            EXPECT_EQ (patch.bytes[block + i], before.bytes[block + i]) << "uninterpreted byte " << i;
        }

    // A pitch page resets to its centre.
    setValueOffset (patch, 17, 30);
    // Pitch pages centre on raw 6000, so 6000 * 3 = 18000 less the offset of 30 is stored: 17970.
    PatchParameterWriter::resetParameterInPatch (patch, withOffset (17, 1, 0));
    EXPECT_EQ (patch.readInt32 (PatchLayout::pageBlockOffset (17)), 18000 - 30);
    EXPECT_EQ (patch.getMainValue (17), 6000);
}

TEST (PatchParameterWriter, ResettingPageZeroChangesNothing)
{
    auto patch = noisyPatch();
    const auto before = patch;
    EXPECT_FALSE (PatchParameterWriter::resetParameterInPatch (patch, withOffset (0, 1, 0)));
    // Compares the header too: the refused reset must not even reseal the record, unlike an
    // unknown parameter change.
    EXPECT_EQ (std::memcmp (before.bytes, patch.bytes, PATCH_SIZE), 0);
}

TEST (PatchRefreshSignals, ChangesReachThePanelOncePerBurst)
{
    using O = PatchParameterWriter::Outcome;

    struct Case { const char* what; O outcome; bool fromEditor; bool redraw; };
    // Each outcome asks for a new snapshot, even an ignored one, but the redraw depends on the
    // source: a change from the synthesizer redraws, while the editor's own edit redraws only when
    // it wrote a choice.
    const Case cases[] = {
        { "synthesizer knob",                 O::written,       false, true },
        { "editor's own edit",                O::written,       true,  false },
        { "editor's own EG choice",           O::choiceWritten, true,  true },
        { "synthesizer EG choice",            O::choiceWritten, false, true },
        { "unknown from the synthesizer",     O::ignored,       false, true },
        { "unknown from the editor",          O::ignored,       true,  false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PatchRefreshSignals signals;
        int snapshots = 0;

        // drainingEdits is what marks a change as the editor's own, so it must be set while the
        // change is reported. It is cleared before workerStep, as drainEdits leaves it.
        signals.drainingEdits = c.fromEditor;
        signals.parameterChangeApplied (c.outcome);
        signals.drainingEdits = false;

        EXPECT_TRUE (signals.guiPatchPending);
        EXPECT_EQ (signals.guiUpdatePending.load(), c.redraw);

        EXPECT_EQ (signals.workerStep ([&] { ++snapshots; }), PatchRefreshSignals::longWaitMs);
        EXPECT_EQ (snapshots, 1);
        EXPECT_EQ (signals.takePanelUpdate(), c.redraw);
        EXPECT_FALSE (signals.takePanelUpdate());
    }
}

TEST (PatchRefreshSignals, ASweepCostsOneSnapshotAndOneRedraw)
{
    PatchRefreshSignals signals;
    int snapshots = 0;
    auto snapshot = [&] { ++snapshots; };

    for (int i = 0; i < 500; ++i)
        signals.parameterChangeApplied (PatchParameterWriter::Outcome::written);

    EXPECT_EQ (signals.workerStep (snapshot), PatchRefreshSignals::longWaitMs);
    EXPECT_EQ (snapshots, 1);

    // More changes while the redraw is pending: the worker polls and leaves the snapshot alone
    // until the timer has drawn.
    for (int i = 0; i < 500; ++i)
        signals.parameterChangeApplied (PatchParameterWriter::Outcome::written);
    // The first redraw has not been taken yet, so the snapshot it will read must stay. The short
    // wait asks for another step soon, since the new changes still lack a snapshot.
    EXPECT_EQ (signals.workerStep (snapshot), PatchRefreshSignals::shortWaitMs);
    EXPECT_EQ (snapshots, 1);

    EXPECT_TRUE (signals.takePanelUpdate());
    // With the panel done, the changes held back above get their snapshot and their redraw.
    EXPECT_EQ (signals.workerStep (snapshot), PatchRefreshSignals::longWaitMs);
    EXPECT_EQ (snapshots, 2);
    EXPECT_TRUE (signals.takePanelUpdate());
    EXPECT_EQ (signals.workerStep (snapshot), PatchRefreshSignals::longWaitMs);
    EXPECT_EQ (snapshots, 2);
    EXPECT_FALSE (signals.takePanelUpdate());

    // A page reset, a preset selection or the Edit tab's refresh request redraws as well.
    signals.patchReplaced();
    signals.workerStep (snapshot);
    EXPECT_EQ (snapshots, 3);
    EXPECT_TRUE (signals.takePanelUpdate());
}

TEST (PatchRefreshSignals, QueuedEditsAreSentAndAppliedInOrder)
{
    FifoMidi editQueue (1024);
    // drainEdits gets only a pointer and no length, so the buffer is made as large as the whole
    // queue.
    std::vector<uint8_t> scratch ((size_t) editQueue.getSize());
    PatchRefreshSignals signals;
    auto patch = noisyPatch();

    // Five edits as the Edit tab queues them, two of them on the same field: the last must win.
    struct Edit { int page, parameter, value; };
    const Edit edits[] = { { 3, 30, 100 }, { 3, 30, -200 }, { 5, 85, 7 }, { 0, 21, 0 }, { 3, 1, 7000 } };

    for (auto& e : edits)
    {
        ParameterData p (ParameterData::mainControl);
        p.initialise (e.page == 3 && e.parameter == 1 ? 3 : 39, e.page, e.parameter, "x");
        p.setValue (e.value);
        const uint32_t packed = p.convertParameterDataToNRPN();
        // A queue record is the packed four-byte message followed by the preset it belongs to in
        // byte 4; bytes beyond that stay zero.
        uint8_t record[PatchRefreshSignals::editRecordSize] = {};
        std::memcpy (record, &packed, 4);
        // The position in the array, 0 to 4, serves as the preset number. This works because e is
        // a reference into edits and not a copy.
        record[4] = (uint8_t) (&e - edits);
        ASSERT_TRUE (editQueue.addToFifo (record, PatchRefreshSignals::editRecordSize));
    }

    std::vector<NRPNmessage_t> sent;
    std::vector<int> presets;
    // Runs for each drained record while drainingEdits is still set, so parameterChangeApplied
    // counts the change as the editor's own.
    auto sendAndApply = [&] (const NRPNmessage_t& m, int preset)
    {
        EXPECT_TRUE (signals.drainingEdits);
        sent.push_back (m);
        presets.push_back (preset);
        signals.parameterChangeApplied (PatchParameterWriter::applyParameterChange (patch, m));
    };

    EXPECT_EQ (signals.drainEdits (editQueue, scratch.data(), sendAndApply), 5);
    // If the flag stayed set, the next change from the synthesizer would be taken for an edit and
    // might not redraw the panel.
    EXPECT_FALSE (signals.drainingEdits);
    EXPECT_FALSE (editQueue.isAnyDataReady());

    ASSERT_EQ (sent.size(), 5u);
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ (sent[i].page, edits[i].page);
        EXPECT_EQ (sent[i].parameter, edits[i].parameter);
        EXPECT_EQ (presets[i], (int) i) << "each edit keeps the preset it was queued for";
    }

    EXPECT_EQ (patch.readInt16 (PatchLayout::pageBlockOffset (3) + 74), -200);
    EXPECT_EQ (patch.readU8 (PatchLayout::pageBlockOffset (5) + 49), 7);
    // globalEgOffset counts from 0, so index 1 is the EG2 that parameter 21 of page 0 addresses.
    EXPECT_EQ (patch.readInt32 (PatchLayout::globalEgOffset (1) + 4), 312076);
    EXPECT_EQ (patch.getMainValue (3), 7000);
    EXPECT_TRUE (patch.isValid());

    // The editor's own values need a new snapshot but no redraw; its EG choice does redraw.
    EXPECT_TRUE (signals.guiPatchPending);
    EXPECT_FALSE (signals.guiUpdatePending);

    ParameterData choice (ParameterData::comboControl);
    choice.initialise (56, 3, 70, "EG choice");
    choice.setValue (2);
    const uint32_t packed = choice.convertParameterDataToNRPN();
    uint8_t record[PatchRefreshSignals::editRecordSize] = {};
    std::memcpy (record, &packed, 4);
    editQueue.addToFifo (record, PatchRefreshSignals::editRecordSize);
    EXPECT_EQ (signals.drainEdits (editQueue, scratch.data(), sendAndApply), 1);
    EXPECT_TRUE (signals.guiUpdatePending);

    // An empty queue leaves the flags alone.
    signals.guiUpdatePending = false;
    EXPECT_EQ (signals.drainEdits (editQueue, scratch.data(), sendAndApply), 0);
    EXPECT_FALSE (signals.guiUpdatePending);
}

// Whatever arrives - any page byte, any parameter byte, values with stray high bits - a change
// touches at most the one field its table row names, and the record stays valid.
TEST (PatchParameterWriter, AnyMessageTouchesAtMostItsOwnField)
{
    // One noisy record is copied for each of the 16 * 132 * 2 = 4224 messages, which keeps them
    // independent of each other.
    const auto start = noisyPatch();
    std::vector<int> parameters;
    // Runs past 127, the largest number seven bits can hold, to cover parameter bytes that a
    // proper NRPN cannot carry.
    for (int n = 0; n <= 130; ++n)
        parameters.push_back (n);
    parameters.push_back (255);

    for (int page : { 0, 1, 2, 3, 5, 10, 17, 24, 29, 30, 31, 34, 35, 36, 127, 255 })
        for (int parameter : parameters)
            for (uint8_t msb : { (uint8_t) 64, (uint8_t) 255 })
            {
                auto patch = start;
                NRPNmessage_t m;
                m.page = (uint8_t) page;
                m.parameter = (uint8_t) parameter;
                m.valueMSB = msb;
                // 0xFF has the high bit set, which a seven-bit data byte must not have. The stored
                // value is not checked, only where the write lands and that the record is valid.
                m.valueLSB = 0xFF;
                PatchParameterWriter::applyParameterChange (patch, m);

                auto* row = ParameterTable::find (page, parameter);
                // For a message without a row the offset does not matter: the size passed below is
                // then 0 and no byte is exempt.
                const int offset = ParameterTable::recordOffset (page, parameter);

                ASSERT_TRUE (onlyChanged (start, patch, offset, row != nullptr ? widthOf (row->field->type) : 0))
                    << "page " << page << " parameter " << parameter;
                ASSERT_TRUE (patch.isValid());
            }
}

TEST (PatchParameterWriter, ChangesReachTheActivePresetAndItsSnapshotThroughTheStore)
{
    PatchStore store;
    store.setPatchNumber (7);
    const auto shownBefore = store.getGUIPatch();

    // Page 5 EG choice and an amount on page 31 (block 29), as the worker thread applies them.
    EXPECT_EQ (PatchParameterWriter::applyToActivePatch (store, withOffset (5, 70, 2)),
               PatchParameterWriter::Outcome::choiceWritten);
    EXPECT_EQ (PatchParameterWriter::applyToActivePatch (store, withOffset (31, 30, -1234)),
               PatchParameterWriter::Outcome::written);

    const auto active = store.getActivePatch();
    EXPECT_TRUE (active.isValid());
    EXPECT_EQ (active.readU8 (PatchLayout::pageBlockOffset (5) + 28), 2);
    EXPECT_EQ (active.readInt16 (PatchLayout::pageBlockOffset (31) + 74), -1234);
    EXPECT_TRUE (store.isPresetEdited (7));
    EXPECT_FALSE (store.isPresetEdited (6));

    // The Edit tab's copy changes only when the worker takes the snapshot.
    EXPECT_EQ (std::memcmp (store.getGUIPatch().bytes, shownBefore.bytes, PATCH_SIZE), 0);
    store.setGUIPatch();
    EXPECT_EQ (std::memcmp (store.getGUIPatch().bytes, active.bytes, PATCH_SIZE), 0);

    // A page reset goes the same way; page 0 leaves the preset as it is.
    EXPECT_TRUE (PatchParameterWriter::resetPageOfActivePatch (store, withOffset (31, 1, 0)));
    // This field held -1234 before, so the reset reached more than the main value named in the
    // message.
    EXPECT_EQ (store.getActivePatch().readInt16 (PatchLayout::pageBlockOffset (31) + 74), 0);
    EXPECT_TRUE (store.getActivePatch().isValid());

    const auto beforeNoReset = store.getActivePatch();
    EXPECT_FALSE (PatchParameterWriter::resetPageOfActivePatch (store, withOffset (0, 1, 0)));
    EXPECT_EQ (std::memcmp (store.getActivePatch().bytes, beforeNoReset.bytes, PATCH_SIZE), 0);
}

// The worker applies a burst of changes and takes snapshots while the message thread redraws
// from them: every snapshot the panel reads is a whole, valid patch, and the last one shows the
// last change.
TEST (PatchRefreshSignals, ThePanelReadsOnlyWholeSnapshotsWhileChangesArrive)
{
    PatchStore store;
    PatchRefreshSignals signals;
    std::atomic<bool> workerDone { false };
    std::atomic<int> invalidSnapshots { 0 }, redraws { 0 };

    std::thread timer ([&]
    {
        // Leaving only when no update is pending makes sure the last redraw is also checked, even
        // if it arrives just as workerDone is set.
        while (! workerDone || signals.panelUpdatePending)
        {
            if (signals.takePanelUpdate())
            {
                ++redraws;
                if (! store.getGUIPatch().isValid())
                    ++invalidSnapshots;
            }
            std::this_thread::yield();
        }
    });

    for (int k = 0; k < 2000; ++k)
    {
        // k stays below 2000, so k % 4096 is k itself and the last value written is 1999.
        signals.parameterChangeApplied (PatchParameterWriter::applyToActivePatch (store, withOffset (24, 1, k % 4096)));
        signals.workerStep ([&] { store.setGUIPatch(); });
    }

    // The worker keeps passing until the last change has been drawn.
    while (signals.guiPatchPending || signals.guiUpdatePending)
    {
        signals.workerStep ([&] { store.setGUIPatch(); });
        std::this_thread::yield();
    }

    workerDone = true;
    timer.join();

    EXPECT_EQ (invalidSnapshots, 0);
    // How many redraws there are depends on the timing of the threads, since changes merge, so
    // only a lower bound can be asked for.
    EXPECT_GE (redraws, 1);
    EXPECT_EQ (store.getGUIPatch().getMainValue (24), 1999);
}
