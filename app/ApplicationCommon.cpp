#include "app/ApplicationCommon.h"

ApplicationCommon::ApplicationCommon (const juce::File& settingsFolder, Dialogs* dialogsToUse)
    : SettingsStore (settingsFolder),
      LibraryHolder (getSettingsFile().getSiblingFile (PatchLibrary::defaultFileName))
{
    // [1] The preset store (the PatchStore base) was seeded from the factory bank
    //     before the settings file opened (the SettingsStore base).
    if (dialogsToUse == nullptr)
    {
        ownedDialogs = std::make_unique<JuceDialogs>();
        dialogsToUse = ownedDialogs.get();
    }

    dialogs = dialogsToUse;
    setDialogs (*dialogs);

    // [2] The preset bank file lives beside the settings file and replaces the
    //     factory presets when it exists.
    setPresetFile (getSettingsFile().getSiblingFile ("presetPatches.bpatch"), dialogs->errorReporter());
    setPresetNumberListener ([this] (int n) { saveAppPropertyInteger (presetPatchNumberId, n); });
    loadPresets();

    // From here on, a stored version that something replaces goes to the library's history
    // of its preset (what the bank file held at start is not a replacement).
    keepReplacedVersions();
    addListener (this);

    // [3] The controller map of the last run; none on a first start. A file that is no map
    //     is left alone (and replaced at the first change of the map).
    juce::String unreadable;
    if (getControllerMapFile().existsAsFile())
        controllerMap.loadFromFile (getControllerMapFile(), unreadable);

    controllerMap.addListener (&controllerMapKeeper);
}

ApplicationCommon::~ApplicationCommon()
{
    controllerMap.removeListener (&controllerMapKeeper);
    removeListener (this);
    cancelPendingUpdate();
    // Before the dialogs it reports through go.
    closeLibrary();

    // The settings store (a base) writes anything still unsaved as it closes the file.
}

juce::File ApplicationCommon::getControllerMapFile() const
{
    return getSettingsFile().getSiblingFile ("controllerMap.xml");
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
    if (isLibraryOpen())
        addPresetsToLibrary();
}

//==============================================================================
void ApplicationCommon::keepReplacedVersionsInLibrary()
{
    // While the library opens they wait in the store; a library that could not be opened
    // leaves them there too, so nothing is thrown away.
    auto* lib = isLibraryOpen() ? getLibrary() : nullptr;

    if (lib == nullptr || lib->isReadOnly())
        return;

    const auto versions = takeReplacedVersions();

    for (const auto& v : versions)
        lib->keepPresetVersion (v.preset, v.patch.bytes, PatchStore::describe (v.how), v.replaced);

    if (! versions.empty())
        getLibraryChanges().sendChangeMessage();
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
