#include "midi/OutputScheduler.h"

#include <gtest/gtest.h>

/** A late message - the machine stalled, the emitting thread woke late - holds the ones after
    it back by their gaps instead of letting them all go at once: the link gets them no faster
    than the transfer's rate. On time, the schedule is kept as it was queued. */
TEST (OutputSchedulerPacing, AMessageEmittedLateHoldsTheNextOnesTheirGapBehindIt)
{
    struct Case { const char* what; double lateBy; std::vector<double> expectedAt; };
    const Case cases[] =
    {
        { "on time",          0.0,   { 1010.0, 1020.0, 1030.0, 1045.0 } },
        { "100 ms late",      100.0, { 1110.0, 1120.0, 1130.0, 1140.0 } },
        { "a little late",    4.0,   { 1014.0, 1024.0, 1034.0, 1045.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        double clock = 1000.0;
        std::vector<double> emittedAt;

        OutputScheduler::Options options;
        options.clock = [&clock] { return clock; };
        options.ownThread = false;
        OutputScheduler scheduler ([&] (const juce::MidiMessage&) { emittedAt.push_back (clock); return true; }, options);

        const std::vector<juce::uint8> message { 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7 };
        auto bytes = std::make_shared<juce::MemoryBlock>();
        for (int i = 0; i < 4; ++i)
            bytes->append (message.data(), message.size());

        // Due every 10 ms, the last one 15 ms after the third; each at least 10 ms after the one before.
        ASSERT_TRUE (scheduler.beginTransfer ("Test"));
        scheduler.add (bytes, { { 0, 10, 10.0, 0.0 }, { 10, 10, 20.0, 10.0 }, { 20, 10, 30.0, 10.0 }, { 30, 10, 45.0, 10.0 } }, clock);
        scheduler.seal();

        clock += 10.0 + c.lateBy;

        while (scheduler.getNumQueued() > 0)
        {
            ASSERT_EQ (scheduler.emitDue(), 1) << "one at a time, never a burst";
            const double next = scheduler.getNextDue();

            if (next >= 0.0)
                clock = next;
        }

        EXPECT_EQ (emittedAt, c.expectedAt);
        EXPECT_FALSE (scheduler.isBusy());
    }
}
