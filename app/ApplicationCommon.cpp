#include "app/ApplicationCommon.h"

ApplicationCommon::ApplicationCommon (const juce::File& settingsFolder, Dialogs* dialogsToUse)
    : SettingsStore (settingsFolder)
{
    // [1] The preset store (the PatchStore base) was seeded from the factory bank
    //     before the settings file opened (the SettingsStore base).
    if (dialogsToUse == nullptr)
    {
        ownedDialogs = std::make_unique<JuceDialogs>();
        dialogsToUse = ownedDialogs.get();
    }

    dialogs = dialogsToUse;

    // [2] The preset bank file lives beside the settings file and replaces the
    //     factory presets when it exists.
    setPresetFile (getSettingsFile().getSiblingFile ("presetPatches.bpatch"), dialogs->errorReporter());
    setPresetNumberListener ([this] (int n) { saveAppPropertyInteger (presetPatchNumberId, n); });
    loadPresets();

    // From here on, a stored version that something replaces goes to the library's history
    // of its preset (what the bank file held at start is not a replacement).
    keepReplacedVersions();
    addListener (this);
}

ApplicationCommon::~ApplicationCommon()
{
    removeListener (this);
    cancelPendingUpdate();
    opener.reset();

    // The settings store (a base) writes anything still unsaved as it closes the file.
}

juce::File ApplicationCommon::getRecoveryFile() const
{
    return getPresetFile().getSiblingFile ("presetEdits.recovery");
}

void ApplicationCommon::presetsChanged (bool storedVersionsChanged)
{
    // Any thread, store locked: only a message is posted. Many changes in a row (a whole
    // bank copied in) give one write.
    if (storedVersionsChanged)
        triggerAsyncUpdate();
}

void ApplicationCommon::handleAsyncUpdate()
{
    savePresetsIfChanged();
    keepReplacedVersionsInLibrary();

    // Presets stored from the Edit tab, received from the synthesizer or copied in from the
    // librarian are patches the editor has seen.
    if (library != nullptr)
        addPresetsToLibrary();
}

//==============================================================================
juce::File ApplicationCommon::getLibraryFile() const
{
    return getSettingsFile().getSiblingFile (PatchLibrary::defaultFileName);
}

void ApplicationCommon::startOpeningLibrary()
{
    // Tried once a run: a library that cannot be opened is reported once, not per patch.
    if (library != nullptr || opener != nullptr || libraryTried)
        return;

    libraryTried = true;
    opener = std::make_unique<LibraryOpener> (getLibraryFile(), libraryOptions, [this] { libraryOpened(); });
}

PatchLibrary* ApplicationCommon::getLibrary()
{
    startOpeningLibrary();
    return library.get();
}

PatchLibrary* ApplicationCommon::awaitLibrary()
{
    startOpeningLibrary();

    if (opener != nullptr)
        libraryOpened();

    return library.get();
}

void ApplicationCommon::libraryOpened()
{
    if (opener == nullptr)
        return;

    auto opened = opener->take();
    opener.reset();

    if (opened->getSetAsideMessage().isNotEmpty())
        dialogs->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library",
                                 opened->getSetAsideMessage(), "OK");

    if (! opened->isOpen())
    {
        waitingImports.clear();
        dialogs->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library",
                                 opened->getOpenFailureMessage(), "OK");
        return;
    }

    if (opened->isReadOnly())
    {
        readOnlyTold = true;
        dialogs->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library",
                                 opened->getReadOnlyMessage(), "OK");
    }

    opened->setFailureReporter ([this] (const juce::String& what, const juce::String& error) { reportLibraryFailure (what, error); });
    library = std::move (opened);

    auto waiting = std::move (waitingImports);
    waitingImports.clear();

    for (const auto& w : waiting)
        addToLibrary (static_cast<const uint8_t*> (w.records.getData()), w.count, w.place, w.firstSlot);

    keepReplacedVersionsInLibrary();

    // The views waiting for it show it now.
    libraryChanges.sendChangeMessage();
}

void ApplicationCommon::reportLibraryFailure (const juce::String& what, const juce::String& error)
{
    // A write the disk refused has turned the library read-only: that is what the user must
    // know, once; the failures of the writes it spares are not news.
    if (library != nullptr && library->isReadOnly())
    {
        if (! readOnlyTold)
        {
            readOnlyTold = true;
            dialogs->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library",
                                     library->getReadOnlyMessage(), "OK");
        }

        return;
    }

    juce::String text;

    if (what == "import")      text = "Patches could not be added to the sound library";
    else if (what == "write")  text = "Your change could not be written to the sound library";
    else if (what == "search") text = "The sound library could not be searched";
    else                       text = "The sound library could not be read";

    dialogs->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library", text + " (" + error + ").", "OK");
}

void ApplicationCommon::closeLibrary()
{
    opener.reset();
    library.reset();
    waitingImports.clear();
    libraryTried = false;
    readOnlyTold = false;
}

void ApplicationCommon::addToLibrary (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot)
{
    if (auto* lib = getLibrary())
    {
        if (lib->importRecords (records, count, place, firstSlot) > 0)
            libraryChanges.sendChangeMessage();
    }
    else if (opener != nullptr && records != nullptr && count > 0)
    {
        auto stamped = place;

        if (stamped.seen == 0)
            stamped.seen = juce::Time::currentTimeMillis();

        waitingImports.push_back ({ juce::MemoryBlock (records, (size_t) count * PATCH_SIZE), count, stamped, firstSlot });
    }
}

void ApplicationCommon::keepReplacedVersionsInLibrary()
{
    // While the library opens they wait in the store; a library that could not be opened
    // leaves them there too, so nothing is thrown away.
    auto* lib = library.get();

    if (lib == nullptr || lib->isReadOnly())
        return;

    const auto versions = takeReplacedVersions();

    for (const auto& v : versions)
        lib->keepPresetVersion (v.preset, v.patch.bytes, PatchStore::describe (v.how), v.replaced);

    if (! versions.empty())
        libraryChanges.sendChangeMessage();
}

void ApplicationCommon::addStartingPatchesToLibrary()
{
    static const char* const factoryBanks[] = { "FACTORY_BANK0_FINAL_rev1_bpatch", "FACTORY_BANK1_FINAL_rev1_bpatch",
                                                "VAREK_BANK_ORBIT_LANE_bpatch", "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" };

    for (int bank = 0; bank < 4; ++bank)
    {
        int size = 0;
        const auto* image = VarekEditResources::getNamedResource (factoryBanks[bank], size);

        if (image == nullptr || size < PATCH_BANK_SIZE)
            continue;

        LibraryPlace place;
        place.source = PatchLibrary::factorySource;
        place.bank = bank;
        addToLibrary (reinterpret_cast<const uint8_t*> (image), PATCHES_PER_BANK, place, 0);
    }

    addPresetsToLibrary();
}

void ApplicationCommon::addPresetsToLibrary()
{
    juce::HeapBlock<uint8_t> bank ((size_t) PATCH_BANK_SIZE, true);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        tAllParams preset;

        if (getStoredPatch (i, preset))
            std::memcpy (bank + (size_t) i * PATCH_SIZE, preset.bytes, PATCH_SIZE);
    }

    LibraryPlace place;
    place.source = PatchLibrary::presetSource;
    addToLibrary (bank, PATCHES_PER_BANK, place, 0);
}
