/*
 * Waits for a moment in two ways: sleeping in slices against the real counter, or moving an atomic
 * time forward without sleeping.
 */
#include "sim/SimClock.h"

double SimRealClock::nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

bool SimRealClock::waitUntil (double ms, juce::WaitableEvent& interrupt)
{
    for (;;)
    {
        const double remaining = ms - nowMs();

        if (remaining <= 0.0)
            return true;

        // Waits are cut into short slices so a stop request is seen promptly.
        if (interrupt.wait (juce::jlimit (1, 50, (int) std::ceil (remaining))))
            return false;
    }
}

bool SimManualClock::waitUntil (double ms, juce::WaitableEvent& interrupt)
{
    // A zero timeout only polls, so an interrupt already signalled leaves the time unchanged.
    if (interrupt.wait (0))
        return false;

    double current = now.load();

    // A failed exchange reloads current, so a clock already past ms is not moved back.
    while (current < ms && ! now.compare_exchange_weak (current, ms))
    {
    }

    return true;
}

void SimManualClock::advance (double ms)
{
    double current = now.load();

    while (! now.compare_exchange_weak (current, current + ms))
    {
    }
}
