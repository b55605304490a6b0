#pragma once

#include <JuceHeader.h>
#include <cstdint>

#include "app/PageContext.h"
#include "app/QuietTextEditor.h"
#include "librarian/CustomListBox.h"
#include "model/FileReplacer.h"
#include "librarian/ListEntry.h"
#include "model/LibraryRecord.h"
#include "model/PatchStore.h"

class LibraryView;
class MIDIProcessor;

/**
    The "Patch/Pattern/Sequence" tab: the librarian.

    It keeps a working bank of 50 patches, 8 patterns and 8 sequences (the slots),
    shows the slots of one kind at a time in the bank list and, for patches, the
    editor's presets beside them. Items come into the slots from the synthesizer,
    from files, from the presets and from the four built-in factory banks, and go
    out to the synthesizer, to files and to the presets. Received memory backups and
    setup data are offered for saving here too.

    Everything runs on the message thread: the buttons, the lists, and the routines
    the engine's timer calls with received data.
*/
class PatchPatternSequence : public juce::Component,
                             public juce::TextEditor::Listener,
                             public juce::DragAndDropContainer,
                             public juce::ComboBox::Listener
{
public:
    explicit PatchPatternSequence (const PageContext& context);
    ~PatchPatternSequence() override;

    static constexpr int patchSize = PATCH_SIZE;
    static constexpr int patternSize = PATTERN_SIZE;
    static constexpr int sequenceSize = SEQUENCE_SIZE;
    static constexpr int patchSlots = PATCHES_PER_BANK;
    static constexpr int patternSlots = PATTERNS_PER_BANK;
    static constexpr int sequenceSlots = SEQUENCES_PER_BANK;

    //==============================================================================
    // The page

    void paint (juce::Graphics&) override {}
    void resized() override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;

    /** Rebuilds the page for the shown kind and bank mode: rows, labels, button texts,
        destinations, layout. */
    void updateCurrentDisplayData();

    /** Makes row index the current item of the shown kind and remembers it for the mode. */
    void changeListBoxRow (int index);

    /** Sends the current item of the shown kind as one paced transfer. An empty or damaged
        record is refused with a message naming why; nothing is sent. While the engine is busy
        it waits for its turn, and is never dropped without a word. */
    void sendData (uint8_t location, uint8_t destination);

    /** The shown kind: 0 patches, 1 patterns, 2 sequences. */
    int getMode() const noexcept                    { return mode; }
    /** True when Save, Load, Request and Send work on whole banks. */
    bool isBankMode() const noexcept                { return bankMode; }
    /** The selected row of the bank list: the slot number of the current item. */
    int getCurrentIndex() const noexcept            { return currentIndex; }
    /** The row last selected while a kind was shown. */
    int getLastIndex (int kind) const noexcept      { return lastIndex[juce::jlimit (0, 2, kind)]; }
    /** The slot of a kind that single saves, sends and renames act on. */
    int getCurrentItem (int kind) const noexcept    { return currentItem[juce::jlimit (0, 2, kind)]; }

    //==============================================================================
    // Slots

    /** The slot refresh: makes slot index of the kind named by commandCode that kind's current
        item, clears it if its magic is wrong, renews its crc after a rename (nameEdited and
        showCurrent), shows its name in the name editor (showCurrent only) and relabels its row. */
    void updatePatchUI (int index, bool nameEdited, bool showCurrent, int commandCode);

    /** Refreshes every slot of the shown kind, then shows the current item again. */
    void refreshListBox();

    /** A received record (4096, 2048 or 53248 bytes at data). Into the current slot when its
        kind is shown; otherwise into the row last selected for its kind, leaving the shown
        list and the name editor alone. */
    void populateCurrentPatch (const uint8_t* data);
    void populateCurrentPattern (const uint8_t* data);
    void populateCurrentSequence (const uint8_t* data);

    /** A received bank image (204800, 16384 or 425984 bytes at data) fills every slot of its kind. */
    void populateAllPatches (const uint8_t* data);
    void populateAllPatterns (const uint8_t* data);
    void populateAllSequences (const uint8_t* data);

    /** Fills the 50 patch slots from factory bank 0..3. */
    void getFactoryPatches (int bank);

    /** Copies the edited copy of a preset into a patch slot, which becomes the current item
        with the selection on it. Indices outside 0..49 are ignored. */
    void copyPatchToBank (int presetIndex, int slotIndex);

    /** Hands a patch slot to the preset store as preset presetIndex (the store refuses a
        patch whose magic or crc is wrong). Indices outside 0..49 are ignored. */
    void copyPatchToPresets (int slotIndex, int presetIndex);

    /** The "Copy all -->", "<-- Copy all" and "Clear slots" steps. */
    void copyAllToPresets();
    void copyAllFromPresets();
    void clearSlots();

    /** Writes the name editor's text into the current item of the shown kind when the user
        changed it, and renews that item's crc. */
    void textEditorTextChanged (juce::TextEditor& editor) override;

    /** The slots of each kind, slot 0 first, records back to back. */
    const juce::MemoryBlock& getPatchSlots() const noexcept       { return patches; }
    const juce::MemoryBlock& getPatternSlots() const noexcept     { return patterns; }
    const juce::MemoryBlock& getSequenceSlots() const noexcept    { return sequences; }

    /** Slot index of a kind (null out of range). */
    uint8_t* getSlot (int kind, int index) noexcept;

    //==============================================================================
    // Files

    /** Save or Load for the shown kind, single or bank; defaultName (without extension) is
        proposed in the chooser. Both also offer .syx: saved as the packets Send would send to
        the chosen destination; loaded from the editor's packets or the synthesizer's replies
        of any librarian kind, the page turning to the kind the file holds. */
    void loadSave (bool save, juce::String defaultName);

    /** Loads a file as Load does once the file is chosen: shows the kind (0 patches, 1
        patterns, 2 sequences) single or as a bank, then reads the file into the current slot
        or into every slot of the kind. A file of the wrong size is refused with the kind's
        message, a .syx file that is not whole with what was wrong. Returns true when the
        slots took the file. Every load of the page, whatever the file's format, ends in the
        same place (takeIntoSlots). */
    bool loadFile (const juce::File& file, int kind, bool bank);

    /** What Load does with the bytes of a chosen record or bank file (not .syx) once they are
        read, for the shown kind and mode: remembers the file's path, refuses a size other
        than the mode's with the kind's message, else takes the bytes into the current slot or
        into every slot of the kind. Returns true when the slots took them. */
    bool loadFileContents (const juce::File& file, const void* data, size_t size);

    /** Shows a kind, single or as a bank, as a click on its buttons does. */
    void show (int kind, bool bank);

    /** Offers to save a received memory backup (code 12, 3145728 bytes) or setup block
        (code 45, 256 bytes); other codes do nothing. The bytes are copied first, so what is
        written is what arrived whatever happens while the chooser is open. */
    void saveData (int commandCode, const uint8_t* data);

    /** Where saves put their temporary file; tests make it fail. */
    void setTemporaryFileMaker (FileReplacer::TemporaryFileMaker maker)  { temporaryFileMaker = std::move (maker); }

    //==============================================================================
    // The sound library

    /** Shows the "Library" view in place of the control column (switching to patches), or
        hides it again. The view is built the first time it is shown. */
    void showLibrary (bool shouldShow);
    bool isLibraryShown() const noexcept;

    /** Stores a name, tags or comment typed in the library view and not yet confirmed. */
    void keepLibraryDetails();
    LibraryView* getLibraryView() const noexcept            { return libraryView.get(); }

    /** What a drag from the library carries: this prefix and the entry's id. */
    static constexpr const char* libraryDragPrefix = "library:";

    /** Sends a patch to the synthesizer's edit buffer only (no preset there or here changes).
        False when a transfer under way refused it. */
    bool auditionPatch (const tAllParams& patch);

    /** Makes a patch the second patch of the Edit tab's morph, starting from the active
        patch, and shows the Edit tab. */
    void morphActivePatchWith (const tAllParams& patch, const juce::String& name);

    /** Puts a patch into preset presetIndex (both copies, the bank file written at once). */
    void putPatchInPreset (const tAllParams& patch, int presetIndex,
                           PatchStore::Replacement how = PatchStore::Replacement::dropped);

    /** Puts a patch into patch slot slotIndex, which becomes the current item. */
    void putPatchInSlot (const tAllParams& patch, int slotIndex);

    /** A library entry dropped on a list: into that preset (presets list) or slot (bank list). */
    void dropLibraryEntry (int listKind, juce::int64 entryId, int row);

    /** Asks for a file name and saves a 50-patch bank image there (as .syx: the packets that
        send it to FLASH bank 0). The file written, or juce::File() when none was. */
    juce::File savePatchBankImage (const juce::MemoryBlock& bankImage);

    /** Asks for a file name (the first patch's name proposed) and saves each patch as a single
        patch file: the first under the name chosen, the others beside it under their own names,
        never over an existing file; as .syx, the packets that send each to preset RAM place 1.
        The files written, none when cancelled or refused. */
    juce::Array<juce::File> saveSinglePatches (const juce::Array<tAllParams>& patches);

    /** The four built-in factory banks, as the factory chooser names them. */
    static juce::StringArray getFactoryBankNames();

    /** A factory bank's 50 patches (bank 0..3) as a bank image; false for another number. */
    static bool getFactoryBankImage (int bank, juce::MemoryBlock& image);

    /** The name of preset index as the presets list shows it. */
    juce::String presetName (int index) const;

    //==============================================================================
    // Lists

    /** Relabels presets row index from the preset store and repaints the presets list. */
    void updatePresetPatch (int index);

    /** Rebuilds the presets list's 50 labels and selects its second row. */
    void updatePresetsDisplay();

    /** Called when this page changed presets (a drop, "Copy all -->"): the Edit tab's chooser
        follows, and it has this page's list rebuilt. Without it the list is rebuilt here. */
    std::function<void()> onPresetsChanged;

    /** Rows and labels of the bank list (kind 0) or the presets list (kind 1). */
    int getNumListRows (int listKind) const noexcept;
    juce::String getListRowLabel (int listKind, int row) const;

    /** "[01] " ... "[50] ": the number part of row labels. */
    static juce::String rowNumberPrefix (int row);

private:
    // Before the lists, which read them from their construction on.
    juce::ReferenceCountedArray<ListEntry> bankEntries, presetEntries;

public:
    //==============================================================================
    // Controls, public so that tests can read and press them.

    juce::TextButton patchModeButton { "Patches" }, patternModeButton { "Pattern" }, sequenceModeButton { "Sequences" };
    juce::TextButton singleButton { "Single" }, bankButton { "Bank" };
    juce::TextButton saveButton, loadButton, requestButton, sendButton;
    juce::TextButton clearButton { "Clear slots" };
    juce::TextButton libraryButton { "Library" };
    juce::TextButton copyToPresetsButton { "Copy all -->" }, copyFromPresetsButton { "<-- Copy all" };
    juce::ComboBox destinationChooser, factoryBankChooser;
    QuietTextEditor nameEditor;
    juce::Label bankListHeader, presetsListHeader;
    CustomListBox bankList { "patchPatternSeq", *this, CustomListBox::bankList };
    CustomListBox presetsList { "presets", *this, CustomListBox::presetsList };

private:
    juce::MemoryBlock& slotsOf (int kind) noexcept;
    void validateSlots (int kind);
    void validateSlot (int kind, int index);
    void populateCurrent (int kind, const uint8_t* data);
    void populateAll (int kind, const uint8_t* data);
    void showName (const juce::String& name);
    void sendBank (uint8_t destination);
    /** The synthesizer's place chosen for what Request and Send move. */
    uint8_t chosenDestination() const;
    /** The name Save proposes (without extension): the bank's or the current item's. */
    juce::String proposedFileName() const;
    /** Every record of what is about to be sent (or written as the packets that send it)
        checked: a damaged one is refused with its name; a bank with empty records is sent only
        once the user agrees, as it erases the synthesizer's records in those places. False
        when nothing may go. */
    bool mayGoToSynth (const uint8_t* data, int size, bool bank, uint8_t destination, bool sending);
    void placeSend (const juce::String& name, const uint8_t* packets, uint32_t length, juce::int64 payloadBytes);
    void presetsChanged();
    void requestFromSynth (uint8_t destination);
    juce::File proposedFile (const juce::String& fileName) const;
    bool writeFile (const juce::File& file, const void* data, size_t size);
    bool readIntoSlots (const juce::File& file);
    bool refuseWrongSize (size_t size);
    bool takeIntoSlots (const void* data, size_t size, const juce::File& file);
    static juce::String nameOf (const uint8_t* record, int kind);
    void seenPatches (const uint8_t* records, int count, const char* source, int bank,
                      const juce::File& file, int firstSlot);

    PageContext context;

    juce::MemoryBlock patches { (size_t) PATCH_BANK_SIZE, true };
    juce::MemoryBlock patterns { (size_t) PATTERN_BANK_SIZE, true };
    juce::MemoryBlock sequences { (size_t) SEQUENCE_BANK_SIZE, true };

    int mode = LibraryRecord::patch;
    bool bankMode = false;
    int currentIndex = 0;
    int lastIndex[3] {};
    int currentItem[3] {};
    int requestedPatchBank = -1;
    std::unique_ptr<LibraryView> libraryView;

    FileReplacer::TemporaryFileMaker temporaryFileMaker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPatternSequence)
};
