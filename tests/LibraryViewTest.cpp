/*
 * Drives the librarian window's library view through a real window, a library file on disk and
 * scripted dialog answers, and checks that what the view shows agrees with what the library,
 * presets, bank slots and MIDI output hold. A test typically fills the library, opens the view,
 * selects a row and then compares whole patch records byte for byte or by CRC. Work reaches the
 * view in two delayed ways: clicks and typed text travel through the message queue, and searches
 * run on their own until waited for. So a test that types must run messages first and wait for the
 * search second, before it reads any row. Rows are list positions, while ids name entries, so
 * tests keep the id when the list may change under them.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/LibrarianTestSupport.h"
#include "library/LibraryView.h"
#include "protocol/SyxFile.h"
#include "model/RecordCheck.h"
#include "edit/MainComponent.h"
#include "edit/NewSoundControls.h"
#include "protocol/crcCalculator.h"
#include "tests/LibraryFileDamage.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>

#include <cstring>

namespace
{
    constexpr int patchKind = LibraryRecord::patch;

    // Runs the JUCE message loop for the given time so that posted work happens now.
    // Button::triggerClick and TextEditor::setText with a change message only queue their effect;
    // a check made straight after them, without this, would still see the old state.
    void runMessages (int ms = 20)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    // Reads the stored bytes of an entry. The result of getRecord is not reported, so the record
    // is cleared first: after a read that fills nothing, callers compare against a cleared record
    // and not against leftover stack bytes.
    tAllParams recordOf (PatchLibrary& library, juce::int64 id)
    {
        tAllParams record;
        record.clear();
        library.getRecord (id, record);
        return record;
    }

    // Compares the raw bytes of one whole patch, names included. The pointer must have PATCH_SIZE
    // readable bytes behind it; callers pass slot pointers or offsets into a bank image such as
    // bytes + 2 * PATCH_SIZE for the third patch.
    bool samePatch (const tAllParams& a, const uint8_t* b)
    {
        return std::memcmp (a.bytes, b, PATCH_SIZE) == 0;
    }
}

// Joins the librarian fixture, which supplies the window, page, dialogs and ports, with helpers
// for the library. The helpers that read rows go through view(), so the page must have been told
// to show the library before they are used.
class LibraryViewTest : public ::testing::Test, public LibrarianFixture
{
protected:
    // Blocks until the library has finished opening and dereferences the result, so it suits tests
    // where opening succeeds. Tests where the opening itself is in question call awaitLibrary and
    // compare it with nullptr.
    PatchLibrary& library()         { return *h.common().awaitLibrary(); }
    // Valid only once the page has made its view, which is after the library has been shown; the
    // pointer is not tested here.
    LibraryView& view()             { return *page().getLibraryView(); }

    // The order matters: the patches are added and the library awaited before the view is shown,
    // so its first search already finds them. The null check is an EXPECT because gtest's ASSERT
    // macros return without a value and cannot be used in a function that returns a reference.
    LibraryView& openWithStartingPatches()
    {
        h.common().addStartingPatchesToLibrary();
        h.common().awaitLibrary();
        page().showLibrary (true);
        EXPECT_NE (page().getLibraryView(), nullptr);
        view().waitForSearch();
        return view();
    }

    /** A library file holding one factory bank, made before the window opens it. */
    static void makeLibraryOf (const juce::File& file, const char* bankResource)
    {
        // The library object lives only for this function, so the file is closed again before the
        // window opens it. A void return is what allows the ASSERT below.
        PatchLibrary made (file);
        int size = 0;
        const auto* bank = VarekEditResources::getNamedResource (bankResource, size);
        LibraryPlace place;
        place.source = PatchLibrary::factorySource;
        ASSERT_GT (made.importRecords (reinterpret_cast<const uint8_t*> (bank), PATCHES_PER_BANK, place, 0), 0);
    }

    /** The entries listed once the search under way has come back. */
    juce::Array<LibraryEntry> shown()
    {
        // The wait comes first because the ids belong to the last finished search. Entries are
        // copied in row order, so shown()[n] is the entry that selectRow (n) picks, as long as no
        // new search comes between the two calls.
        view().waitForSearch();
        juce::Array<LibraryEntry> entries;

        for (int row = 0; row < view().getShownIds().size(); ++row)
            entries.add (view().getShownEntry (row));

        return entries;
    }

    // Looks through the entire library, not just the rows listed, for an exact, case-sensitive
    // name: "File 8" is not found by a longer name that contains it. Returns the first match, or 0
    // when there is none, so callers that depend on a hit check for 0.
    juce::int64 idNamed (const juce::String& name)
    {
        for (const auto& e : library().search ({}))
            if (e.name == name)
                return e.id;

        return 0;
    }

    int rowOf (juce::int64 id)
    {
        view().waitForSearch();
        return view().getShownIds().indexOf (id);
    }

    // Gives a point in the list's own coordinates, horizontally centred and three quarters down
    // the row, so it still lies inside it: a row 20 high at y 100 gives y = 100 + 20 * 3 / 4 =
    // 115. The list must have been laid out, or the row has no useful position.
    juce::Point<int> inRow (CustomListBox& list, int row)
    {
        const auto r = list.getRowPosition (row, true);
        return { r.getCentreX(), r.getY() + r.getHeight() * 3 / 4 };
    }
};

TEST_F (LibraryViewTest, CtrlLAndTheLibraryButtonShowItInPlaceOfTheControlsBesideTheLists)
{
    auto& window = *h.window;
    window.setActiveTab (0);

    // The key is handed straight to the window, so no messages need to run before the checks; a
    // true result means the window took the key as its own.
    ASSERT_TRUE (window.keyPressed (juce::KeyPress ('l', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (window.getActiveTabIndex(), 2);
    ASSERT_TRUE (page().isLibraryShown());

    const auto& v = view();
    EXPECT_FALSE (page().requestButton.isVisible());
    EXPECT_FALSE (page().nameEditor.isVisible());
    EXPECT_FALSE (page().libraryButton.isVisible());
    EXPECT_TRUE (page().bankList.isVisible());
    EXPECT_TRUE (page().presetsList.isVisible());
    // The view must end at or before the left edge of the bank list, so the lists stay free as
    // drop targets while the library is open.
    EXPECT_LE (v.getRight(), page().bankList.getX());

    view().closeButton.triggerClick();
    runMessages();
    EXPECT_FALSE (page().isLibraryShown());
    EXPECT_TRUE (page().requestButton.isVisible());
    EXPECT_TRUE (page().nameEditor.isVisible());

    // From pattern mode the button shows the patches with the library.
    showKind (LibraryRecord::pattern, false);
    page().libraryButton.triggerClick();
    runMessages();
    EXPECT_TRUE (page().isLibraryShown());
    EXPECT_EQ (page().getMode(), patchKind);
}

// Follows patches in by each route and checks the place recorded for them. Generated names count
// from 1 and slots from 0, so "File 8" is expected in slot 7 and "Synth 2" in slot 1.
TEST_F (LibraryViewTest, PatchesFromFilesTheSynthesizerAndThePresetsGoInWithTheirPlaces)
{
    // A bank file loaded in the librarian.
    const auto bank = namedBank (patchKind, "File", 100);
    const auto bankFile = h.folder.getChildFile ("mine.bpatch");
    bankFile.replaceWithData (bank.data(), bank.size());
    ASSERT_TRUE (page().loadFile (bankFile, patchKind, true));

    LibraryQuery fromFiles;
    fromFiles.source = PatchLibrary::fileSource;
    // The exact count holds only if the generated records all differ: identical sounds share one
    // entry, as the reload at the end of this test shows.
    ASSERT_EQ (library().search (fromFiles).size(), PATCHES_PER_BANK);

    const auto fileId = idNamed ("File 8");
    ASSERT_NE (fileId, 0);
    ASSERT_EQ (library().getPlaces (fileId).size(), 1);
    EXPECT_EQ (library().getPlaces (fileId)[0].file, bankFile.getFullPathName());
    EXPECT_EQ (library().getPlaces (fileId)[0].slot, 7);

    // A single patch file.
    const auto single = namedRecord (patchKind, "Single One", 7);
    const auto singleFile = h.folder.getChildFile ("one.patch");
    singleFile.replaceWithData (single.data(), single.size());
    ASSERT_TRUE (page().loadFile (singleFile, patchKind, false));
    EXPECT_EQ (library().getPlaces (idNamed ("Single One"))[0].file, singleFile.getFullPathName());

    // A bank fetched from the synthesizer's bank 3: the reply does not say which, the request did.
    showKind (patchKind, true);
    // The bank must be chosen before the request is clicked, since that is where the recorded
    // place gets its bank number; the reply handed over below carries patch data only.
    page().destinationChooser.setSelectedItemIndex (3, juce::dontSendNotification);
    click (page().requestButton);
    const auto synthBank = namedBank (patchKind, "Synth", 300);
    page().populateAllPatches (synthBank.data());

    const auto synthPlaces = library().getPlaces (idNamed ("Synth 2"));
    ASSERT_EQ (synthPlaces.size(), 1);
    EXPECT_EQ (synthPlaces[0].source, "synth");
    EXPECT_EQ (synthPlaces[0].bank, 3);
    EXPECT_EQ (synthPlaces[0].slot, 1);

    // A single patch from the synthesizer, and one stored into a preset.
    page().populateCurrentPatch (namedRecord (patchKind, "Synth Single", 500).data());
    EXPECT_EQ (library().getPlaces (idNamed ("Synth Single"))[0].source, "synth");

    ASSERT_TRUE (h.common().updatePatch (12, namedRecord (patchKind, "Stored Here", 606).data()));
    // Lets work posted by the store run before the library is asked for the new place.
    runMessages();
    const auto presetPlaces = library().getPlaces (idNamed ("Stored Here"));
    ASSERT_EQ (presetPlaces.size(), 1);
    EXPECT_EQ (presetPlaces[0].source, "preset");
    EXPECT_EQ (presetPlaces[0].slot, 12);

    // The same file loaded again adds places, not entries.
    const int entries = library().size();
    ASSERT_TRUE (page().loadFile (bankFile, patchKind, true));
    EXPECT_EQ (library().size(), entries);
}

// Selecting a row must sound the patch on the synthesizer while the stored preset, the edited
// preset and the current preset number stay as they were. The synthesizer's port is plugged in
// before connecting, so there is something to connect to.
TEST_F (LibraryViewTest, TypingSearchesAndSelectingAuditionsWithoutTouchingThePresets)
{
    auto synth = h.ports.plugIn ("Varek-6 library");
    h.engine().autoConnectMIDI();
    ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());

    auto& v = openWithStartingPatches();
    const int all = library().size();
    EXPECT_EQ (shown().size(), all);
    EXPECT_EQ (v.entryList.getModel()->getNumRows(), all);

    // Typing: the list follows once the editor's change message is delivered.
    v.searchBox.setText ("pad", true);
    runMessages();
    ASSERT_FALSE (shown().isEmpty());
    EXPECT_LT (shown().size(), all);

    // Only name and tags are examined although the search covers comments too, so this relies on
    // no starting patch matching "pad" through its comment alone.
    for (const auto& e : shown())
        EXPECT_TRUE ((e.name + " " + e.tags.joinIntoString (" ")).containsIgnoreCase ("pad")) << e.name;

    tAllParams storedBefore, editedBefore;
    ASSERT_TRUE (h.common().getStoredPatch (0, storedBefore));
    ASSERT_TRUE (h.common().getEditedPatch (0, editedBefore));
    const int presetBefore = h.common().getPatchNumber();

    // Snapshots of the preset are taken above this line because the selection is what sends the
    // patch; taken later they could not show a change.
    v.selectRow (1);
    const auto id = shown()[1].id;
    EXPECT_EQ (v.getAuditionedId(), id);
    const auto record = recordOf (library(), id);
    EXPECT_EQ (h.engine().getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (record.bytes));

    // One patch transfer to the sound being played: location 126, a program past the five presets.
    ASSERT_TRUE (synth->waitForReceived ((size_t) SysExCodec::packetCount (PATCH_SIZE), 20000));
    const auto first = receivedBytes (*synth).front();
    // The checks below read up to index 11, the last of the three bytes from 9 to 11, so a shorter
    // packet has to stop the test here.
    ASSERT_GE (first.size(), 12u);
    EXPECT_EQ (first[7], 50);
    EXPECT_EQ (std::vector<juce::uint8> (first.begin() + 9, first.begin() + 12), (std::vector<juce::uint8> { 126, 127, 0 }));
    EXPECT_EQ (v.nameField.getText(), shown()[1].name);
    EXPECT_TRUE (v.placesLabel.getText().startsWith ("Seen: factory bank"));

    tAllParams storedAfter, editedAfter;
    h.common().getStoredPatch (0, storedAfter);
    h.common().getEditedPatch (0, editedAfter);
    EXPECT_EQ (std::memcmp (storedAfter.bytes, storedBefore.bytes, PATCH_SIZE), 0);
    EXPECT_EQ (std::memcmp (editedAfter.bytes, editedBefore.bytes, PATCH_SIZE), 0);
    EXPECT_EQ (h.common().getPatchNumber(), presetBefore);

    // Filters and sort from the controls.
    v.searchBox.setText ({}, true);
    runMessages();
    v.sourceFilter.setSelectedId (3, juce::sendNotificationSync);   // presets
    LibraryQuery presets;
    presets.source = PatchLibrary::presetSource;
    EXPECT_EQ (shown().size(), library().search (presets).size());
    // Back to the unfiltered source before the favourites are tried, so the empty list there comes
    // from the favourites switch alone: none of the starting patches is a favourite.
    v.sourceFilter.setSelectedId (1, juce::sendNotificationSync);

    v.favouritesOnly.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (shown().isEmpty());
    v.favouritesOnly.setToggleState (false, juce::sendNotificationSync);
}

TEST_F (LibraryViewTest, EditedFieldsAreStoredAndSearchable)
{
    auto& v = openWithStartingPatches();
    v.selectRow (0);
    const auto id = shown()[0].id;

    // The fields are filled without notifications, so nothing is stored until commitDetails
    // collects them all.
    v.nameField.setText ("Zz Spring Pad", false);
    v.tagsField.setText ("Pad, bright", false);
    v.commentField.setText ("that one from last spring", false);
    v.favouriteButton.setToggleState (true, juce::dontSendNotification);
    // ComboBox keeps id 0 for "nothing selected", so the ids run one above the rating: id 5 is
    // stored as rating 4, as checked below.
    v.ratingChooser.setSelectedId (5, juce::dontSendNotification);
    v.commitDetails();

    const auto entry = library().getEntry (id);
    EXPECT_EQ (entry.name, "Zz Spring Pad");
    // Tags are stored in lower case and split, so "Pad, bright" becomes "pad" and "bright".
    EXPECT_EQ (entry.tags, juce::StringArray ({ "pad", "bright" }));
    EXPECT_EQ (entry.comment, "that one from last spring");
    EXPECT_TRUE (entry.favourite);
    EXPECT_EQ (entry.rating, 4);

    // The word "last" stands only in the comment, not in the new name or tags, so the single hit
    // proves that comments are searched.
    v.searchBox.setText ("last spring", true);
    runMessages();
    ASSERT_EQ (shown().size(), 1);
    EXPECT_EQ (shown()[0].id, id);
    EXPECT_EQ (v.getSelectedIds(), juce::Array<juce::int64> ({ id }));   // the selection stays on it
}

TEST_F (LibraryViewTest, TheFieldsAreLabelledSayWhatGoesInThemAndTagsTakeSpacesOrCommas)
{
    auto& v = openWithStartingPatches();
    v.selectRow (0);
    const auto id = shown()[0].id;

    EXPECT_EQ (v.searchBox.getTextToShowWhenEmpty(), juce::String ("Search name, tags, comment"));

    const std::pair<juce::TextEditor*, const char*> fields[] =
    {
        { &v.nameField, "Name" }, { &v.tagsField, "Tags" }, { &v.commentField, "Comment" },
    };

    for (auto [field, name] : fields)
    {
        SCOPED_TRACE (name);
        EXPECT_TRUE (field->getTextToShowWhenEmpty().isNotEmpty());

        // A label of its own, readable on the left of the field and covering nothing.
        juce::Label* label = nullptr;
        // The label is found by the component it is attached to, not by its text, so a label with
        // the right words tied to the wrong field still fails.
        for (auto* l : { &v.nameLabel, &v.tagsLabel, &v.commentLabel })
            if (l->getAttachedComponent() == field)
                label = l;

        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (name));
        EXPECT_TRUE (label->isVisible());
        EXPECT_EQ (label->getParentComponent(), field->getParentComponent());
        EXPECT_GE (label->getWidth(), label->getFont().getStringWidth (name));
        EXPECT_LE (label->getRight(), field->getX());
        EXPECT_EQ (label->getY(), field->getY());
    }

    // Tags typed either way are the same tags, shown with commas.
    v.tagsField.setText ("bass dark,Lead  , bass", false);
    v.commitDetails();
    EXPECT_EQ (library().getEntry (id).tags, juce::StringArray ({ "bass", "dark", "lead" }));
    // Moving away and back makes the view fill the field again from the entry, so the text checked
    // is the stored form and not what was typed.
    v.selectRow (1);
    v.selectRow (0);
    EXPECT_EQ (v.tagsField.getText(), juce::String ("bass, dark, lead"));
}

TEST_F (LibraryViewTest, AnEntryDraggedOrSentGoesIntoThatPresetOrSlot)
{
    auto& v = openWithStartingPatches();
    const auto id = shown()[4].id;
    const auto record = recordOf (library(), id);
    // The lists need their layout before inRow can ask where a row is.
    page().resized();

    // A dragged entry is described by the prefix followed by its id in decimal; id 42 gives the
    // prefix and "42". The lists read the id back from this text, which is why a prefix without a
    // number is refused at the end of the test.
    const auto description = juce::String (PatchPatternSequence::libraryDragPrefix) + juce::String (id);
    auto& presets = page().presetsList;
    ASSERT_TRUE (presets.isInterestedInDragSource ({ description, &v.entryList, {} }));
    // The drop is called directly in place of a mouse drag. A real drag asks
    // isInterestedInDragSource first, hence the separate assertion above.
    presets.itemDropped ({ description, &v.entryList, inRow (presets, 5) });

    tAllParams preset;
    ASSERT_TRUE (h.common().getStoredPatch (5, preset));
    EXPECT_TRUE (samePatch (preset, record.bytes));
    ASSERT_TRUE (h.common().getEditedPatch (5, preset));
    EXPECT_TRUE (samePatch (preset, record.bytes));

    // The bank file keeps it at once.
    juce::MemoryBlock file;
    ASSERT_TRUE (h.common().getPresetFile().loadFileAsData (file));
    // The preset file is plain records back to back with nothing in front, so preset 5 begins at
    // byte 5 * PATCH_SIZE.
    EXPECT_EQ (std::memcmp (static_cast<const uint8_t*> (file.getData()) + 5 * PATCH_SIZE, record.bytes, PATCH_SIZE), 0);

    auto& bank = page().bankList;
    bank.itemDropped ({ description, &v.entryList, inRow (bank, 7) });
    // The librarian's bank slots are separate from the presets, so this drop is checked through
    // the page and not through the stored patches.
    EXPECT_TRUE (samePatch (record, page().getSlot (patchKind, 7)));

    // "Send to preset…" with the second choice of the list.
    const auto other = shown()[9].id;
    v.selectRow (9);
    v.sendSelectedToPreset (20);
    ASSERT_TRUE (h.common().getStoredPatch (20, preset));
    EXPECT_TRUE (samePatch (preset, recordOf (library(), other).bytes));

    // Nothing but library entries and row numbers is taken.
    EXPECT_FALSE (presets.isInterestedInDragSource ({ "library:nonsense", &v.entryList, {} }));
    EXPECT_FALSE (presets.isInterestedInDragSource ({ "invalid", &v.entryList, {} }));
}

TEST_F (LibraryViewTest, MorphWithActivePatchPlaysTheActivePatchAgainAndMorphsTowardsTheEntry)
{
    auto synth = h.ports.plugIn ("Varek-6 library");
    h.engine().autoConnectMIDI();
    ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());

    auto& v = openWithStartingPatches();
    EXPECT_FALSE (v.morphButton.isEnabled()) << "nothing selected yet";

    // Selecting makes the synthesizer hold the entry's sound, the state that the morph has to undo
    // before it starts.
    v.selectRow (3);
    const auto entry = shown()[3];
    const auto record = recordOf (library(), entry.id);
    ASSERT_EQ (v.getAuditionedId(), entry.id);
    ASSERT_EQ (h.engine().getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (record.bytes));
    ASSERT_TRUE (v.morphButton.isEnabled());

    auto active = h.common().getActivePatch();
    // If the active patch equalled the entry, the CRC check after the click would pass even with
    // nothing sent, so the two must differ.
    ASSERT_NE (crcCalculator::crcFastSTMF4Patch (active.bytes), crcCalculator::crcFastSTMF4Patch (record.bytes));

    v.morphButton.triggerClick();
    runMessages();

    // The morph sends only what changes, so the synthesizer plays the active patch again first.
    EXPECT_EQ (h.engine().getExpectedSynthPatchCRC(), crcCalculator::crcFastSTMF4Patch (active.bytes));
    // An id of 0 means that no audition is under way.
    EXPECT_EQ (v.getAuditionedId(), 0);

    EXPECT_EQ (h.window->getActiveTabIndex(), 0);
    auto* edit = dynamic_cast<MainComponent*> (h.window->getTabs()->getTabContentComponent (0));
    ASSERT_NE (edit, nullptr);
    auto& morph = edit->getNewSoundControls();
    EXPECT_EQ (morph.morphPartner.getText(), entry.name);
    EXPECT_TRUE (morph.morphSlider.isEnabled());
    // The slider starts at 0, so the sound is still wholly the active patch until the user moves
    // it.
    EXPECT_EQ (morph.morphSlider.getValue(), 0.0);

    // The presets stay as they were.
    tAllParams preset;
    ASSERT_TRUE (h.common().getEditedPatch (h.common().getPatchNumber(), preset));
    EXPECT_FALSE (samePatch (preset, record.bytes));
}

// Exports the same three entries to a bank file, to SysEx and to single files, then tries a
// cancelled and an oversized export. Dialog answers are queued before the export is called, in the
// order the questions come up, because the dialogs are answered while that call runs.
TEST_F (LibraryViewTest, ASelectionIsExportedAsABankFileThatLoadsBack)
{
    auto& v = openWithStartingPatches();
    // Both ends are included: rows 2, 3 and 4, hence three ids.
    v.entryList.selectRangeOfRows (2, 4);
    const auto ids = v.getSelectedIds();
    ASSERT_EQ (ids.size(), 3);

    // The values are button positions in the first question, in the order checked below, so a
    // reordered button needs a reordered enum.
    enum { fromLibrarian = 0, fromFactory, asSinglePatches, cancel };

    // The other 47 slots come from a factory bank the user picks, and the user is told so.
    const auto target = h.folder.getChildFile ("chosen.bpatch");
    h.dialogs.answerNextQuestion (fromFactory);
    h.dialogs.answerNextQuestion (1);   // factory bank 1
    h.dialogs.answerNextFileRequest (target);
    ASSERT_TRUE (v.exportSelectedAsBank());

    const auto questions = h.dialogs.getQuestions();
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_EQ (questions[0].buttons, juce::StringArray ({ "Librarian's slots", "Factory bank...", "Single patches", "Cancel" }));
    EXPECT_EQ (questions[0].dismissAnswer, (int) cancel);
    EXPECT_TRUE (questions[0].message.contains ("slots 4 to 50 must hold patches too")) << questions[0].message;
    EXPECT_EQ (questions[1].buttons, juce::StringArray ({ "Factory bank 0 by Varek Electronics", "Factory bank 1 by Varek Electronics",
                                                         "Factory bank 2 by ORBIT LANE", "Factory bank 3 by ORBIT LANE", "Cancel" }));

    juce::MemoryBlock written, factory;
    ASSERT_TRUE (target.loadFileAsData (written));
    ASSERT_EQ (written.getSize(), (size_t) PATCH_BANK_SIZE);
    ASSERT_TRUE (PatchPatternSequence::getFactoryBankImage (1, factory));
    const auto* bytes = static_cast<const uint8_t*> (written.getData());

    // Selected patches are packed from slot 0 in list order, whatever rows they had.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (samePatch (recordOf (library(), ids[i]), bytes + i * PATCH_SIZE));

    // The filler keeps its own position in the factory bank: slots 3 to 49 are copied from slots 3
    // to 49, and 3 + 47 makes the 50 of a bank.
    EXPECT_EQ (0, std::memcmp (bytes + 3 * PATCH_SIZE, static_cast<const uint8_t*> (factory.getData()) + 3 * PATCH_SIZE,
                               (size_t) (47 * PATCH_SIZE)));
    EXPECT_TRUE (RecordCheck::check (LibraryRecord::patch, written.getData(), written.getSize()).empty.isEmpty())
        << "no empty record that would erase the synthesizer's patches";

    auto messages = h.dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].message, juce::String ("Saved chosen.bpatch: slots 1 to 3 hold the selected patches, "
                                                  "the others come from factory bank 1."));

    ASSERT_TRUE (page().loadFile (target, patchKind, true));
    EXPECT_TRUE (samePatch (recordOf (library(), ids[1]), page().getSlot (patchKind, 1)));

    // As SysEx, filled from the librarian's own slots (what it just loaded): the packets of a
    // bank send, which the librarian loads back.
    const auto syx = h.folder.getChildFile ("chosen.syx");
    // A copy taken now, because clearSlots below wipes the slots that the loaded file is compared
    // with.
    const juce::MemoryBlock librarianSlots = page().getPatchSlots();
    h.dialogs.clearHistory();
    h.dialogs.answerNextQuestion (fromLibrarian);
    h.dialogs.answerNextFileRequest (syx);
    ASSERT_TRUE (v.exportSelectedAsBank());
    EXPECT_EQ (syx.getSize(), (juce::int64) SyxFile::writtenSize (SyxFile::librarianKind (patchKind, true)));
    EXPECT_TRUE (h.dialogs.getMessages().back().message.endsWith ("the others come from the librarian's slots."));
    // Emptied first, so that a match after loading can only come from the file.
    page().clearSlots();
    ASSERT_TRUE (page().loadFile (syx, patchKind, true));
    EXPECT_TRUE (samePatch (recordOf (library(), ids[2]), page().getSlot (patchKind, 2)));
    // Slot 20 lies past the three selected patches, so it shows that the filler survived the trip
    // through SysEx too.
    EXPECT_EQ (0, std::memcmp (page().getSlot (patchKind, 20), static_cast<const uint8_t*> (librarianSlots.getData()) + 20 * PATCH_SIZE,
                               PATCH_SIZE));

    // Or as single patches: one file each, beside the one chosen.
    const auto single = h.folder.getChildFile ("singles").getChildFile ("first.patch");
    single.getParentDirectory().createDirectory();
    h.dialogs.clearHistory();
    h.dialogs.answerNextQuestion (asSinglePatches);
    h.dialogs.answerNextFileRequest (single);
    ASSERT_TRUE (v.exportSelectedAsBank());
    const auto files = single.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.patch");
    // Only the count is checked here, since the order in which a folder lists its files is not
    // fixed; the content is checked through the one file whose name was chosen.
    ASSERT_EQ (files.size(), 3);
    juce::MemoryBlock first;
    ASSERT_TRUE (single.loadFileAsData (first));
    EXPECT_TRUE (samePatch (recordOf (library(), ids[0]), static_cast<const uint8_t*> (first.getData())));

    // Cancelled: nothing is written.
    const auto none = h.folder.getChildFile ("none.bpatch");
    h.dialogs.clearHistory();
    // A file answer is waiting but the question has none, so the export ends at the question. The
    // empty list of file requests shows that it stopped before asking for a file, not merely
    // before writing.
    h.dialogs.answerNextFileRequest (none);
    EXPECT_FALSE (v.exportSelectedAsBank());
    EXPECT_FALSE (none.exists());
    EXPECT_TRUE (h.dialogs.getFileRequests().empty());

    // More than a bank holds is refused with a word, and nothing is asked or written.
    v.entryList.selectRangeOfRows (0, 60);
    h.dialogs.clearHistory();
    EXPECT_FALSE (v.exportSelectedAsBank());
    EXPECT_TRUE (h.dialogs.getFileRequests().empty());
    ASSERT_EQ (h.dialogs.getMessages().size(), 1u);
}

TEST_F (LibraryViewTest, ANameTagsOrACommentTypedAndNotConfirmedIsKeptOnEveryWayOut)
{
    auto& v = openWithStartingPatches();
    // Fetched now because the last way out destroys the window, after which the path can no longer
    // be asked for.
    const auto libraryFile = h.common().getLibraryFile();

    struct Way { const char* what; std::function<void()> leave; };

    // The last one leaves for good: the window goes as it does when the program quits.
    const Way ways[] =
    {
        { "the view's Close button", [&] { v.closeButton.triggerClick(); runMessages(); } },
        { "the quit question and a signal's quit (both keep the details first)", [&] { h.window->keepLibraryDetails(); } },
        { "the window closed", [&] { h.window.reset(); } },
    };

    for (int i = 0; i < (int) std::size (ways); ++i)
    {
        SCOPED_TRACE (ways[i].what);
        // The first way closes the view, so it is shown again on each pass. The reference v is
        // taken once, so the test relies on the page keeping the same view object through closing
        // and reopening.
        page().showLibrary (true);
        shown();   // the list as the last change left it
        v.selectRow (10 + i);
        ASSERT_EQ (v.getSelectedIds().size(), 1);
        // The id is read from the selection, since a renamed entry may move and shift the rows
        // under the later passes.
        const auto id = v.getSelectedIds().getFirst();

        // Typed, with no Return and no click elsewhere.
        v.nameField.setText ("Name " + juce::String (i), false);
        v.tagsField.setText ("kept, " + juce::String (i), false);
        v.commentField.setText ("typed " + juce::String (i), false);

        ways[i].leave();

        // Read as another editor would, before anything else happens in this one.
        const auto entry = PatchLibrary (libraryFile).getEntry (id);
        EXPECT_EQ (entry.name, "Name " + juce::String (i));
        EXPECT_EQ (entry.tags, juce::StringArray (juce::String ("kept"), juce::String (i)));
        EXPECT_EQ (entry.comment, "typed " + juce::String (i));
    }
}

TEST_F (LibraryViewTest, WhileAnotherEditorWritesTheViewWaitsForTheLibraryThenShowsItReadOnly)
{
    const auto libraryFile = h.common().getLibraryFile();
    makeLibraryOf (libraryFile, "FACTORY_BANK1_FINAL_rev1_bpatch");

    SqliteDatabase otherEditor (libraryFile);
    // In SQLite, BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write,
    // so the window's library meets a writer as soon as it opens.
    ASSERT_TRUE (otherEditor.execute ("BEGIN IMMEDIATE"));
    LibraryOpenOptions options;
    // Far longer than the 20 ms of messages run below, so the opening is sure to be still waiting
    // when the view is examined.
    options.lockWaitMs = 60000;
    h.common().setLibraryOpenOptions (options);

    // Shown at once, saying what it waits for; the window goes on meanwhile.
    page().showLibrary (true);
    ASSERT_NE (page().getLibraryView(), nullptr);
    auto& v = view();
    runMessages();
    EXPECT_TRUE (h.common().isLibraryOpening());
    EXPECT_EQ (v.countLabel.getText(), "Opening the library...");
    EXPECT_TRUE (v.getShownIds().isEmpty());

    // The other editor keeps writing past the wait: read-only, the patches listed and usable,
    // the fields that would change it closed.
    h.common().closeLibrary();
    options.lockWaitMs = 100;
    h.common().setLibraryOpenOptions (options);
    ASSERT_NE (h.common().awaitLibrary(), nullptr);
    runMessages();
    ASSERT_FALSE (shown().isEmpty());
    EXPECT_TRUE (v.countLabel.getText().endsWith ("(read-only)")) << v.countLabel.getText();
    ASSERT_EQ (h.dialogs.getMessages().size(), 1u);
    EXPECT_TRUE (h.dialogs.getMessages()[0].message.contains ("read-only"));

    v.selectRow (0);
    EXPECT_FALSE (v.nameField.isEnabled());
    EXPECT_FALSE (v.commentField.isEnabled());
    // Sending only reads the entry, so it stays open while the fields that write to the library
    // are closed.
    EXPECT_TRUE (v.sendToPresetButton.isEnabled());
    otherEditor.execute ("ROLLBACK");
}

TEST_F (LibraryViewTest, ASearchThatFailsSaysSoInsteadOfListingNothing)
{
    const auto libraryFile = h.common().getLibraryFile();
    makeLibraryOf (libraryFile, "FACTORY_BANK0_FINAL_rev1_bpatch");

    // Opened whole; damaged while in use (as a failing disk does).
    ASSERT_NE (h.common().awaitLibrary(), nullptr);
    // A search may read the table itself or walk the index by name, so both roots are overwritten
    // and it fails whichever it takes. The helper writes at (page - 1) * pageSize: with pages of
    // 4096 bytes, a root on page 5 starts at byte 16384.
    damagePageOf (libraryFile, "entries");
    damagePageOf (libraryFile, "entriesByName");

    page().showLibrary (true);
    auto& v = view();
    v.waitForSearch();
    EXPECT_EQ (v.countLabel.getText(), "Search failed");
    ASSERT_EQ (h.dialogs.getMessages().size(), 1u);
    EXPECT_TRUE (h.dialogs.getMessages()[0].message.startsWith ("The sound library could not be searched"));

    // The same failure on the next keystroke is not told again.
    v.searchBox.setText ("pad", true);
    runMessages();
    v.waitForSearch();
    EXPECT_EQ (h.dialogs.getMessages().size(), 1u);
}
