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
    setPresetFile (getSettingsFile().getSiblingFile ("presetPatches.bpatch"), dialogs);
    setPresetNumberListener ([this] (int n) { saveAppPropertyInteger (presetPatchNumberId, n); });
    loadPresets();
    addListener (this);
}

ApplicationCommon::~ApplicationCommon()
{
    removeListener (this);
    cancelPendingUpdate();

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
}
