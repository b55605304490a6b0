#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include "library/PatchLibrary.h"
#include "midi/VirtualMidiPorts.h"
#include "model/PatchLayout.h"
#include "protocol/Utilities.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

// The sound library on the message thread: a 50-patch bank going in (new patches, and a
// bank seen before), a search per keystroke over 10,000 entries, and opening the view.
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
            Utilities::setName (juce::String (words[k % 10]) + " " + kinds[(k / 10) % 10] + " " + juce::String (k % 997),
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

    /** A library of 10,000 entries made once and copied for each benchmark that needs it. */
    juce::File tenThousand()
    {
        static const juce::File made = []
        {
            auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("varekLibraryBench_" + juce::String (juce::Time::currentTimeMillis()));
            folder.createDirectory();
            const auto file = folder.getChildFile (PatchLibrary::defaultFileName);
            PatchLibrary library (file);

            for (int n = 0; n < 200; ++n)
            {
                const auto bank = distinctBank (n);
                library.importRecords (bank.data(), PATCHES_PER_BANK, filePlace (n), 0);
            }

            return file;
        }();

        return made;
    }

    struct Folder
    {
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("varekLibraryBench", {}, false);
        Folder()  { folder.createDirectory(); }
        ~Folder() { folder.deleteRecursively(); }
    };

    /** A main window whose settings folder holds the 10,000-entry library. */
    struct Window
    {
        juce::ScopedJuceInitialiser_GUI gui;
        Folder f;
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        std::unique_ptr<HoldingWindowComponent> window;

        Window()
        {
            tenThousand().copyFileTo (f.folder.getChildFile (PatchLibrary::defaultFileName));
            window = std::make_unique<HoldingWindowComponent> (HoldingWindowComponent::Environment { f.folder, &dialogs, &ports, {} });
            window->setSize (1280, 720);
            window->setActiveTab (2);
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
    Folder f;
    tenThousand().copyFileTo (f.folder.getChildFile (PatchLibrary::defaultFileName));
    PatchLibrary library (f.folder.getChildFile (PatchLibrary::defaultFileName));
    const auto bank = distinctBank (7);

    for (auto _ : state)
        benchmark::DoNotOptimize (library.importRecords (bank.data(), PATCHES_PER_BANK, filePlace (7), 0));
}
BENCHMARK (BM_LibraryImportBankSeenBefore)->Unit (benchmark::kMillisecond);

// What one keystroke costs: the query as typed so far, over 10,000 entries. Arg: letters typed
// of "bright pad" (0 is the empty box: every entry listed).
static void BM_LibrarySearchKeystroke (benchmark::State& state)
{
    Folder f;
    tenThousand().copyFileTo (f.folder.getChildFile (PatchLibrary::defaultFileName));
    PatchLibrary library (f.folder.getChildFile (PatchLibrary::defaultFileName));
    LibraryQuery query;
    query.text = juce::String ("bright pad").substring (0, (int) state.range (0));
    size_t found = 0;

    for (auto _ : state)
        found = (size_t) library.search (query).size();

    state.counters["found"] = (double) found;
}
BENCHMARK (BM_LibrarySearchKeystroke)->Arg (0)->Arg (1)->Arg (3)->Arg (6)->Arg (10)->Unit (benchmark::kMillisecond);

// The same keystroke as the view handles it: the search and the list brought up to date.
static void BM_LibraryViewKeystroke (benchmark::State& state)
{
    Window w;
    w.page().showLibrary (true);
    auto& view = *w.page().getLibraryView();
    const juce::String typed ("bright pad");
    int letters = 0;

    for (auto _ : state)
    {
        letters = letters % typed.length() + 1;
        view.searchBox.setText (typed.substring (0, letters), false);
        view.refresh();
    }

    state.counters["entries"] = w.window->applicationCommon->getLibrary()->size();
}
BENCHMARK (BM_LibraryViewKeystroke)->Unit (benchmark::kMillisecond);

// Opening the view on a library of 10,000: the first open builds it and lists every entry.
static void BM_LibraryOpenView (benchmark::State& state)
{
    Window w;
    w.window->applicationCommon->getLibrary();   // the database is opened at start, not by the view

    for (auto _ : state)
    {
        auto view = std::make_unique<LibraryView> (w.page(), *w.window->applicationCommon);
        view->setBounds (0, 0, 630, 680);
        benchmark::DoNotOptimize (view->getShownEntries().size());
    }
}
BENCHMARK (BM_LibraryOpenView)->Unit (benchmark::kMillisecond);
