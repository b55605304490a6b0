#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include "library/PatchLibrary.h"
#include "library/SqliteDatabase.h"
#include "library/SqliteStatement.h"
#include "midi/VirtualMidiPorts.h"
#include "model/PatchLayout.h"
#include "model/RecordName.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The sound library: a 50-patch bank going in (new patches, and a bank seen before), a search
// per keystroke over 100,000 entries (on the view's search thread), the view's keystroke from
// typing to the list brought up to date, and opening the view. The 100,000-entry library is
// built once per run of this program and shared, read-only, by the benchmarks that search it.
namespace
{
    const char* const words[] = { "Bright", "Dark", "Warm", "Glass", "Deep", "Soft", "Acid", "Velvet", "Metal", "Slow" };
    const char* const kinds[] = { "Pad", "Bass", "Lead", "Keys", "Pluck", "Strings", "Brass", "Bell", "Sweep", "Drone" };

    /** Bank number n: 50 patches no other bank has, with names made of the words above. */
    std::vector<uint8_t> distinctBank (int n)
    {
        int size = 0;
        const auto* factory = VarekEditResources::getNamedResource ("FACTORY_BANK0_FINAL_rev1_bpatch", size);
        std::vector<uint8_t> bank ((const uint8_t*) factory, (const uint8_t*) factory + PATCH_BANK_SIZE);

        for (int i = 0; i < PATCHES_PER_BANK; ++i)
        {
            auto* patch = reinterpret_cast<tAllParams*> (bank.data() + (size_t) i * PATCH_SIZE);
            const int k = n * PATCHES_PER_BANK + i;
            patch->writeInt32 (PatchLayout::pageBlockOffset (23), k);   // the mix level: a different sound each
            RecordName::setName (juce::String (words[k % 10]) + " " + kinds[(k / 10) % 10] + " " + juce::String (k % 997),
                                 patch->bytes);
            patch->reseal();
        }

        return bank;
    }

    LibraryPlace filePlace (int n)
    {
        LibraryPlace place;
        place.source = PatchLibrary::fileSource;
        place.file = "/home/musician/banks/bank_" + juce::String (n) + ".bpatch";
        return place;
    }

    constexpr int largeLibraryBanks = 2000;   // 100,000 entries

    /** The folder of the large library, removed when the program ends. */
    struct LargeLibrary
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekLibraryBench_large", {}, false);
        juce::File file = folder.getChildFile (PatchLibrary::defaultFileName);

        LargeLibrary()
        {
            folder.createDirectory();
            PatchLibrary library (file);

            for (int n = 0; n < largeLibraryBanks; ++n)
            {
                const auto bank = distinctBank (n);
                library.importRecords (bank.data(), PATCHES_PER_BANK, filePlace (n), 0);
            }
        }

        ~LargeLibrary()  { folder.deleteRecursively(); }
    };

    /** The settings folder holding the 100,000-entry library, made on first use. */
    const juce::File& largeLibraryFolder()
    {
        static const LargeLibrary made;
        return made.folder;
    }

    /** A reading connection to the large library, as the view's search thread has. */
    std::unique_ptr<PatchLibrary> readLargeLibrary()
    {
        LibraryOpenOptions reading;
        reading.readingOnly = true;
        return std::make_unique<PatchLibrary> (largeLibraryFolder().getChildFile (PatchLibrary::defaultFileName),
                                               std::function<juce::int64()>(), reading);
    }

    struct Folder
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekLibraryBench", {}, false);
        Folder()  { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
    };

    /** A main window whose settings folder holds the 100,000-entry library, open. */
    struct Window
    {
        juce::ScopedJuceInitialiser_GUI gui;
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        std::unique_ptr<HoldingWindowComponent> window;

        Window()
        {
            window = std::make_unique<HoldingWindowComponent> (HoldingWindowComponent::Environment { largeLibraryFolder(), &dialogs, &ports, {} });
            window->setSize (1280, 720);
            window->setActiveTab (2);
            window->applicationCommon->awaitLibrary();
        }

        ~Window()  { window.reset(); }

        PatchPatternSequence& page()   { return *window->patchPatternSequence; }
    };
}

static void BM_LibraryImportNewBank (benchmark::State& state)
{
    Folder f;
    PatchLibrary library (f.folder.getChildFile (PatchLibrary::defaultFileName));
    std::vector<std::vector<uint8_t>> banks;
    int n = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto bank = distinctBank (n);
        state.ResumeTiming();

        benchmark::DoNotOptimize (library.importRecords (bank.data(), PATCHES_PER_BANK, filePlace (n), 0));
        ++n;
    }

    state.counters["entries"] = library.size();
}
BENCHMARK (BM_LibraryImportNewBank)->Unit (benchmark::kMillisecond)->Iterations (100);

static void BM_LibraryImportBankSeenBefore (benchmark::State& state)
{
    // Seen before in the same place: nothing is written, so the shared library stays as made.
    PatchLibrary library (largeLibraryFolder().getChildFile (PatchLibrary::defaultFileName));
    const auto bank = distinctBank (7);

    for (auto _ : state)
        benchmark::DoNotOptimize (library.importRecords (bank.data(), PATCHES_PER_BANK, filePlace (7), 0));
}
BENCHMARK (BM_LibraryImportBankSeenBefore)->Unit (benchmark::kMillisecond);

// What one keystroke costs: the query as typed so far, over 100,000 entries, on a reading
// connection as the view's search thread has. Arg: letters typed of "bright pad" (0 is the
// empty box: every entry listed); the second arg sorts by name (0), date (1) or rating (2).
static void BM_LibrarySearchKeystroke (benchmark::State& state)
{
    const auto library = readLargeLibrary();
    LibraryQuery query;
    query.text = juce::String ("bright pad").substring (0, (int) state.range (0));
    query.sort = (LibraryQuery::Sort) state.range (1);
    size_t found = 0;

    for (auto _ : state)
        found = (size_t) library->find (query).ids.size();

    state.counters["found"] = (double) found;
}
BENCHMARK (BM_LibrarySearchKeystroke)->ArgsProduct ({ { 0, 1, 3, 6, 10 }, { 0 } })->Args ({ 0, 1 })->Args ({ 1, 2 })
                                     ->Unit (benchmark::kMillisecond);

// The floor of a search on this machine: a reading connection to the same file stepping
// through every entry's id in the table's own order, nothing matched and nothing in order.
// What a keystroke costs above it is the search's own.
static void BM_LibraryReadEveryIdFloor (benchmark::State& state)
{
    SqliteDatabase raw (largeLibraryFolder().getChildFile (PatchLibrary::defaultFileName), true);
    raw.execute ("PRAGMA cache_size=-65536");
    SqliteStatement every (raw, "SELECT id FROM entries");
    juce::Array<juce::int64> ids;

    for (auto _ : state)
    {
        ids.clearQuick();
        every.reset();

        while (every.step())
            ids.add (every.columnInt64 (0));
    }

    state.counters["found"] = (double) ids.size();
}
BENCHMARK (BM_LibraryReadEveryIdFloor)->Unit (benchmark::kMillisecond);

// The same keystroke as the view handles it. Arg 0: what the window waits, the message thread
// posting the search and going on (the result is waited for outside the timing); arg 1: the
// whole keystroke, through the search thread's result to the list brought up to date.
static void BM_LibraryViewKeystroke (benchmark::State& state)
{
    Window w;
    w.page().showLibrary (true);
    auto& view = *w.page().getLibraryView();
    view.waitForSearch();
    const bool throughToTheList = state.range (0) != 0;
    const juce::String typed ("bright pad");
    int letters = 0;

    for (auto _ : state)
    {
        letters = letters % typed.length() + 1;
        view.searchBox.setText (typed.substring (0, letters), false);
        view.refresh();

        if (! throughToTheList)
            state.PauseTiming();

        view.waitForSearch();

        if (! throughToTheList)
            state.ResumeTiming();
    }

    state.counters["entries"] = w.window->applicationCommon->getLibrary()->size();
}
// A fixed count: with only the posting timed, the benchmark would otherwise run thousands of
// untimed searches to fill its minimum time.
BENCHMARK (BM_LibraryViewKeystroke)->Arg (0)->Arg (1)->Iterations (100)->Unit (benchmark::kMillisecond);

// Opening the view on a library of 100,000: the first open builds it and lists every entry.
static void BM_LibraryOpenView (benchmark::State& state)
{
    Window w;   // the database is opened at start, not by the view

    for (auto _ : state)
    {
        auto view = std::make_unique<LibraryView> (w.page(), w.window->getPageContext());
        view->setBounds (0, 0, 630, 680);
        view->waitForSearch();
        benchmark::DoNotOptimize (view->getShownIds().size());
    }
}
BENCHMARK (BM_LibraryOpenView)->Unit (benchmark::kMillisecond);
