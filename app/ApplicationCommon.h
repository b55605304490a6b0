#pragma once

#include <JuceHeader.h>
#include "app/Dialogs.h"
#include "app/SettingsStore.h"
#include "model/ControllerMap.h"
#include "model/PatchStore.h"
#include "library/LibraryHolder.h"
#include <memory>

/**
    The program's long-lived state below the window: the preset patch store, the settings
    store and the sound library.

    The preset store's operations are those of the PatchStore base (model/PatchStore.h),
    the settings' those of the SettingsStore base (app/SettingsStore.h), the library's those
    of the LibraryHolder base (library/LibraryHolder.h). The pages see each through its
    base (PageContext), never this class. The patch store is
    built first, so the presets are seeded from the factory bank before the settings file
    opens; the user's bank file (beside the settings file) is loaded at the end of the
    constructor.

    Every change of the stored presets is written to the bank file: at once by the
    actions that make them (savePresetsIfChanged), and in any case on the message
    thread right after a change made elsewhere (a rename carried out by the engine).
*/
class ApplicationCommon : public PatchStore,
                          public SettingsStore,
                          public LibraryHolder,
                          private PatchStore::Listener,
                          private juce::AsyncUpdater
{
public:
    /** Opens the settings in settingsFolder (none: the default ~/.VarekEdit) and reports
        through dialogs (none: real modal windows owned by this object). */
    explicit ApplicationCommon (const juce::File& settingsFolder = juce::File(),
                                Dialogs* dialogs = nullptr);
    ~ApplicationCommon() override;

    /** The dialogs every page uses for message boxes and file choosers. */
    Dialogs& getDialogs() noexcept                      { return *dialogs; }

    /** The file that keeps edits not yet stored safe from a crash, beside the bank file. */
    juce::File getRecoveryFile() const;

    //==============================================================================
    // The sound library: the LibraryHolder base, with the library file beside the settings file.

    /** Adds the four factory banks and the stored presets: what the editor sees at start. */
    void addStartingPatchesToLibrary();

    /** Adds the stored presets (done again after every change of them once the library is open). */
    void addPresetsToLibrary();

    /** Puts the stored versions of presets replaced since the last call into the library's
        histories (PatchLibrary::getPresetVersions). Done after every change of the presets;
        tools and tests call it to have it done at once. Message thread. */
    void keepReplacedVersionsInLibrary();
    void catchUp() override                             { keepReplacedVersionsInLibrary(); }

    //==============================================================================
    /** Which hardware controllers move which knobs: read from getControllerMapFile() when
        this opens, written there after every change. */
    ControllerMap& getControllerMap() noexcept          { return controllerMap; }
    /** "controllerMap.xml" beside the settings file. */
    juce::File getControllerMapFile() const;

private:
    /** Keeps the controller map's file up to date. */
    struct ControllerMapKeeper : ControllerMap::Listener
    {
        explicit ControllerMapKeeper (ApplicationCommon& o) : owner (o) {}
        void controllerMapChanged (const ControllerMap& map) override   { map.saveToFile (owner.getControllerMapFile()); }
        ApplicationCommon& owner;
    };

    ControllerMap controllerMap;
    ControllerMapKeeper controllerMapKeeper { *this };

    std::unique_ptr<Dialogs> ownedDialogs;
    Dialogs* dialogs = nullptr;

    void presetsChanged (bool storedVersionsChanged) override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationCommon)
};
