#pragma once

#include <JuceHeader.h>
#include <atomic>

/**
    The time base of the simulated synthesizer's cable.

    The real clock waits; the manual clock only moves its hands, so tests see
    the times a transfer would take without waiting for them.
*/
class SimClock
{
public:
    virtual ~SimClock() = default;

    /** Milliseconds on a monotonic counter. */
    virtual double nowMs() = 0;

    /** Returns once the clock reads at least `ms`, or early (false) when `interrupt` is signalled. */
    virtual bool waitUntil (double ms, juce::WaitableEvent& interrupt) = 0;
};

/** Wall time (juce::Time's high-resolution millisecond counter). */
class SimRealClock : public SimClock
{
public:
    double nowMs() override;
    bool waitUntil (double ms, juce::WaitableEvent& interrupt) override;
};

/** Time that moves only when told to: a wait sets the clock to the awaited moment at once. */
class SimManualClock : public SimClock
{
public:
    explicit SimManualClock (double startMs = 0.0) : now (startMs) {}

    double nowMs() override { return now.load(); }
    bool waitUntil (double ms, juce::WaitableEvent& interrupt) override;

    void advance (double ms);
    void set (double ms) { now.store (ms); }

private:
    std::atomic<double> now;
};
