/*
 * Runs library queries one at a time on a worker thread and delivers the newest result on the
 * message thread. A post overwrites the single waiting slot and takes the next number; the worker
 * stores its result with that number, and delivery compares it with the last one posted.
 */
#include "library/LibrarySearch.h"

LibrarySearch::LibrarySearch (const juce::File& libraryFile, std::function<void (const LibrarySearchResult&)> callback)
    : onResult (std::move (callback))
{
    thread = std::thread ([this, libraryFile] { run (libraryFile); });
}

LibrarySearch::~LibrarySearch()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Changed under the lock, so the worker cannot miss it between testing its condition and
        // going to sleep.
        stopping = true;
    }

    wake.notify_all();
    thread.join();
    cancelPendingUpdate();
}

void LibrarySearch::post (const LibraryQuery& query)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        waiting = query;
        queuedNumber = ++posted;
    }

    wake.notify_all();
}

void LibrarySearch::run (juce::File libraryFile)
{
    LibraryOpenOptions options;
    options.readingOnly = true;
    // A reader waits only while another editor checkpoints, which is quick.
    options.lockWaitMs = 2000;
    // Opened on the worker, so a slow opening holds up no caller; a query posted meanwhile stays
    // in the waiting slot.
    const PatchLibrary library (libraryFile, {}, options);

    for (;;)
    {
        LibraryQuery query;
        juce::uint64 number = 0;

        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait (guard, [this] { return stopping || waiting.has_value(); });

            if (stopping)
                return;

            query = *waiting;
            number = queuedNumber;
            waiting.reset();
        }

        // Searched without the lock, so post() can replace the waiting query during a long search.
        auto result = library.find (query);

        {
            const std::lock_guard<std::mutex> guard (lock);
            finished = std::move (result);
            finishedNumber = number;
        }

        finishedOne.notify_all();
        triggerAsyncUpdate();
    }
}

void LibrarySearch::waitForResult()
{
    {
        std::unique_lock<std::mutex> guard (lock);
        // Numbers are compared because an older search may finish first: with posted at 3, a
        // finished 2 keeps this waiting.
        finishedOne.wait (guard, [this] { return finishedNumber == posted || stopping; });
    }

    // Delivered here and now; the update the thread triggered finds nothing left to do.
    handleAsyncUpdate();
}

void LibrarySearch::handleAsyncUpdate()
{
    LibrarySearchResult result;

    {
        const std::lock_guard<std::mutex> guard (lock);

        // Overtaken by a newer query, or delivered already: the newest result is still to come.
        if (finishedNumber != posted || delivered == posted)
            return;

        // Copied out so that the callback runs unlocked and may itself call post(), which takes
        // the same lock.
        result = finished;
        delivered = finishedNumber;
    }

    if (onResult)
        onResult (result);
}
