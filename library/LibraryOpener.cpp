/*
 * Constructs the library on a worker thread, then posts an update that runs the callback on the
 * message thread.
 */
#include "library/LibraryOpener.h"

LibraryOpener::LibraryOpener (const juce::File& file, LibraryOpenOptions options, std::function<void()> callback)
    : onOpened (std::move (callback))
{
    options.cancelled = &cancelled;

    thread = std::thread ([this, file, options]
    {
        opened = std::make_unique<PatchLibrary> (file, std::function<juce::int64()>(), options);
        done.store (true, std::memory_order_release);
        triggerAsyncUpdate();
    });
}

LibraryOpener::~LibraryOpener()
{
    // Set before the join: the opening options point at this flag, so a wait for a lock can end
    // early.
    cancelled = true;

    if (thread.joinable())
        thread.join();

    cancelPendingUpdate();
}

std::unique_ptr<PatchLibrary> LibraryOpener::take()
{
    if (thread.joinable())
        thread.join();

    // After an early take() the callback is no longer due.
    cancelPendingUpdate();
    return std::move (opened);
}

void LibraryOpener::handleAsyncUpdate()
{
    // The callback may delete this object: it runs from a copy.
    if (auto callback = onOpened)
        callback();
}
