#include "app/ApplicationCommon.h"
#include "protocol/MIDIProcessor.h"

namespace
{
    enum class SettingType { boolean, integer, text };

    struct SettingDefinition
    {
        const char* key;
        SettingType type;
        const char* defaultText;   // as the file would hold it
        bool steersEngine;         // the engine re-reads its settings after a store
    };

    // Indexed by AppPropertyId; one key, one type and one default per identifier.
    constexpr SettingDefinition settingDefinitions[numAppPropertyIds] =
    {
        { "hideNonVarek",      SettingType::boolean, "1",      true  },
        { "forwardSysExtoDAW", SettingType::boolean, "0",      true  },
        { "pluginGUIsize",     SettingType::integer, "3",      false },
        { "windowWidth",       SettingType::integer, "800",    false },
        { "windowHeight",      SettingType::integer, "600",    false },
        { "bgColour",          SettingType::text,    "dddddd", false },
        { "screenShotColour",  SettingType::integer, "0",      false },
        { "defaultPath",       SettingType::text,    "",       false },
        { "toolTips",          SettingType::boolean, "1",      false },
        { "thruEnabled",       SettingType::boolean, "0",      true  },
        { "MIDIsendRate",      SettingType::integer, "3",      true  },
        { "autoConnectVarek",  SettingType::boolean, "1",      true  },
        { "liveScreenshot",    SettingType::boolean, "0",      true  },
        { "autoPageChange",    SettingType::boolean, "0",      true  },
        { "presetPatchNumber", SettingType::integer, "0",      false },
    };

    const SettingDefinition* definitionOf (int id, SettingType type)
    {
        if (id < 0 || id >= numAppPropertyIds || settingDefinitions[id].type != type)
            return nullptr;

        return &settingDefinitions[id];
    }
}

//==============================================================================
ApplicationCommon::ApplicationCommon (const juce::File& settingsFolder, Dialogs* dialogsToUse)
{
    if (dialogsToUse == nullptr)
    {
        ownedDialogs = std::make_unique<JuceDialogs>();
        dialogsToUse = ownedDialogs.get();
    }

    dialogs = dialogsToUse;

    // [1] The preset store (the PatchStore base) is already seeded from the factory
    //     bank at this point, before the settings file opens.

    options.applicationName     = "VarekEdit";
    options.filenameSuffix      = ".settings";
    // Empty means the framework's default folder, ~/.VarekEdit on Linux. An absolute
    // path here replaces it, which is how a test keeps away from the real home folder.
    options.folderName          = settingsFolder == juce::File() ? juce::String()
                                                                 : settingsFolder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers    = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave           = false;
    options.millisecondsBeforeSaving = 1000;
    options.storageFormat       = juce::PropertiesFile::storeAsXML;
    options.processLock         = nullptr;

    protectDamagedSettingsFile();

    properties.setStorageParameters (options);
    userSettings = properties.getUserSettings();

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

    // properties writes anything still unsaved as it closes the file.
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

void ApplicationCommon::protectDamagedSettingsFile()
{
    const auto file = options.getDefaultFile();

    if (! file.exists())
        return;

    // Read it exactly as the store will, but with saving switched off so the probe
    // itself can never write.
    auto probeOptions = options;
    probeOptions.doNotSave = true;

    {
        juce::PropertiesFile probe (file, probeOptions);

        if (probe.isValidFile())
            return;
    }

    settingsFileDamaged = true;

    if (file.isDirectory())
        return;   // the store refuses to write over a folder anyway

    auto copy = file.getSiblingFile (file.getFileName() + ".damaged").getNonexistentSibling (false);

    if (file.copyFileTo (copy))
    {
        damagedSettingsCopy = copy;
        return;
    }

    // Nothing could be kept of the old file: leave it alone and keep this run's
    // changes in memory only.
    options.doNotSave = true;
}

juce::File ApplicationCommon::getSettingsFile() const
{
    return userSettings->getFile();
}

//==============================================================================
void ApplicationCommon::saveAppPropertyString (int id, const juce::String& value)
{
    if (auto* def = definitionOf (id, SettingType::text))
        userSettings->setValue (def->key, value);
}

void ApplicationCommon::saveAppPropertyInteger (int id, int value)
{
    if (auto* def = definitionOf (id, SettingType::integer))
    {
        userSettings->setValue (def->key, value);

        if (def->steersEngine)
            notifyEngine();
    }
}

void ApplicationCommon::saveAppPropertyBool (int id, bool value)
{
    if (auto* def = definitionOf (id, SettingType::boolean))
    {
        userSettings->setValue (def->key, value);

        if (def->steersEngine)
            notifyEngine();
    }
}

juce::String ApplicationCommon::loadAppPropertyString (int id) const
{
    if (auto* def = definitionOf (id, SettingType::text))
        return userSettings->getValue (def->key, def->defaultText);

    return {};
}

int ApplicationCommon::loadAppPropertyInteger (int id) const
{
    if (auto* def = definitionOf (id, SettingType::integer))
    {
        const int defaultValue = juce::String (def->defaultText).getIntValue();
        const int value = userSettings->getIntValue (def->key, defaultValue);

        // The send rate paces every transfer: a damaged or hand-edited value (which reads as 0)
        // would send faster than "fastest" and show nothing in the Settings tab.
        if (id == MIDIsendRateId && (value < 1 || value > 7))
            return defaultValue;

        return value;
    }

    return 0;
}

bool ApplicationCommon::loadAppPropertyBool (int id) const
{
    if (auto* def = definitionOf (id, SettingType::boolean))
        return userSettings->getBoolValue (def->key, juce::String (def->defaultText).getIntValue() != 0);

    return false;
}

void ApplicationCommon::saveSettings()
{
    userSettings->saveIfNeeded();
}

void ApplicationCommon::setMIDIProcessor (MIDIProcessor* processor)
{
    midiProcessor = processor;
}

void ApplicationCommon::notifyEngine()
{
    if (midiProcessor != nullptr)
        midiProcessor->updateMIDISettings();
}
