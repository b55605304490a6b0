#pragma once

#include <JuceHeader.h>

#include "model/PatchRecord.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

/**
    The fifty preset patches kept on the computer, part of ApplicationCommon.

    Each preset exists twice: the stored version (what the preset bank file
    holds) and the edited version (the working copy every parameter change goes
    into). The active preset's working copy is the patch being edited; a
    snapshot of it, the GUI patch, is what the Edit tab reads its controls from.

    The engine's worker thread and the message thread use the store at the same
    time, so every operation runs under one lock and hands out copies, never
    pointers into the buffers: a reader always sees a whole patch, and a write
    (a parameter change, a commit, a rename, a load) is never seen half done.
    File work runs outside the lock so a slow disk never stalls the worker.

    Every index is checked as an unsigned value against 49: negative and larger
    indices are refused by every operation.
*/
class PatchStore
{
public:
    /** Seeds both copies of all fifty presets from factory bank 0 and makes preset 0 active. */
    PatchStore();
    virtual ~PatchStore();

    //==============================================================================
    // Set-up

    /** Shows a failure to the user (the application's "Error" box); called on the
        message thread. */
    using ErrorReporter = std::function<void (const juce::String& message)>;

    /** The preset bank file and how its failures are shown (none: not at all); called
        once the settings folder is known. */
    void setPresetFile (const juce::File& file, ErrorReporter reportError);

    /** The preset bank file in use. */
    juce::File getPresetFile() const;

    /** Called with the new number whenever the active preset changes (the settings store
        keeps it). Called on the message thread: a change made on another thread is
        passed on asynchronously. */
    void setPresetNumberListener (std::function<void (int)> listener);

    /** Told of every change of the presets, on the thread that made it and with the store's
        lock held: it must be quick, must not wait for another thread and must not call back
        into the store from another thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** storedVersionsChanged: the bank (what the preset bank file holds) changed too. */
        virtual void presetsChanged (bool storedVersionsChanged) = 0;
    };

    /** How a stored preset was replaced whole; its history names the version it replaced by it. */
    enum class Replacement
    {
        stored,         ///< "store": the edits became the stored version
        dropped,        ///< a patch dropped onto the preset
        copiedAll,      ///< "Copy all" of the librarian's bank
        sentToPreset,   ///< "Send to preset..." of the sound library
        bankFile,       ///< the preset bank file read into the presets
        received        ///< the synthesizer's patch, asked for by the Edit tab
    };

    /** "stored over", "replaced by a drop", ...: how the history names a replacement. */
    static juce::String describe (Replacement how);

    /** A stored version that was replaced, kept until the sound library takes it. */
    struct ReplacedVersion
    {
        int preset = 0;
        tAllParams patch;
        Replacement how = Replacement::stored;
        juce::int64 replaced = 0;   ///< milliseconds since 1970
    };

    /** From now on every stored version that is replaced by another (a store, a drop, "Copy
        all", "Send to preset...", a bank file, a received patch) is kept, stamped by the clock
        (milliseconds since 1970; none: the system clock), until takeReplacedVersions. A
        replacement by the very same bytes keeps nothing: nothing was lost. */
    void keepReplacedVersions (std::function<juce::int64()> clock = {});

    /** The versions replaced since the last call, oldest first. Any thread. */
    std::vector<ReplacedVersion> takeReplacedVersions();

    void addListener (Listener* listener);
    /** Once this returns, the listener is not being called and will not be. */
    void removeListener (Listener* listener);

    //==============================================================================
    // Reading

    /** The active preset, 0..49. */
    int getPatchNumber() const;

    /** A copy of the active preset's working copy: what the synthesizer is playing. */
    tAllParams getActivePatch() const;

    /** A copy of the snapshot the Edit tab shows. */
    tAllParams getGUIPatch() const;

    /** A copy of the stored version of the active preset, to restore one parameter from. */
    tAllParams getOriginalPatch() const;

    /** Copies of one preset's stored or edited version (the edits held aside while it is
        compared); false (and nothing copied) for an index outside 0..49. */
    bool getStoredPatch (int index, tAllParams& destination) const;
    bool getEditedPatch (int index, tAllParams& destination) const;

    /** True when the edited version of a preset differs from its stored version in any byte
        (false for an index outside 0..49). While the active preset is compared, its edited
        version is the one held aside. */
    bool isPresetEdited (int index) const;

    /** One preset's edited version, with its number. */
    struct EditedPreset
    {
        int index;
        tAllParams patch;
    };

    /** Every preset whose edited version differs from its stored version, taken in one step. */
    std::vector<EditedPreset> getUnstoredEdits() const;

    /** Every preset whose edited version differs from what the preset bank file holds: the
        unstored edits, and stored presets whose write to the file failed. This is the work a
        quit would lose. */
    std::vector<EditedPreset> getWorkNotInBankFile() const;

    /** Counts the times preset i was replaced whole (a drop, a copied bank, a received patch,
        a bank read from the file): whatever was recorded about its earlier sound (undo steps)
        no longer applies once this changes. 0 for an index outside 0..49. */
    juce::uint32 getReplacementCount (int i) const;

    /** The numbers of the presets with edits not stored, in order. */
    juce::Array<int> getEditedPresetNumbers() const;

    /** The name of a stored preset if it is valid, " " if it is not, "?" for an index
        outside 0..49. */
    juce::String getPatchName (int index) const;

    /** The same for the active preset. */
    juce::String getCurrentPatchName() const;

    /** The name of any patch record if it is valid, else " ". */
    static juce::String getPatchName (const uint8_t* patch);

    /** True when the record carries the patch magic and a checksum matching its contents. */
    static bool isPatchValid (const uint8_t* patch);

    /** True once after each change of the preset list or of whether the active preset
        differs from its stored version, false on the calls between: the Edit tab rebuilds
        its preset list exactly when this says so. */
    bool isActivePatchEdited();

    //==============================================================================
    // Changing

    /** Makes preset n active and snapshots it; stores n as a setting. */
    void setPatchNumber (int n);

    /** Takes a new snapshot of the active preset. */
    void setGUIPatch();

    /** Applies a change to the active preset's working copy and reseals it, all under the
        store's lock. The function receives the working copy as a tAllParams&. This is how
        parameter changes reach the active preset. */
    template <typename Change>
    void modifyActivePatch (Change&& change)
    {
        const juce::ScopedLock sl (lock);
        auto& patch = edited[(size_t) patchNumber];
        const bool sealedByLastChange = isLastSealed (patch);
        change (patch);
        resealActivePatch (sealedByLastChange);
        notifyListeners (false);
    }

    /** Applies a change to preset i's working copy only when preset i is the active one, as
        modifyActivePatch does; true when it was applied. An edit made for a preset that is no
        longer active when it comes to be applied belongs to nobody now playing. */
    template <typename Change>
    bool modifyPatchIfActive (int i, Change&& change)
    {
        const juce::ScopedLock sl (lock);

        if (i != patchNumber)
            return false;

        modifyActivePatch (std::forward<Change> (change));
        return true;
    }

    /** Commits the edited version of preset i: its stored version becomes the edited one. */
    void storeEditedPatch (int i);

    /** Discards the edits of preset i: its working copy becomes the stored version. */
    void restoreEditedPatch (int i);

    /** storeEditedPatch and restoreEditedPatch for every preset with edits. */
    void storeAllEditedPatches();
    void restoreAllEditedPatches();

    /** Puts edits found after a crash back into preset i's working copy; its stored version
        stays. A patch that is not valid is refused (false). */
    bool bringBackEdits (int i, const uint8_t* patch);

    //==============================================================================
    // Comparing the active preset with its stored version

    /** Keeps the active preset's working copy aside as its edited version: the working copy is
        then free to play the stored version while the edits count as edits everywhere (the
        preset list, the quit question, crash recovery, "store"). */
    void holdEditsForCompare();

    /** True while edits are held aside; the preset is getComparedPreset(). */
    bool isComparing() const;
    int getComparedPreset() const;

    /** The edits held aside (the working copy when nothing is held). */
    tAllParams getEditsHeldForCompare() const;

    /** Forgets the edits held aside; the caller has put what it keeps back into the working
        copy. Any operation that replaces or leaves the compared preset ends the compare by
        putting the held edits back whole. */
    void endCompare();

    /** Puts a valid patch into both copies of preset i; an invalid patch is ignored.
        Returns whether it was taken. `how` is what the preset's history calls it. */
    bool updatePatch (int i, const uint8_t* patch, Replacement how = Replacement::received);

    /** The same for the active preset. */
    bool updateCurrentPatch (const uint8_t* patch, Replacement how = Replacement::received);

    /** Renames the active preset from the 16 raw bytes of a rename request. */
    void changeActivePatchName (const uint8_t* name);

    /** Renames the active preset. */
    void changeCurrentPatchName (const juce::String& name);

    /** Renames preset i in both copies and reseals them: from 16 raw bytes, or from text. */
    void changePatchName (int i, const uint8_t* name);
    void changePatchName (int i, const juce::String& name);

    //==============================================================================
    // The preset bank file

    /** Reads the preset bank file into both copies. A missing file is no error (false, the
        presets stay). A file of any size but 204800 bytes ("Patch bank file size error"), or
        one that cannot be read whole, is renamed aside first ("presetPatches.bpatch.set-aside-"
        and the date) so that no later store can write over it, and the message says where it
        went; the presets in memory stay. If even the rename fails, nothing is ever written to
        the file in this run. Returns true when the bank was read. Temporary files that a save
        killed half way left beside the file are removed first. */
    bool loadPresets();

    /** Where loadPresets put a bank file it could not read (none: nothing was set aside). */
    juce::File getSetAsideFile() const;

    /** What loadPresets does with the bank file's bytes once they are read: a size other than
        204800 bytes gives "Patch bank file size error" and changes nothing; else the bank
        goes into both copies. Returns true when the bank was taken. */
    bool takePresetBank (const uint8_t* bank, size_t size);

    /** Writes the stored presets to the preset bank file. The bank goes to a temporary file
        beside it first, which replaces the old file only once it is completely written and
        flushed to disk; on any failure the old file is left exactly as it was and
        "Problem opening file" is shown. Returns true on success. */
    bool savePresets();

    /** savePresets when the stored presets changed since they were last read or written;
        true when the file holds the bank. */
    bool savePresetsIfChanged();

    /** True while the stored presets differ from what was last read from or written to the file. */
    bool hasUnsavedBank() const;

    /** Writes the stored presets to another file (a copy kept elsewhere when the bank file
        cannot be written); the bank file itself is not changed. True on success. */
    bool savePresetsTo (const juce::File& file) const;

protected:
    /** Where the bank is written before it replaces the file: a new name in the same folder
        (a rename within one folder is atomic). Tests may point it elsewhere to make the write
        fail. */
    virtual juce::File makeTemporaryFileFor (const juce::File& target);

    /** Opens the bank file for reading; null when it cannot be opened. Tests may replace it
        to make the read fail. */
    virtual std::unique_ptr<juce::InputStream> openForReading (const juce::File& file);

private:
    static bool isIndexValid (int index) noexcept    { return (unsigned int) index < (unsigned int) PATCHES_PER_BANK; }

    juce::String nameOf (const tAllParams& patch) const;
    bool snapshotDiffersFromStored() const;
    void renamePreset (int i, const std::function<void (uint8_t*)>& setName);
    void notifyPresetNumber (int n);
    void notifyListeners (bool storedVersionsChanged);
    void showError (const juce::String& message);
    const tAllParams& editedVersion (int i) const;
    void putBackHeldEdits();
    bool setAsideUnreadableFile (const juce::File& file, const juce::String& problem);
    void fillBank (uint8_t* bank) const;
    bool isLastSealed (const tAllParams& patch) const noexcept;
    void keepReplaced (int i, const tAllParams& replacement, Replacement how);
    void resealActivePatch (bool sealedByLastChange) noexcept;

    mutable juce::CriticalSection lock;
    std::unique_ptr<tAllParams[]> stored, edited;
    tAllParams guiPatch;
    int patchNumber = 0;
    bool presetListChanged = true;
    bool activePatchEdited = false;
    // Kept per store rather than as a static of isActivePatchEdited, so that every
    // store reports its own changes.
    bool prevMatchState = false;

    juce::File presetFile, setAsideFile;
    bool presetFileBlocked = false;
    ErrorReporter errorReporter;
    std::function<void (int)> presetNumberListener;
    juce::Array<Listener*> listeners;

    // Counts changes of the stored presets; the bank file holds savedGeneration.
    juce::uint32 storedGeneration = 0, savedGeneration = 0;

    // What the bank file holds (the factory bank until a file is read or written).
    std::unique_ptr<tAllParams[]> saved;
    std::array<juce::uint32, PATCHES_PER_BANK> replacements {};

    // Stored versions replaced and not yet taken; kept only once keepReplacedVersions was called.
    bool keepingVersions = false;
    std::function<juce::int64()> versionClock;
    std::vector<ReplacedVersion> replacedVersions;

    // The active preset's edits while its working copy plays the stored version.
    tAllParams heldForCompare;

    // The active preset's working copy as the last parameter change sealed it. While the
    // working copy still equals it, the next change brings the checksum up to date from the
    // changed words alone instead of computing it over the whole record again.
    tAllParams lastSealed;
    int lastSealedIndex = -1;
    int comparedPreset = -1;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PatchStore)
    JUCE_DECLARE_NON_COPYABLE (PatchStore)
};
