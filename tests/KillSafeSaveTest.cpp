#include "app/ScriptedDialogs.h"
#include "model/FileReplacer.h"
#include "model/LibraryRecord.h"
#include "model/PatchStore.h"
#include "protocol/SysExCodec.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <numeric>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    using Bytes = std::vector<juce::uint8>;

    /** A folder in memory when the machine has one: the kills test what the writer does,
        not how fast the disk is. */
    struct ScratchFolder
    {
        juce::File folder;

        ScratchFolder()
        {
            const juce::File shm ("/dev/shm");
            const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
            folder = base.getChildFile ("varekKill_" + juce::Uuid().toString());
            folder.createDirectory();
        }

        ~ScratchFolder()   { folder.deleteRecursively(); }
    };

    Bytes contentsOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    /** A bank of valid records of a kind, every byte depending on the seed. */
    Bytes bankOf (int kind, int seed)
    {
        const auto& info = LibraryRecord::info (kind);
        Bytes bank ((size_t) info.bankSize());

        for (size_t i = 0; i < bank.size(); ++i)
            bank[i] = (juce::uint8) ((i * 31 + (size_t) seed * 101 + (i >> 12)) & 0xFF);

        for (int r = 0; r < info.recordsPerBank; ++r)
        {
            auto* record = bank.data() + (size_t) r * (size_t) info.recordSize;
            SysExCodec::write32 (info.magic, 0, record);
            LibraryRecord::renewCrc (record, kind);
        }

        return bank;
    }

    /** A preset store holding the bank, saving to target. */
    std::unique_ptr<PatchStore> storeHolding (const Bytes& bank, const juce::File& target)
    {
        auto store = std::make_unique<PatchStore>();
        store->setPresetFile (target, {});

        for (int i = 0; i < PATCHES_PER_BANK; ++i)
        {
            store->updatePatch (i, bank.data() + (size_t) i * PATCH_SIZE);
            store->storeEditedPatch (i);
        }

        return store;
    }

    int countTemporaries (const juce::File& folder, const juce::File& target)
    {
        int n = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            n += FileReplacer::isTemporaryFileOf (entry.getFile(), target) ? 1 : 0;
        return n;
    }
}

// A save killed at any moment leaves the preset bank file, and a librarian bank saved by the
// same writer, either whole as before or whole as new; what the killed writer left beside it is
// hidden, never taken for a bank, and removed by the next start (the presets) or the next save
// (the librarian's file). Kill moments are random from a fixed seed; the test goes on until
// enough kills have landed in the middle of a save.
TEST (KillSafeSave, AKilledSaveLeavesTheOldFileOrTheNewOneWhole)
{
    ScratchFolder scratch;
    const auto presets = scratch.folder.getChildFile ("presetPatches.bpatch");
    const auto library = scratch.folder.getChildFile ("bank_0.bseq");

    const auto oldPresets = bankOf (LibraryRecord::patch, 1), newPresets = bankOf (LibraryRecord::patch, 2);
    const auto oldLibrary = bankOf (LibraryRecord::sequence, 3), newLibrary = bankOf (LibraryRecord::sequence, 4);
    auto oldStore = storeHolding (oldPresets, presets), newStore = storeHolding (newPresets, presets);

    auto saveCycle = [&]
    {
        const bool ok = newStore->savePresets()
                     && FileReplacer::replaceFileContent (library, newLibrary.data(), newLibrary.size())
                     && oldStore->savePresets()
                     && FileReplacer::replaceFileContent (library, oldLibrary.data(), oldLibrary.size());
        return ok;
    };

    // How long a cycle of four saves takes here sets the range of the kill moments.
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (saveCycle());
    const auto cycleMicroseconds = std::max<long long> (200, std::chrono::duration_cast<std::chrono::microseconds> (
                                                                 std::chrono::steady_clock::now() - started).count() / 3);
    ASSERT_EQ (contentsOf (presets), oldPresets);

    std::mt19937 random (20240517);
    std::uniform_int_distribution<long long> moment (0, cycleMicroseconds);
    int kills = 0, midSave = 0, sawOldPresets = 0, sawNewPresets = 0;

    constexpr int enoughKills = 40, enoughMidSave = 12;

    while ((kills < enoughKills || midSave < enoughMidSave || sawOldPresets == 0 || sawNewPresets == 0) && kills < 1000)
    {
        int running[2];
        ASSERT_EQ (::pipe (running), 0);
        const pid_t child = ::fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // The child says it runs, then saves until it is killed; it only ever ends by the signal.
            const char go = 1;
            if (::write (running[1], &go, 1) != 1)
                ::_exit (1);

            for (;;)
                if (! saveCycle())
                    ::_exit (1);
        }

        char go = 0;
        ::close (running[1]);
        const bool childRuns = ::read (running[0], &go, 1) == 1;
        ::close (running[0]);

        if (childRuns)
            std::this_thread::sleep_for (std::chrono::microseconds (moment (random)));

        ::kill (child, SIGKILL);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFSIGNALED (status)) << "the saving child stopped by itself: a save failed";
        ++kills;

        const auto presetBytes = contentsOf (presets);
        const auto libraryBytes = contentsOf (library);
        ASSERT_TRUE (presetBytes == oldPresets || presetBytes == newPresets) << "kill " << kills << ": preset bank damaged";
        ASSERT_TRUE (libraryBytes == oldLibrary || libraryBytes == newLibrary) << "kill " << kills << ": librarian bank damaged";
        (presetBytes == oldPresets ? sawOldPresets : sawNewPresets)++;

        // Nothing else lies beside the two files but the killed writer's temporaries, whose
        // names no "*.bpatch" or "*.bseq" chooser shows.
        int left = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (scratch.folder, false, "*", juce::File::findFiles))
        {
            const auto f = entry.getFile();
            if (f == presets || f == library)
                continue;

            ASSERT_TRUE (FileReplacer::isTemporaryFileOf (f, presets) || FileReplacer::isTemporaryFileOf (f, library))
                << f.getFileName();
            EXPECT_FALSE (f.getFileName().matchesWildcard ("*.bpatch", true) || f.getFileName().matchesWildcard ("*.bseq", true));
            ++left;
        }
        midSave += left > 0 ? 1 : 0;

        // The next start reads the whole bank without a message and clears what was left.
        ScriptedDialogs dialogs;
        PatchStore next;
        next.setPresetFile (presets, dialogs.errorReporter());
        ASSERT_TRUE (next.loadPresets());
        EXPECT_TRUE (dialogs.getMessages().empty());
        tAllParams first;
        next.getStoredPatch (0, first);
        EXPECT_EQ (Bytes (first.bytes, first.bytes + PATCH_SIZE), Bytes (presetBytes.begin(), presetBytes.begin() + PATCH_SIZE));
        EXPECT_EQ (countTemporaries (scratch.folder, presets), 0) << "kill " << kills;

        // The next save of the librarian's file clears what was left beside it.
        ASSERT_TRUE (FileReplacer::replaceFileContent (library, oldLibrary.data(), oldLibrary.size()));
        EXPECT_EQ (countTemporaries (scratch.folder, library), 0) << "kill " << kills;
    }

    RecordProperty ("kills", kills);
    RecordProperty ("killsMidSave", midSave);
    EXPECT_GE (midSave, enoughMidSave) << "only " << midSave << " of " << kills << " kills landed in the middle of a save";
    EXPECT_GT (sawOldPresets, 0);
    EXPECT_GT (sawNewPresets, 0);
}

// The writer's temporary names are recognised as its own and as nothing else's.
TEST (KillSafeSave, TemporaryNamesBelongToTheirTarget)
{
    ScratchFolder scratch;
    const auto target = scratch.folder.getChildFile ("bank_0.bpatch");
    const auto made = FileReplacer::temporaryFileBeside (target);

    EXPECT_TRUE (FileReplacer::isTemporaryFileOf (made, target));
    EXPECT_TRUE (made.isHidden());
    EXPECT_FALSE (made.getFileName().matchesWildcard ("*.bpatch", true));
    EXPECT_FALSE (FileReplacer::isTemporaryFileOf (made, scratch.folder.getChildFile ("bank_1.bpatch")));

    for (const char* name : { ".bank_0.bpatch.tmp", ".bank_0.bpatch.12-.tmp", ".bank_0.bpatch.x1-ab.tmp",
                              "bank_0.bpatch.12-ab.tmp", ".bank_0.bpatch.12-ab.bpatch", ".bank_0.bpatch.12-XY.tmp" })
        EXPECT_FALSE (FileReplacer::isTemporaryFileOf (scratch.folder.getChildFile (name), target)) << name;

    // One of a writer that still runs (this process) stays; one of a finished process goes.
    ASSERT_TRUE (made.replaceWithText ("half"));
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    ::waitpid (child, nullptr, 0);
    const auto stale = scratch.folder.getChildFile (".bank_0.bpatch." + juce::String ((int) child) + "-ab.tmp");
    ASSERT_TRUE (stale.replaceWithText ("half"));

    EXPECT_EQ (FileReplacer::removeStaleTemporaries (target), 1);
    EXPECT_TRUE (made.existsAsFile());
    EXPECT_FALSE (stale.existsAsFile());
}

//==============================================================================
namespace
{
    /** A limit on how large a file this process may write, as a full quota or a small
        partition sets one; writes past it fail (reported, not as a signal) until it goes. */
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            rlimit limit = previous;
            limit.rlim_cur = bytes;
            ::setrlimit (RLIMIT_FSIZE, &limit);
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
    };
}

TEST (FileReplacer, AWriteCutShortByAFileSizeLimitIsReportedAndTheOldFileStaysWhole)
{
    // Small files go through the stream's buffer, large ones past it: both must fail whole.
    struct Case { const char* what; size_t size; rlim_t limit; };
    const Case cases[] =
    {
        { "a single patch",            4096,    1000 },
        { "a recovery file of one",    4108,    4096 },
        { "just under the buffer",     16000,   9000 },
        { "the preset bank",           204800,  100000 },
    };

    ScratchFolder scratch;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = scratch.folder.getChildFile ("kept.bin");
        const Bytes old (300, 0x5A);
        ASSERT_TRUE (target.replaceWithData (old.data(), old.size()));

        Bytes replacement (c.size);
        std::iota (replacement.begin(), replacement.end(), (juce::uint8) 1);

        bool replaced = true;
        {
            const FileSizeLimit limit (c.limit);
            replaced = FileReplacer::replaceFileContent (target, replacement.data(), replacement.size());
        }

        EXPECT_FALSE (replaced) << "the cut-short write is reported";
        EXPECT_EQ (contentsOf (target), old) << "the old file is whole";
        EXPECT_EQ (scratch.folder.findChildFiles (juce::File::findFiles, false, "*.tmp").size(), 0) << "and no temporary file is left";

        // Without the limit the same write succeeds.
        EXPECT_TRUE (FileReplacer::replaceFileContent (target, replacement.data(), replacement.size()));
        EXPECT_EQ (contentsOf (target), replacement);
    }
}

TEST (FileReplacer, APresetStoreAndTheRecoveryFileUnderAFileSizeLimitFailAndSaySo)
{
    ScratchFolder scratch;
    ScriptedDialogs dialogs;
    PatchStore store;
    const auto bank = scratch.folder.getChildFile ("presetPatches.bpatch");
    store.setPresetFile (bank, dialogs.errorReporter());
    ASSERT_TRUE (store.savePresets());
    const auto before = contentsOf (bank);

    store.setPatchNumber (1);
    store.modifyActivePatch ([] (tAllParams& p) { p.writeU8 (300, 77); });
    store.storeEditedPatch (1);

    {
        const FileSizeLimit limit (150000);
        EXPECT_FALSE (store.savePresets());
    }

    EXPECT_EQ (contentsOf (bank), before);
    ASSERT_EQ (dialogs.getMessages().size(), 1u);
    EXPECT_EQ (dialogs.getMessages()[0].message, juce::String ("Problem opening file"));
    EXPECT_TRUE (store.hasUnsavedBank());
}
