/*
 * Checks a byte queue that takes each write whole or not at all and gives the bytes back in order.
 * The first tests use one thread to cover the full queue, the wrap at the end of the ring and
 * reads in whole records. The last runs a writer and a reader at once and has the reader verify
 * every record it gets.
 */
#include "midi/FifoMidi.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
    // Values wrap at 256, so longer runs repeat; bytes that are lost or moved still show unless
    // the shift is a multiple of 256.
    std::vector<uint8_t> sequence (int n, int first = 0)
    {
        std::vector<uint8_t> v ((size_t) n);
        for (int i = 0; i < n; ++i)
            v[(size_t) i] = (uint8_t) (first + i);
        return v;
    }
}

TEST (FifoMidi, HoldsOneByteLessThanItsSizeAndRefusesWholeWritesThatDoNotFit)
{
    FifoMidi fifo (16384);
    auto data = sequence (16383);

    EXPECT_FALSE (fifo.isAnyDataReady());
    ASSERT_TRUE (fifo.addToFifo (data.data(), 16383));
    EXPECT_EQ (fifo.getNumReady(), 16383);

    const uint8_t one = 0x90;
    EXPECT_FALSE (fifo.addToFifo (&one, 1));

    // A message that does not fit leaves the queue exactly as it was.
    std::vector<uint8_t> out (16384, 0);
    // Ten bytes read leave room for exactly ten, so a write of eleven is the smallest that must be
    // refused.
    fifo.readFromFifo (out.data(), 10);
    EXPECT_FALSE (fifo.addToFifo (data.data(), 11));
    EXPECT_EQ (fifo.getNumReady(), 16373);
    // Takes the remaining 16373 bytes and appends them to the first ten. The larger request relies
    // on the queue stopping at what it holds.
    fifo.readFromFifo (out.data() + 10, 16384);
    out.resize (16383);
    EXPECT_EQ (out, data);
    EXPECT_FALSE (fifo.isAnyDataReady());
}

TEST (FifoMidi, WritesThatWrapAroundTheRingReadBackInOrder)
{
    FifoMidi fifo (16);
    std::vector<uint8_t> out (16, 0);

    // In a ring that carries on where it stopped, the writes start at 0, 11, 6, 1 and 12, so
    // rounds 1, 2 and 4 cross the end of its 16 bytes.
    for (int round = 0; round < 5; ++round)
    {
        auto data = sequence (11, round * 11);
        ASSERT_TRUE (fifo.addToFifo (data.data(), 11));
        // Asking for more than is ready takes only what is there.
        fifo.readFromFifo (out.data(), 16);
        EXPECT_TRUE (std::equal (data.begin(), data.end(), out.begin())) << "round " << round;
        EXPECT_FALSE (fifo.isAnyDataReady());
    }
}

TEST (FifoMidi, ReadAllTakesWholeRecordsOfTheQueuesGranularity)
{
    struct Case { int granularity; int records; };
    // The last case fills 1020 of the 1023 usable bytes, where one more record of four would not
    // fit.
    const Case cases[] = { { 1, 7 }, { 3, 5 }, { 4, 2 }, { 4, 255 } };

    for (auto c : cases)
    {
        FifoMidi fifo (1024);
        auto data = sequence (c.granularity * c.records, 1);
        for (int r = 0; r < c.records; ++r)
            ASSERT_TRUE (fifo.addToFifo (data.data() + r * c.granularity, c.granularity));

        std::vector<uint8_t> out (1024, 0);
        // The second argument is the record size and not a limit, so the buffer has to be as large
        // as the queue.
        const int n = fifo.readAllFromFifo (out.data(), c.granularity);
        EXPECT_EQ (n, c.granularity * c.records) << "granularity " << c.granularity;
        EXPECT_TRUE (std::equal (data.begin(), data.end(), out.begin()));
        EXPECT_FALSE (fifo.isAnyDataReady());
    }
}

TEST (FifoMidi, OneWriterAndOneReaderOnTwoThreadsNeverSeePartOfARecord)
{
    // Records of 3 bytes carry a running number; the reader checks order and integrity.
    FifoMidi fifo (64);
    // Stays below 65536, so the two number bytes of a record never repeat within the run.
    constexpr int records = 20000;
    std::atomic<bool> writerDone { false }, readerGaveUp { false };

    std::thread writer ([&]
    {
        for (int i = 0; i < records; ++i)
        {
            // The third byte is the complement of the first, which shows up mixed records: number
            // 300 is sent as 44, 1, 211.
            const uint8_t rec[3] = { (uint8_t) (i & 0xff), (uint8_t) ((i >> 8) & 0xff), (uint8_t) (0xff - (i & 0xff)) };
            while (! fifo.addToFifo (rec, 3))
            {
                // Without this way out, a reader that stopped early would leave the writer waiting
                // on a full queue, and join would never return.
                if (readerGaveUp)
                    return;
                std::this_thread::yield();
            }
        }
        writerDone = true;
    });

    std::vector<uint8_t> out (64);
    int expected = 0;
    bool intact = true;

    while (expected < records && intact)
    {
        const int n = fifo.readAllFromFifo (out.data(), 3);
        intact = intact && n % 3 == 0;
        for (int i = 0; i < n; i += 3)
        {
            const int value = out[(size_t) i] | (out[(size_t) i + 1] << 8);
            intact = intact && value == (expected & 0xffff) && out[(size_t) i + 2] == (uint8_t) (0xff - (expected & 0xff));
            ++expected;
        }
        if (n == 0)
            std::this_thread::yield();
    }

    // Must be set before join, for the same reason. After a good run it changes nothing, since the
    // last record is already through.
    readerGaveUp = true;
    writer.join();
    EXPECT_TRUE (intact);
    EXPECT_EQ (expected, records);
    EXPECT_TRUE (writerDone);
}
