#include "app/SettingsStore.h"
#include "model/FileReplacer.h"
#include "protocol/MIDIProcessor.h"

#include <cstring>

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
        { "lockedParameters",  SettingType::text,    "",       false },
        { "mutateAmount",      SettingType::integer, "10",     false },
        { "linkCheckRate",     SettingType::integer, "0",      false },
        { "zoomPercent",       SettingType::integer, "100",    false },
    };

    // Well-formed UTF-8 as the standard defines it: no overlong forms, no surrogates, nothing
    // beyond U+10FFFF. The framework's own check lets an overlong form through; its reader then
    // takes the bytes apart, and what its writer puts back is no longer text, so the next start
    // would find its own file damaged.
    bool isWellFormedUtf8 (const uint8_t* text, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const uint8_t lead = text[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra;
            uint8_t low = 0x80, high = 0xBF;   // the range of the first byte after the lead

            if      (lead >= 0xC2 && lead <= 0xDF)  extra = 1;
            else if (lead == 0xE0)                  { extra = 2; low = 0xA0; }
            else if (lead == 0xED)                  { extra = 2; high = 0x9F; }
            else if (lead >= 0xE1 && lead <= 0xEF)  extra = 2;
            else if (lead == 0xF0)                  { extra = 3; low = 0x90; }
            else if (lead == 0xF4)                  { extra = 3; high = 0x8F; }
            else if (lead >= 0xF1 && lead <= 0xF3)  extra = 3;
            else                                    return false;

            if (size - i <= extra || text[i + 1] < low || text[i + 1] > high)
                return false;

            for (size_t k = 2; k <= extra; ++k)
                if ((text[i + k] & 0xC0) != 0x80)
                    return false;

            i += extra + 1;
        }

        return true;
    }

    const SettingDefinition* definitionOf (int id, SettingType type)
    {
        if (id < 0 || id >= numAppPropertyIds || settingDefinitions[id].type != type)
            return nullptr;

        return &settingDefinitions[id];
    }
}

//==============================================================================
SettingsStore::SettingsStore (const juce::File& settingsFolder)
{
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

    // Text the framework's reader could trip over is kept from it; anything else is read once,
    // by the store itself, and is damaged when the store could not make sense of it.
    const auto file = options.getDefaultFile();
    firstStart = ! file.exists();

    if (file.exists() && ! (file.existsAsFile() && isTextTheFrameworkCanRead (file)))
        protectDamagedSettingsFile();

    openStore();

    if (! settingsFileDamaged && ! userSettings->isValidFile())
    {
        // Reading set no change to be written, so closing it leaves the file alone.
        userSettings.reset();
        protectDamagedSettingsFile();
        openStore();
    }
}

SettingsStore::~SettingsStore()
{
    // properties writes anything still unsaved as it closes the file.
}

bool SettingsStore::isTextTheFrameworkCanRead (const juce::File& file)
{
    // The framework's XML reader decodes the file's bytes as UTF-8 without checking them, and
    // a byte that starts a longer sequence than is left makes it read past the end of the text.
    // Anything but plain UTF-8 text (it never writes anything else) is kept away from it.
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    auto* text = static_cast<const char*> (bytes.getData());
    int size = (int) bytes.getSize();

    // The framework's file reader steps over a UTF-8 byte order mark before it parses, so the
    // checks below look at what it parses; with the mark left in, the test parse further down
    // fails where the framework's succeeds, and its verdict would say nothing.
    if (size >= 3 && (uint8_t) text[0] == 0xEF && (uint8_t) text[1] == 0xBB && (uint8_t) text[2] == 0xBF)
    {
        text += 3;
        size -= 3;
    }

    if ((size > 0 && std::memchr (text, 0, (size_t) size) != nullptr)
         || ! isWellFormedUtf8 (reinterpret_cast<const uint8_t*> (text), (size_t) size))
        return false;

    // An escape cut short before its ';' makes the reader step past the end of the text. The
    // editor writes only whole ones ("&amp;", "&#10;", "&#x1F;").
    for (int i = 0; i < size; ++i)
    {
        if (text[i] != '&')
            continue;

        int j = i + 1;
        if (j < size && text[j] == '#')                        ++j;
        if (j < size && text[j - 1] == '#' && (text[j] == 'x' || text[j] == 'X'))  ++j;

        const int nameStart = j;
        while (j < size && juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char) text[j]))
            ++j;

        if (j == nameStart || j >= size || text[j] != ';')
            return false;
    }

    // The framework's reader never finishes an element whose text follows a processing
    // instruction: it skips the instruction, then steps back before it to read the text, again
    // and again. The editor writes one instruction only, the declaration at the very start.
    const juce::String whole (juce::String::fromUTF8 (text, size));
    const auto first = whole.indexOf ("<?");
    const auto declaration = first >= 0 && whole.substring (0, first).removeCharacters (juce::String::charToString (0xFEFF)).trim().isEmpty()
                               ? first : -1;

    if (whole.indexOf (declaration + 1, "<?") >= 0)
        return false;

    // A setting's value that holds elements is turned back into text by the framework on one
    // line, and an element that follows text there makes its writer follow a null line ending.
    // The editor never writes text beside elements, so such a file is damaged, not read.
    const auto document = juce::parseXML (whole);
    return document == nullptr || ! hasElementAfterText (*document);
}

bool SettingsStore::hasElementAfterText (const juce::XmlElement& element)
{
    bool textSeen = false;

    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
        {
            textSeen = true;
            continue;
        }

        if (textSeen || hasElementAfterText (*child))
            return true;
    }

    return false;
}

void SettingsStore::protectDamagedSettingsFile()
{
    const auto file = options.getDefaultFile();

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

void SettingsStore::openStore()
{
    const auto file = options.getDefaultFile();

    // A damaged file reads as empty. Its copy is kept; the file itself is moved out of the
    // reader's sight while the store opens and put back at once, so the reader never walks
    // bytes that are not text, and the file stays as it was until the first change is written.
    const bool hide = settingsFileDamaged && damagedSettingsCopy.existsAsFile() && file.existsAsFile();
    const auto hiddenFile = hide ? FileReplacer::temporaryFileBeside (file) : juce::File();
    const bool wasHidden = hide && file.moveFileTo (hiddenFile);

    // Only the user's own file: the framework's set common to all users would be read from
    // a folder the editor never writes.
    userSettings = std::make_unique<juce::PropertiesFile> (options);

    // Should the way back fail, the copy beside it holds the same bytes.
    if (wasHidden)
        hiddenFile.moveFileTo (file);

    // A value the file cannot hold would hang or crash the framework when the settings are
    // next written or read; it is dropped from what was read, and its setting reads as the
    // default. Reading alone writes nothing: the file loses it with the next change.
    auto& read = userSettings->getAllProperties();

    for (int i = read.size(); --i >= 0;)
        if (! canTheFileHold (read.getAllValues()[i]))
            read.remove (i);
}

bool SettingsStore::canTheFileHold (const juce::String& value)
{
    // The framework writes a value that reads as XML as elements: one with an instruction
    // inside or an element after text would be read back as the damage described above.
    if (! value.containsChar ('<'))
        return true;

    if (value.contains ("<?"))
        return false;

    const auto asXml = juce::parseXML (value);
    return asXml == nullptr || ! hasElementAfterText (*asXml);
}

juce::File SettingsStore::getSettingsFile() const
{
    return userSettings->getFile();
}

//==============================================================================
void SettingsStore::saveAppPropertyString (int id, const juce::String& value)
{
    if (auto* def = definitionOf (id, SettingType::text))
        if (canTheFileHold (value))
            userSettings->setValue (def->key, value);
}

void SettingsStore::saveAppPropertyInteger (int id, int value)
{
    if (auto* def = definitionOf (id, SettingType::integer))
    {
        userSettings->setValue (def->key, value);

        if (def->steersEngine)
            notifyEngine();
    }
}

void SettingsStore::saveAppPropertyBool (int id, bool value)
{
    if (auto* def = definitionOf (id, SettingType::boolean))
    {
        userSettings->setValue (def->key, value);

        if (def->steersEngine)
            notifyEngine();
    }
}

juce::String SettingsStore::loadAppPropertyString (int id) const
{
    if (auto* def = definitionOf (id, SettingType::text))
        return userSettings->getValue (def->key, def->defaultText);

    return {};
}

int SettingsStore::loadAppPropertyInteger (int id) const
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

bool SettingsStore::loadAppPropertyBool (int id) const
{
    if (auto* def = definitionOf (id, SettingType::boolean))
        return userSettings->getBoolValue (def->key, juce::String (def->defaultText).getIntValue() != 0);

    return false;
}

void SettingsStore::saveSettings()
{
    userSettings->saveIfNeeded();
}

void SettingsStore::setMIDIProcessor (MIDIProcessor* processor)
{
    midiProcessor = processor;
}

EngineSettings SettingsStore::getEngineSettings() const
{
    // A large choice would make the rate 0, which every paced send divides by.
    const int storedChoice = loadAppPropertyInteger (MIDIsendRateId);
    const int choice = storedChoice >= 0 && storedChoice <= 7 ? storedChoice : 3;

    EngineSettings settings;
    settings.thruEnabled       = loadAppPropertyBool (thruEnabledId);
    settings.autoConnect       = loadAppPropertyBool (autoConnectVarekId);
    settings.forwardSysExToDAW = loadAppPropertyBool (forwardSysExToDAWId);
    settings.filterDeviceNames = loadAppPropertyBool (hideNonVarekId);
    settings.sendRate          = MIDITransceiver::sendRateForChoice (choice);
    settings.autoPageChange    = loadAppPropertyBool (autoPageChangeId);
    settings.liveScreenshot    = loadAppPropertyBool (liveScreenshotId);
    return settings;
}

void SettingsStore::notifyEngine()
{
    if (midiProcessor != nullptr)
        midiProcessor->updateMIDISettings (getEngineSettings());
}
