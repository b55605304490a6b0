#pragma once

#include <JuceHeader.h>
#include "protocol/EngineSettings.h"

class MIDIProcessor;

/** Identifiers of the stored settings; each names one key, one type and one default. */
enum AppPropertyId
{
    hideNonVarekId = 0,     ///< bool, true: synth lists show only synthesizer ports
    forwardSysExToDAWId,    ///< bool, false: synthesizer SysEx goes on to the DAW outputs
    pluginGUIsizeId,        ///< int, 3: reserved
    windowWidthId,          ///< int, 800: main window width at start-up
    windowHeightId,         ///< int, 600: main window height at start-up
    bgColourId,             ///< string, "dddddd": background colour, hexadecimal ARGB
    screenShotColourId,     ///< int, 0: screenshot style index 0..6
    defaultPathId,          ///< string, "": the file last chosen in a file chooser
    toolTipsId,             ///< bool, true: a tool-tip window exists (read at start-up)
    thruEnabledId,          ///< bool, false: DAW/controller input passes to the DAW outputs
    MIDIsendRateId,         ///< int, 3: SysEx send rate choice 1..7
    autoConnectVarekId,     ///< bool, true: open the synthesizer's ports automatically
    liveScreenshotId,       ///< bool, false: keep the display copy coming on the Edit tab
    autoPageChangeId,       ///< bool, false: argument of the once-a-second status request
    presetPatchNumberId,    ///< int, 0: the active preset, written on every change
    lockedParametersId,     ///< string, "": parameters locked against "Mutate", "page.parameter" pairs
    mutateAmountId,         ///< int, 10: the amount of "Mutate" in percent
    linkCheckRateId,        ///< int, 0: the send rate choice the last "Check the link" found, 0: none found yet
    zoomPercentId,          ///< int, 100: the window's zoom in percent, one of WindowZoom::steps
    numAppPropertyIds
};

/**
    The user's preferences: one XML properties file, by default
    ~/.VarekEdit/VarekEdit.settings, reached only through the typed accessors by
    identifier. An identifier used with the accessor of another type is ignored
    (stores) or reads as the type's empty value (loads). Nothing is cached here; every
    load reads the file object. Changes are written 1000 ms after the last one and by
    saveSettings().

    A settings file that exists but cannot be read (damaged, not XML, not a file)
    is never overwritten blindly: it is first copied aside as a
    "VarekEdit.settings.damaged..." sibling, and if even that copy fails nothing is
    written for the rest of the run, so the user's file is never made worse.
*/
class SettingsStore
{
public:
    /** Opens the settings in settingsFolder (none: the default ~/.VarekEdit). */
    explicit SettingsStore (const juce::File& settingsFolder = juce::File());
    virtual ~SettingsStore();

    /** Ids 5, 7 and 15; others are ignored, and so is a value the file cannot hold (text
        that reads as XML with an instruction inside or an element after text). */
    void saveAppPropertyString (int id, const juce::String& value);
    /** Ids 2, 3, 4, 6, 10, 14, 16, 17 and 18; after id 10 the engine re-reads its settings; others are ignored. */
    void saveAppPropertyInteger (int id, int value);
    /** Ids 0, 1, 8, 9, 11, 12 and 13; after each but 8 the engine re-reads its settings; others are ignored. */
    void saveAppPropertyBool (int id, bool value);

    /** Ids 5, 7 and 15: stored text or default; other ids: empty. */
    juce::String loadAppPropertyString (int id) const;
    /** Ids 2, 3, 4, 6, 10, 14, 16, 17 and 18: stored value (unparsable text reads 0) or default; other ids: 0. */
    int loadAppPropertyInteger (int id) const;
    /** Ids 0, 1, 8, 9, 11, 12 and 13: stored value (non-zero integer text) or default; other ids: false. */
    bool loadAppPropertyBool (int id) const;

    /** Writes the settings file now if anything changed since the last write. */
    void saveSettings();

    /** Sets the engine given the settings again after MIDI settings change (not owned). */
    void setMIDIProcessor (MIDIProcessor* processor);

    /** The settings that steer the engine, as stored. A send-rate choice outside 0..7 (a
        hand-edited file) reads as the default choice 3. */
    EngineSettings getEngineSettings() const;

    /** Gives the engine set with setMIDIProcessor the settings as stored now. */
    void notifyEngine();

    /** The settings file in use. */
    juce::File getSettingsFile() const;

    /** True when an unreadable settings file was found at start-up; its copy, if one
        could be made, is getDamagedSettingsCopy(). */
    bool wasSettingsFileDamaged() const noexcept        { return settingsFileDamaged; }
    juce::File getDamagedSettingsCopy() const           { return damagedSettingsCopy; }

    /** True when no settings file existed when the store opened: the program starts for the
        first time with this folder, and every setting holds its default. */
    bool isFirstStart() const noexcept                  { return firstStart; }

private:
    MIDIProcessor* midiProcessor = nullptr;
    juce::PropertiesFile::Options options;
    std::unique_ptr<juce::PropertiesFile> userSettings;

    bool settingsFileDamaged = false;
    bool firstStart = false;
    juce::File damagedSettingsCopy;

    static bool isTextTheFrameworkCanRead (const juce::File& file);
    static bool hasElementAfterText (const juce::XmlElement& element);
    static bool canTheFileHold (const juce::String& value);
    void protectDamagedSettingsFile();
    void openStore();

    JUCE_DECLARE_NON_COPYABLE (SettingsStore)
};
