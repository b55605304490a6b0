#pragma once

#include <JuceHeader.h>
#include "library/PatchLibrary.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

/**
    Opens a sound library on a thread of its own, so that the window never waits for it:
    the integrity check reads the whole file, and a file another editor holds is waited for.

    The thread starts at construction. When the library is open (or opening has failed) the
    callback is called on the message thread, once; take() then hands the library over. take()
    may also be called earlier, from the message thread: it waits for the opening to end.

    Going away stops a wait for a lock at once (the opening then fails as a locked one does).
*/
class LibraryOpener : private juce::AsyncUpdater
{
public:
    LibraryOpener (const juce::File& file, LibraryOpenOptions options, std::function<void()> onOpened);
    ~LibraryOpener() override;

    /** True once the opening has ended. Any thread. */
    bool isDone() const noexcept                    { return done.load (std::memory_order_acquire); }

    /** Waits for the opening to end and hands over what it opened (never null; see
        PatchLibrary::isOpen for whether it can be used). Only once. Message thread. */
    std::unique_ptr<PatchLibrary> take();

private:
    std::unique_ptr<PatchLibrary> opened;
    std::atomic<bool> done { false }, cancelled { false };
    std::function<void()> onOpened;
    std::thread thread;

    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryOpener)
};
