#pragma once

#include <JuceHeader.h>
#include "app/Dialogs.h"
#include "app/SettingsStore.h"
#include "model/PatchStore.h"
#include "library/PatchLibrary.h"
#include <memory>

/**
    The program's long-lived state below the window: the preset patch store and the
    settings store.

    The preset store's operations are those of the PatchStore base (model/PatchStore.h),
    the settings' those of the SettingsStore base (app/SettingsStore.h). The patch store is
    built first, so the presets are seeded from the factory bank before the settings file
    opens; the user's bank file (beside the settings file) is loaded at the end of the
    constructor.

    Every change of the stored presets is written to the bank file: at once by the
    actions that make them (savePresetsIfChanged), and in any case on the message
    thread right after a change made elsewhere (a rename carried out by the engine).
*/
class ApplicationCommon : public PatchStore,
                          public SettingsStore,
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
    // The sound library

    /** The library file, beside the settings file. */
    juce::File getLibraryFile() const;

    /** The sound library, opened on first use (a file that had to be set aside, or a library
        that cannot be opened, is reported once through the dialogs). Null only when no
        library could be opened at all. Message thread. */
    PatchLibrary* getLibrary();

    /** Closes the library; the next use opens it again from its file. Message thread. */
    void closeLibrary();

    /** True once the library has been opened in this run. */
    bool isLibraryOpen() const noexcept                 { return library != nullptr; }

    /** Adds patches the editor has seen to the library (see PatchLibrary::importRecords) and
        tells the library's listeners when something was added. Message thread. */
    void addToLibrary (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot = -1);

    /** Adds the four factory banks and the stored presets: what the editor sees at start. */
    void addStartingPatchesToLibrary();

    /** Adds the stored presets (done again after every change of them once the library is open). */
    void addPresetsToLibrary();

    /** Told (asynchronously) whenever the library's contents change. */
    juce::ChangeBroadcaster& getLibraryChanges() noexcept   { return libraryChanges; }

private:
    std::unique_ptr<Dialogs> ownedDialogs;
    Dialogs* dialogs = nullptr;
    std::unique_ptr<PatchLibrary> library;
    bool libraryTried = false;
    juce::ChangeBroadcaster libraryChanges;

    void presetsChanged (bool storedVersionsChanged) override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationCommon)
};
