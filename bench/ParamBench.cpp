// Worker-thread cost of incoming NRPN parameter changes: the field write and the reseal
// (checksum over 4088 bytes) alone; into the preset store with the snapshot the Edit tab reads;
// from the four controller messages through the input processing (classification, log text,
// NRPN assembly); and as a sweep of 2000 changes such as a knob turned on the synthesizer sends.
// Bar: one change, checksum included, under 20 microseconds.

#include "midi/MIDITransceiver.h"
#include "midi/VirtualMidiPorts.h"
#include "model/ParameterTable.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchRefreshSignals.h"
#include "model/PatchStore.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace
{
    NRPNmessage_t message (int page, int parameter, int value14)
    {
        NRPNmessage_t m;
        m.page = (uint8_t) page;
        m.parameter = (uint8_t) parameter;
        m.valueMSB = (uint8_t) ((value14 >> 7) & 0x7F);
        m.valueLSB = (uint8_t) (value14 & 0x7F);
        return m;
    }

    /** Every page parameter on a few pages and every global one, with changing values, so the
        measurement covers all widths, the EG time conversion and the pitch path. */
    std::vector<NRPNmessage_t> mixedChanges()
    {
        std::vector<NRPNmessage_t> changes;
        int value = 0;

        for (int page : { 3, 5, 24, 31 })
            for (auto& row : ParameterTable::pageParameters())
                changes.push_back (message (page, row.parameter, (value += 977) % 16384));

        for (auto& row : ParameterTable::globalParameters())
            changes.push_back (message (0, row.parameter, (value += 977) % 16384));

        return changes;
    }

    /** The input side of the engine with the patch model behind it, as the worker thread runs it. */
    struct Receiver : public MIDITransceiver
    {
        using MIDITransceiver::MIDITransceiver;
        void run() override {}

        void processMIDIControllerChangeMessage (NRPNmessage_t* m) override
        {
            signals.parameterChangeApplied (PatchParameterWriter::applyToActivePatch (store, *m));
        }

        PatchStore store;
        PatchRefreshSignals signals;
    };

    std::vector<juce::MidiMessage> controllers (const NRPNmessage_t& m)
    {
        return { juce::MidiMessage::controllerEvent (1, 99, m.page), juce::MidiMessage::controllerEvent (1, 98, m.parameter),
                 juce::MidiMessage::controllerEvent (1, 6, m.valueMSB), juce::MidiMessage::controllerEvent (1, 38, m.valueLSB) };
    }

    tAllParams startingPatch()
    {
        tAllParams p;
        p.clear();
        p.reseal();
        return p;
    }
}

static void BM_ApplyOneChange (benchmark::State& state)
{
    auto patch = startingPatch();
    const auto changes = mixedChanges();
    size_t i = 0;

    for (auto _ : state)
    {
        auto outcome = PatchParameterWriter::applyParameterChange (patch, changes[i]);
        benchmark::DoNotOptimize (outcome);
        benchmark::DoNotOptimize (patch.bytes);
        if (++i == changes.size())
            i = 0;
    }

    state.SetItemsProcessed ((int64_t) state.iterations());
}
BENCHMARK (BM_ApplyOneChange);

// The change into the preset store's active patch under its lock, the flags, and the worker's
// next pass taking the snapshot the Edit tab reads.
static void BM_ApplyOneChangeToStore (benchmark::State& state)
{
    PatchStore store;
    PatchRefreshSignals signals;
    const auto changes = mixedChanges();
    size_t i = 0;

    for (auto _ : state)
    {
        signals.parameterChangeApplied (PatchParameterWriter::applyToActivePatch (store, changes[i]));
        signals.workerStep ([&] { store.setGUIPatch(); });
        signals.takePanelUpdate();   // the timer's part, so every pass takes a new snapshot
        if (++i == changes.size())
            i = 0;
    }

    state.SetItemsProcessed ((int64_t) state.iterations());
}
BENCHMARK (BM_ApplyOneChangeToStore);

// One change as it arrives from the synthesizer: four controller messages through the input
// processing, the NRPN assembly, the write into the preset store's active patch under its lock,
// the checksum, and the snapshot the Edit tab reads.
static void BM_IncomingChangeFromMidi (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VirtualMidiPortSystem ports;
    Receiver receiver (ports);

    std::vector<std::vector<juce::MidiMessage>> changes;
    for (auto& m : mixedChanges())
        changes.push_back (controllers (m));
    size_t i = 0;

    for (auto _ : state)
    {
        for (auto& message : changes[i])
            receiver.processMidiInMessage (message, 1);

        receiver.signals.workerStep ([&] { receiver.store.setGUIPatch(); });
        receiver.signals.takePanelUpdate();
        if (++i == changes.size())
            i = 0;
    }

    state.SetItemsProcessed ((int64_t) state.iterations());
}
BENCHMARK (BM_IncomingChangeFromMidi);

// A knob swept through 2000 values in one burst, as the synthesizer sends it: every change
// through the input processing into the store's active patch and resealed, then one snapshot
// when the worker next waits.
static void BM_SweepOf2000Changes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VirtualMidiPortSystem ports;
    Receiver receiver (ports);

    // Page and parameter go out once; after that only the value bytes that changed.
    std::vector<juce::MidiMessage> sweep = { juce::MidiMessage::controllerEvent (1, 99, 24),
                                             juce::MidiMessage::controllerEvent (1, 98, 1) };
    int lastMSB = -1;
    for (int k = 0; k < 2000; ++k)
    {
        const int value = 8192 + (k * 4095) / 1999;
        if ((value >> 7) != lastMSB)
            sweep.push_back (juce::MidiMessage::controllerEvent (1, 6, lastMSB = value >> 7));
        sweep.push_back (juce::MidiMessage::controllerEvent (1, 38, value & 0x7F));
    }

    for (auto _ : state)
    {
        for (auto& message : sweep)
            receiver.processMidiInMessage (message, 1);

        receiver.signals.workerStep ([&] { receiver.store.setGUIPatch(); });
        receiver.signals.takePanelUpdate();
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * 2000);
}
BENCHMARK (BM_SweepOf2000Changes)->Unit (benchmark::kMillisecond);
