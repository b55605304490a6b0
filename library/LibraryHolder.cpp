/*
 * Opens the sound library in the background on first use and keeps patches that arrive meanwhile.
 * A request for the library starts an opener; when that ends, libraryOpened takes the result,
 * reports what was found, installs the library and replays the queued imports through
 * addToLibrary. A failed opening leaves both pointers null with libraryTried set, so later
 * requests return null until closeLibrary clears the flag.
 */
#include "library/LibraryHolder.h"

LibraryHolder::LibraryHolder (const juce::File& file)
    : libraryFile (file)
{
}

LibraryHolder::~LibraryHolder()
{
    // Joins the opening thread and cancels its pending callback, which captures this, before the
    // other members go.
    opener.reset();
}

void LibraryHolder::startOpeningLibrary()
{
    // Tried once a run: a library that cannot be opened is reported once, not per patch.
    if (library != nullptr || opener != nullptr || libraryTried)
        return;

    libraryTried = true;
    opener = std::make_unique<LibraryOpener> (libraryFile, libraryOptions, [this] { libraryOpened(); });
}

PatchLibrary* LibraryHolder::getLibrary()
{
    startOpeningLibrary();
    return library.get();
}

PatchLibrary* LibraryHolder::awaitLibrary()
{
    startOpeningLibrary();

    if (opener != nullptr)
        libraryOpened();

    return library.get();
}

void LibraryHolder::report (const juce::String& text)
{
    if (reports != nullptr)
        reports->showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library", text, "OK");
}

void LibraryHolder::libraryOpened()
{
    if (opener == nullptr)
        return;

    // Joins the opening thread: awaitLibrary blocks here, while the callback comes when the work
    // is already done.
    auto opened = opener->take();
    opener.reset();

    if (opened->getSetAsideMessage().isNotEmpty())
        report (opened->getSetAsideMessage());

    if (! opened->isOpen())
    {
        // With the opener gone and libraryTried still set, addToLibrary drops later records too
        // instead of queueing them.
        waitingImports.clear();
        report (opened->getOpenFailureMessage());
        return;
    }

    if (opened->isReadOnly())
    {
        readOnlyTold = true;
        report (opened->getReadOnlyMessage());
    }

    // Set before the queued imports run, so that a failure among them is reported.
    opened->setFailureReporter ([this] (const juce::String& what, const juce::String& error) { reportLibraryFailure (what, error); });
    library = std::move (opened);

    // The library is in place by now, so addToLibrary imports these directly and does not queue
    // them again.
    auto waiting = std::move (waitingImports);
    waitingImports.clear();

    for (const auto& w : waiting)
        addToLibrary (static_cast<const uint8_t*> (w.records.getData()), w.count, w.place, w.firstSlot);

    // What else waited for it goes in before the views are told.
    catchUp();

    // The views waiting for it show it now.
    libraryChanges.sendChangeMessage();
}

void LibraryHolder::reportLibraryFailure (const juce::String& what, const juce::String& error)
{
    // A write the disk refused has turned the library read-only: that is what the user must
    // know, once; the failures of the writes it spares are not news.
    if (library != nullptr && library->isReadOnly())
    {
        if (! readOnlyTold)
        {
            readOnlyTold = true;
            report (library->getReadOnlyMessage());
        }

        return;
    }

    juce::String text;

    if (what == "import")      text = "Patches could not be added to the sound library";
    else if (what == "write")  text = "Your change could not be written to the sound library";
    else if (what == "search") text = "The sound library could not be searched";
    else                       text = "The sound library could not be read";

    report (text + " (" + error + ").");
}

// Imports still waiting are discarded. Clearing both flags lets the next request open the file
// again and a read-only state be reported again.
void LibraryHolder::closeLibrary()
{
    opener.reset();
    library.reset();
    waitingImports.clear();
    libraryTried = false;
    readOnlyTold = false;
}

void LibraryHolder::addToLibrary (const uint8_t* records, int count, const LibraryPlace& place, int firstSlot)
{
    if (auto* lib = getLibrary())
    {
        if (lib->importRecords (records, count, place, firstSlot) > 0)
            libraryChanges.sendChangeMessage();
    }
    else if (opener != nullptr && records != nullptr && count > 0)
    {
        // The time is fixed on arrival, so a patch queued during the opening keeps the moment it
        // was seen, not the moment it went in. The records are copied because the caller's buffer
        // need not last: a count of 3 copies 3 * 4096 = 12288 bytes.
        auto stamped = place;

        if (stamped.seen == 0)
            stamped.seen = juce::Time::currentTimeMillis();

        waitingImports.push_back ({ juce::MemoryBlock (records, (size_t) count * PATCH_SIZE), count, stamped, firstSlot });
    }
}
