// Worker-thread cost of incoming NRPN parameter changes: the field write into the active patch
// and the reseal (checksum over 4088 bytes), alone, with the snapshot copy the Edit tab reads,
// and as a sweep of 2000 changes such as a knob turned on the synthesizer sends.
// Bar: one change, checksum included, well under 20 microseconds.

#include "model/ParameterTable.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchRefreshSignals.h"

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

// The change, the flags, and the worker's next pass copying the patch to the snapshot.
static void BM_ApplyOneChangeWithSnapshot (benchmark::State& state)
{
    auto patch = startingPatch();
    tAllParams snapshot;
    PatchRefreshSignals signals;
    const auto changes = mixedChanges();
    size_t i = 0;

    for (auto _ : state)
    {
        signals.parameterChangeApplied (PatchParameterWriter::applyParameterChange (patch, changes[i]));
        signals.workerStep ([&] { std::memcpy (snapshot.bytes, patch.bytes, PATCH_SIZE); });
        signals.takePanelUpdate();   // the timer's part, so every pass takes a new snapshot
        benchmark::DoNotOptimize (snapshot.bytes);
        if (++i == changes.size())
            i = 0;
    }

    state.SetItemsProcessed ((int64_t) state.iterations());
}
BENCHMARK (BM_ApplyOneChangeWithSnapshot);

// A knob swept through 2000 values in one burst: every change applied and resealed, one snapshot
// when the worker next waits.
static void BM_SweepOf2000Changes (benchmark::State& state)
{
    auto patch = startingPatch();
    tAllParams snapshot;
    PatchRefreshSignals signals;

    std::vector<NRPNmessage_t> sweep;
    for (int k = 0; k < 2000; ++k)
        sweep.push_back (message (24, 1, 8192 + (k * 4095) / 1999));

    for (auto _ : state)
    {
        for (auto& m : sweep)
            signals.parameterChangeApplied (PatchParameterWriter::applyParameterChange (patch, m));

        signals.workerStep ([&] { std::memcpy (snapshot.bytes, patch.bytes, PATCH_SIZE); });
        signals.takePanelUpdate();
        benchmark::DoNotOptimize (snapshot.bytes);
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * (int64_t) sweep.size());
}
BENCHMARK (BM_SweepOf2000Changes)->Unit (benchmark::kMillisecond);
