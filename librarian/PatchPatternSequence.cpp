/*
 * Runs the librarian page around three memory images, one bank each of patches, patterns and
 * sequences. The mode and bankMode fields decide which image an action uses and whether it takes
 * one record or the whole bank. Incoming data is copied into an image first; updatePatchUI or
 * validateSlots then clears records that lack their kind's magic and brings labels and the name up
 * to date. Records sent from the slots pass mayGoToSynth before they are packed. Presets are not
 * held here: they are read through the context and replaced through the edited sound.
 */
#include "librarian/PatchPatternSequence.h"
#include "app/PageRequests.h"
#include "app/Dialogs.h"
#include "library/LibraryHolder.h"
#include "model/EditedSound.h"
#include "model/RecordCheck.h"
#include "library/LibraryView.h"
#include "edit/MainComponent.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "protocol/SyxFile.h"
#include "model/RecordName.h"
#include "app/SharedColours.h"
#include "protocol/SysExCodec.h"

#include <cstring>

namespace
{
    constexpr int patchKind = LibraryRecord::patch;

    // The order must match factoryBankNames: the chooser shows the name at index i, and
    // getFactoryBankImage loads the resource at that same index.
    const char* const factoryBankResources[] = { "FACTORY_BANK0_FINAL_rev1_bpatch",
                                                 "FACTORY_BANK1_FINAL_rev1_bpatch",
                                                 "VAREK_BANK_ORBIT_LANE_bpatch",
                                                 "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" };

    const char* const factoryBankNames[] = { "Factory bank 0 by Varek Electronics",
                                             "Factory bank 1 by Varek Electronics",
                                             "Factory bank 2 by ORBIT LANE",
                                             "Factory bank 3 by ORBIT LANE" };

    /** Button texts by kind: request, send, save, load (singular; banks add "s"). */
    const char* const kindWords[] = { "patch", "pattern", "sequence" };

    /** Single-item and bank requests of the engine, by kind; their replies come to this page. */
    const int singleRequests[] = { MIDIProcessor::getPatch, MIDIProcessor::getPattern, MIDIProcessor::getSequence };
    const int bankRequests[] = { MIDIProcessor::getPatchBank, MIDIProcessor::getPatternBank, MIDIProcessor::getSequenceBank };

    const char* const bankListTitles[] = { "Patches to load/save", "Patterns to load/save", "Sequences to load/save" };

}


//==============================================================================
PatchPatternSequence::PatchPatternSequence (const PageContext& pageContext)
    : context (pageContext)
{
    auto* look = &context.look;
    setLookAndFeel (look);

    // A radioGroup of 0 marks an ordinary push button; buttons that share another number switch
    // each other off.
    struct ButtonSetup { juce::TextButton& button; int radioGroup; const char* tooltip; };

    const ButtonSetup buttons[] =
    {
        { patchModeButton, 1, "Click to switch to patch mode for saving/loading/requesting/sending patch data" },
        { patternModeButton, 1, "Click to switch to pattern mode for saving/loading/requesting/sending pattern data" },
        { sequenceModeButton, 1, "Click to switch to sequence mode for saving/loading/requesting/sending sequence data" },
        { singleButton, 2, "Click to set single mode" },
        { bankButton, 2, "Click to move to bank mode" },
        { saveButton, 0, "Click to save to disk" },
        { loadButton, 0, "Click to load from disk" },
        { requestButton, 0, "Press to request from Varek. For 'single' items the request is always for the current active item" },
        { sendButton, 0, "Press to send to Varek. Choose the destination from the combobox below" },
        { clearButton, 0, "Click to erase list entries" },
        { libraryButton, 0, "Open the sound library: every patch the editor has seen, to search and audition (Ctrl+L)" },
        { copyToPresetsButton, 0, "Copy all the patches from the save/load patches list above to the presets list" },
        { copyFromPresetsButton, 0, "Copy all the patches from the presets list above to the save/load patches list" },
    };

    for (const auto& b : buttons)
    {
        b.button.setLookAndFeel (look);
        b.button.setTooltip (b.tooltip);

        if (b.radioGroup != 0)
        {
            b.button.setRadioGroupId (b.radioGroup);
            b.button.setClickingTogglesState (true);
        }

        addAndMakeVisible (b.button);
    }

    // The kind and mode buttons are radio groups: a click first reports the button it turned
    // off. Whatever a button changes, the page is rebuilt for it, except after a request or a
    // send, which change nothing shown here yet.
    auto showsKind = [this] (juce::Button& button, int kind)
    {
        button.onClick = [this, &button, kind]
        {
            // Going from patches to patterns, the patch button's handler also runs, with its state
            // off. Without this return it would set mode back to patches.
            if (! button.getToggleState())
                return;

            mode = kind;
            updateCurrentDisplayData();
        };
    };

    showsKind (patchModeButton, LibraryRecord::patch);
    showsKind (patternModeButton, LibraryRecord::pattern);
    showsKind (sequenceModeButton, LibraryRecord::sequence);

    bankButton.onClick = [this]
    {
        // This handler serves both directions: it stores true when the button goes on and false
        // when singleButton turns it off.
        bankMode = bankButton.getToggleState();
        updateCurrentDisplayData();
    };

    singleButton.onClick = [this]
    {
        if (singleButton.getToggleState())
            bankMode = false;

        updateCurrentDisplayData();
    };

    auto rebuildsAfter = [this] (juce::Button& button, std::function<void()> action)
    {
        // The action is moved into the handler because the handler outlives this constructor. The
        // rebuild runs even if the user cancelled a file chooser, and it returns the destination
        // chooser to its first entry, so an action has to read the destination before it ends.
        button.onClick = [this, action = std::move (action)]
        {
            action();
            updateCurrentDisplayData();
        };
    };

    // The proposed name is worked out at the click, from the name editor or the destination chosen
    // at that moment.
    rebuildsAfter (saveButton, [this] { loadSave (true, proposedFileName()); });
    rebuildsAfter (loadButton, [this] { loadSave (false, proposedFileName()); });
    rebuildsAfter (clearButton, [this] { clearSlots(); });
    rebuildsAfter (copyToPresetsButton, [this] { copyAllToPresets(); });
    rebuildsAfter (copyFromPresetsButton, [this] { copyAllFromPresets(); });

    libraryButton.onClick = [this] { showLibrary (true); };

    requestButton.onClick = [this]
    {
        requestFromSynth (chosenDestination());
        resized();
    };

    sendButton.onClick = [this]
    {
        // A bank send takes the whole image of the current kind, a single send just its current
        // item. In both cases the destination is the zero-based position in the chooser, not the
        // number in its text.
        if (bankMode)
            sendBank (chosenDestination());
        else
            sendData (126, chosenDestination());

        resized();
    };

    destinationChooser.setLookAndFeel (look);
    destinationChooser.setTooltip ("Choose send destination on Varek");
    addAndMakeVisible (destinationChooser);

    factoryBankChooser.setLookAndFeel (look);
    factoryBankChooser.setTooltip ("Choose factory presets to load");
    factoryBankChooser.setTextWhenNothingSelected ("Choose factory patch bank...");
    factoryBankChooser.addListener (this);
    // Added hidden, because the page starts in single mode; resized() shows it when patches are
    // handled in bank mode.
    addChildComponent (factoryBankChooser);

    nameEditor.setLookAndFeel (look);
    nameEditor.setMultiLine (false);
    nameEditor.setInputRestrictions (32);
    nameEditor.setFont (juce::Font (24.0f));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::black);
    nameEditor.setColour (juce::TextEditor::textColourId, SharedColours::textYellow);
    nameEditor.setTooltip ("Enter new name here");
    nameEditor.addListener (this);
    addAndMakeVisible (nameEditor);

    bankListHeader.setLookAndFeel (look);
    bankListHeader.setTooltip ("Drag and drop from patch presets list (right) to make a bank for saving to disk or transferring to Varek bank memory");
    addAndMakeVisible (bankListHeader);

    presetsListHeader.setLookAndFeel (look);
    presetsListHeader.setText ("Patch presets", juce::dontSendNotification);
    presetsListHeader.setTooltip ("Drag and drop from patches list (left) to populate the presets bank");
    addAndMakeVisible (presetsListHeader);

    bankList.setLookAndFeel (look);
    presetsList.setLookAndFeel (look);
    addAndMakeVisible (bankList);
    addAndMakeVisible (presetsList);

    // The first toggle states are set without notification, so the click handlers do not rebuild
    // the page before its lists are filled. The two update calls below do that work once, in a
    // fixed order.
    patchModeButton.setToggleState (true, juce::dontSendNotification);
    singleButton.setToggleState (true, juce::dontSendNotification);

    // The preset entries are created first because updateCurrentDisplayData relabels the preset
    // row beside each patch slot, and updatePresetPatch skips a row that has no entry yet.
    updatePresetsDisplay();
    updateCurrentDisplayData();
    destinationChooser.setSelectedId (1, juce::dontSendNotification);

    // Item ids start at 1, since a combo box uses id 0 for "nothing selected"; the selected index
    // is therefore the bank number.
    for (int i = 0; i < 4; ++i)
        factoryBankChooser.addItem (factoryBankNames[i], i + 1);
}

PatchPatternSequence::~PatchPatternSequence()
{
    // The buttons, lists and editors are members and are destroyed after this body, so they drop
    // their pointers to the shared look while they still exist.
    for (auto* c : getChildren())
        c->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}


//==============================================================================
void PatchPatternSequence::updateCurrentDisplayData()
{
    // Rebuilds everything that depends on mode or bankMode: row entries, selection, labels, button
    // texts, destinations and layout. The order matters, because the list needs its entries before
    // a row can be selected, and the layout at the end reads the new mode.
    destinationChooser.clear (juce::dontSendNotification);

    bankEntries.clear();
    bankList.setHoldingType (mode);

    const auto& kind = LibraryRecord::info (mode);

    // The rows start with their number alone, such as "[01]"; the updatePatchUI calls below add
    // the names from the records.
    for (int i = 0; i < kind.recordsPerBank; ++i)
        bankEntries.add (new ListEntry (rowNumberPrefix (i).trimEnd()));

    // The list has to learn its new row count before a row is selected, as the kinds may differ in
    // how many records a bank holds.
    bankList.updateContent();

    // Each kind remembers its own last row, so switching away and back returns to the same item.
    // The limit keeps the index inside this kind's rows.
    currentIndex = juce::jlimit (0, kind.recordsPerBank - 1, lastIndex[mode]);
    // Selected quietly because the labels are not ready yet; changeListBoxRow would otherwise run
    // in the middle of the rebuild.
    bankList.selectRowQuietly (currentIndex);

    const int code = kind.singleCommand;

    // Each pass also moves currentItem to its own row, so after the loop the last row counts as
    // the current item. The call after the loop must follow it: it sets currentItem back to the
    // selected row and puts that item's name in the editor.
    for (int i = 0; i < kind.recordsPerBank; ++i)
        updatePatchUI (i, false, false, code);

    updatePatchUI (currentIndex, false, true, code);

    bankList.repaint();
    bankList.scrollToEnsureRowIsOnscreen (currentIndex);

    const juce::String word (kindWords[mode]);
    const auto words = bankMode ? LibraryRecord::plural (kindWords[mode]) : word;
    requestButton.setButtonText ("Request " + words);
    sendButton.setButtonText ("Send " + words);
    saveButton.setButtonText ("Save " + words);
    loadButton.setButtonText ("Load " + words);

    juce::StringArray destinations;

    if (bankMode)
    {
        // Ten, seven or two banks for patches, patterns or sequences. The label counts from 0
        // here, so "FLASH bank: 3" is also index 3.
        const int banks = mode == patchKind ? 10 : (mode == LibraryRecord::pattern ? 7 : 2);

        for (int b = 0; b < banks; ++b)
            destinations.add ("FLASH bank: " + juce::String (b));
    }
    else if (mode == patchKind)
    {
        // These labels count from 1 but the value sent is the index: "Preset RAM: 3" goes out as
        // destination 2.
        for (int r = 1; r <= 5; ++r)
            destinations.add ("Preset RAM: " + juce::String (r));
    }
    else if (mode == LibraryRecord::pattern)
    {
        // Fifteen locations, "A" to "O"; "Location: C" is index 2.
        for (int l = 0; l < 15; ++l)
            destinations.add ("Location: " + juce::String::charToString ((juce::juce_wchar) ('A' + l)));
    }
    else
    {
        destinations.add ("Current RAM");
    }

    // Ids start at 1, which is why proposedFileName subtracts 1 from the selected id.
    destinationChooser.addItemList (destinations, 1);
    destinationChooser.setSelectedItemIndex (0, juce::dontSendNotification);

    bankListHeader.setText (bankListTitles[mode], juce::dontSendNotification);

    resized();
}

void PatchPatternSequence::changeListBoxRow (int index)
{
    // Called by the bank list when the user selects a row. Rows outside the list are ignored, so
    // lastIndex can only receive an existing row from here.
    if (index < 0 || index >= getNumListRows (CustomListBox::bankList))
        return;

    currentIndex = index;
    updatePatchUI (index, false, true, LibraryRecord::info (mode).singleCommand);
    // Remembered for each kind separately: updateCurrentDisplayData returns to this row, and
    // populateCurrent uses it for a reply whose kind is no longer shown.
    lastIndex[mode] = index;
}

uint8_t PatchPatternSequence::chosenDestination() const
{
    // With nothing selected the index is -1, which would turn into 255 as a byte; the lower limit
    // makes it 0.
    return (uint8_t) juce::jmax (0, destinationChooser.getSelectedItemIndex());
}

juce::String PatchPatternSequence::proposedFileName() const
{
    // In bank mode the id minus 1 is the bank number, so "FLASH bank: 4" with id 5 proposes
    // "bank_4". A single item proposes its own name.
    return bankMode ? "bank_" + juce::String (destinationChooser.getSelectedId() - 1)
                    : nameEditor.getText().trim();
}

void PatchPatternSequence::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &factoryBankChooser)
        return;

    const int chosen = factoryBankChooser.getSelectedItemIndex();

    if (chosen < 0)
        return;

    getFactoryPatches (chosen);
    // Clearing the choice lets the user pick the same bank twice in a row, since a combo box
    // reports changes only. No notification is sent, so this method is not entered again.
    factoryBankChooser.setSelectedId (0, juce::dontSendNotification);
}

void PatchPatternSequence::resized()
{
    // Splits the width into quarters: two for the controls and one for each list. At 820 by 620
    // pixels, Wr is 800, q is 200, column is 400 and each list is 200 wide; Hr is 600, so a button
    // row is 50 high and a list row is 24.
    const int W = getWidth(), H = getHeight();
    const int Wr = juce::jmax (W - 20, 0);
    const int q = Wr / 4;
    const int column = 2 * q;
    const int listWidth = (Wr - column) / 2;
    int Hr = H - 20;
    int bh = 20, rh = 20;

    // A page with no usable height keeps the minimum of 20 for both row heights, so the arithmetic
    // below never works with a negative height.
    if (Hr <= 0)
        Hr = 0;
    else
    {
        bh = juce::jmax (Hr / 12, 20);
        rh = juce::jmax (Hr / 25, 20);
    }

    const int small = (int) (bh * 0.8);
    // Packs list height and row height into one number for a single comparison: a height of 536
    // with rows of 24 gives 5360024. Both values must be taken before the bounds are set below.
    const auto oldBankSize = bankList.getBounds().getHeight() * 10000 + bankList.getRowHeight();
    const auto oldPresetsSize = presetsList.getBounds().getHeight() * 10000 + presetsList.getRowHeight();
    const int m = column / 3;
    const bool showsPatches = mode == patchKind;

    patchModeButton.setBounds (10, 10, m, small);
    patternModeButton.setBounds (m + 10, 10, m, small);
    sequenceModeButton.setBounds (2 * m + 10, 10, m, small);
    singleButton.setBounds (10, bh + 10, q, small);
    bankButton.setBounds (q + 10, bh + 10, q, small);
    loadButton.setBounds (10, 2 * bh + 10, q, bh);
    saveButton.setBounds (q + 10, 2 * bh + 10, q, bh);
    // The name editor and the factory bank chooser start at the same place. The visibility rules
    // at the end never show both, as one needs single mode and the other bank mode.
    nameEditor.setBounds (10, 3 * bh + 10, column, bh);
    factoryBankChooser.setBounds (10, 3 * bh + 10, q, bh);
    requestButton.setBounds (10, 4 * bh + 10, q, bh);
    sendButton.setBounds (q + 10, 4 * bh + 10, q, bh);
    destinationChooser.setBounds (10, 5 * bh + 10, column, bh);
    clearButton.setBounds (10, 6 * bh + 10, q, bh);

    // The copy buttons sit under the lists, inside the page: the lists end where they begin.
    const int bottom = Hr + 10;
    // In the 820 by 620 example this is min(50, 24 + 12) = 36, so the copy buttons start at 610 -
    // 36 = 574.
    const int copyHeight = juce::jmin (bh, rh + rh / 2);
    const int copyTop = bottom - copyHeight;
    // For patches the list stops 4 pixels above the copy buttons: 570 - 34 = 536 in the example.
    // The other kinds have no copy buttons, and their list runs to the bottom, 610 - 34 = 576.
    const int listHeight = juce::jmax (0, (showsPatches ? copyTop - 4 : bottom) - (rh + 10));

    bankListHeader.setBounds (column + 10, 10, listWidth, rh);
    bankList.setRowHeight (rh);
    bankList.setBounds (column + 10, rh + 10, listWidth, listHeight);
    presetsListHeader.setBounds (listWidth + column + 10, 10, listWidth, rh);
    presetsList.setRowHeight (rh);
    presetsList.setBounds (listWidth + column + 10, rh + 10, listWidth, listHeight);
    copyToPresetsButton.setBounds (column + 10, copyTop, q, copyHeight);
    copyFromPresetsButton.setBounds (listWidth + column + 10, copyTop, q, copyHeight);

    // A list that got a new size (the first layout, a resized window) shows its selected row
    // from the top again instead of keeping a scroll position made for the old size.
    if (bankList.getHeight() * 10000 + bankList.getRowHeight() != oldBankSize)
    {
        bankList.getViewport()->setViewPosition (0, 0);
        // With no row selected the index is -1, and the list then shows its first row.
        bankList.scrollToEnsureRowIsOnscreen (juce::jmax (0, bankList.getSelectedRow()));
    }

    if (presetsList.getHeight() * 10000 + presetsList.getRowHeight() != oldPresetsSize)
    {
        presetsList.getViewport()->setViewPosition (0, 0);
        presetsList.scrollToEnsureRowIsOnscreen (juce::jmax (0, presetsList.getSelectedRow()));
    }

    // The library view takes the control column's place; the lists stay beside it as drop targets.
    const bool library = isLibraryShown();

    for (auto* c : std::initializer_list<juce::Component*> { &patchModeButton, &patternModeButton, &sequenceModeButton,
                                                             &singleButton, &bankButton, &loadButton, &saveButton,
                                                             &requestButton, &sendButton, &destinationChooser,
                                                             &clearButton, &libraryButton })
        c->setVisible (! library);

    libraryButton.setBounds (q + 10, 6 * bh + 10, q, bh);

    // The view is created when the library is first opened, so it may not exist yet.
    if (libraryView != nullptr)
        libraryView->setBounds (10, 10, column, juce::jmax (0, Hr));

    // Visibility is decided here alone for these components, so a change of mode, bankMode or the
    // library view takes effect on the page with the next resized().
    nameEditor.setVisible (! bankMode && ! library);
    factoryBankChooser.setVisible (bankMode && showsPatches && ! library);
    presetsListHeader.setVisible (showsPatches);
    presetsList.setVisible (showsPatches);
    copyToPresetsButton.setVisible (showsPatches);
    copyFromPresetsButton.setVisible (showsPatches);
}

//==============================================================================
namespace
{
    /** "patch bank" -> "Patch bank", as a transfer is named on the progress bar. */
    juce::String capitalised (const char* text)
    {
        const juce::String s (text);
        return s.substring (0, 1).toUpperCase() + s.substring (1);
    }
}

void PatchPatternSequence::requestFromSynth (uint8_t destination)
{
    // A request made while another is pending is refused, and the status strip says why.
    if (bankMode)
    {
        const int request = bankRequests[mode], bank = destination;

        // The bank is remembered only if the request was accepted. A refused request must not
        // change it, because the reply still on its way belongs to the earlier one and
        // populateAllPatches files it under this number.
        if (context.placeUserRequest (request, [request, bank] (MIDIProcessor& e) { return PageRequests::place (e, request, bank); })
             && mode == patchKind)
            requestedPatchBank = destination;   // the reply does not say which bank it is
    }
    else
    {
        // A single request carries no destination; the parameter is used in bank mode only.
        const int request = singleRequests[mode];
        context.placeUserRequest (request, [request] (MIDIProcessor& e) { return PageRequests::place (e, request); });
    }
}

void PatchPatternSequence::sendData (uint8_t location, uint8_t destination)
{
    auto* engine = &context.engine;

    const auto& kind = LibraryRecord::info (mode);
    // The item sent is the current one of the shown kind, the same one whose name the editor shows
    // and renames.
    const auto* record = getSlot (mode, currentItem[mode]);

    // Nothing is packed until the record has passed; an empty slot or a damaged record ends here,
    // after mayGoToSynth has told the user.
    if (record == nullptr || ! mayGoToSynth (record, kind.recordSize, false, destination, true))
        return;

    // Packing makes the data larger, so the buffer is sized by packedSize and not by the record
    // size.
    juce::HeapBlock<uint8_t> packets ((size_t) SysExCodec::packedSize ((uint32_t) kind.recordSize));
    const auto length = SysExCodec::prepareSysExPacketsFromUnpacked (packets.get(), record, (uint32_t) kind.recordSize,
                                                                     kind.singleCommand, location, destination, 0,
                                                                     engine->deviceType, engine->midiChannel);
    // The last argument counts the bytes of the record itself, while length counts the packed
    // bytes.
    placeSend (capitalised (kind.singleName), packets.get(), length, kind.recordSize);
}

void PatchPatternSequence::sendBank (uint8_t destination)
{
    auto* engine = &context.engine;

    const auto& kind = LibraryRecord::info (mode);
    const auto& image = slotsOf (mode);
    const auto size = (uint32_t) kind.bankSize();

    // Checks the image as a whole. Empty slots do not refuse a bank outright, but the user has to
    // agree to them first.
    if (! mayGoToSynth (static_cast<const uint8_t*> (image.getData()), (int) size, true, destination, true))
        return;

    juce::HeapBlock<uint8_t> packets ((size_t) SysExCodec::packedSize (size));
    // For a bank, the destination goes where sendData passes its location, and the two values
    // after it are 0.
    const auto length = SysExCodec::prepareSysExPacketsFromUnpacked (packets.get(), static_cast<const uint8_t*> (image.getData()),
                                                                     size, kind.bankCommand, destination, 0, 0,
                                                                     engine->deviceType, engine->midiChannel);
    placeSend (capitalised (kind.bankName), packets.get(), length, size);
}

void PatchPatternSequence::placeSend (const juce::String& name, const uint8_t* packets, uint32_t length, juce::int64 payloadBytes)
{
    // A send placed while a transfer runs, or a reply is awaited, waits for it and goes out
    // after it (the pending light names it, and a click withdraws it); only another request
    // already waiting refuses it, and then the user is told.
    if (context.engine.placeDataSend (name, packets, (int) length, payloadBytes) != 0)
        return;

    // Reached only when placeDataSend returned 0, its answer for a send that was not taken.
    context.dialogs.showSorry ("Already busy with another MIDI request");
}

bool PatchPatternSequence::mayGoToSynth (const uint8_t* data, int size, bool bank, uint8_t destination, bool sending)
{
    // Decides whether records may leave as packets, both for a send and for saving as .syx. It
    // works in three steps: an empty single item is refused, damage is refused for an item or a
    // bank, and a bank with empty slots needs the user's consent, but only when it is really being
    // sent. The size must be that of one record or of a whole bank, matching the bank flag.
    if (data == nullptr)
        return false;

    auto& dialogs = context.dialogs;
    const auto& kind = LibraryRecord::info (mode);
    const auto result = RecordCheck::check (mode, data, (size_t) size);
    const juce::String refused (sending ? "Not sent: " : "Not saved: ");

    // A single empty slot gets its own message with the slot number as the list shows it: item
    // index 4 is reported as slot 05.
    if (! bank && result.hasEmpty())
    {
        dialogs.showError (refused + "slot " + juce::String (currentItem[mode] + 1).paddedLeft ('0', 2) + " is empty");
        return false;
    }

    if (! result.ok())
    {
        dialogs.showError (refused + "damaged " + juce::String (bank ? kind.bankName : kind.singleName) + ": "
                           + result.describeDamage());
        return false;
    }

    // Saving a bank with empty slots needs no question, because writing a file erases nothing on
    // the synthesizer.
    if (! sending || ! bank || ! result.hasEmpty())
        return true;

    // Chooses singular or plural words throughout the question, so one empty slot reads "Slot ...
    // is empty" and names "that place".
    const auto many = result.empty.size() > 1;
    enum { sendAnyway = 0, cancel = 1 };
    return dialogs.askQuestion (juce::MessageBoxIconType::WarningIcon, "Send " + juce::String (kind.bankName) + "?",
                                juce::String (many ? "Slots " : "Slot ") + result.describeEmpty() + " of this "
                                    + kind.bankName + (many ? " are" : " is") + " empty. Sending it to FLASH bank "
                                    + juce::String (destination) + " erases the " + (many ? LibraryRecord::plural (kind.singleName) : juce::String (kind.singleName))
                                    + " in " + (many ? "those places" : "that place") + " on the Varek-6.",
                                { "Send anyway", "Cancel" }, cancel) == sendAnyway;
}

//==============================================================================
juce::MemoryBlock& PatchPatternSequence::slotsOf (int kind) noexcept
{
    // Any kind that is neither pattern nor sequence yields the patches, so an invalid kind is not
    // noticed here. getSlot checks the kind before it calls this.
    return kind == LibraryRecord::pattern ? patterns : (kind == LibraryRecord::sequence ? sequences : patches);
}

uint8_t* PatchPatternSequence::getSlot (int kind, int index) noexcept
{
    // A null result stands for a kind or index out of range, and callers that take an index from
    // outside rely on it to do nothing.
    if (kind < 0 || kind > 2 || index < 0 || index >= LibraryRecord::info (kind).recordsPerBank)
        return nullptr;

    // The records lie back to back, so slot i starts at i * recordSize. That layout is what lets a
    // whole bank be copied, sent or saved as one block. The pointer leads into the image itself:
    // writing through it changes the slot.
    return static_cast<uint8_t*> (slotsOf (kind).getData()) + (size_t) index * (size_t) LibraryRecord::info (kind).recordSize;
}

juce::String PatchPatternSequence::nameOf (const uint8_t* record, int kind)
{
    // A record without its magic is shown as a single space, the same text updatePatchUI uses. The
    // two must agree, or textEditorTextChanged would take the blank name for a rename.
    return LibraryRecord::hasMagic (record, kind) ? RecordName::getName (record) : juce::String (" ");
}

void PatchPatternSequence::validateSlot (int kind, int index)
{
    // Clears the whole record if its magic is missing, so that leftovers of unusable data do not
    // stay in the slot. This is the part of updatePatchUI needed for slots that are not on
    // display.
    if (auto* record = getSlot (kind, index))
        if (! LibraryRecord::hasMagic (record, kind))
            std::memset (record, 0, (size_t) LibraryRecord::info (kind).recordSize);
}

void PatchPatternSequence::validateSlots (int kind)
{
    for (int i = 0; i < LibraryRecord::info (kind).recordsPerBank; ++i)
        validateSlot (kind, i);
}

void PatchPatternSequence::showName (const juce::String& name)
{
    // With notification: the write-back sees the new text and leaves the item alone,
    // since the text is exactly the item's own name.
    nameEditor.setText (name, true);
}

void PatchPatternSequence::updatePatchUI (int index, bool nameEdited, bool showCurrent, int commandCode)
{
    // Brings one slot and its display into line after the record changed or was selected. The
    // command code gives the kind, which may differ from the shown one. nameEdited means the text
    // came from the name editor; showCurrent means this is the item the user is working on. Loops
    // over a bank pass false for both and follow with one call for the current item.
    const int kind = LibraryRecord::kindOfCommand (commandCode);
    auto* record = getSlot (kind, index);

    if (record == nullptr)
        return;

    // Set before showName below, because the editor's change notification looks up the record to
    // compare with through currentItem. It is set on every call, also for a kind that is not
    // shown.
    currentItem[kind] = index;

    // This relabels the preset row with the same index; its name comes from the preset store, not
    // from this slot.
    if (kind == patchKind)
        updatePresetPatch (index);

    juce::String name (" ");

    if (LibraryRecord::hasMagic (record, kind))
    {
        // A changed name changes the record's bytes, so its CRC has to be renewed. Merely looking
        // at an item must leave the record as it is.
        if (showCurrent && nameEdited)
            LibraryRecord::renewCrc (record, kind);

        name = RecordName::getName (record);
    }
    else
    {
        // An unusable record is zeroed in the image itself, so displaying a slot can change its
        // content. Its name stays a single space.
        std::memset (record, 0, (size_t) LibraryRecord::info (kind).recordSize);
    }

    // Another kind's item never touches the shown list or the name editor.
    if (kind != mode)
        return;

    // During typing the editor already holds the new text; setting it again would interfere with
    // the user's input.
    if (showCurrent && ! nameEdited)
        showName (name);

    // An index without an entry gives a null pointer and is skipped. Otherwise the label becomes,
    // for example, "[05] " followed by the name.
    if (ListEntry::Ptr entry = bankEntries[index])
        entry->label = rowNumberPrefix (index) + name;

    if (showCurrent)
        bankList.repaint();
}

void PatchPatternSequence::refreshListBox()
{
    // Relabels the rows without creating new entries or touching buttons and destinations, which
    // is enough when the records changed but the kind did not.
    const int code = LibraryRecord::info (mode).singleCommand;

    for (int i = 0; i < LibraryRecord::info (mode).recordsPerBank; ++i)
        updatePatchUI (i, false, false, code);

    // The loop left currentItem on the last row; this call returns it to the selected one and
    // shows its name.
    updatePatchUI (currentIndex, false, true, code);
    bankList.repaint();
}

void PatchPatternSequence::populateCurrent (int kind, const uint8_t* data)
{
    if (data == nullptr)
        return;

    // An item of the shown kind goes to the selected row; one of another kind (asked for
    // before the user switched) to the row last selected for its own kind.
    const int index = kind == mode ? currentIndex : lastIndex[kind];
    auto* record = getSlot (kind, index);

    if (record == nullptr)
        return;

    // The data must hold at least one full record of this kind, as no length is passed along.
    std::memcpy (record, data, (size_t) LibraryRecord::info (kind).recordSize);
    // Also checks the record just copied: one without its magic is cleared again. For a kind that
    // is not shown, the call stops before it touches the list or the editor.
    updatePatchUI (index, false, true, LibraryRecord::info (kind).singleCommand);
}

void PatchPatternSequence::populateAll (int kind, const uint8_t* data)
{
    if (data == nullptr)
        return;

    // Replaces every slot of the kind in one copy, so the data must hold a full bank.
    std::memcpy (slotsOf (kind).getData(), data, (size_t) LibraryRecord::info (kind).bankSize());

    // refreshListBox works on the shown kind and clears unusable records as it relabels. For
    // another kind only that clearing is needed; its labels are made when the user switches to it.
    if (kind == mode)
        refreshListBox();
    else
        validateSlots (kind);
}

void PatchPatternSequence::populateCurrentPatch (const uint8_t* data)
{
    populateCurrent (LibraryRecord::patch, data);
    // The library gets the data as received, not the slot's content, which may have been cleared.
    // A single patch comes with -1 for both bank and first slot.
    seenPatches (data, 1, PatchLibrary::synthSource, -1, {}, -1);
}

void PatchPatternSequence::populateCurrentPattern (const uint8_t* data)     { populateCurrent (LibraryRecord::pattern, data); }
void PatchPatternSequence::populateCurrentSequence (const uint8_t* data)    { populateCurrent (LibraryRecord::sequence, data); }
void PatchPatternSequence::populateAllPatches (const uint8_t* data)
{
    populateAll (LibraryRecord::patch, data);
    // The bank number is the one noted when the request was accepted, and slots count from 0.
    seenPatches (data, PATCHES_PER_BANK, PatchLibrary::synthSource, requestedPatchBank, {}, 0);
}

void PatchPatternSequence::seenPatches (const uint8_t* records, int count, const char* source, int bank,
                                        const juce::File& file, int firstSlot)
{
    // Needed here as well, because the callers go on to this method even after populateCurrent or
    // populateAll ignored a null pointer.
    if (records == nullptr)
        return;

    LibraryPlace place;
    place.source = source;
    place.bank = bank;
    // Data that came from no file is recorded with an empty path.
    place.file = file == juce::File() ? juce::String() : file.getFullPathName();
    context.library.addToLibrary (records, count, place, firstSlot);
}

void PatchPatternSequence::populateAllPatterns (const uint8_t* data)        { populateAll (LibraryRecord::pattern, data); }
void PatchPatternSequence::populateAllSequences (const uint8_t* data)       { populateAll (LibraryRecord::sequence, data); }

void PatchPatternSequence::getFactoryPatches (int bank)
{
    juce::MemoryBlock image;

    // If the image cannot be had, the slots keep their content. Otherwise all patch slots are
    // replaced, whichever kind is shown.
    if (getFactoryBankImage (bank, image))
        populateAll (patchKind, static_cast<const uint8_t*> (image.getData()));
}

void PatchPatternSequence::copyPatchToBank (int presetIndex, int slotIndex)
{
    tAllParams preset;

    // The preset is fetched as currently edited; if it cannot be fetched, the slot stays as it
    // was.
    if (context.presets.getEditedPatch (presetIndex, preset))
        putPatchInSlot (preset, slotIndex);
}

void PatchPatternSequence::putPatchInSlot (const tAllParams& patch, int slotIndex)
{
    auto* record = getSlot (patchKind, slotIndex);

    if (record == nullptr)
        return;

    std::memcpy (record, patch.bytes, PATCH_SIZE);

    if (mode == patchKind)
    {
        // The dropped slot becomes the current item with the selection on it, so the name
        // shown and a rename typed next act on the same slot.
        currentIndex = lastIndex[patchKind] = slotIndex;
        // Quiet, since the next call does everything changeListBoxRow would do, and lastIndex has
        // already been set.
        bankList.selectRowQuietly (slotIndex);
        updatePatchUI (slotIndex, false, true, SysExCommand::patch);
    }
    else
    {
        // With another kind on display the bank list must not change, so just the record is
        // checked and the preset row relabelled.
        validateSlot (patchKind, slotIndex);
        updatePresetPatch (slotIndex);
    }
}

void PatchPatternSequence::copyPatchToPresets (int slotIndex, int presetIndex)
{
    const auto* record = getSlot (patchKind, slotIndex);

    if (record == nullptr)
        return;

    tAllParams patch;
    // Works on a copy, so the patch handed to the edited sound does not point into the slots.
    std::memcpy (patch.bytes, record, PATCH_SIZE);
    putPatchInPreset (patch, presetIndex);
}

void PatchPatternSequence::putPatchInPreset (const tAllParams& patch, int presetIndex, PatchStore::Replacement how)
{
    if (! juce::isPositiveAndBelow (presetIndex, PATCHES_PER_BANK))
        return;

    // Through the sound being edited: it asks before unstored edits are replaced, and the
    // replaced preset's history and pending edits go with its old sound.
    context.editedSound.replacePresets ({ { presetIndex, patch } }, how);

    // The label is read back from the preset store and not taken from the patch, so it stays right
    // even if the user chose not to replace the preset.
    updatePresetPatch (presetIndex);
    presetsChanged();
}

//==============================================================================
void PatchPatternSequence::showLibrary (bool shouldShow)
{
    if (shouldShow)
    {
        // The library holds patches, and the presets list is visible for patches only, so the page
        // turns to that kind first. The single or bank setting is kept.
        if (mode != patchKind)
            show (patchKind, bankMode);

        // Created on the first opening and afterwards only hidden, so later openings find the same
        // view again.
        if (libraryView == nullptr)
        {
            // Shown while the library opens, too: it fills in when the library is there.
            context.library.startOpeningLibrary();
            libraryView = std::make_unique<LibraryView> (*this, context);
            addChildComponent (*libraryView);
        }

        libraryView->setVisible (true);
        // The layout asks isLibraryShown, so it has to run after the view became visible. The
        // search box takes the focus last, because a component that is not showing cannot hold it.
        resized();
        libraryView->searchBox.grabKeyboardFocus();
        return;
    }

    if (libraryView != nullptr)
    {
        // Details still being edited are committed before the view disappears.
        libraryView->commitDetails();
        libraryView->setVisible (false);
    }

    // The library's auditions are over: the synthesizer plays the active preset again.
    context.editedSound.playActiveSoundAgain();

    resized();
}

void PatchPatternSequence::keepLibraryDetails()
{
    if (libraryView != nullptr)
        libraryView->commitDetails();
}

bool PatchPatternSequence::isLibraryShown() const noexcept
{
    return libraryView != nullptr && libraryView->isVisible();
}

bool PatchPatternSequence::auditionPatch (const tAllParams& patch)
{
    // Returns false only if sendPatch gave 0 while a send transfer was running; the edited sound
    // is then not told of an audition.
    auto* engine = &context.engine;

    // A program number past the synthesizer's five preset programs changes the sound only.
    constexpr uint8_t soundOnly = 127;

    // With no output open nothing is heard, and nothing waits: the synthesizer gets the active
    // preset once one opens, as after any audition.
    if (engine->sendPatch (soundOnly, patch) == 0 && engine->isSendTransferRunning())
        return false;

    // Tells the edited sound that the synthesizer may no longer be playing the active preset;
    // closing the library calls playActiveSoundAgain.
    context.editedSound.soundAuditioned();

    return true;
}

void PatchPatternSequence::morphActivePatchWith (const tAllParams& patch, const juce::String& name)
{
    context.morphOnEditTab (patch, name);
}

void PatchPatternSequence::dropLibraryEntry (int listKind, juce::int64 entryId, int row)
{
    auto* library = context.library.getLibrary();
    tAllParams patch;

    // The library can be absent and the entry can no longer be found; in both cases neither list
    // changes.
    if (library == nullptr || ! library->getRecord (entryId, patch))
        return;

    if (listKind == CustomListBox::presetsList)
        putPatchInPreset (patch, row);
    else
        putPatchInSlot (patch, row);
}

juce::File PatchPatternSequence::savePatchBankImage (const juce::MemoryBlock& bankImage)
{
    // The image must be exactly one bank. An empty File is the answer for a wrong size, a
    // cancelled chooser and a failed write alike, so callers can test for that one value.
    if (bankImage.getSize() != (size_t) PATCH_BANK_SIZE)
        return {};

    const auto& kind = LibraryRecord::info (patchKind);
    Dialogs::FileRequest request;
    request.save = true;
    request.title = "Save patch bank";
    request.instructions = "Please choose the filename and location...";
    request.wildcard = juce::String ("*") + kind.bankExtension;
    request.description = kind.bankDescription;
    request.otherTypes = { { SyxFile::wildcard, SyxFile::description } };
    request.startLocation = proposedFile (juce::String ("library_bank") + kind.bankExtension);

    const auto file = context.dialogs.chooseFileToSave (request);

    if (file == juce::File())
        return {};

    // As .syx: the packets that send the bank to the synthesizer's FLASH bank 0.
    const auto* engine = &context.engine;
    const auto bytes = SyxFile::isSyx (file)
                           ? SyxFile::write (SyxFile::librarianKind (patchKind, true), bankImage.getData(),
                                             bankImage.getSize(), 0,
                                             engine->deviceType,
                                             engine->midiChannel)
                           : bankImage;

    if (! writeFile (file, bytes.getData(), bytes.getSize()))
    {
        context.dialogs.showError ("Problem opening file");
        return {};
    }

    // The folder is remembered only after the file was written.
    context.rememberPath (file.getFullPathName());

    return file;
}

juce::Array<juce::File> PatchPatternSequence::saveSinglePatches (const juce::Array<tAllParams>& chosen)
{
    if (chosen.isEmpty())
        return {};

    // Only the first file is chosen by the user; the others take their names from the patches and
    // go into the same folder. The result lists the files really written, which may be fewer than
    // the patches given.
    const auto& kind = LibraryRecord::info (patchKind);
    Dialogs::FileRequest request;
    request.title = "Save patches";
    request.instructions = "Please choose the filename and location of the first patch; the others are saved beside it...";
    request.wildcard = juce::String ("*") + kind.singleExtension;
    request.description = kind.singleDescription;
    request.otherTypes = { { SyxFile::wildcard, SyxFile::description } };
    request.startLocation = proposedFile (LibraryRecord::legalFileName (RecordName::getName (chosen.getReference (0).bytes).trim(),
                                                                        kind.singleName) + kind.singleExtension);

    const auto first = context.dialogs.chooseFileToSave (request);

    if (first == juce::File())
        return {};

    // The type chosen for the first file applies to them all, both for the extension and for the
    // content.
    const bool syx = SyxFile::isSyx (first);
    const auto extension = syx ? juce::String (SyxFile::extension) : juce::String (kind.singleExtension);
    const auto* engine = &context.engine;
    juce::Array<juce::File> written;

    for (int i = 0; i < chosen.size(); ++i)
    {
        const auto& patch = chosen.getReference (i);
        auto file = first;

        // The first patch goes to the chosen file as it stands. For patches named Bass, Lead and
        // Lead, the second Lead finds the file of the first one there and gets a number in
        // brackets.
        if (i > 0)
        {
            file = first.getSiblingFile (LibraryRecord::legalFileName (RecordName::getName (patch.bytes).trim(), kind.singleName)
                                         + extension);

            // Two patches of one name, or a file already there: a number is added, nothing is replaced.
            if (file.exists() || written.contains (file))
                file = file.getNonexistentSibling (true);
        }

        const auto bytes = syx ? SyxFile::write (SyxFile::Kind::patch, patch.bytes, PATCH_SIZE, 0,
                                                 engine->deviceType,
                                                 engine->midiChannel)
                               : juce::MemoryBlock (patch.bytes, PATCH_SIZE);

        // The first failure ends the run. Files written before it are kept and still returned.
        if (! writeFile (file, bytes.getData(), bytes.getSize()))
        {
            context.dialogs.showError ("Problem opening file");
            break;
        }

        written.add (file);
    }

    if (! written.isEmpty())
        context.rememberPath (written.getFirst().getFullPathName());

    return written;
}

juce::StringArray PatchPatternSequence::getFactoryBankNames()
{
    return juce::StringArray (factoryBankNames, (int) std::size (factoryBankNames));
}

bool PatchPatternSequence::getFactoryBankImage (int bank, juce::MemoryBlock& image)
{
    if (bank < 0 || bank >= (int) std::size (factoryBankResources))
        return false;

    int size = 0;
    const auto* data = VarekEditResources::getNamedResource (factoryBankResources[bank], size);

    // A resource that is too short is refused; of a longer one only the first PATCH_BANK_SIZE
    // bytes are used.
    if (data == nullptr || size < PATCH_BANK_SIZE)
        return false;

    image.replaceAll (data, (size_t) PATCH_BANK_SIZE);
    return true;
}

juce::String PatchPatternSequence::presetName (int index) const
{
    return context.presets.getPatchName (index).trimEnd();
}

void PatchPatternSequence::copyAllToPresets()
{
    // Collects the full bank before anything is replaced, so that replacePresets gets all the
    // changes in a single call.
    std::vector<PatchStore::EditedPreset> bank;

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        PatchStore::EditedPreset p { i, {} };
        std::memcpy (p.patch.bytes, getSlot (patchKind, i), PATCH_SIZE);
        bank.push_back (p);
    }

    // One question for the whole bank, and one write of the bank file.
    context.editedSound.replacePresets (bank, PatchStore::Replacement::copiedAll);

    // The names are read back from the store, so the rows show what the presets now hold, whatever
    // was decided about replacing them.
    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        updatePresetPatch (i);

    // One rebuild of the Edit tab's chooser for the whole bank is enough.
    presetsChanged();
}

void PatchPatternSequence::presetsChanged()
{
    // The Edit tab's preset chooser follows, and it rebuilds this page's presets list.
    if (onPresetsChanged != nullptr)
        onPresetsChanged();
    else
        updatePresetsDisplay();
}

void PatchPatternSequence::copyAllFromPresets()
{
    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        tAllParams preset;

        // A preset that cannot be fetched leaves the patch slot with the same index unchanged.
        if (context.presets.getEditedPatch (i, preset))
            std::memcpy (getSlot (patchKind, i), preset.bytes, PATCH_SIZE);
    }

    if (mode == patchKind)
        refreshListBox();
    else
        validateSlots (patchKind);
}

void PatchPatternSequence::clearSlots()
{
    // Clears the image of the shown kind only. The labels are not touched here; the clear button's
    // handler rebuilds the page afterwards.
    slotsOf (mode).fillWith (0);
}

void PatchPatternSequence::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor != &nameEditor)
        return;

    // The text belongs to the current item of the shown kind, the one whose name updatePatchUI
    // last put in the editor.
    const int index = currentItem[mode];
    auto* record = getSlot (mode, index);

    if (record == nullptr)
        return;

    const auto text = nameEditor.getText();

    // The editor showing the item's own name is not a rename: looking at an item never
    // changes it.
    if (text == nameOf (record, mode))
        return;

    // The name is stored in the record first and the CRC renewed after it, since a CRC made
    // earlier would not cover the new name. The update then relabels the row but leaves the
    // editor's text alone.
    RecordName::setName (text, record);
    LibraryRecord::renewCrc (record, mode);
    updatePatchUI (index, true, true, LibraryRecord::info (mode).singleCommand);
}

//==============================================================================
juce::File PatchPatternSequence::proposedFile (const juce::String& fileName) const
{
    // Without an absolute last path, the working directory serves as the folder. An empty file
    // name gives the folder itself, which is what a load proposes.
    const auto path = context.lastPath();
    const auto folder = juce::File::isAbsolutePath (path) ? juce::File (path).getParentDirectory()
                                                          : juce::File::getCurrentWorkingDirectory();
    return fileName.isEmpty() ? folder : folder.getChildFile (fileName);
}

bool PatchPatternSequence::writeFile (const juce::File& file, const void* data, size_t size)
{
    return FileReplacer::replaceFileContent (file, data, size, temporaryFileMaker);
}

void PatchPatternSequence::loadSave (bool save, juce::String defaultName)
{
    // Serves the save and load buttons for one item or a bank. The user's choice of file type
    // decides the format: .syx means packets, anything else the plain bytes of the slots.
    auto& dialogs = context.dialogs;
    const auto& kind = LibraryRecord::info (mode);
    const juce::String extension (bankMode ? kind.bankExtension : kind.singleExtension);

    Dialogs::FileRequest request;
    request.save = save;
    request.title = juce::String (save ? "Save " : "Load ") + (bankMode ? kind.bankName : kind.singleName);
    request.instructions = save ? "Please choose the filename and location..."
                                : "Please choose the file that you want to load...";
    request.wildcard = "*" + extension;
    request.description = bankMode ? kind.bankDescription : kind.singleDescription;
    request.otherTypes = { { SyxFile::wildcard, SyxFile::description } };
    // A save proposes a name; a load only the folder last used, as any name would be one
    // that may not exist.
    request.startLocation = save ? proposedFile (LibraryRecord::legalFileName (defaultName, kind.singleName) + extension)
                                 : proposedFile ({});

    const auto file = save ? dialogs.chooseFileToSave (request) : dialogs.chooseFile (request);

    if (file == juce::File())
        return;

    const int size = bankMode ? kind.bankSize() : kind.recordSize;

    if (save)
    {
        // Points straight at the image or at the current item; together with size it covers
        // exactly what is to be written.
        const void* data = bankMode ? slotsOf (mode).getData() : (const void*) getSlot (mode, currentItem[mode]);
        bool written;

        // Only the .syx branch checks the records; a plain file takes the slots as they are. The
        // destination of 0 passed to the check has no effect, because it is used only in the
        // question asked before sending.
        if (SyxFile::isSyx (file))
        {
            // The packets Send would send now: to the destination chosen below the buttons, and
            // only of records that would pass on their way there.
            if (! mayGoToSynth (static_cast<const uint8_t*> (data), size, bankMode, 0, false))
                return;

            const auto* engine = &context.engine;
            const auto packets = SyxFile::write (SyxFile::librarianKind (mode, bankMode), data, (size_t) size,
                                                 juce::jmax (0, destinationChooser.getSelectedItemIndex()),
                                                 engine->deviceType,
                                                 engine->midiChannel);
            written = writeFile (file, packets.getData(), packets.getSize());
        }
        else
        {
            written = writeFile (file, data, (size_t) size);
        }

        if (! written)
        {
            dialogs.showError ("Problem opening file");
            return;
        }

        context.rememberPath (file.getFullPathName());
        return;
    }

    // A load remembers the path before reading, so the next chooser starts in this folder even if
    // the file is refused.
    context.rememberPath (file.getFullPathName());
    readIntoSlots (file);
}

bool PatchPatternSequence::readIntoSlots (const juce::File& file)
{
    // Takes a .syx file by the kind its content reveals, and any other file by its size alone,
    // which must fit the current mode and bankMode. The result is true only if slots were filled.
    if (SyxFile::isSyx (file))
    {
        auto syx = SyxFile::read (file);
        const auto& found = SyxFile::info (syx.kind);

        // Entered when the file is sound and holds something this page keeps, but not what it
        // shows now. A negative recordKind marks content that has no slots here.
        if (syx.ok() && found.recordKind >= 0 && SyxFile::librarianKind (mode, bankMode) != syx.kind)
        {
            // A .syx file does not tell its kind by its name: the page turns to what it holds,
            // asking first when that replaces a whole bank the user did not have in view.
            if (found.bank)
            {
                const auto& info = LibraryRecord::info (found.recordKind);
                const auto question = file.getFileName() + " holds a " + info.bankName + ".\nLoading it replaces all "
                                      + juce::String (info.recordsPerBank) + " " + info.singleName + " slots.";

                // Answer 0 is "Load"; any other answer leaves the page and its slots unchanged.
                if (context.dialogs.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Load " + juce::String (info.bankName),
                                                 question, { "Load", "Cancel" }, 1) != 0)
                    return false;
            }

            // Must come before takeIntoSlots, which takes the expected size and the target slots
            // from mode and bankMode.
            show (found.recordKind, found.bank);
        }

        // Reports either the reader's own error or, for a readable file without slots on this
        // page, what it holds.
        if (! syx.ok() || found.recordKind < 0)
        {
            context.dialogs.showError (syx.ok() ? SyxFile::wrongKindText (SyxFile::librarianKind (mode, bankMode), syx.kind)
                                                      + ". It is sent from the Firmware/Backup/Info tab."
                                                : syx.error);
            return false;
        }

        return takeIntoSlots (syx.data.getData(), syx.data.getSize(), file);
    }

    // A file of the wrong size is refused before any of it is read.
    if (refuseWrongSize ((size_t) juce::jmax ((juce::int64) 0, file.getSize())))
        return false;

    // Read whole before anything changes, so a file that cannot be read leaves the slots alone.
    juce::MemoryBlock contents;

    if (! file.loadFileAsData (contents))
        return false;

    return takeIntoSlots (contents.getData(), contents.getSize(), file);
}

bool PatchPatternSequence::loadFileContents (const juce::File& file, const void* data, size_t size)
{
    context.rememberPath (file.getFullPathName());
    // For contents already in memory. A wrong size is reported by refuseWrongSize, and the slots
    // are then not touched.
    return ! refuseWrongSize (size) && takeIntoSlots (data, size, file);
}

bool PatchPatternSequence::refuseWrongSize (size_t size)
{
    const auto& kind = LibraryRecord::info (mode);

    // True means refused, and the user has been told. The size has to match exactly, as a plain
    // file has nothing else checked here that would reveal its kind.
    if (size == (size_t) (bankMode ? kind.bankSize() : kind.recordSize))
        return false;

    context.dialogs.showError (bankMode ? kind.bankSizeError : kind.singleSizeError);

    return true;
}

bool PatchPatternSequence::takeIntoSlots (const void* data, size_t dataSize, const juce::File& file)
{
    const auto& kind = LibraryRecord::info (mode);
    const int size = bankMode ? kind.bankSize() : kind.recordSize;

    // Repeated here because data from a .syx file does not go through refuseWrongSize. It also
    // guards the copies below, which use size without looking at dataSize again.
    if (dataSize != (size_t) size)
        return false;

    if (bankMode)
    {
        std::memcpy (slotsOf (mode).getData(), data, (size_t) size);
        refreshListBox();
    }
    else
    {
        // A single record replaces the current item; updatePatchUI then clears it if it lacks the
        // magic, or shows its name.
        const int index = currentItem[mode];
        std::memcpy (getSlot (mode, index), data, (size_t) size);
        updatePatchUI (index, false, true, kind.singleCommand);
    }

    // Every patch file that comes in this way goes into the sound library too.
    if (mode == patchKind)
        seenPatches (static_cast<const uint8_t*> (data), bankMode ? PATCHES_PER_BANK : 1,
                     PatchLibrary::fileSource, -1, file, bankMode ? 0 : -1);

    return true;
}

void PatchPatternSequence::show (int kind, bool bank)
{
    // As the buttons do it, so the page looks exactly as after the user's own clicks.
    auto& modeButton = kind == LibraryRecord::pattern ? patternModeButton
                     : kind == LibraryRecord::sequence ? sequenceModeButton : patchModeButton;
    // Synchronous notification runs the click handlers before this returns, so callers can use
    // mode and bankMode at once. A button that is already on does not fire, and the page is then
    // not rebuilt for it.
    modeButton.setToggleState (true, juce::sendNotificationSync);

    auto& sizeButton = bank ? bankButton : singleButton;
    sizeButton.setToggleState (true, juce::sendNotificationSync);
}

bool PatchPatternSequence::loadFile (const juce::File& file, int kind, bool bank)
{
    // The page is switched first, since a plain file is measured against the kind and amount now
    // set.
    show (kind, bank);
    context.rememberPath (file.getFullPathName());
    return readIntoSlots (file);
}

void PatchPatternSequence::saveData (int commandCode, const uint8_t* data)
{
    // Only these two kinds of data are saved here; other codes are ignored. The data must hold
    // BULK_DATA_SIZE or SETUP_DATA_SIZE bytes according to the code, because no length is passed.
    if ((commandCode != SysExCommand::bulkFlash && commandCode != SysExCommand::setupData)
         || data == nullptr)
        return;

    const bool bulk = commandCode == SysExCommand::bulkFlash;
    // Our own copy: nothing that arrives while the chooser is open can change what is saved.
    const juce::MemoryBlock received (data, (size_t) (bulk ? BULK_DATA_SIZE : SETUP_DATA_SIZE));
    auto& dialogs = context.dialogs;

    Dialogs::FileRequest request;
    request.save = true;
    request.title = bulk ? "Save bulk data" : "Save setup data";
    request.instructions = "Please choose the file that you want to save...";
    request.wildcard = bulk ? "*.dat" : "*.setup";
    request.description = bulk ? "Varek bulk data file" : "Varek setup data file";
    request.otherTypes = { { SyxFile::wildcard, SyxFile::description } };
    request.startLocation = juce::File::isAbsolutePath (context.lastPath())
                                ? juce::File (context.lastPath()) : juce::File();

    // A name typed without ".dat" or ".setup" gets it: the load chooser lists only those.
    const auto file = dialogs.chooseFileToSave (request);

    if (file == juce::File())
        return;

    context.rememberPath (file.getFullPathName());

    // As .syx: the packets that send it back - the eight parts of a restore, or the setup block.
    const auto* engine = &context.engine;
    // The plain file holds the received bytes unchanged; only the .syx form is built anew from
    // them.
    const auto bytes = SyxFile::isSyx (file)
                           ? SyxFile::write (bulk ? SyxFile::Kind::memoryBackup : SyxFile::Kind::setupData,
                                             received.getData(), received.getSize(), 0,
                                             engine->deviceType,
                                             engine->midiChannel)
                           : received;

    if (! writeFile (file, bytes.getData(), bytes.getSize()))
        dialogs.showError ("Problem opening file");
}

//==============================================================================
juce::String PatchPatternSequence::rowNumberPrefix (int row)
{
    // Rows count from 1 with at least two digits: row 4 gives "[05] ". The trailing space
    // separates the number from the name.
    return "[" + juce::String (row + 1).paddedLeft ('0', 2) + "] ";
}

int PatchPatternSequence::getNumListRows (int listKind) const noexcept
{
    return listKind == CustomListBox::presetsList ? presetEntries.size() : bankEntries.size();
}

juce::String PatchPatternSequence::getListRowLabel (int listKind, int row) const
{
    const auto& entries = listKind == CustomListBox::presetsList ? presetEntries : bankEntries;
    // A row outside the array yields a null entry and so an empty label, which covers a list that
    // paints while its rows are being replaced.
    ListEntry::Ptr entry = entries[row];
    return entry != nullptr ? entry->label : juce::String();
}

void PatchPatternSequence::updatePresetPatch (int index)
{
    ListEntry::Ptr entry = presetEntries[index];

    // There is no entry before updatePresetsDisplay has filled the list, or for an index beyond
    // it.
    if (entry == nullptr)
        return;

    entry->label = rowNumberPrefix (index) + context.presets.getPatchName (index);
    presetsList.repaint();
}

void PatchPatternSequence::updatePresetsDisplay()
{
    presetEntries.clear();

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        // The entry has to be in the array before its update, because updatePresetPatch finds it
        // by index.
        presetEntries.add (new ListEntry());
        updatePresetPatch (i);
    }

    // The entries are complete by now, so the list can read its new row count before a row is
    // selected.
    presetsList.updateContent();
    presetsList.selectRowQuietly (1);
    presetsList.scrollToEnsureRowIsOnscreen (1);
    presetsList.repaint();
}
