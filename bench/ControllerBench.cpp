#include "tests/MIDIProcessorProbe.h"
#include "midi/BoundControllers.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "bench/OpenEveryPort.h"

#include <benchmark/benchmark.h>

// What a controller message of the controllers/DAW input costs the engine's thread, the one
// that takes what the input thread queued: looked up in the controller map and caught (its
// value queued for the knobs), against the same message not bound and passed through to the
// synthesizer and the DAW as before - the floor, measured side by side in the same run.

namespace
{
    constexpr int batch = 1000;

    /** An engine on virtual ports with every list's first port open and its worker stopped: the
        benchmark feeds its DAW input queue as the input thread does and runs its passes. */
    struct StoppedEngine
    {
        VirtualMidiPortSystem ports;
        std::shared_ptr<VirtualMidiDevice> synth = ports.plugIn ("Varek-6 bench");
        std::shared_ptr<VirtualMidiDevice> daw = ports.plugIn ("DAW bench");
        MIDIProcessor engine { nullptr, ports };

        StoppedEngine()
        {
            engine.stopThread (2000);
            openFirstPortOfEveryList (engine);
            // The far ends count what arrives rather than keep it.
            synth->setReceiver ([] (const VirtualMidiEvent&) {});
            daw->setReceiver ([] (const VirtualMidiEvent&) {});
        }
    };

    void runControllerBatches (benchmark::State& state, bool bound)
    {
        StoppedEngine e;
        const ControllerKey knob { ControllerKey::Kind::controlChange, 1, 74 };
        e.engine.setBoundControllers (bound ? std::vector<ControllerKey> { knob } : std::vector<ControllerKey> {});
        auto& input = probe (e.engine).dawInputFifo;

        for (auto _ : state)
        {
            for (int i = 0; i < batch; ++i)
            {
                const juce::uint8 message[3] = { 0xB0, 74, (juce::uint8) (i & 127) };
                input.addToFifo (message, 3);

                // The worker takes what has queued every 64 messages, as a busy one would.
                if ((i & 63) == 63)
                    e.engine.doTasks();
            }

            e.engine.doTasks();
            // The message thread's share: the timer takes the moves queued for the knobs.
            e.engine.doSlowerTasks();
        }

        state.SetItemsProcessed (state.iterations() * batch);
        state.counters["dropped"] = (double) e.engine.getNumControllerMovesDropped();
    }
}

static void BM_ControllerMessageBoundToAKnob (benchmark::State& state)     { runControllerBatches (state, true); }
static void BM_ControllerMessagePassedThrough (benchmark::State& state)    { runControllerBatches (state, false); }

BENCHMARK (BM_ControllerMessagePassedThrough)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ControllerMessageBoundToAKnob)->Unit (benchmark::kMicrosecond);

// The lookup alone, per message: a bound controller caught and queued, against one that is
// not bound (the bit looked at and nothing more). The queue is emptied as the timer would.
static void BM_BoundControllersTake (benchmark::State& state)
{
    BoundControllers bound;
    bound.setBound ({ { ControllerKey::Kind::controlChange, 1, 74 } });
    const int controller = (int) state.range (0);
    ControllerMove moves[64];
    int i = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (bound.take (1, controller, i & 127));

        if ((++i & 63) == 0)
            bound.takeMoves (moves, 64);
    }

    state.SetItemsProcessed (state.iterations());
}

BENCHMARK (BM_BoundControllersTake)->Arg (74)->Arg (75);
