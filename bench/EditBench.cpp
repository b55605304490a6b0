// The Edit tab loading all 56 section panels from the GUI snapshot (updatePanel), as the
// engine's 40 ms timer does after every change from the synthesizer or the DAW. A knob swept on
// the synthesizer asks for this on every tick, so it must stay far below the tick.
// Bar: under 4 ms for all 56 panels.

#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "edit/MainComponent.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
    void updateAllPanels (benchmark::State& state)
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekBench", {}, false);
        folder.createDirectory();

        {
            ScriptedDialogs dialogs;
            VirtualMidiPortSystem ports;
            HoldingWindowComponent window ({ folder, &dialogs, &ports, {} });
            window.midiProcessor->stopThread (2000);
            window.midiProcessor->stopTimer();

            auto& tab = *window.mainComponent;
            auto& common = *window.applicationCommon;
            int preset = 0;

            for (auto _ : state)
            {
                // A different patch every time, so every control really changes.
                state.PauseTiming();
                common.setPatchNumber (preset);
                preset = (preset + 1) % 50;
                state.ResumeTiming();

                tab.updatePanel();
            }

            state.counters["panels"] = (double) tab.getNumPanels();
        }

        folder.deleteRecursively();
    }
}

BENCHMARK (updateAllPanels)->Unit (benchmark::kMicrosecond);
