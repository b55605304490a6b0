#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/**
    Where an input's bytes go while its byte queue is full, so that the port's input thread
    never waits for the engine thread: a long reply can outrun the engine for a moment, and
    the input thread also carries every other input (a DAW's notes would wait with it).

    One input thread adds, the engine thread takes. Once it holds bytes, everything the input
    adds goes here too, behind them, until the engine has taken them all, so the order of the
    input is kept: the engine reads the queue first, then what is held here.
*/
class InputSpill
{
public:
    /** Holds at most `maxBytes` bytes; what would go past it is dropped. */
    explicit InputSpill (size_t maxBytes) : limit (maxBytes) {}

    /** True while it holds bytes the engine has not taken. Input thread. */
    bool isHolding() const noexcept     { return holding.load (std::memory_order_acquire); }

    /** Appends one whole message; false (nothing added) when it would go past the limit.
        Input thread. */
    bool add (const uint8_t* data, int size);

    /** Takes everything held, oldest first, into `into` (whose contents are replaced; its room
        is kept for the next time). Engine thread. */
    void takeAll (std::vector<uint8_t>& into);

private:
    const size_t limit;
    std::mutex lock;
    std::vector<uint8_t> bytes;
    std::atomic<bool> holding { false };

    JUCE_DECLARE_NON_COPYABLE (InputSpill)
};
