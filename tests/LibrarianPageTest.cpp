/*
 * Checks the librarian page without a running synthesizer: its modes, slots, names, drag and drop,
 * copying to and from the presets, and its layout. One fixture works on the page itself, clicking
 * buttons or calling the methods that deliver received items, and compares slots, labels and the
 * name editor. The other connects the window to a virtual output with the worker stopped, so a
 * send goes out when the test runs a pass by hand, and decodes the packets back into the item.
 * Both rely on records being sealed with a magic and a checksum: a wrong magic clears a received
 * record, a wrong checksum stops a send. Rows count from 0 in the code and from 1 in labels and
 * messages.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/LibrarianTestSupport.h"
#include "edit/MainComponent.h"
#include "protocol/crcCalculator.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int patchKind = 0, patternKind = 1, sequenceKind = 2;

    // Returns the texts in display order, so a comparison also catches items that were added in
    // the wrong order.
    juce::StringArray itemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    // The source component is left null: the lists are to decide by the description and the
    // position alone.
    juce::DragAndDropTarget::SourceDetails drag (const juce::var& description, juce::Point<int> at)
    {
        return { description, nullptr, at };
    }
}

class LibrarianPage : public ::testing::Test, public LibrarianFixture
{
protected:
    MIDIProcessor& engine()   { return h.engine(); }

    /** The middle of a row's upper or lower half, in the list's own coordinates. */
    juce::Point<int> inRow (CustomListBox& list, int row, bool lowerHalf)
    {
        // With true the position is relative to the list itself and takes scrolling into account,
        // which is the form itemDropped gets its point in.
        const auto r = list.getRowPosition (row, true);
        // In a row 28 pixels high the point lies 7 pixels below the top for the upper half and 21
        // for the lower. The distance from the row's edges keeps rounding from changing the
        // nearest boundary.
        return { r.getCentreX(), r.getY() + (lowerHalf ? r.getHeight() * 3 / 4 : r.getHeight() / 4) };
    }

    void setPreset (int index, const juce::String& name, int seed)
    {
        ASSERT_TRUE (h.common().updatePatch (index, namedRecord (patchKind, name, seed).data()));
    }
};

TEST_F (LibrarianPage, StartsInSinglePatchModeOnTheFirstRow)
{
    auto& p = page();
    EXPECT_EQ (p.getMode(), patchKind);
    EXPECT_FALSE (p.isBankMode());
    EXPECT_TRUE (p.patchModeButton.getToggleState());
    EXPECT_TRUE (p.singleButton.getToggleState());
    EXPECT_EQ (p.getCurrentIndex(), 0);
    EXPECT_EQ (p.bankList.getSelectedRow(), 0);
    EXPECT_EQ (p.getNumListRows (CustomListBox::bankList), 50);
    // An empty slot is shown as its number and one blank, not as 16 blanks.
    EXPECT_EQ (p.getListRowLabel (CustomListBox::bankList, 0), juce::String ("[01]  "));
    EXPECT_EQ (p.getListRowLabel (CustomListBox::bankList, 49), juce::String ("[50]  "));
    EXPECT_TRUE (p.nameEditor.isVisible());
    EXPECT_FALSE (p.factoryBankChooser.isVisible());
    EXPECT_EQ (p.destinationChooser.getText(), juce::String ("Preset RAM: 1"));
    EXPECT_EQ (p.requestButton.getButtonText(), juce::String ("Request patch"));
    EXPECT_EQ (p.sendButton.getButtonText(), juce::String ("Send patch"));
    EXPECT_EQ (p.saveButton.getButtonText(), juce::String ("Save patch"));
    EXPECT_EQ (p.loadButton.getButtonText(), juce::String ("Load patch"));
    EXPECT_EQ (p.bankListHeader.getText(), juce::String ("Patches to load/save"));
    // Id 0 is JUCE's "nothing selected", in which state the box shows its prompt text.
    EXPECT_EQ (p.factoryBankChooser.getSelectedId(), 0);
    EXPECT_EQ (p.factoryBankChooser.getTextWhenNothingSelected(), juce::String ("Choose factory patch bank..."));

    // The presets list names the stored presets, with its second row selected.
    EXPECT_EQ (p.getNumListRows (CustomListBox::presetsList), 50);
    EXPECT_EQ (p.presetsList.getSelectedRow(), 1);
    EXPECT_EQ (p.getListRowLabel (CustomListBox::presetsList, 9), "[10] " + h.common().getPatchName (9));
}

TEST_F (LibrarianPage, EachModeShowsItsRowsTextsAndDestinations)
{
    struct Case
    {
        int kind;
        bool bank;
        // Singular in single mode and plural in bank mode. The four button texts are this word
        // behind "Request", "Send", "Save" and "Load".
        const char* words;          // of the four buttons
        int rows;
        const char* header;
        juce::StringArray destinations;
    };

    // The destinations differ in number as well as in text: 5 preset places and 10 banks for
    // patches, 15 locations and 7 banks for patterns, 1 place and 2 banks for sequences.
    const Case cases[] =
    {
        { patchKind,    false, "patch",     50, "Patches to load/save",   { "Preset RAM: 1", "Preset RAM: 2", "Preset RAM: 3", "Preset RAM: 4", "Preset RAM: 5" } },
        { patchKind,    true,  "patches",   50, "Patches to load/save",   { "FLASH bank: 0", "FLASH bank: 1", "FLASH bank: 2", "FLASH bank: 3", "FLASH bank: 4",
                                                                            "FLASH bank: 5", "FLASH bank: 6", "FLASH bank: 7", "FLASH bank: 8", "FLASH bank: 9" } },
        { patternKind,  false, "pattern",   8,  "Patterns to load/save",  { "Location: A", "Location: B", "Location: C", "Location: D", "Location: E",
                                                                            "Location: F", "Location: G", "Location: H", "Location: I", "Location: J",
                                                                            "Location: K", "Location: L", "Location: M", "Location: N", "Location: O" } },
        { patternKind,  true,  "patterns",  8,  "Patterns to load/save",  { "FLASH bank: 0", "FLASH bank: 1", "FLASH bank: 2", "FLASH bank: 3",
                                                                            "FLASH bank: 4", "FLASH bank: 5", "FLASH bank: 6" } },
        { sequenceKind, false, "sequence",  8,  "Sequences to load/save", { "Current RAM" } },
        { sequenceKind, true,  "sequences", 8,  "Sequences to load/save", { "FLASH bank: 0", "FLASH bank: 1" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.words);
        showKind (c.kind, c.bank);
        auto& p = page();
        const juce::String w (c.words);
        const bool patches = c.kind == patchKind;

        EXPECT_EQ (p.getMode(), c.kind);
        EXPECT_EQ (p.isBankMode(), c.bank);
        EXPECT_EQ (p.requestButton.getButtonText(), "Request " + w);
        EXPECT_EQ (p.sendButton.getButtonText(), "Send " + w);
        EXPECT_EQ (p.saveButton.getButtonText(), "Save " + w);
        EXPECT_EQ (p.loadButton.getButtonText(), "Load " + w);
        EXPECT_EQ (p.getNumListRows (CustomListBox::bankList), c.rows);
        EXPECT_EQ (p.bankList.getHoldingType(), c.kind);
        EXPECT_EQ (p.bankListHeader.getText(), juce::String (c.header));
        EXPECT_EQ (itemsOf (p.destinationChooser), c.destinations);
        // A switch of mode starts at the first destination, so code that picks a destination has
        // to do so after choosing the mode.
        EXPECT_EQ (p.destinationChooser.getSelectedItemIndex(), 0);

        EXPECT_EQ (p.presetsList.isVisible(), patches);
        EXPECT_EQ (p.presetsListHeader.isVisible(), patches);
        EXPECT_EQ (p.copyToPresetsButton.isVisible(), patches);
        EXPECT_EQ (p.copyFromPresetsButton.isVisible(), patches);
        EXPECT_EQ (p.nameEditor.isVisible(), ! c.bank);
        // Of the six combinations only patches in bank mode show the factory banks, and there the
        // name editor is hidden.
        EXPECT_EQ (p.factoryBankChooser.isVisible(), c.bank && patches);
    }
}

TEST_F (LibrarianPage, EachModeComesBackToItsOwnRowAndKeepsItsSlots)
{
    fillSlots (patternKind, namedBank (patternKind, "Pat", 3));
    fillSlots (sequenceKind, namedBank (sequenceKind, "Seq", 30));

    showKind (patchKind, false);
    page().bankList.selectRow (12);
    showKind (patternKind, false);
    page().bankList.selectRow (3);
    // "Pat 4" has 5 characters and is padded with 11 blanks to the 16 of a stored name.
    EXPECT_EQ (page().nameEditor.getText(), "Pat 4" + juce::String::repeatedString (" ", 11));
    showKind (sequenceKind, true);      // bank mode keeps the row
    page().bankList.selectRow (6);
    showKind (sequenceKind, false);
    EXPECT_EQ (page().getCurrentIndex(), 6);

    // The pattern page is visited twice, so its row must survive the visits to the other kinds in
    // between. The patch row has no name to compare because the patch slots were not filled.
    const struct { int kind; int row; const char* name; } back[] =
    {
        { patternKind, 3, "Pat 4" }, { patchKind, 12, nullptr }, { sequenceKind, 6, "Seq 7" }, { patternKind, 3, "Pat 4" }
    };

    for (const auto& b : back)
    {
        click (modeButton (b.kind));
        EXPECT_EQ (page().getCurrentIndex(), b.row);
        EXPECT_EQ (page().bankList.getSelectedRow(), b.row);
        if (b.name != nullptr)
        {
            EXPECT_EQ (page().nameEditor.getText().trimEnd(), juce::String (b.name));
        }
    }

    // Switching modes loads the name editor over and over. The stored records must come through
    // this byte for byte.
    EXPECT_EQ (bytesOf (page().getSequenceSlots()), namedBank (sequenceKind, "Seq", 30));
}

TEST_F (LibrarianPage, RequestsCarryTheKindsNumberAndInBankModeTheChosenBank)
{
    // The last member holds the parameters expected with the request. It is empty for single
    // items, and then the parameters are not compared.
    struct Case { int kind; bool bank; int destinationIndex; int request; std::vector<juce::uint8> data; };

    const Case cases[] =
    {
        { patchKind,    false, 3, MIDIProcessor::getPatch,        {} },
        { patchKind,    true,  9, MIDIProcessor::getPatchBank,    { 9 } },
        { patternKind,  false, 5, MIDIProcessor::getPattern,      {} },
        { patternKind,  true,  2, MIDIProcessor::getPatternBank,  { 2 } },
        { sequenceKind, false, 0, MIDIProcessor::getSequence,     {} },
        { sequenceKind, true,  1, MIDIProcessor::getSequenceBank, { 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        showKind (c.kind, c.bank);
        page().destinationChooser.setSelectedItemIndex (c.destinationIndex);
        // The flag has to be down before the click, or the check after it would prove nothing.
        ASSERT_FALSE (probe (engine()).requestInFlight.load());

        click (page().requestButton);

        ASSERT_TRUE (probe (engine()).requestInFlight.load());
        EXPECT_EQ (probe (engine()).requestNumber.load(), c.request);
        if (! c.data.empty())
        {
            EXPECT_EQ (std::vector<juce::uint8> (probe (engine()).requestParameters.begin(), probe (engine()).requestParameters.end()), c.data);
        }

        // A second press while the first is pending is dropped without a message.
        click (page().requestButton);
        EXPECT_TRUE (h.dialogs.getMessages().empty());
        EXPECT_EQ (page().destinationChooser.getSelectedItemIndex(), c.destinationIndex) << "a request keeps the page as it is";

        // No reply arrives in this test, so the request is ended by hand. Otherwise the click of
        // the next round would be dropped as a second press.
        probe (engine()).requestInFlight = false;
    }
}

TEST_F (LibrarianPage, TheFactoryChooserFillsThePatchSlotsAndResetsItself)
{
    showKind (patchKind, false);
    // Row 4 is chosen in single mode and must still be the current row after the switch to bank
    // mode and after both factory banks.
    page().bankList.selectRow (4);
    showKind (patchKind, true);
    ASSERT_TRUE (page().factoryBankChooser.isVisible());

    for (int bank : { 2, 1 })
    {
        // The synchronous notification runs the page's handler inside this call, so the slots can
        // be compared straight away.
        page().factoryBankChooser.setSelectedItemIndex (bank, juce::sendNotificationSync);

        int size = 0;
        // Listed in the order of the chooser's items, so the item index picks the matching
        // resource: index 2 is the first ORBIT LANE bank.
        const char* names[] = { "FACTORY_BANK0_FINAL_rev1_bpatch", "FACTORY_BANK1_FINAL_rev1_bpatch",
                                "VAREK_BANK_ORBIT_LANE_bpatch", "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" };
        const auto* image = reinterpret_cast<const juce::uint8*> (VarekEditResources::getNamedResource (names[bank], size));
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (bytesOf (page().getPatchSlots()), std::vector<juce::uint8> (image, image + 204800)) << bank;
        // Going back to no selection lets the same bank be chosen twice in a row, because a combo
        // box reports a choice only when it changes the selection.
        EXPECT_EQ (page().factoryBankChooser.getSelectedId(), 0);
        EXPECT_EQ (page().factoryBankChooser.getTextWhenNothingSelected(), juce::String ("Choose factory patch bank..."));
        EXPECT_EQ (page().getCurrentIndex(), 4);
        // Row 4 takes its name from the record at byte 4 * 4096 = 16384 of the image.
        EXPECT_EQ (page().getListRowLabel (CustomListBox::bankList, 4), "[05] " + RecordName::getName (image + 4 * 4096));
    }

    EXPECT_EQ (itemsOf (page().factoryBankChooser),
               juce::StringArray ({ "Factory bank 0 by Varek Electronics", "Factory bank 1 by Varek Electronics",
                                    "Factory bank 2 by ORBIT LANE", "Factory bank 3 by ORBIT LANE" }));

    click (page().singleButton);
    EXPECT_TRUE (page().nameEditor.isVisible());
    EXPECT_FALSE (page().factoryBankChooser.isVisible());
    EXPECT_EQ (page().nameEditor.getText(), RecordName::getName (page().getSlot (patchKind, 4)));
}

TEST_F (LibrarianPage, ATypedNameIsKeptAsSixteenPrintableCharactersWithARenewedChecksum)
{
    fillSlots (patternKind, namedBank (patternKind, "Old", 9));
    showKind (patternKind, false);
    page().bankList.selectRow (2);
    // Here auto makes a copy of the block, so the later edits do not show up in it.
    const auto before = page().getPatternSlots();

    struct Case { juce::String typed; juce::String kept; };
    // The first name has 20 characters and is cut after 16. In the second the accented letter is
    // two UTF-8 bytes and becomes two blanks, and the control byte and the tab become one each:
    // with the typed blank that makes four between "Caf" and "tab", 15 characters in all and one
    // of padding.
    const Case cases[] =
    {
        { "Twenty characters!!!", "Twenty character" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 \x01tab\there"), "Caf    tab here " },
        { "x", "x" + juce::String::repeatedString (" ", 15) },
    };

    for (const auto& c : cases)
    {
        typeName (c.typed);
        const auto* record = page().getSlot (patternKind, 2);
        EXPECT_EQ (RecordName::getName (record), c.kept);
        // The name occupies bytes 8 to 23 of a record, and each must be printable ASCII, 32 to
        // 126.
        for (int i = 8; i < 24; ++i)
            EXPECT_TRUE (record[i] >= 32 && record[i] <= 126) << i;
        // The checksum covers the name, so each rename has to renew it. A stale one would make the
        // record count as damaged when it is sent.
        EXPECT_TRUE (LibraryRecord::crcMatches (record, patternKind));
        EXPECT_EQ (page().nameEditor.getText(), c.typed) << "the editor keeps what was typed";
        EXPECT_EQ (page().getListRowLabel (CustomListBox::bankList, 2), "[03] " + c.kept);
    }

    // Only that one record changed.
    EXPECT_EQ (0, std::memcmp (before.getData(), page().getPatternSlots().getData(), 2 * PATTERN_SIZE));
    EXPECT_EQ (0, std::memcmp (static_cast<const char*> (before.getData()) + 3 * PATTERN_SIZE,
                               static_cast<const char*> (page().getPatternSlots().getData()) + 3 * PATTERN_SIZE, 5 * PATTERN_SIZE));

    // A name typed on an empty slot is lost with the slot staying empty.
    click (page().clearButton);
    typeName ("Ghost");
    EXPECT_EQ (slot (patternKind, 2), std::vector<juce::uint8> (PATTERN_SIZE, 0));
}

TEST_F (LibrarianPage, ShowingAnItemDoesNotChangeIt)
{
    // A received patch with a stale checksum and control bytes in its name.
    auto odd = libraryItem (4096, 77);
    // These are the first two bytes of the name, which the editor shows as blanks. A write-back
    // that stored the shown text would turn them into 32 and renew the checksum.
    odd[8] = 0;
    odd[9] = 0x1F;
    page().populateCurrentPatch (odd.data());

    // The editor shows it (the write-back the display causes runs as usual).
    EXPECT_EQ (page().nameEditor.getText().substring (0, 2), juce::String ("  "));
    // Called directly to stand for the editor's own notification. As the text is still the one
    // that was displayed, the record must stay untouched.
    page().textEditorTextChanged (page().nameEditor);
    // Leaving the row and coming back displays the item again, which is a second chance for an
    // unwanted write.
    page().bankList.selectRow (1);
    page().bankList.selectRow (0);
    page().textEditorTextChanged (page().nameEditor);

    EXPECT_EQ (slot (patchKind, 0), odd);
}

TEST_F (LibrarianPage, AnItemOfAnotherKindGoesToItsOwnLastRowAndLeavesTheShownListAlone)
{
    fillSlots (patchKind, namedBank (patchKind, "Patch", 1));
    showKind (patternKind, false);
    // Each kind remembers a row of its own: 3 for patterns here, 7 for patches below, and 0 for
    // sequences, whose list is not opened.
    page().bankList.selectRow (3);
    showKind (patchKind, false);
    page().bankList.selectRow (7);

    // Collects the 50 row labels so that they can be compared as a whole before and after the
    // arrivals.
    const auto labels = [&] { juce::StringArray a; for (int i = 0; i < 50; ++i) a.add (page().getListRowLabel (0, i)); return a; };
    const auto labelsBefore = labels();
    const auto patchesBefore = bytesOf (page().getPatchSlots());
    const auto editorBefore = page().nameEditor.getText();

    const auto pattern = namedRecord (patternKind, "Arrived", 5);
    const auto sequence = namedRecord (sequenceKind, "Late seq", 6);
    page().populateCurrentPattern (pattern.data());
    page().populateCurrentSequence (sequence.data());
    // A change notice after the arrivals must not write the shown patch name into the pattern or
    // sequence that has just come in.
    page().textEditorTextChanged (page().nameEditor);

    EXPECT_EQ (slot (patternKind, 3), pattern);
    EXPECT_EQ (slot (sequenceKind, 0), sequence);
    EXPECT_EQ (labels(), labelsBefore);
    EXPECT_EQ (bytesOf (page().getPatchSlots()), patchesBefore);
    EXPECT_EQ (page().nameEditor.getText(), editorBefore);

    // A patch arriving on the pattern page goes to the patch row last selected, 7.
    showKind (patternKind, false);
    EXPECT_EQ (page().nameEditor.getText().trimEnd(), juce::String ("Arrived"));
    const auto patch = namedRecord (patchKind, "Incoming", 8);
    page().populateCurrentPatch (patch.data());
    EXPECT_EQ (slot (patchKind, 7), patch);
    // The editor belongs to the pattern on show. Loading the patch's name into it would rename the
    // pattern at the next write-back.
    EXPECT_EQ (page().nameEditor.getText().trimEnd(), juce::String ("Arrived"));
    EXPECT_EQ (slot (patternKind, 3), pattern);

    // Of its own kind, a single item lands on the selected row, a wrong kind is cleared.
    page().bankList.selectRow (0);
    page().populateCurrentPattern (pattern.data());
    EXPECT_EQ (slot (patternKind, 0), pattern);
    // A sequence record handed over as a pattern has the wrong magic. The slot is then emptied and
    // does not keep the pattern that was there.
    page().populateCurrentPattern (namedRecord (sequenceKind, "Wrong", 1).data());
    EXPECT_EQ (slot (patternKind, 0), std::vector<juce::uint8> (PATTERN_SIZE, 0));
    EXPECT_EQ (page().getListRowLabel (0, 0), juce::String ("[01]  "));
}

TEST_F (LibrarianPage, AReceivedBankClearsRecordsOfAWrongKindAndLabelsTheRest)
{
    auto bank = namedBank (patchKind, "Recv", 20);
    // Zeroes the magic of record 9, at byte 9 * 4096 = 36864, and leaves the rest of that record
    // as it was.
    SysExCodec::write32 (0, 9 * 4096, bank.data());
    page().populateAllPatches (bank.data());

    EXPECT_EQ (slot (patchKind, 9), std::vector<juce::uint8> (4096, 0));
    EXPECT_EQ (page().getListRowLabel (0, 9), juce::String ("[10]  "));
    // The row after the cleared one must still show its own record: "Recv 11" has 7 characters and
    // gets 9 blanks.
    EXPECT_EQ (page().getListRowLabel (0, 10), "[11] Recv 11" + juce::String::repeatedString (" ", 9));
    EXPECT_EQ (page().getListRowLabel (0, 0), "[01] Recv 1" + juce::String::repeatedString (" ", 10));
    EXPECT_EQ (slot (patchKind, 10), std::vector<juce::uint8> (bank.begin() + 10 * 4096, bank.begin() + 11 * 4096));
}

TEST_F (LibrarianPage, ClearSlotsEmptiesOnlyTheShownKind)
{
    fillSlots (patchKind, namedBank (patchKind, "P", 1));
    fillSlots (patternKind, namedBank (patternKind, "T", 2));
    fillSlots (sequenceKind, namedBank (sequenceKind, "S", 3));

    showKind (patternKind, false);
    click (page().clearButton);

    // Patterns are on show, so their slots become zero while the patch and sequence banks must
    // equal freshly built ones.
    EXPECT_EQ (bytesOf (page().getPatternSlots()), std::vector<juce::uint8> (PATTERN_BANK_SIZE, 0));
    EXPECT_EQ (bytesOf (page().getPatchSlots()), namedBank (patchKind, "P", 1));
    EXPECT_EQ (bytesOf (page().getSequenceSlots()), namedBank (sequenceKind, "S", 3));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (page().getListRowLabel (0, i), PatchPatternSequence::rowNumberPrefix (i) + " ");
}

TEST_F (LibrarianPage, DropsCopyOnePatchToTheRowAboveTheNearestBoundary)
{
    fillSlots (patchKind, namedBank (patchKind, "Slot", 100));
    setPreset (3, "Preset four", 4);
    auto& p = page();
    p.bankList.selectRow (2);
    // With rows of no height the upper and the lower half would be the same point and the drops
    // below would mean nothing.
    ASSERT_GT (p.bankList.getRowHeight(), 0);

    // Presets row 3 onto the lower half of bank row 10: slot 10 gets the preset and is current.
    p.bankList.itemDropped (drag (3, inRow (p.bankList, 10, true)));
    tAllParams preset;
    ASSERT_TRUE (h.common().getEditedPatch (3, preset));
    // The slot receives the edited copy of the preset, the full 4096 bytes, which is also what
    // getEditedPatch returns.
    EXPECT_EQ (slot (patchKind, 10), std::vector<juce::uint8> (preset.bytes, preset.bytes + 4096));
    EXPECT_EQ (p.getCurrentIndex(), 10);
    EXPECT_EQ (p.bankList.getSelectedRow(), 10);
    EXPECT_EQ (p.nameEditor.getText().trimEnd(), juce::String ("Preset four"));
    EXPECT_EQ (p.getListRowLabel (0, 10), "[11] Preset four" + juce::String::repeatedString (" ", 5));

    // A rename typed next renames that very slot, and only it.
    const auto slot2 = slot (patchKind, 2);
    typeName ("Renamed");
    EXPECT_EQ (RecordName::getName (p.getSlot (patchKind, 10)).trimEnd(), juce::String ("Renamed"));
    // A rename has to leave a record that passes the patch's own validity check.
    EXPECT_TRUE (reinterpret_cast<const tAllParams*> (p.getSlot (patchKind, 10))->isValid());
    EXPECT_EQ (slot (patchKind, 2), slot2);

    // Bank row 5 onto the lower half of presets row 20, and onto the upper half of row 31 (row 30).
    p.presetsList.itemDropped (drag (5, inRow (p.presetsList, 20, true)));
    // A drop goes to the row above the nearest boundary. The upper half of row 31 is nearest to
    // the boundary between 30 and 31, so row 30 is the target. Bank row 6 holds "Slot 7".
    p.presetsList.itemDropped (drag (6, inRow (p.presetsList, 31, false)));
    EXPECT_EQ (h.common().getPatchName (20).trimEnd(), juce::String ("Slot 6"));
    EXPECT_EQ (h.common().getPatchName (30).trimEnd(), juce::String ("Slot 7"));
    EXPECT_EQ (p.getListRowLabel (CustomListBox::presetsList, 20), "[21] " + h.common().getPatchName (20));
    EXPECT_EQ (p.presetsList.getSelectedRow(), 1) << "the presets list is rebuilt after a copy";
    EXPECT_TRUE (h.window->mainComponent->presetCombo.getItemText (20).contains ("[21] Slot 6")) << "the Edit tab follows";

    // The upper half of the first row, and outside the list sideways, target nothing.
    const auto name0 = h.common().getPatchName (0);
    // The nearest boundary is the top edge of the list, and there is no row above it.
    p.presetsList.itemDropped (drag (7, inRow (p.presetsList, 0, false)));
    p.presetsList.itemDropped (drag (7, { p.presetsList.getWidth() + 5, 40 }));
    EXPECT_EQ (h.common().getPatchName (0), name0);
    EXPECT_EQ (h.common().getPatchName (1), h.common().getPatchName (1));

    // An empty slot dropped on the last preset row is refused by the store; the row keeps its label.
    click (p.clearButton);
    // Read before the drop, since the row must look the same after the store has refused the empty
    // record.
    const auto label49 = p.getListRowLabel (CustomListBox::presetsList, 49);
    p.presetsList.itemDropped (drag (0, inRow (p.presetsList, 49, true)));
    EXPECT_EQ (p.getListRowLabel (CustomListBox::presetsList, 49), label49);
}

TEST_F (LibrarianPage, OnlyRowNumbersOfPatchListsAreDraggedAndAccepted)
{
    auto& p = page();
    // The end of a JUCE range is exclusive, so { 4, 5 } selects row 4 alone.
    const juce::SparseSet<int> row4 = [] { juce::SparseSet<int> s; s.addRange ({ 4, 5 }); return s; }();

    EXPECT_EQ (p.bankList.getDragSourceDescription (row4), juce::var (4));
    EXPECT_EQ (p.presetsList.getDragSourceDescription (row4), juce::var (4));

    // The description has to be an integer. The text "4", the fraction 4.5 and an empty value are
    // all turned down, as is the "invalid" that non-patch lists send.
    const juce::var refused[] = { juce::var ("invalid"), juce::var ("4"), juce::var (4.5), juce::var() };
    for (const auto& d : refused)
    {
        EXPECT_FALSE (p.bankList.isInterestedInDragSource (drag (d, {})));
        EXPECT_FALSE (p.presetsList.isInterestedInDragSource (drag (d, {})));
    }
    EXPECT_TRUE (p.bankList.isInterestedInDragSource (drag (4, {})));
    EXPECT_TRUE (p.presetsList.isInterestedInDragSource (drag (4, {})));

    // In pattern mode the bank list describes its rows as "invalid" and takes no drop.
    showKind (patternKind, false);
    EXPECT_EQ (p.bankList.getDragSourceDescription (row4), juce::var ("invalid"));
    EXPECT_FALSE (p.bankList.isInterestedInDragSource (drag (4, {})));

    const auto before = bytesOf (p.getPatchSlots());
    const auto patternsBefore = bytesOf (p.getPatternSlots());
    // itemDropped is called without asking isInterestedInDragSource first, so the drop itself has
    // to check the mode as well.
    p.bankList.itemDropped (drag (4, inRow (p.bankList, 2, true)));
    EXPECT_EQ (bytesOf (p.getPatchSlots()), before);
    EXPECT_EQ (bytesOf (p.getPatternSlots()), patternsBefore);
}

TEST_F (LibrarianPage, CopyAllMovesEveryPatchBetweenTheSlotsAndThePresets)
{
    auto bank = namedBank (patchKind, "Mine", 60);
    std::fill (bank.begin() + 4 * 4096, bank.begin() + 5 * 4096, 0);   // slot 4 empty
    fillSlots (patchKind, bank);
    // The copy must skip slot 4, so preset 4 has to keep this name.
    const auto preset4 = h.common().getPatchName (4);

    click (page().copyToPresetsButton);

    for (int i = 0; i < 50; ++i)
    {
        tAllParams stored;
        // Compared with the stored patch, because copying to the presets writes the store. The way
        // back is compared with the edited copy.
        ASSERT_TRUE (h.common().getStoredPatch (i, stored));
        if (i == 4)
            EXPECT_EQ (h.common().getPatchName (4), preset4) << "an empty slot is refused";
        else
            EXPECT_EQ (0, std::memcmp (stored.bytes, bank.data() + i * 4096, 4096)) << i;
        EXPECT_EQ (page().getListRowLabel (CustomListBox::presetsList, i), PatchPatternSequence::rowNumberPrefix (i) + h.common().getPatchName (i));
    }

    // Back the other way after the presets changed: the slots become the presets' edited copies.
    setPreset (4, "Four again", 44);
    // Emptying the slots first means that whatever is found in them afterwards was put there by
    // the copy.
    click (page().clearButton);
    click (page().copyFromPresetsButton);

    for (int i = 0; i < 50; ++i)
    {
        tAllParams edited;
        ASSERT_TRUE (h.common().getEditedPatch (i, edited));
        EXPECT_EQ (slot (patchKind, i), std::vector<juce::uint8> (edited.bytes, edited.bytes + 4096)) << i;
    }
    EXPECT_EQ (page().getListRowLabel (0, 4), "[05] Four again" + juce::String::repeatedString (" ", 6));
}

namespace
{
    /** The messages a virtual synthesizer output received, decoded back into the item they
        carry (with its trailer), and the first packet's command and parameters. */
    struct Transfer
    {
        // Stays 0 when no packet was accepted.
        juce::uint8 command = 0;
        std::vector<juce::uint8> parameters;
        std::vector<juce::uint8> decoded;
    };

    /** Undoes the 7-bit coding of one packet's payload: per group of up to 7 bytes a flag
        byte with their top bits, bit 6 for the first. */
    void decode7bit (const juce::uint8* encoded, size_t length, std::vector<juce::uint8>& out)
    {
        // A full group is 8 coded bytes for 7 decoded ones. The last group may be shorter, and a
        // flag byte with nothing behind it adds nothing.
        for (size_t at = 0; at < length; at += 8)
        {
            const auto flags = encoded[at];
            // With flags 0x40 and a first byte of 0x01, bit 6 moves up to bit 7 and gives 0x81.
            // The second byte takes its top bit from bit 5, and so on to bit 0 for the seventh.
            for (size_t j = 0; j < 7 && at + 1 + j < length; ++j)
                out.push_back ((juce::uint8) (encoded[at + 1 + j] | (((flags >> (6 - j)) & 1) << 7)));
        }
    }

    /** Reads the editor's packets: F0, header to the command (8 bytes), packet type, the three
        parameters on a first or only packet, the coded payload, F7. */
    Transfer decodeTransfer (const VirtualMidiDevice& device)
    {
        Transfer t;
        bool first = true;

        for (const auto& m : receivedBytes (device))
        {
            // Other traffic is passed over. The length test also makes sure that the packet type
            // at index 8 can be read.
            if (m.size() < 10 || m.front() != 0xF0 || m.back() != 0xF7)
                continue;

            // Types 0x47 and 0x4A carry the three parameters, which moves the start of the payload
            // from byte 9 to byte 12.
            const auto type = m[8];
            const bool withParameters = type == 0x47 || type == 0x4A;
            if (first)
            {
                t.command = m[7];
                if (withParameters)
                    t.parameters = { m[9], m[10], m[11] };
                first = false;
            }

            const size_t payload = withParameters ? 12 : 9;
            // There must be at least one byte between the header and the closing F7. The lengths
            // are unsigned, so without this test the subtraction could wrap around.
            if (m.size() > payload + 1)
                decode7bit (m.data() + payload, m.size() - payload - 1, t.decoded);
        }

        return t;
    }
}

/** The librarian of a window connected to a virtual synthesizer at the fastest send rate, with
    the engine's worker stopped (sends go out on the pacing thread). */
class LibrarianSend : public ::testing::Test
{
protected:
    EngineHarness h;
    std::shared_ptr<VirtualMidiDevice> synth;

    void SetUp() override
    {
        // The device is plugged in before the window opens and before autoConnectMIDI looks for
        // it.
        synth = h.ports.plugIn ("Varek-6 librarian");
        h.open ("<VALUE name=\"MIDIsendRate\" val=\"1\"/>\n");
        h.stopWorker();
        h.engine().autoConnectMIDI();
        ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());

        // The output that opened gets the patch being edited first; the sends below come after it.
        h.pass();
        ASSERT_TRUE (h.waitUntilSent());
        // Drops the packets of the edited patch, so the tests count and decode just their own.
        synth->clearReceived();
    }
};

TEST_F (LibrarianSend, ItemsAndBanksGoOutAsOneTransferWithTheirCodeAndDestination)
{
    auto& page = *h.window->patchPatternSequence;

    page.populateAllSequences (namedBank (2, "Seq", 1).data());
    page.populateAllPatterns (namedBank (1, "Pat", 20).data());

    struct Case { int kind; bool bank; int destinationIndex; int row; juce::uint8 command; std::vector<juce::uint8> parameters; };
    // The first parameter is 126 for a single item and the bank number for a bank. For a single
    // pattern the second one is the location, 9 for "Location: J".
    const Case cases[] =
    {
        { 2, false, 0, 5, 60, { 126, 0, 0 } },     // "Current RAM", row 6
        { 1, false, 9, 2, 55, { 126, 9, 0 } },     // "Location: J"
        { 1, true,  4, 0, 56, { 4, 0, 0 } },       // "FLASH bank: 4"
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        // The casts give both branches the common button type.
        auto& mode = c.kind == 1 ? (juce::Button&) page.patternModeButton : (juce::Button&) page.sequenceModeButton;
        mode.setToggleState (true, juce::sendNotification);
        (c.bank ? page.bankButton : page.singleButton).setToggleState (true, juce::sendNotification);
        // Row and destination are set after the mode buttons, because a change of mode brings back
        // that mode's own row and the first destination.
        page.bankList.selectRow (c.row);
        page.destinationChooser.setSelectedItemIndex (c.destinationIndex);
        synth->clearReceived();

        // The previous transfer must be out before the next is taken.
        ASSERT_TRUE (h.waitUntilSent());
        page.sendButton.onClick();
        h.pass();   // a send is placed like a request and goes out on the worker's pass

        const auto& info = LibraryRecord::info (c.kind);
        const auto size = (size_t) (c.bank ? info.bankSize() : info.recordSize);
        // A single item is cut out of its bank at row * record size: pattern row 2 starts at byte
        // 4096 and is 2048 bytes long.
        const auto expected = c.bank ? bytesOf (c.kind == 1 ? page.getPatternSlots() : page.getSequenceSlots())
                                     : bytesOf (c.kind == 1 ? page.getPatternSlots() : page.getSequenceSlots(), (size_t) c.row * (size_t) info.recordSize, size);

        // The number of packets follows from the item's size. Decoding before the last one has
        // arrived would give a short item.
        ASSERT_TRUE (synth->waitForReceived ((size_t) SysExCodec::packetCount ((juce::uint32) size), 20000));
        const auto t = decodeTransfer (*synth);
        EXPECT_EQ (t.command, c.command);
        EXPECT_EQ (t.parameters, c.parameters);
        // Four bytes follow the item: its checksum, which is read from offset size and compared
        // with one computed over the item's bytes alone.
        ASSERT_EQ (t.decoded.size(), size + 4);
        EXPECT_TRUE (std::equal (expected.begin(), expected.end(), t.decoded.begin()));
        EXPECT_EQ (SysExCodec::read32 ((int) size, t.decoded.data()), crcCalculator::crcFastSTMF4 (expected.data(), (int) size));
    }
}

TEST_F (LibrarianSend, ABankWithEmptySlotsAsksFirstAndADamagedRecordIsNamedAndNeverSent)
{
    ASSERT_TRUE (h.waitUntilSent());
    auto& page = *h.window->patchPatternSequence;

    page.populateAllPatches (namedBank (0, "Pad", 1).data());
    // Slots 3 to 49 are emptied, which the question reports counted from 1 as "Slots 4 to 50".
    for (int i = 3; i < 50; ++i)
        std::memset (page.getSlot (0, i), 0, PATCH_SIZE);

    page.bankButton.setToggleState (true, juce::sendNotification);
    page.destinationChooser.setSelectedItemIndex (2);
    synth->clearReceived();

    // Dismissed or cancelled: nothing goes.
    for (const int answer : { -1, 1 })
    {
        h.dialogs.clearHistory();
        if (answer >= 0)
            h.dialogs.answerNextQuestion (answer);
        page.sendButton.onClick();

        const auto questions = h.dialogs.getQuestions();
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0].title, juce::String ("Send patch bank?"));
        EXPECT_EQ (questions[0].message, juce::String ("Slots 4 to 50 of this patch bank are empty. Sending it to FLASH bank 2 "
                                                       "erases the patches in those places on the Varek-6."));
        EXPECT_EQ (questions[0].buttons, juce::StringArray ({ "Send anyway", "Cancel" }));
        EXPECT_FALSE (h.engine().isSendTransferRunning());
    }

    // Counted after both rounds, so neither way out may have sent a packet.
    EXPECT_EQ (synth->getNumReceived(), 0u);

    // "Send anyway": the bank goes as it is.
    h.dialogs.answerNextQuestion (0);
    page.sendButton.onClick();
    h.pass();
    // The empty slots are sent along with the rest: the packet count is that of the full bank.
    ASSERT_TRUE (synth->waitForReceived ((size_t) SysExCodec::packetCount (PATCH_BANK_SIZE), 20000));
    ASSERT_TRUE (h.waitUntilSent());

    // A record changed after it was sealed is refused by its number and name, and nothing is asked.
    page.populateAllPatches (namedBank (0, "Pad", 1).data());
    // One flipped bit in the record's body, outside the name in bytes 8 to 23, leaves magic and
    // name readable. The checksum no longer fits, and the message can still say "Pad 7".
    page.getSlot (0, 6)[1000] ^= 0x10;
    synth->clearReceived();
    h.dialogs.clearHistory();
    page.sendButton.onClick();

    // The damage has to be found before a question is put, since no answer could make the bank fit
    // to send.
    EXPECT_TRUE (h.dialogs.getQuestions().empty());
    auto messages = h.dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].message, juce::String ("Not sent: damaged patch bank: record 7 (\"Pad 7\"): checksum does not match"));
    EXPECT_FALSE (h.engine().isSendTransferRunning());

    // Nor is it written as the packets that would send it.
    h.dialogs.clearHistory();
    const auto syx = h.folder.getChildFile ("bank.syx");
    h.dialogs.answerNextFileRequest (syx);
    page.saveButton.onClick();
    messages = h.dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_TRUE (messages[0].message.startsWith ("Not saved: damaged patch bank: record 7")) << messages[0].message;
    // The refusal must come before the file is created.
    EXPECT_FALSE (syx.exists());

    // One empty item is not sent at all.
    page.singleButton.setToggleState (true, juce::sendNotification);
    // A single empty item is refused outright, without the choice a bank offers. The message
    // counts from 1 with two digits, so row 4 is "slot 05".
    std::memset (page.getSlot (0, 4), 0, PATCH_SIZE);
    page.bankList.selectRow (4);
    h.dialogs.clearHistory();
    page.sendButton.onClick();
    messages = h.dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].message, juce::String ("Not sent: slot 05 is empty"));
    EXPECT_FALSE (h.engine().isSendTransferRunning());
    EXPECT_EQ (synth->getNumReceived(), 0u);
}

TEST_F (LibrarianPage, TheLayoutFollowsThePageSize)
{
    // 1280 x 720: q = 315, list width 315, Hr = 700, button height 58, row height 28, small 46.
    auto& p = page();
    p.setSize (1280, 720);

    // The component is held by reference, so the bounds are read when the loop runs.
    struct Case { const char* what; juce::Component& c; juce::Rectangle<int> bounds; };
    // The width without margins is 1260, a quarter of it 315, and the three mode buttons share 630
    // as 210 each. Rows of controls follow each other by 58 pixels from 10: 68, 126, 184 and so
    // on. The small buttons fill 46 of those.
    const Case patchMode[] =
    {
        { "Patches",       p.patchModeButton,       { 10, 10, 210, 46 } },
        { "Pattern",       p.patternModeButton,     { 220, 10, 210, 46 } },
        { "Sequences",     p.sequenceModeButton,    { 430, 10, 210, 46 } },
        { "Single",        p.singleButton,          { 10, 68, 315, 46 } },
        { "Bank",          p.bankButton,            { 325, 68, 315, 46 } },
        { "Load",          p.loadButton,            { 10, 126, 315, 58 } },
        { "Save",          p.saveButton,            { 325, 126, 315, 58 } },
        { "name",          p.nameEditor,            { 10, 184, 630, 58 } },
        { "Request",       p.requestButton,         { 10, 242, 315, 58 } },
        { "Send",          p.sendButton,            { 325, 242, 315, 58 } },
        { "destination",   p.destinationChooser,    { 10, 300, 630, 58 } },
        { "Clear",         p.clearButton,           { 10, 358, 315, 58 } },
        { "bank header",   p.bankListHeader,        { 640, 10, 315, 28 } },
        { "bank list",     p.bankList,              { 640, 38, 315, 626 } },
        { "presets header", p.presetsListHeader,    { 955, 10, 315, 28 } },
        { "presets list",  p.presetsList,           { 955, 38, 315, 626 } },
        { "Copy all -->",  p.copyToPresetsButton,   { 640, 668, 315, 42 } },   // under the lists, inside the page
        { "<-- Copy all",  p.copyFromPresetsButton, { 955, 668, 315, 42 } },
    };

    for (const auto& c : patchMode)
        EXPECT_EQ (c.c.getBounds(), c.bounds) << c.what;

    EXPECT_EQ (p.bankList.getRowHeight(), 28);

    // Without the presets list and its buttons the bank list reaches down to the bottom margin.
    showKind (patternKind, false);
    // The list starts at 38, below its header, and 38 + 672 = 710 leaves the margin of 10 at the
    // bottom.
    EXPECT_EQ (p.bankList.getBounds(), juce::Rectangle<int> (640, 38, 315, 672));

    // A page with no room at all still lays out, with the smallest heights.
    p.setSize (10, 10);
    // Widths are held at 0 and button heights at 20. Request stands in the fifth row, so its top
    // is 10 + 4 * 20 = 90.
    EXPECT_EQ (p.requestButton.getBounds(), juce::Rectangle<int> (10, 90, 0, 20));
    EXPECT_EQ (p.bankList.getRowHeight(), 20);
    EXPECT_EQ (p.bankList.getHeight(), 0);
}
