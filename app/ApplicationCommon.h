#pragma once

#include <JuceHeader.h>
#include "app/Dialogs.h"
#include "app/SettingsStore.h"
#include "model/PatchStore.h"
#include "library/LibraryOpener.h"
#include "library/PatchLibrary.h"
#include <memory>
#include <vector>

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

    /** Starts opening the library on a thread of its own (see LibraryOpener), unless it is
        open or opening already. What opening found (a file set aside, a library refused,
        read-only or not opened at all) is reported once through the dialogs when it ends.
        Message thread. */
    void startOpeningLibrary();

    /** The sound library; null while it is still being opened (this starts the opening when
        it has not started) and when no library could be opened. Never waits. Message thread. */
    PatchLibrary* getLibrary();

    /** Waits until the library is open and returns it (null when none could be opened), for
        tools and tests that need it at once. Message thread. */
    PatchLibrary* awaitLibrary();

    /** True while the library is being opened. */
    bool isLibraryOpening() const noexcept              { return opener != nullptr; }

    /** How the library file is opened from now on (tests shorten the wait for a lock). */
    void setLibraryOpenOptions (LibraryOpenOptions newOptions) { libraryOptions = newOptions; }

    /** Closes the library; the next use opens it again from its file. Message thread. */
    void closeLibrary();

    /** True once the library has been opened in this run. */
    bool isLibraryOpen() const noexcept                 { return library != nullptr; }

    /** Adds patches the editor has seen to the library (see PatchLibrary::importRecords) and
        tells the library's listeners when something was added. While the library opens they
        wait, copied, and go in once it is open. Message thread. */
    void addToLibrary (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot = -1);

    /** Adds the four factory banks and the stored presets: what the editor sees at start. */
    void addStartingPatchesToLibrary();

    /** Adds the stored presets (done again after every change of them once the library is open). */
    void addPresetsToLibrary();

    /** Puts the stored versions of presets replaced since the last call into the library's
        histories (PatchLibrary::getPresetVersions). Done after every change of the presets;
        tools and tests call it to have it done at once. Message thread. */
    void keepReplacedVersionsInLibrary();

    /** Told (asynchronously) whenever the library's contents change, and when it has opened. */
    juce::ChangeBroadcaster& getLibraryChanges() noexcept   { return libraryChanges; }

private:
    std::unique_ptr<Dialogs> ownedDialogs;
    Dialogs* dialogs = nullptr;
    std::unique_ptr<PatchLibrary> library;
    std::unique_ptr<LibraryOpener> opener;
    LibraryOpenOptions libraryOptions;
    bool libraryTried = false, readOnlyTold = false;
    juce::ChangeBroadcaster libraryChanges;

    struct WaitingImport
    {
        juce::MemoryBlock records;
        int count;
        LibraryPlace place;
        int firstSlot;
    };

    std::vector<WaitingImport> waitingImports;

    void libraryOpened();
    void reportLibraryFailure (const juce::String& what, const juce::String& error);

    void presetsChanged (bool storedVersionsChanged) override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationCommon)
};
