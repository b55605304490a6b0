#include "tests/MIDIProcessorProbe.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"
#include "bench/OpenEveryPort.h"
#include "bench/Percentile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

// MIDI thru while the synthesizer streams a bank reply. A note played into a DAW input goes,
// through the input thread, the byte queue and the engine's worker thread, to the synthesizer's
// output; the time from playing it to its arrival there is the thru latency. It is measured
// side by side in the same run: while the engine is idle, and while a patch bank reply (3201
// packets, 278 KB) streams in from the synthesizer's port - the worker then also assembles,
// decodes and checks the reply. The figure that matters is what the stream adds to the p99.
namespace
{
    /** The far end of the synthesizer's port: answers a patch bank request with the bank's
        packets, handed over in batches every millisecond at `bytesPerSecond`, as a USB port
        hands over what came in one transfer; records when notes arrive. */
    class StreamingSynth
    {
    public:
        StreamingSynth (VirtualMidiPortSystem& ports, double bytesPerSecond)
            : device (ports.plugIn ("Varek-6 bench")), rate (bytesPerSecond)
        {
            std::mt19937 rng (7);
            std::vector<uint8_t> bank (204800);
            for (auto& b : bank)
                b = (uint8_t) rng();

            std::vector<uint8_t> packed (SysExCodec::packedReplySize ((uint32_t) bank.size()));
            packed.resize (SysExCodec::prepareSysExReplyPackets (packed.data(), bank.data(), (uint32_t) bank.size(),
                                                                 SysExCommand::patchBank, 6, 1));

            for (size_t start = 0, i = 0; i < packed.size(); ++i)
                if (packed[i] == 0xF7)
                {
                    reply.emplace_back (packed.data() + start, (int) (i + 1 - start));
                    start = i + 1;
                }

            device->setReceiver ([this] (const VirtualMidiEvent& e)
            {
                const auto& m = e.message;

                if (m.isNoteOnOrOff())
                {
                    arrivedAt = juce::Time::getMillisecondCounterHiRes();
                    ++arrived;
                }
                else if (m.isSysEx() && m.getRawDataSize() == 10 && m.getRawData()[7] == SysExCommand::getPatchBank)
                {
                    requested = true;
                }
            });

            streamer = std::thread ([this] { stream(); });
        }

        ~StreamingSynth()
        {
            stop = true;
            streamer.join();
            device->setReceiver (nullptr);
        }

        std::shared_ptr<VirtualMidiDevice> device;
        std::atomic<int> arrived { 0 };
        std::atomic<double> arrivedAt { 0.0 };
        std::atomic<bool> streaming { false };

    private:
        void stream()
        {
            while (! stop.load())
            {
                if (! requested.exchange (false))
                {
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                    continue;
                }

                streaming = true;
                const auto start = std::chrono::steady_clock::now();
                double bytesSent = 0.0;
                size_t next = 0;

                while (next < reply.size() && ! stop.load())
                {
                    const auto due = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() * rate;
                    std::vector<juce::MidiMessage> batch;

                    while (next < reply.size() && bytesSent + reply[next].getRawDataSize() <= due)
                    {
                        bytesSent += reply[next].getRawDataSize();
                        batch.push_back (reply[next++]);
                    }

                    if (! batch.empty())
                        device->sendToEditor (batch);

                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }

                streaming = false;
            }
        }

        const double rate;
        std::vector<juce::MidiMessage> reply;
        std::atomic<bool> requested { false }, stop { false };
        std::thread streamer;
    };

    /** Plays one note into the DAW input and waits for it at the synthesizer; its latency, or
        a negative number when it never came. */
    double playNote (StreamingSynth& synth, VirtualMidiDevice& daw, int note)
    {
        const int before = synth.arrived.load();
        const double sentAt = juce::Time::getMillisecondCounterHiRes();
        daw.sendToEditor (juce::MidiMessage::noteOn (1, 36 + note % 48, (juce::uint8) 100));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
        while (synth.arrived.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();

        return synth.arrived.load() == before ? -1.0 : synth.arrivedAt.load() - sentAt;
    }
}

static void BM_ThruDuringStreamedBankReply (benchmark::State& state)
{
    VirtualMidiPortSystem ports;
    StreamingSynth synth (ports, 250000.0);   // a bank in about 1.1 s
    auto daw = ports.plugIn ("DAW bench");
    MIDIProcessor engine (nullptr, ports);

    openFirstPortOfEveryList (engine);

    juce::Thread::sleep (100);

    std::vector<double> idle, streaming;
    int note = 0;

    auto measure = [&] (std::vector<double>& into, auto&& whileTrue)
    {
        while (whileTrue())
        {
            const double latency = playNote (synth, *daw, note++);

            if (latency < 0.0)
                return false;

            into.push_back (latency);
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        return true;
    };

    for (auto _ : state)
    {
        // Idle: as many notes as a bank takes, nothing else under way.
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (1100);
        if (! measure (idle, [&] { return std::chrono::steady_clock::now() < idleUntil; }))
        {
            state.SkipWithError ("a note did not come through");
            break;
        }

        // Streaming: a bank asked for and arriving; notes until its wait has ended.
        if (engine.requestPatchBank (0, ReplyDestination::librarian) == 0)
        {
            state.SkipWithError ("the request was refused");
            break;
        }

        const auto askedAt = std::chrono::steady_clock::now();
        while (! synth.streaming.load() && std::chrono::steady_clock::now() - askedAt < std::chrono::seconds (2))
            std::this_thread::yield();

        if (! measure (streaming, [&] { return engine.isAwaitingWatchedReply(); }))
        {
            state.SkipWithError ("a note did not come through");
            break;
        }

        // The reply was held for the user interface, which this run has not: make room.
        probe (engine).replyForGui = false;
    }

    state.counters["notes_idle"] = (double) idle.size();
    state.counters["notes_streaming"] = (double) streaming.size();
    state.counters["idle_p50_ms"] = percentile (idle, 0.50);
    state.counters["idle_p99_ms"] = percentile (idle, 0.99);
    state.counters["idle_max_ms"] = percentile (idle, 1.0);
    state.counters["stream_p50_ms"] = percentile (streaming, 0.50);
    state.counters["stream_p99_ms"] = percentile (streaming, 0.99);
    state.counters["stream_max_ms"] = percentile (streaming, 1.0);
    state.counters["added_p99_ms"] = percentile (streaming, 0.99) - percentile (idle, 0.99);
    state.counters["good_replies"] = (double) engine.getNumGoodReplies();
}
BENCHMARK (BM_ThruDuringStreamedBankReply)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();
