#pragma once

#include <JuceHeader.h>
#include "midi/NRPNmessage.h"

#include <functional>
#include <vector>

/**
    Holds parameter edits back so that they leave at a rate the synthesizer keeps up with,
    however fast they come (a morph slider dragged across two patches changes hundreds of
    parameters at every step).

    Only the latest value of each parameter waits: a newer edit of a waiting parameter
    replaces its value and keeps its place in the line, so every parameter gets its turn.
    Edits leave at most messagesPerSecond on average, up to burst at once after a pause.
*/
class EditPacer
{
public:
    using Clock = std::function<juce::uint32()>;

    /** Clock: milliseconds (none: juce::Time::getMillisecondCounter). */
    explicit EditPacer (Clock clock = {}, int messagesPerSecond = defaultRate, int burst = defaultBurst);

    static constexpr int defaultRate = 150;
    static constexpr int defaultBurst = 6;

    /** Queues an edit, or replaces the waiting value of its parameter. */
    void push (const NRPNmessage_t& edit);

    /** The edits that may leave now, oldest first; they are no longer waiting. */
    std::vector<NRPNmessage_t> takeDue();

    /** Every waiting edit, at once (the user moved on: they must not arrive after what comes next). */
    std::vector<NRPNmessage_t> takeAll();

    /** Forgets the waiting edits. */
    void clear();

    bool isEmpty() const noexcept       { return waiting.empty(); }
    int getNumWaiting() const noexcept  { return (int) waiting.size(); }

private:
    juce::uint32 now() const;
    void refill();

    Clock clock;
    const int rate, burst;
    std::vector<NRPNmessage_t> waiting;
    juce::int64 allowance;   // thousandths of a message
    juce::uint32 lastRefill;
};
