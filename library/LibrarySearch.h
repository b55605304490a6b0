#pragma once

#include <JuceHeader.h>
#include "library/PatchLibrary.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

/**
    Runs the library view's searches on a thread of its own, with a reading connection of its
    own, so that typing never waits for a search.

    Only the newest query counts: one posted while another runs replaces any still waiting,
    and a result that a newer query has overtaken is never delivered. Results are delivered
    on the message thread, through the callback given at construction.

    Post and wait from the message thread; the thread stops when this object goes.
*/
class LibrarySearch : private juce::AsyncUpdater
{
public:
    LibrarySearch (const juce::File& libraryFile, std::function<void (const LibrarySearchResult&)> onResult);
    ~LibrarySearch() override;

    /** Asks for a search; its result (unless a newer one overtakes it) comes to the callback. */
    void post (const LibraryQuery& query);

    /** True from a post until the result of the newest query has been delivered. */
    bool isBusy() const noexcept                    { return posted != delivered; }

    /** Waits until the newest query's result is ready and delivers it now (benchmarks, tests
        and tools that must see the list at once; the window itself never calls it). */
    void waitForResult();

private:
    std::function<void (const LibrarySearchResult&)> onResult;
    std::mutex lock;
    std::condition_variable wake, finishedOne;
    std::optional<LibraryQuery> waiting;
    juce::uint64 posted = 0, delivered = 0;
    juce::uint64 queuedNumber = 0, finishedNumber = 0;     // guarded by lock
    LibrarySearchResult finished;                           // guarded by lock
    bool stopping = false;                                  // guarded by lock
    std::thread thread;

    void run (juce::File libraryFile);
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibrarySearch)
};
