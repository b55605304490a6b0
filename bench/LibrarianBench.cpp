#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "librarian/PatchPatternSequence.h"
#include "midi/VirtualMidiPorts.h"
#include "model/LibraryRecord.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"

#include <benchmark/benchmark.h>

#include <vector>

// The librarian's work on the message thread for the largest things it handles: a
// received patch bank going into the slots with every row relabelled, a rebuild of the
// page, and the packing of a sequence bank (416 KB) for a send. The message thread
// also runs the engine's 40 ms timer, so these are the stalls a user could notice.
namespace
{
    std::vector<uint8_t> namedBank (int kind)
    {
        const auto& info = LibraryRecord::info (kind);
        std::vector<uint8_t> bank ((size_t) info.bankSize(), 0x55);

        for (int i = 0; i < info.recordsPerBank; ++i)
        {
            auto* record = bank.data() + (size_t) i * (size_t) info.recordSize;
            SysExCodec::write32 (info.magic, 0, record);
            RecordName::setName ("Bench " + juce::String (i), record);
            LibraryRecord::renewCrc (record, kind);
        }

        return bank;
    }

    /** A main window on ports with no devices, with a settings folder of its own. */
    struct Window
    {
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekLibrarianBench", {}, false);
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        std::unique_ptr<HoldingWindowComponent> window;

        Window()
        {
            folder.createDirectory();
            window = std::make_unique<HoldingWindowComponent> (HoldingWindowComponent::Environment { folder, &dialogs, &ports, {} });
            window->setSize (1280, 720);
            window->setActiveTab (2);
        }

        ~Window()
        {
            window.reset();
            folder.deleteRecursively();
        }

        PatchPatternSequence& page()   { return *window->patchPatternSequence; }
    };
}

static void BM_ReceivedPatchBankIntoSlots (benchmark::State& state)
{
    Window w;
    const auto bank = namedBank (LibraryRecord::patch);

    for (auto _ : state)
        w.page().populateAllPatches (bank.data());

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bank.size());
}
BENCHMARK (BM_ReceivedPatchBankIntoSlots)->Unit (benchmark::kMicrosecond);

static void BM_RebuildPatchPage (benchmark::State& state)
{
    Window w;
    w.page().populateAllPatches (namedBank (LibraryRecord::patch).data());

    for (auto _ : state)
        w.page().updateCurrentDisplayData();
}
BENCHMARK (BM_RebuildPatchPage)->Unit (benchmark::kMicrosecond);

static void BM_PackSequenceBankForSending (benchmark::State& state)
{
    const auto bank = namedBank (LibraryRecord::sequence);
    const auto size = (uint32_t) bank.size();

    for (auto _ : state)
    {
        // As a bank send does: a buffer of its own for each send.
        juce::HeapBlock<uint8_t> packets ((size_t) SysExCodec::packedSize (size));
        benchmark::DoNotOptimize (SysExCodec::prepareSysExPacketsFromUnpacked (packets.get(), bank.data(), size,
                                                                               61, 1, 0, 0, 6, 1));
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) size);
}
BENCHMARK (BM_PackSequenceBankForSending)->Unit (benchmark::kMicrosecond);
