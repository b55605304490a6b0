#include "tests/MIDIProcessorProbe.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// What the engine's worker thread does with a large reply from the moment its packets sit
// in the synthesizer input queue: cutting the queue into messages, input processing and
// the SysEx assembly of every packet, then decoding, the length and checksum test and the
// hand-over for the user interface. The worker thread itself is stopped and its steps are
// run here, so only that work is timed. Filling the queue (the input thread's part, a
// plain copy) is inside the timing too, because the queue holds 16 KB and has to be
// refilled between drains.
namespace
{
    std::vector<uint8_t> replyPacketsFor (uint8_t command, uint32_t itemSize)
    {
        std::mt19937 rng (itemSize);
        std::vector<uint8_t> item (itemSize);
        for (auto& b : item)
            b = (uint8_t) rng();

        std::vector<uint8_t> packets (SysExCodec::packedReplySize (itemSize));
        packets.resize (SysExCodec::prepareSysExReplyPackets (packets.data(), item.data(), itemSize, command, 6, 1));
        return packets;
    }

    /** The start of each packet, and its length. */
    std::vector<std::pair<size_t, int>> cutIntoPackets (const std::vector<uint8_t>& bytes)
    {
        std::vector<std::pair<size_t, int>> cuts;
        size_t start = 0;

        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (bytes[i] == 0xF7)
            {
                cuts.emplace_back (start, (int) (i + 1 - start));
                start = i + 1;
            }
        }

        return cuts;
    }

    void assembleAndProcess (benchmark::State& state, uint8_t command, uint32_t itemSize)
    {
        VirtualMidiPortSystem ports;
        MIDIProcessor engine (nullptr, ports);
        engine.stopThread (2000);
        engine.stopTimer();

        const auto bytes = replyPacketsFor (command, itemSize);
        const auto packets = cutIntoPackets (bytes);

        engine.processCompletedReplies();   // the empty reply the assembler starts with

        for (auto _ : state)
        {
            probe (engine).awaitingReply = true;

            for (const auto& [start, length] : packets)
                while (! probe (engine).synthInputFifo.addToFifo (bytes.data() + start, length))
                    engine.doTasks();

            engine.doTasks();
            const bool processed = engine.processCompletedReplies();

            // A good reply ends the wait for data; a damaged one would say so here.
            if (! processed || probe (engine).awaitingReply.load())
            {
                state.SkipWithError ("the reply was not taken as good");
                break;
            }

            // What the timer does once the user interface has the data.
            probe (engine).replyForGui = false;
        }

        state.counters["packets"] = (double) packets.size();
        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.size());
    }
}

static void BM_WorkerPatchBankReply (benchmark::State& state)
{
    assembleAndProcess (state, SysExCommand::patchBank, 204800);
}
BENCHMARK (BM_WorkerPatchBankReply)->Unit (benchmark::kMillisecond);

static void BM_WorkerMemoryBackupReply (benchmark::State& state)
{
    assembleAndProcess (state, SysExCommand::bulkFlash, 3145728);
}
BENCHMARK (BM_WorkerMemoryBackupReply)->Unit (benchmark::kMillisecond);
