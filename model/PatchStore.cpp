/*
 * Keeps a bank of presets in three parallel arrays: the stored versions, the working copies that
 * edits change, and what the bank file was last known to hold (the factory bank at first). Storing
 * copies edited to stored, restoring copies it back, and saving writes stored to disk and then
 * notes it in saved. guiPatch is a snapshot of the active working copy, and heldForCompare stands
 * in for a preset's edits while a compare runs. One re-entrant lock guards this state, so methods
 * holding it can call one another; two generation counters tell whether the bank needs writing.
 */
#include "model/PatchStore.h"
#include "model/FileReplacer.h"
#include "model/RecordName.h"
#include "protocol/crcCalculator.h"

#include <cstring>

namespace
{
    const char* const factoryBankResource = "FACTORY_BANK0_FINAL_rev1_bpatch";

    // Compares whole records, checksum, name and uninterpreted bytes included, so a difference in
    // any byte makes a preset count as edited.
    bool samePatch (const tAllParams& a, const tAllParams& b) noexcept
    {
        return std::memcmp (a.bytes, b.bytes, PATCH_SIZE) == 0;
    }

}

PatchStore::PatchStore()
    : stored (new tAllParams[PATCHES_PER_BANK]),
      edited (new tAllParams[PATCHES_PER_BANK]),
      saved (new tAllParams[PATCHES_PER_BANK])
{
    int size = 0;
    const char* factory = VarekEditResources::getNamedResource (factoryBankResource, size);
    jassert (factory != nullptr && size >= PATCH_BANK_SIZE);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        // Tested again because jassert does nothing in a release build; without a usable resource
        // the slots become zeroed records.
        if (factory != nullptr && size >= PATCH_BANK_SIZE)
            std::memcpy (stored[(size_t) i].bytes, factory + i * PATCH_SIZE, PATCH_SIZE);
        else
            stored[(size_t) i].clear();

        edited[(size_t) i] = stored[(size_t) i];
        saved[(size_t) i] = stored[(size_t) i];
    }

    patchNumber = 0;
    // Makes the first call of isActivePatchEdited report a change, so its caller starts with a
    // refresh.
    presetListChanged = true;
    guiPatch = edited[0];
    activePatchEdited = ! samePatch (stored[0], guiPatch);

    // The weak reference's shared master is created here, on the constructing thread,
    // so that the worker thread later only copies it.
    juce::WeakReference<PatchStore> (this);
}

PatchStore::~PatchStore()
{
    // Pending callbacks from notifyPresetNumber hold weak references; from here on they find null
    // and do nothing.
    masterReference.clear();
}

//==============================================================================
void PatchStore::setPresetFile (const juce::File& file, ErrorReporter reportError)
{
    const juce::ScopedLock sl (lock);
    presetFile = file;
    errorReporter = std::move (reportError);
}

juce::File PatchStore::getPresetFile() const
{
    const juce::ScopedLock sl (lock);
    return presetFile;
}

void PatchStore::setPresetNumberListener (std::function<void (int)> listener)
{
    const juce::ScopedLock sl (lock);
    presetNumberListener = std::move (listener);
}

void PatchStore::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.addIfNotAlreadyThere (listener);
}

void PatchStore::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.removeFirstMatchingValue (listener);
}

// The argument tells listeners whether stored versions may have changed (true) or just working
// copies, compare state or the saved state (false). As the lock is re-entrant, a listener can call
// the store's getters from presetsChanged.
void PatchStore::notifyListeners (bool storedVersionsChanged)
{
    // Called with the lock held: a listener never runs after it was removed.
    for (auto* l : listeners)
        l->presetsChanged (storedVersionsChanged);
}

// During a compare the working copy may hold something other than the user's edits, so code asking
// what the user has edited must come through here instead of reading edited directly. The caller
// holds the lock.
const tAllParams& PatchStore::editedVersion (int i) const
{
    return i == comparedPreset ? heldForCompare : edited[(size_t) i];
}

//==============================================================================
int PatchStore::getPatchNumber() const
{
    const juce::ScopedLock sl (lock);
    return patchNumber;
}

tAllParams PatchStore::getActivePatch() const
{
    const juce::ScopedLock sl (lock);
    // This is the working copy itself, even during a compare; getEditsHeldForCompare returns the
    // edits set aside.
    return edited[(size_t) patchNumber];
}

tAllParams PatchStore::getGUIPatch() const
{
    const juce::ScopedLock sl (lock);
    return guiPatch;
}

tAllParams PatchStore::getOriginalPatch() const
{
    const juce::ScopedLock sl (lock);
    return stored[(size_t) patchNumber];
}

bool PatchStore::getStoredPatch (int index, tAllParams& destination) const
{
    // An index out of range leaves the destination untouched.
    if (! isIndexValid (index))
        return false;

    const juce::ScopedLock sl (lock);
    destination = stored[(size_t) index];
    return true;
}

bool PatchStore::getEditedPatch (int index, tAllParams& destination) const
{
    if (! isIndexValid (index))
        return false;

    const juce::ScopedLock sl (lock);
    destination = editedVersion (index);
    return true;
}

bool PatchStore::isPresetEdited (int index) const
{
    if (! isIndexValid (index))
        return false;

    const juce::ScopedLock sl (lock);
    return ! samePatch (stored[(size_t) index], editedVersion (index));
}

std::vector<PatchStore::EditedPreset> PatchStore::getUnstoredEdits() const
{
    std::vector<EditedPreset> result;
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        if (! samePatch (stored[(size_t) i], editedVersion (i)))
            result.push_back ({ i, editedVersion (i) });

    return result;
}

// Measures against the bank file instead of the stored versions: a preset that was stored but not
// yet saved is listed here and is absent from getUnstoredEdits.
std::vector<PatchStore::EditedPreset> PatchStore::getWorkNotInBankFile() const
{
    std::vector<EditedPreset> result;
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        if (! samePatch (saved[(size_t) i], editedVersion (i)))
            result.push_back ({ i, editedVersion (i) });

    return result;
}

// The count rises when updatePatch or takePresetBank replaces a preset from outside; storing,
// restoring and renaming leave it alone. A caller can compare two readings to learn whether the
// preset was replaced in between.
juce::uint32 PatchStore::getReplacementCount (int i) const
{
    if (! isIndexValid (i))
        return 0;

    const juce::ScopedLock sl (lock);
    return replacements[(size_t) i];
}

juce::Array<int> PatchStore::getEditedPresetNumbers() const
{
    juce::Array<int> numbers;
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        if (! samePatch (stored[(size_t) i], editedVersion (i)))
            numbers.add (i);

    return numbers;
}

juce::String PatchStore::getPatchName (int index) const
{
    if (! isIndexValid (index))
        return "?";

    const juce::ScopedLock sl (lock);
    return nameOf (stored[(size_t) index]);
}

juce::String PatchStore::getCurrentPatchName() const
{
    const juce::ScopedLock sl (lock);
    return nameOf (stored[(size_t) patchNumber]);
}

// An invalid record gives a single space, which differs from the "?" given for an index out of
// range.
juce::String PatchStore::getPatchName (const uint8_t* patch)
{
    return isPatchValid (patch) ? RecordName::getName (patch) : juce::String (" ");
}

bool PatchStore::isPatchValid (const uint8_t* patch)
{
    // The pointer must lead to a whole record, since the checksum runs to byte 4095. The cast
    // works because tAllParams holds nothing but those bytes.
    return patch != nullptr && reinterpret_cast<const tAllParams*> (patch)->isValid();
}

juce::String PatchStore::nameOf (const tAllParams& patch) const
{
    return getPatchName (patch.bytes);
}

// Returns whether there is something new since the previous call, not whether the patch is edited,
// and uses that news up: after a store the next call returns true and the one after it false,
// unless something changed again.
bool PatchStore::isActivePatchEdited()
{
    const juce::ScopedLock sl (lock);

    if (! presetListChanged && activePatchEdited == prevMatchState)
        return false;

    prevMatchState = activePatchEdited;
    presetListChanged = false;
    return true;
}

// Compares the snapshot, not the working copy, so guiPatch must be brought up to date first. The
// caller holds the lock.
bool PatchStore::snapshotDiffersFromStored() const
{
    return ! samePatch (stored[(size_t) patchNumber], guiPatch);
}

//==============================================================================
void PatchStore::setPatchNumber (int n)
{
    if (! isIndexValid (n))
        return;

    {
        const juce::ScopedLock sl (lock);

        // A compare ends when another preset is chosen (or this one sent again): the edits
        // held aside go back whole into their working copy.
        putBackHeldEdits();

        // Changed after the held edits are back, so the snapshot taken next shows those edits when
        // the same preset is chosen again.
        patchNumber = n;
        guiPatch = edited[(size_t) n];
        activePatchEdited = snapshotDiffersFromStored();
    }

    // Outside the scope above, so this method's own hold on the lock has ended before the listener
    // runs.
    notifyPresetNumber (n);
}

// Takes a new snapshot of the active working copy and works out the edited flag from the actual
// bytes; several other methods just set that flag to true.
void PatchStore::setGUIPatch()
{
    const juce::ScopedLock sl (lock);
    guiPatch = edited[(size_t) patchNumber];
    activePatchEdited = snapshotDiffersFromStored();
}

juce::String PatchStore::describe (Replacement how)
{
    switch (how)
    {
        case Replacement::stored:       return "stored over";
        case Replacement::dropped:      return "replaced by a drop";
        case Replacement::copiedAll:    return "replaced by \"Copy all\"";
        // The ellipsis is written as its UTF-8 bytes, and CharPointer_UTF8 makes juce::String read
        // them as UTF-8.
        case Replacement::sentToPreset: return juce::String (juce::CharPointer_UTF8 ("replaced by \"Send to preset\xe2\x80\xa6\""));
        case Replacement::bankFile:     return "replaced by the preset bank file";
        case Replacement::received:     return "replaced by the synthesizer's patch";
    }

    return {};
}

// Until this is called, keepReplaced records nothing. A null clock means the system time is used.
void PatchStore::keepReplacedVersions (std::function<juce::int64()> clock)
{
    const juce::ScopedLock sl (lock);
    keepingVersions = true;
    versionClock = std::move (clock);
}

std::vector<PatchStore::ReplacedVersion> PatchStore::takeReplacedVersions()
{
    const juce::ScopedLock sl (lock);
    std::vector<ReplacedVersion> taken;
    // The swap empties the store's list, so a replaced version is handed out once and the caller
    // then owns it.
    taken.swap (replacedVersions);
    return taken;
}

// Must run before the slot is overwritten, because it copies the outgoing version from stored.
void PatchStore::keepReplaced (int i, const tAllParams& replacement, Replacement how)
{
    // Lock held by the caller. An empty or damaged slot held no sound to lose.
    const auto& old = stored[(size_t) i];

    if (! keepingVersions || samePatch (old, replacement) || ! isPatchValid (old.bytes))
        return;

    ReplacedVersion version;
    version.preset = i;
    version.patch = old;
    version.how = how;
    version.replaced = versionClock ? versionClock() : juce::Time::currentTimeMillis();
    replacedVersions.push_back (version);
}

// Makes the working copy the stored version, in memory only; the bank file follows when
// savePresets runs.
void PatchStore::storeEditedPatch (int i)
{
    if (! isIndexValid (i))
        return;

    const juce::ScopedLock sl (lock);

    // The working copy may hold the version being compared, so the held edits return first and are
    // what gets stored.
    if (i == comparedPreset)
        putBackHeldEdits();

    // Set before the early return, so the next isActivePatchEdited reports news even when there
    // was nothing to store.
    presetListChanged = activePatchEdited = true;

    if (samePatch (stored[(size_t) i], edited[(size_t) i]))
        return;

    keepReplaced (i, edited[(size_t) i], Replacement::stored);
    stored[(size_t) i] = edited[(size_t) i];
    // Puts the counter ahead of savedGeneration, which is how hasUnsavedBank knows that the file
    // is behind.
    ++storedGeneration;
    notifyListeners (true);
}

void PatchStore::restoreEditedPatch (int i)
{
    if (! isIndexValid (i))
        return;

    const juce::ScopedLock sl (lock);

    if (i == comparedPreset)
        comparedPreset = -1;   // the held edits are what is being discarded

    edited[(size_t) i] = stored[(size_t) i];
    presetListChanged = activePatchEdited = true;

    // The Edit tab reads the snapshot: it must show the restored values at once, not the
    // discarded ones until some later change takes a new one.
    if (i == patchNumber)
        guiPatch = edited[(size_t) i];

    notifyListeners (false);
}

// The lock is taken again inside each call. Holding it here as well keeps other threads from
// changing a preset halfway through the run.
void PatchStore::storeAllEditedPatches()
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        storeEditedPatch (i);
}

void PatchStore::restoreAllEditedPatches()
{
    const juce::ScopedLock sl (lock);

    // Asks editedVersion, so edits held for a compare count as well. Unedited presets are skipped
    // and cause no notification.
    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        if (! samePatch (stored[(size_t) i], editedVersion (i)))
            restoreEditedPatch (i);
}

// Replaces the working copy alone: the stored version stays, so the preset counts as edited
// wherever the two differ. An invalid record is refused and nothing changes.
bool PatchStore::bringBackEdits (int i, const uint8_t* patch)
{
    if (! isIndexValid (i) || ! isPatchValid (patch))
        return false;

    const juce::ScopedLock sl (lock);

    // The compare has to end here, otherwise editedVersion would go on returning the held edits
    // instead of the ones brought back.
    if (i == comparedPreset)
        comparedPreset = -1;

    std::memcpy (edited[(size_t) i].bytes, patch, PATCH_SIZE);
    presetListChanged = activePatchEdited = true;

    if (i == patchNumber)
        guiPatch = edited[(size_t) i];

    notifyListeners (false);
    return true;
}

//==============================================================================
void PatchStore::holdEditsForCompare()
{
    const juce::ScopedLock sl (lock);
    heldForCompare = edited[(size_t) patchNumber];
    comparedPreset = patchNumber;
}

bool PatchStore::isComparing() const
{
    const juce::ScopedLock sl (lock);
    return comparedPreset >= 0;
}

int PatchStore::getComparedPreset() const
{
    const juce::ScopedLock sl (lock);
    return comparedPreset;
}

tAllParams PatchStore::getEditsHeldForCompare() const
{
    const juce::ScopedLock sl (lock);
    // With no compare running, the active working copy is the user's edits.
    return comparedPreset >= 0 ? heldForCompare : edited[(size_t) patchNumber];
}

// Ends the compare without copying the held edits back: the working copy stays as it stands and
// counts as the edits from now on. putBackHeldEdits is the way to return them.
void PatchStore::endCompare()
{
    const juce::ScopedLock sl (lock);

    if (comparedPreset < 0)
        return;

    comparedPreset = -1;
    presetListChanged = true;
    notifyListeners (false);
}

// True when the patch is byte for byte what was last sealed for the preset now active. The index
// matters because lastSealed may belong to a preset chosen earlier.
bool PatchStore::isLastSealed (const tAllParams& patch) const noexcept
{
    return lastSealedIndex == patchNumber && std::memcmp (patch.bytes, lastSealed.bytes, sizeof (patch.bytes)) == 0;
}

// Gives the active working copy a matching checksum. When sealedByLastChange is true, lastSealed
// is passed along as the record before the change, so the flag must be determined before the patch
// is modified. The caller holds the lock.
void PatchStore::resealActivePatch (bool sealedByLastChange) noexcept
{
    auto& patch = edited[(size_t) patchNumber];

    if (sealedByLastChange)
        crcCalculator::updatePatchCRCAfterChange (patch.bytes, lastSealed.bytes);
    else
        patch.reseal();

    // Remembered on both paths, so the next change can start from this record.
    lastSealed = patch;
    lastSealedIndex = patchNumber;
}

// Ends a compare by making the held edits the working copy again, or does nothing if none is
// running. The caller holds the lock.
void PatchStore::putBackHeldEdits()
{
    if (comparedPreset < 0)
        return;

    const int i = comparedPreset;
    comparedPreset = -1;
    edited[(size_t) i] = heldForCompare;

    if (i == patchNumber)
        guiPatch = edited[(size_t) i];

    presetListChanged = true;
    notifyListeners (false);
}

// Puts a whole record in both the stored version and the working copy, so edits to that preset are
// gone afterwards; just the former stored version can be kept, through keepReplaced. The saved
// array is left alone, because the bank file still holds the old patch.
bool PatchStore::updatePatch (int i, const uint8_t* patch, Replacement how)
{
    if (! isIndexValid (i) || ! isPatchValid (patch))
        return false;

    const juce::ScopedLock sl (lock);

    if (i == comparedPreset)
        comparedPreset = -1;   // replaced whole: nothing is left to compare

    {
        tAllParams replacement;
        std::memcpy (replacement.bytes, patch, PATCH_SIZE);
        keepReplaced (i, replacement, how);
    }

    std::memcpy (stored[(size_t) i].bytes, patch, PATCH_SIZE);
    edited[(size_t) i] = stored[(size_t) i];
    presetListChanged = activePatchEdited = true;
    ++replacements[(size_t) i];

    if (i == patchNumber)
        guiPatch = edited[(size_t) i];

    ++storedGeneration;
    notifyListeners (true);
    return true;
}

bool PatchStore::updateCurrentPatch (const uint8_t* patch, Replacement how)
{
    // Held from reading patchNumber to the end of the update, so a preset change on another thread
    // cannot come between them.
    const juce::ScopedLock sl (lock);
    return updatePatch (patchNumber, patch, how);
}

// Writes the name into the stored version, the working copy and any held edits, so a rename
// neither discards edits nor is undone when a compare ends. setName can run three times and must
// give the same result each time.
void PatchStore::renamePreset (int i, const std::function<void (uint8_t*)>& setName)
{
    if (! isIndexValid (i))
        return;

    const juce::ScopedLock sl (lock);
    const auto before = stored[(size_t) i];

    for (auto* copy : { &stored[(size_t) i], &edited[(size_t) i] })
    {
        setName (copy->bytes);
        copy->reseal();
    }

    if (i == comparedPreset)
    {
        setName (heldForCompare.bytes);
        heldForCompare.reseal();
    }

    presetListChanged = true;

    // Setting the name a preset already has leaves the generation alone, so no save is called for.
    if (! samePatch (before, stored[(size_t) i]))
        ++storedGeneration;

    notifyListeners (true);
}

void PatchStore::changeActivePatchName (const uint8_t* name)
{
    const juce::ScopedLock sl (lock);
    changePatchName (patchNumber, name);
}

void PatchStore::changeCurrentPatchName (const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    changePatchName (patchNumber, name);
}

void PatchStore::changePatchName (int i, const uint8_t* name)
{
    if (name == nullptr)
        return;

    // Copied first: the raw name may lie inside one of the presets being renamed.
    uint8_t raw[16];
    // Reads 16 bytes whatever the name's length, so the caller must supply that many.
    std::memcpy (raw, name, sizeof (raw));
    renamePreset (i, [&raw] (uint8_t* record) { RecordName::setName (raw, record); });
}

void PatchStore::changePatchName (int i, const juce::String& name)
{
    renamePreset (i, [&name] (uint8_t* record) { RecordName::setName (name, record); });
}

//==============================================================================
bool PatchStore::loadPresets()
{
    const auto file = getPresetFile();

    // What a save cut short by a kill or a power cut left beside the file.
    FileReplacer::removeStaleTemporaries (file);

    if (file == juce::File() || ! file.existsAsFile())
        return false;

    if (file.getSize() != PATCH_BANK_SIZE)
    {
        setAsideUnreadableFile (file, "Patch bank file size error");
        return false;
    }

    // Read whole before anything changes, so a file that cannot be read to its end
    // leaves the presets in memory as they were.
    juce::HeapBlock<uint8_t> bank ((size_t) PATCH_BANK_SIZE);
    auto in = openForReading (file);

    if (in == nullptr || in->read (bank.get(), PATCH_BANK_SIZE) != PATCH_BANK_SIZE)
    {
        // Closes the file before it is moved, as Windows can refuse to rename a file that is still
        // open.
        in.reset();
        setAsideUnreadableFile (file, "The preset bank file could not be read");
        return false;
    }

    return takePresetBank (bank.get(), (size_t) PATCH_BANK_SIZE);
}

bool PatchStore::setAsideUnreadableFile (const juce::File& file, const juce::String& problem)
{
    // The user's file may hold their only copy of their presets: it is moved out of the way
    // of the next store, which would otherwise write the factory presets over it.
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    auto target = file.getSiblingFile (file.getFileName() + ".set-aside-" + stamp);

    // Two files set aside in the same second would share a name; the second gets "-2", a third
    // "-3".
    for (int n = 2; target.exists(); ++n)
        target = file.getSiblingFile (file.getFileName() + ".set-aside-" + stamp + "-" + juce::String (n));

    const bool moved = file.moveFileTo (target);

    {
        // The lock covers just the two fields, so the error report below runs without this method
        // holding it.
        const juce::ScopedLock sl (lock);

        if (moved)
            setAsideFile = target;
        else
            presetFileBlocked = true;
    }

    if (moved)
        showError (problem + "\nThe file was kept as " + target.getFullPathName()
                   + "\nThe presets shown are the factory presets; a store starts a new bank file.");
    else
        showError (problem + "\nThe file " + file.getFullPathName() + " could not be set aside either, so it will not"
                   " be written to while VarekEdit runs. Stored presets go to the recovery file until then.");

    return moved;
}

juce::File PatchStore::getSetAsideFile() const
{
    const juce::ScopedLock sl (lock);
    return setAsideFile;
}

// Replaces the stored, working and saved copies of the whole bank. The size is checked before
// anything changes; single records are not validated, so a damaged slot does not reject the rest
// and simply shows a blank name.
bool PatchStore::takePresetBank (const uint8_t* bank, size_t size)
{
    if (size != (size_t) PATCH_BANK_SIZE)
    {
        showError ("Patch bank file size error");
        return false;
    }

    const juce::ScopedLock sl (lock);
    comparedPreset = -1;

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        tAllParams replacement;
        std::memcpy (replacement.bytes, bank + i * PATCH_SIZE, PATCH_SIZE);
        keepReplaced (i, replacement, Replacement::bankFile);
        stored[(size_t) i] = replacement;
        edited[(size_t) i] = stored[(size_t) i];
        saved[(size_t) i] = stored[(size_t) i];
        ++replacements[(size_t) i];
    }

    // The snapshot follows the new active preset at once, so the Edit tab never shows
    // a preset that is no longer in the bank.
    guiPatch = edited[(size_t) patchNumber];
    presetListChanged = activePatchEdited = true;

    // What was read is what the file holds.
    savedGeneration = ++storedGeneration;
    notifyListeners (true);
    return true;
}

// Lays out the stored versions back to back, without unstored edits; preset 2 starts at byte 8192.
// The buffer must hold PATCH_BANK_SIZE bytes.
void PatchStore::fillBank (uint8_t* bank) const
{
    const juce::ScopedLock sl (lock);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        std::memcpy (bank + i * PATCH_SIZE, stored[(size_t) i].bytes, PATCH_SIZE);
}

// Copies the bank under the lock, writes the file without it, then takes the lock again to note
// what was written. Other threads can go on using the store during the slow part.
bool PatchStore::savePresets()
{
    const auto target = getPresetFile();
    juce::HeapBlock<uint8_t> bank ((size_t) PATCH_BANK_SIZE);
    juce::uint32 generation = 0;
    bool blocked = false;

    {
        const juce::ScopedLock sl (lock);
        // Read in the same locked section as the bank, so the number belongs to exactly these
        // bytes.
        generation = storedGeneration;
        blocked = presetFileBlocked;
        fillBank (bank.get());
    }

    if (! blocked)
        target.getParentDirectory().createDirectory();

    if (blocked || ! FileReplacer::replaceFileContent (target, bank.get(), PATCH_BANK_SIZE,
                                                       [this] (const juce::File& t) { return makeTemporaryFileFor (t); }))
    {
        showError ("Problem opening file");
        return false;
    }

    const juce::ScopedLock sl (lock);
    // The number read earlier is used, not the current one. If a store moves storedGeneration from
    // 7 to 8 during the write, savedGeneration becomes 7 and the bank still counts as unsaved.
    savedGeneration = generation;

    // Taken from the written buffer for the same reason: stored may have moved on since.
    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        std::memcpy (saved[(size_t) i].bytes, bank.get() + i * PATCH_SIZE, PATCH_SIZE);

    // The recovery file no longer needs to hold what the bank file now has.
    notifyListeners (false);
    return true;
}

// Writes a copy elsewhere and leaves saved and savedGeneration alone, so the preset bank file
// still counts as behind if it was.
bool PatchStore::savePresetsTo (const juce::File& file) const
{
    juce::HeapBlock<uint8_t> bank ((size_t) PATCH_BANK_SIZE);
    fillBank (bank.get());
    file.getParentDirectory().createDirectory();
    return FileReplacer::replaceFileContent (file, bank.get(), PATCH_BANK_SIZE);
}

bool PatchStore::savePresetsIfChanged()
{
    // True means the file is up to date, whether or not a write was needed; false means that a
    // save failed.
    return ! hasUnsavedBank() || savePresets();
}

bool PatchStore::hasUnsavedBank() const
{
    const juce::ScopedLock sl (lock);
    // Compares counters, not contents: storing a change and then storing the old sound back still
    // counts as unsaved.
    return storedGeneration != savedGeneration;
}

juce::File PatchStore::makeTemporaryFileFor (const juce::File& target)
{
    // A hidden name of our own beside the target: two copies of the program saving at
    // once never write into the same temporary file.
    return FileReplacer::temporaryFileBeside (target);
}

std::unique_ptr<juce::InputStream> PatchStore::openForReading (const juce::File& file)
{
    auto in = std::make_unique<juce::FileInputStream> (file);
    // A stream that did not open becomes null, so loadPresets can treat it like a failed read.
    return in->openedOk() ? std::move (in) : nullptr;
}

//==============================================================================
void PatchStore::notifyPresetNumber (int n)
{
    std::function<void (int)> listener;

    {
        const juce::ScopedLock sl (lock);
        listener = presetNumberListener;
    }

    if (listener == nullptr)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        listener (n);
        return;
    }

    // The posted call keeps the number it was given, even if another preset is chosen before it
    // runs, and looks the listener up afresh. The weak reference lets the store be destroyed in
    // the meantime.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<PatchStore> (this), n]
    {
        if (auto* store = weak.get())
            store->notifyPresetNumber (n);
    });
}

// Copies the reporter under the lock and calls it after releasing it, so a reporter that waits for
// the user does not hold up other threads through this lock. Without a reporter the message is
// dropped.
void PatchStore::showError (const juce::String& message)
{
    ErrorReporter report;

    {
        const juce::ScopedLock sl (lock);
        report = errorReporter;
    }

    if (report)
        report (message);
}
