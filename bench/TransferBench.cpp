#include "tests/MIDIProcessorProbe.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"
#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <sys/prctl.h>
#endif

// Paced sending: queuing a whole memory restore, how closely a bank send is emitted to its
// schedule, and how long a parameter edit waits when it is made in the middle of a bank send.
namespace
{
    /** One message as it reached the port: when, when it was due (0 for one sent at once),
        and whether it was a SysEx packet. */
    struct Arrival
    {
        double at = 0.0, due = 0.0;
        bool sysEx = false;
        uint8_t controller = 0;
    };

    /**
        A machine with one synthesizer output. Its port takes each message as a wire would: a
        send blocks as long as the message's bytes take at `wireBytesPerSecond` (0: no time at
        all), sleeping on the sender's thread, and records when it arrived.
    */
    struct BenchPorts : public MidiPortSystem
    {
        struct Output : public MidiOutputPort
        {
            explicit Output (BenchPorts& p) : ports (p) {}
            juce::String getName() const override { return "Varek-6 bench"; }

            void sendMessageNow (const juce::MidiMessage& m) override { take (m, m.getTimeStamp()); }

            void sendBlockOfMessagesNow (const juce::MidiBuffer& b) override
            {
                for (const auto e : b)
                    take (e.getMessage(), 0.0);
            }

            void take (const juce::MidiMessage& m, double due)
            {
                const double at = juce::Time::getMillisecondCounterHiRes();
                const auto sentAt = std::chrono::steady_clock::now();
                Arrival a { at, due, m.isSysEx(), (uint8_t) (m.isController() ? m.getControllerNumber() : 0) };

                {
                    const std::lock_guard<std::mutex> lock (ports.mutex);
                    ports.arrivals.push_back (a);
                }

                // A blocking write to a port whose buffer is full: the sender sleeps in the kernel
                // until the wire has taken the bytes. (A spin here would hold a processor for the
                // whole transfer at the emitting thread's realtime priority, which no port does.)
                if (ports.wireBytesPerSecond > 0.0)
                {
                    const auto wireTime = std::chrono::duration<double, std::milli> (m.getRawDataSize() * 1000.0 / ports.wireBytesPerSecond);
                    std::this_thread::sleep_until (sentAt + std::chrono::duration_cast<std::chrono::steady_clock::duration> (wireTime));
                }
            }

            BenchPorts& ports;
        };

        juce::StringArray getInputNames() override                { return {}; }
        juce::StringArray getOutputNames() override               { return { "Varek-6 bench" }; }
        std::unique_ptr<MidiInputPort> openInput (int, MidiInputPortCallback*) override { return nullptr; }
        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            return index == 0 ? std::make_unique<Output> (*this) : nullptr;
        }

        std::vector<Arrival> take()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (arrivals, {});
        }

        std::mutex mutex;
        std::vector<Arrival> arrivals;
        double wireBytesPerSecond = 0.0;
    };

    void openSynthOutput (MIDIProcessor& engine)
    {
        engine.updateDeviceList (false, true);
        engine.openDevice (false, true, 0);
    }

    std::vector<uint8_t> randomBytes (size_t size, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::vector<uint8_t> bytes (size);
        for (auto& b : bytes)
            b = (uint8_t) rng();
        return bytes;
    }

    std::vector<uint8_t> packedPatchBank()
    {
        const auto bank = randomBytes (204800, 51);
        std::vector<uint8_t> packed (SysExCodec::packedSize (204800));
        packed.resize (SysExCodec::prepareSysExPacketsFromUnpacked (packed.data(), bank.data(), 204800,
                                                                    SysExCommand::patchBank, 0, 0, 0, 6, 1));
        return packed;
    }

    bool waitUntilSent (MIDIProcessor& engine, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        while (engine.isSendTransferRunning())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }
}

//==============================================================================
// The worker's part of request 3: packing the eight parts of a 3 MB memory image into 49,160
// packets and queuing them all on the scheduler (nothing is emitted meanwhile). The longest
// pass is reported beside the mean.
static void BM_QueueWholeMemoryRestore (benchmark::State& state)
{
    BenchPorts ports;
    OutputScheduler::Options byHand;
    byHand.clock = [] { return 0.0; };
    byHand.ownThread = false;

    MIDIProcessor engine (nullptr, ports, {}, byHand);
    engine.stopThread (2000);
    openSynthOutput (engine);
    engine.doTasks();   // the output's opening

    const auto image = randomBytes ((size_t) MIDIProcessor::memoryImageSize, 3);
    double longestMs = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        if (engine.restoreMemory (image.data(), (int) image.size()) == 0)
        {
            state.SkipWithError ("the restore was refused");
            break;
        }
        state.ResumeTiming();

        const double start = juce::Time::getMillisecondCounterHiRes();
        engine.doTasks();
        longestMs = std::max (longestMs, juce::Time::getMillisecondCounterHiRes() - start);

        state.PauseTiming();
        if (engine.getScheduler().getNumQueued() != 49160 || probe (engine).requestInFlight.load())
        {
            state.SkipWithError ("the restore was not queued whole");
            break;
        }
        engine.cancelSendTransfer();
        state.ResumeTiming();
    }

    state.counters["packets"] = 49160;
    state.counters["longest_ms"] = longestMs;
}
BENCHMARK (BM_QueueWholeMemoryRestore)->Unit (benchmark::kMillisecond)->Iterations (20);

// sendLock while a memory restore is queued: the eight parts, already packed, are cut into
// their packets and queued as one transfer in one call, which takes the lock once, for the
// queuing only. The whole call is timed, so its longest run is a bound on the longest hold -
// the longest a librarian send could be held up by a restore.
static void BM_SendLockHoldsWhileARestoreIsQueued (benchmark::State& state)
{
    BenchPorts ports;
    OutputScheduler::Options byHand;
    byHand.clock = [] { return 0.0; };
    byHand.ownThread = false;

    MIDIProcessor engine (nullptr, ports, {}, byHand);
    engine.stopThread (2000);
    openSynthOutput (engine);
    engine.doTasks();

    const auto image = randomBytes ((size_t) MIDIProcessor::memoryImageSize, 5);
    const int partSize = MIDIProcessor::memoryImageSize / 8;
    std::vector<OutputScheduler::Bytes> parts;

    for (int k = 0; k < 8; ++k)
    {
        auto block = std::make_shared<juce::MemoryBlock> (SysExCodec::packedSize ((juce::uint32) partSize), false);
        block->setSize (SysExCodec::prepareSysExPacketsFromUnpacked (static_cast<uint8_t*> (block->getData()),
                                                                     image.data() + k * partSize, (juce::uint32) partSize,
                                                                     SysExCommand::restorePart, 0, (uint8_t) (96 * k & 0x7F), 96, 6, 1));
        parts.push_back (std::move (block));
    }

    double longestHoldMs = 0.0;

    for (auto _ : state)
    {
        const double start = juce::Time::getMillisecondCounterHiRes();
        const auto queued = engine.queuePacedParts ("Memory restore", parts, 10000, MIDIProcessor::memoryImageSize, 0);
        longestHoldMs = std::max (longestHoldMs, juce::Time::getMillisecondCounterHiRes() - start);

        state.PauseTiming();
        if (queued != MIDITransceiver::SendResult::queued || engine.getScheduler().getNumQueued() != 49160)
        {
            state.SkipWithError ("the restore was not queued whole");
            break;
        }
        engine.cancelSendTransfer();
        state.ResumeTiming();
    }

    state.counters["longest_sendLock_hold_ms"] = longestHoldMs;
}
BENCHMARK (BM_SendLockHoldsWhileARestoreIsQueued)->Unit (benchmark::kMillisecond)->Iterations (20);

//==============================================================================
// A patch bank (3201 packets, 278 KB) sent at the "fastest" rate on the real clock and
// the scheduler's own thread: how late each packet reaches the port against the moment it
// was due. Lateness in milliseconds; one pass takes about five seconds.
static void BM_PacedBankEmissionAccuracy (benchmark::State& state)
{
    BenchPorts ports;
    MIDIProcessor engine (nullptr, ports);
    probe (engine).sendRate = MIDITransceiver::sendRateForChoice (1);
    openSynthOutput (engine);
    juce::Thread::sleep (50);   // the worker has seen the output open

    const auto bank = packedPatchBank();
    std::vector<double> lateness;

    for (auto _ : state)
    {
        ports.take();

        if (engine.sendDataOverMIDIDirect (bank.data(), (juce::uint32) bank.size(), 0, "Patch bank") == 0
             || ! waitUntilSent (engine, 60000))
        {
            state.SkipWithError ("the bank did not go out");
            break;
        }

        for (const auto& a : ports.take())
            if (a.sysEx && a.due > 0.0)
                lateness.push_back (a.at - a.due);
    }

    state.counters["packets"] = (double) lateness.size() / (double) state.iterations();
    state.counters["late_p50_ms"] = percentile (lateness, 0.50);
    state.counters["late_p99_ms"] = percentile (lateness, 0.99);
    state.counters["late_max_ms"] = percentile (lateness, 1.0);
    state.counters["early_min_ms"] = lateness.empty() ? 0.0 : *std::min_element (lateness.begin(), lateness.end());
}
BENCHMARK (BM_PacedBankEmissionAccuracy)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

//==============================================================================
// Parameter edits made every 7 ms while a patch bank goes out at the "fastest" rate, on a
// port that is busy for as long as each message takes at that rate (87 bytes: 0.79 ms): the
// time from placing an edit (request 18, as the Edit tab does) to its first controller
// reaching the port. The bar is one packet's time plus 1 ms.
static void BM_EditDelayDuringBankSend (benchmark::State& state)
{
    BenchPorts ports;
    MIDIProcessor engine (nullptr, ports);
    const auto rate = MIDITransceiver::sendRateForChoice (1);
    probe (engine).sendRate = rate;
    ports.wireBytesPerSecond = rate;
    openSynthOutput (engine);
    juce::Thread::sleep (50);

    const auto bank = packedPatchBank();
    std::vector<double> delays;
    size_t editsPlaced = 0;

    for (auto _ : state)
    {
        ports.take();

        if (engine.sendDataOverMIDIDirect (bank.data(), (juce::uint32) bank.size(), 0, "Patch bank") == 0)
        {
            state.SkipWithError ("the bank was refused");
            break;
        }

        std::vector<double> placedAt;
        juce::uint8 value = 0;

        while (engine.isSendTransferRunning())
        {
            // A new parameter each time, so every edit begins with controller 99; counted across
            // passes, as the last edit of one pass and the first of the next are close enough for
            // the editor to leave out a 99 that repeats, which would pair every later arrival
            // with the wrong edit.
            const NRPNmessage_t edit { (juce::uint8) (editsPlaced++ % 2 == 0 ? 3 : 5), 1, 0x40, value++ };
            placedAt.push_back (juce::Time::getMillisecondCounterHiRes());
            engine.queueParameterEdit (edit);
            value &= 0x7F;
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }

        juce::Thread::sleep (20);
        size_t edit = 0;

        for (const auto& a : ports.take())
            if (! a.sysEx && a.controller == 99 && edit < placedAt.size())
                delays.push_back (a.at - placedAt[edit++]);
    }

    const double packetMs = 87.0 * 1000.0 / (double) rate;
    state.counters["edits"] = (double) delays.size() / (double) state.iterations();
    state.counters["delay_p50_ms"] = percentile (delays, 0.50);
    state.counters["delay_p99_ms"] = percentile (delays, 0.99);
    state.counters["delay_max_ms"] = percentile (delays, 1.0);
    state.counters["bar_ms"] = packetMs + 1.0;
}
BENCHMARK (BM_EditDelayDuringBankSend)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

//==============================================================================
// What the machine itself allows: a thread started as the emitting thread is (realtime where
// the system grants it) sleeps until a deadline one packet time (0.79 ms) ahead, again and
// again for five seconds, and records how late it wakes. No editor code runs; the figures are
// the floor under the lateness and delay figures above.
static void BM_ThreadWakeUpLateness (benchmark::State& state)
{
    struct Sleeper : public juce::Thread
    {
        Sleeper() : juce::Thread ("VarekWakeUpProbe") {}

        void run() override
        {
           #if JUCE_LINUX
            prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
           #endif
            const auto period = std::chrono::microseconds (790);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

            for (auto due = std::chrono::steady_clock::now() + period; due < end && ! threadShouldExit(); due += period)
            {
                std::this_thread::sleep_until (due);
                lateness.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - due).count());
                due = std::max (due, std::chrono::steady_clock::now());
            }
        }

        std::vector<double> lateness;
    };

    std::vector<double> lateness;
    bool realtime = false;

    for (auto _ : state)
    {
        Sleeper sleeper;
        juce::Thread::RealtimeOptions options;
        options.priority = 8;
        realtime = sleeper.startRealtimeThread (options);

        if (! realtime)
            sleeper.startThread (juce::Thread::Priority::highest);

        while (sleeper.isThreadRunning())
            juce::Thread::sleep (50);

        lateness.insert (lateness.end(), sleeper.lateness.begin(), sleeper.lateness.end());
    }

    state.counters["realtime"] = realtime ? 1.0 : 0.0;
    state.counters["late_p50_ms"] = percentile (lateness, 0.50);
    state.counters["late_p99_ms"] = percentile (lateness, 0.99);
    state.counters["late_max_ms"] = percentile (lateness, 1.0);
}
BENCHMARK (BM_ThreadWakeUpLateness)->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();
