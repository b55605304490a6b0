#pragma once

#include <JuceHeader.h>
#include "app/Dialogs.h"
#include "library/LibraryOpener.h"
#include "library/PatchLibrary.h"
#include <memory>
#include <vector>

/**
    The sound library as the program holds it for its pages: opened on first use on a thread
    of its own (LibraryOpener), patches seen meanwhile kept until it is open, what opening found
    and every later failure reported once through the dialogs, and a broadcaster that tells the
    views when the contents change.

    Message thread only. The owner of the program's stores (ApplicationCommon) derives from
    it and gives it the dialogs while it is built, before anything can use it; the dialogs
    outlive it.
*/
class LibraryHolder
{
public:
    explicit LibraryHolder (const juce::File& libraryFile);
    virtual ~LibraryHolder();

    /** The library file. */
    juce::File getLibraryFile() const                       { return libraryFile; }

    /** Starts opening the library on a thread of its own (see LibraryOpener), unless it is
        open or opening already. What opening found (a file set aside, a library refused,
        read-only or not opened at all) is reported once through the dialogs when it ends. */
    void startOpeningLibrary();

    /** The sound library; null while it is still being opened (this starts the opening when
        it has not started) and when no library could be opened. Never waits. */
    PatchLibrary* getLibrary();

    /** Waits until the library is open and returns it (null when none could be opened), for
        tools and tests that need it at once. */
    PatchLibrary* awaitLibrary();

    /** True while the library is being opened. */
    bool isLibraryOpening() const noexcept                  { return opener != nullptr; }

    /** How the library file is opened from now on (tests shorten the wait for a lock). */
    void setLibraryOpenOptions (LibraryOpenOptions newOptions) { libraryOptions = newOptions; }

    /** Closes the library; the next use opens it again from its file. */
    void closeLibrary();

    /** True once the library has been opened in this run. */
    bool isLibraryOpen() const noexcept                     { return library != nullptr; }

    /** Adds patches the editor has seen to the library (see PatchLibrary::importRecords) and
        tells the library's listeners when something was added. While the library opens they
        wait, copied, and go in once it is open. */
    void addToLibrary (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot = -1);

    /** Hands the library at once what the program holds back for it (the stored versions of
        replaced presets), for a view that must list it now; done by itself when the library
        opens. Nothing here holds anything back; the stores' owner does. */
    virtual void catchUp() {}

    /** Told (asynchronously) whenever the library's contents change, and when it has opened. */
    juce::ChangeBroadcaster& getLibraryChanges() noexcept   { return libraryChanges; }

protected:
    /** Where what opening found and the failures are reported. */
    void setDialogs (Dialogs& dialogsToUse) noexcept        { reports = &dialogsToUse; }

private:
    juce::File libraryFile;
    Dialogs* reports = nullptr;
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
    void report (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE (LibraryHolder)
};
