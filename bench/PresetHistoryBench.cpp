#include "library/PatchLibrary.h"
#include "model/PatchStore.h"
#include "model/RecordName.h"

#include <benchmark/benchmark.h>

// The history of one preset: a preset stored 1,000 times (beside 49 others stored 20 times
// each), listed as the Edit tab's "History" and `varekedit-cli history` list it. The bar is
// 20 ms for the listing; the floor measured beside it is reading one version's record.
namespace
{
    constexpr int storesOfThePreset = 1000;

    struct StoredOften
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekHistoryBench", {}, false);
        std::unique_ptr<PatchLibrary> library;

        StoredOften()
        {
            folder.createDirectory();
            library = std::make_unique<PatchLibrary> (folder.getChildFile ("library.sqlite"));

            PatchStore store;
            tAllParams patch;
            store.getStoredPatch (0, patch);
            juce::int64 when = 1766000000000;

            // The others first, so the preset's rows are spread through the table as stores of
            // several presets over weeks leave them.
            for (int round = 0; round < storesOfThePreset; ++round)
            {
                RecordName::setName ("Take " + juce::String (round), patch.bytes);
                patch.reseal();
                library->keepPresetVersion (7, patch.bytes, "stored over", when += 60000);

                if (round % 50 == 0)
                    for (int other = 0; other < PATCHES_PER_BANK; ++other)
                        if (other != 7)
                            library->keepPresetVersion (other, patch.bytes, "stored over", when += 1000);
            }
        }

        ~StoredOften()
        {
            library.reset();
            folder.deleteRecursively();
        }
    };

    StoredOften& storedOften()
    {
        static StoredOften s;
        return s;
    }
}

static void listHistoryOfAPresetStored1000Times (benchmark::State& state)
{
    auto& library = *storedOften().library;

    for (auto _ : state)
    {
        const auto versions = library.getPresetVersions (7);
        benchmark::DoNotOptimize (versions.size());

        if (versions.size() != storesOfThePreset)
            state.SkipWithError ("the preset's history is not whole");
    }
}
BENCHMARK (listHistoryOfAPresetStored1000Times)->Unit (benchmark::kMillisecond);

static void readOneVersionOfThePreset (benchmark::State& state)
{
    auto& library = *storedOften().library;
    const auto newest = library.getPresetVersions (7).getFirst().id;
    tAllParams record;

    for (auto _ : state)
        benchmark::DoNotOptimize (library.getPresetVersionRecord (newest, record));
}
BENCHMARK (readOneVersionOfThePreset)->Unit (benchmark::kMillisecond);
