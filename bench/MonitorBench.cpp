#include "app/MidiMonitorDecoder.h"
#include "app/MidiMonitorLog.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "bench/OpenEveryPort.h"
#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// What the MIDI monitor costs the thru path. A note played into a DAW input goes, through
// the input thread, the byte queue and the engine's worker thread, to the synthesizer's
// output; the time from playing it to its arrival at the far end of that output is the
// thru latency. It is measured with the monitor closed (the ports check one flag) and
// open (every message is recorded at the input and at the output, and a reader takes the
// records off every 50 ms as the monitor's window does, decoding them into its lines).
namespace
{
    /** The window's part: drains the tap on a timer of its own, decoding into the lines. */
    class MonitorReader
    {
    public:
        explicit MonitorReader (MidiMonitorTap& t) : tap (t)
        {
            tap.startListening();
            thread = std::thread ([this]
            {
                std::vector<MidiMonitorEvent> events (2048);
                MidiMonitorLine line;

                while (! stop.load())
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (50));
                    int n;
                    while ((n = tap.read (events.data(), (int) events.size())) > 0)
                        for (int i = 0; i < n; ++i)
                            if (decoder.decode (events[(size_t) i], line))
                                log.add (line);
                }
            });
        }

        ~MonitorReader()
        {
            stop = true;
            thread.join();
            tap.stopListening();
        }

        MidiMonitorTap& tap;
        MidiMonitorDecoder decoder;
        MidiMonitorLog log;
        std::atomic<bool> stop { false };
        std::thread thread;
    };

    void thruLatency (benchmark::State& state, bool monitorOpen)
    {
        VirtualMidiPortSystem ports;
        auto synth = ports.plugIn ("Varek-6 bench");
        auto daw = ports.plugIn ("DAW bench");
        MIDIProcessor engine (nullptr, ports);

        openFirstPortOfEveryList (engine);

        std::atomic<int> arrived { 0 };
        std::atomic<double> arrivedAt { 0.0 };
        synth->setReceiver ([&] (const VirtualMidiEvent& e)
        {
            if (e.message.isNoteOnOrOff())
            {
                arrivedAt = juce::Time::getMillisecondCounterHiRes();
                ++arrived;
            }
        });

        std::unique_ptr<MonitorReader> reader (monitorOpen ? new MonitorReader (engine.monitorTap) : nullptr);
        juce::Thread::sleep (100);   // the first tick's port refresh and status request are out of the way

        std::vector<double> latencies;
        const int notesPerIteration = 400;

        for (auto _ : state)
        {
            for (int i = 0; i < notesPerIteration; ++i)
            {
                const int before = arrived.load();
                const double sentAt = juce::Time::getMillisecondCounterHiRes();
                daw->sendToEditor (juce::MidiMessage::noteOn (1, 36 + i % 48, (juce::uint8) 100));

                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
                while (arrived.load() == before && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();

                if (arrived.load() == before)
                {
                    state.SkipWithError ("a note did not come through");
                    break;
                }

                latencies.push_back (arrivedAt.load() - sentAt);
            }
        }

        synth->setReceiver (nullptr);

        state.counters["notes"] = (double) latencies.size();
        state.counters["latency_p50_ms"] = percentile (latencies, 0.50);
        state.counters["latency_p99_ms"] = percentile (latencies, 0.99);
        state.counters["latency_max_ms"] = percentile (latencies, 1.0);

        if (reader != nullptr)
        {
            reader.reset();
            state.counters["dropped"] = (double) engine.monitorTap.getNumDropped();
        }
    }
}

static void BM_ThruLatencyMonitorClosed (benchmark::State& state)   { thruLatency (state, false); }
static void BM_ThruLatencyMonitorOpen (benchmark::State& state)     { thruLatency (state, true); }
BENCHMARK (BM_ThruLatencyMonitorClosed)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (BM_ThruLatencyMonitorOpen)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

//==============================================================================
// The cost on a port's path of one message, closed (the flag check) and open (the copy
// into the queue), with the reader's share: a read of the queue every 256 messages.
static void BM_MonitorTapPerMessage (benchmark::State& state)
{
    const bool open = state.range (0) != 0;
    MidiMonitorTap tap;
    const juce::String port ("Varek-6 MIDI 1");
    const uint8_t note[] = { 0x90, 60, 100 };
    MidiMonitorEvent events[256];

    if (open)
        tap.startListening();

    int sinceRead = 0;

    for (auto _ : state)
    {
        if (tap.isListening())
            tap.record (MidiMonitorTap::inputLane, MidiMonitorEvent::Direction::in, true, port, note, 3);

        if (++sinceRead == 256)
        {
            tap.read (events, 256);
            sinceRead = 0;
        }
    }

    benchmark::DoNotOptimize (tap.getNumReady());
}
BENCHMARK (BM_MonitorTapPerMessage)->Arg (0)->Arg (1);

// The window's part per message: decoding a parameter change into its line and keeping it.
static void BM_MonitorDecodeNRPNLine (benchmark::State& state)
{
    MidiMonitorDecoder decoder;
    MidiMonitorLog log;
    MidiMonitorLine line;
    MidiMonitorEvent e;
    e.setPortName ("Varek-6 MIDI 1");
    const uint8_t controllers[4][3] = { { 0xB0, 99, 3 }, { 0xB0, 98, 1 }, { 0xB0, 6, 52 }, { 0xB0, 38, 44 } };
    int i = 0;

    for (auto _ : state)
    {
        e.setMessage (controllers[i], 3);
        i = (i + 1) & 3;
        if (decoder.decode (e, line))
            log.add (line);
    }

    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_MonitorDecodeNRPNLine);
