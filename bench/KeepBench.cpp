// What keeping the musician's work costs, where it is paid:
// - on the message thread, per knob movement: addressing, reading the value before, applying the
//   edit to the working copy, queuing it and recording (or joining) its undo step
//   (knobChangeWithUndoStep; bar: under 100 us, far below one frame);
// - on the message thread, an undo or a compare toggle of a heavily edited preset: every
//   parameter that differs applied, queued and the panel redrawn (undoOfWholePatchStep,
//   compareOnAndOff; bar: under 4 ms, one timer tick);
// - on the recovery writer's own thread, writing every one of the fifty presets edited, through
//   the whole-file writer with its flushes (recoveryFileWrite; no bar: it never blocks the
//   user, it only has to finish well within the second it is allowed).

#include "tests/MIDIProcessorProbe.h"
#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "edit/MainComponent.h"
#include "midi/VirtualMidiPorts.h"
#include "model/PatchParameterWriter.h"
#include "model/PresetRecovery.h"
#include "protocol/MIDIProcessor.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
    /** A window on a scratch settings folder, its engine stopped: what the Edit tab queues stays
        queued until the benchmark empties the queue. */
    struct Window
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekKeepBench", {}, false);
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        std::unique_ptr<HoldingWindowComponent> window;

        Window()
        {
            folder.createDirectory();
            window = std::make_unique<HoldingWindowComponent> (HoldingWindowComponent::Environment { folder, &dialogs, &ports, {} });
            window->midiProcessor->stopThread (2000);
            window->midiProcessor->stopTimer();
            window->mainComponent->setSize (1280, 680);
        }

        ~Window()
        {
            window.reset();
            folder.deleteRecursively();
        }

        MainComponent& tab()        { return *window->mainComponent; }
        ApplicationCommon& common() { return *window->applicationCommon; }

        void emptyEditQueue()
        {
            std::vector<juce::uint8> scratch ((size_t) probe (*window->midiProcessor).nrpnEditFifo.getTotalSize());
            probe (*window->midiProcessor).nrpnEditFifo.readAllFromFifo (scratch.data(), PatchRefreshSignals::editRecordSize);
        }

        /** Every page's main value and every global EG attack changed: a preset edited all over. */
        void editEverywhere (int amount)
        {
            common().modifyActivePatch ([amount] (tAllParams& p)
            {
                for (int page : { 1, 2, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 35 })
                {
                    NRPNmessage_t m { (juce::uint8) page, 1, (juce::uint8) ((8192 + amount) >> 7), (juce::uint8) ((8192 + amount) & 0x7F) };
                    PatchParameterWriter::applyParameterChange (p, m);

                    for (int parameter : { 30, 35, 40, 45, 50, 55, 20, 26 })
                    {
                        m.parameter = (juce::uint8) parameter;
                        PatchParameterWriter::applyParameterChange (p, m);
                    }
                }
            });
        }
    };

    void knobChangeWithUndoStep (benchmark::State& state)
    {
        Window w;
        auto* knob = w.tab().getPanel (24).getMainSlider();
        int value = 0, changes = 0;

        for (auto _ : state)
        {
            value = (value + 7) % 4096;
            knob->setValue ((double) value, juce::sendNotificationSync);

            // The queue holds a few thousand edits; the worker would have sent them long before.
            if (++changes % 1000 == 0)
            {
                state.PauseTiming();
                w.emptyEditQueue();
                state.ResumeTiming();
            }
        }
    }

    void undoOfWholePatchStep (benchmark::State& state)
    {
        Window w;
        int amount = 100;

        for (auto _ : state)
        {
            state.PauseTiming();
            w.emptyEditQueue();
            w.common().restoreEditedPatch (0);
            w.editEverywhere (amount);
            amount = amount % 3000 + 100;
            w.tab().restoreButton.onClick();   // one step: 270 parameters
            w.emptyEditQueue();
            probe (*w.window->midiProcessor).requestInFlight = false;
            state.ResumeTiming();

            w.tab().undoStep();
        }
    }

    void compareOnAndOff (benchmark::State& state)
    {
        Window w;
        w.editEverywhere (500);

        for (auto _ : state)
        {
            w.tab().startCompare();
            w.tab().leaveCompare (true);

            state.PauseTiming();
            w.emptyEditQueue();
            state.ResumeTiming();
        }
    }

    void recoveryFileWrite (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekKeepBench", {}, false);
        folder.createDirectory();

        {
            PatchStore store;
            PresetRecovery recovery (store, folder.getChildFile ("presetEdits.recovery"));
            int round = 0;

            for (auto _ : state)
            {
                state.PauseTiming();
                ++round;

                for (int i = 0; i < PATCHES_PER_BANK; ++i)
                {
                    store.setPatchNumber (i);
                    store.modifyActivePatch ([round] (tAllParams& p) { p.writeU8 (300, round & 0xFF); });
                }
                state.ResumeTiming();

                benchmark::DoNotOptimize (recovery.writeNow());
            }
        }

        folder.deleteRecursively();
    }
}

BENCHMARK (knobChangeWithUndoStep)->Unit (benchmark::kMicrosecond);
BENCHMARK (undoOfWholePatchStep)->Unit (benchmark::kMillisecond);
BENCHMARK (compareOnAndOff)->Unit (benchmark::kMillisecond);
BENCHMARK (recoveryFileWrite)->Unit (benchmark::kMillisecond);
