#include "fuzz/EngineInputCheck.h"
#include "fuzz/FileLoadCheck.h"
#include "fuzz/ScreenshotDecodeCheck.h"
#include "fuzz/SettingsFileCheck.h"
#include "fuzz/SyxImportCheck.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
    /** Replays every saved input of a fuzz target's corpus through one fixture of its checks. */
    template <typename Fixture>
    void replayCorpus (const char* target)
    {
        const juce::File folder (juce::String (VAREK_SOURCE_DIR) + "/fuzz/corpus/" + target);
        auto files = folder.findChildFiles (juce::File::findFiles, false);
        files.sort();
        ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

        Fixture fixture;

        for (const auto& file : files)
        {
            juce::MemoryBlock data;
            ASSERT_TRUE (file.loadFileAsData (data)) << file.getFileName();
            EXPECT_EQ (fixture.run (static_cast<const uint8_t*> (data.getData()), data.getSize()), "")
                << target << "/" << file.getFileName();
        }
    }

    /** The screenshot target's checks behind the fixture interface the replay expects. */
    struct ScreenshotFixture
    {
        std::string run (const uint8_t* data, size_t size)   { return ScreenshotDecodeCheck::checkInput (fixture, data, size); }

        ScreenshotDecodeCheck::Fixture fixture;
    };
}

namespace
{
    /** The file loaders as the fuzzer reaches them: the bytes handed over where the pages have
        read a file. */
    struct FileLoadersFromBytes
    {
        FileLoadCheck::Fixture fixture { FileLoadCheck::Path::fromBytes };
        std::string run (const uint8_t* data, size_t size)   { return fixture.run (data, size); }
    };
}

// The fuzzers' saved inputs, replayed through the same checks in every build.
TEST (FuzzCorpus, EngineInputReplays)        { replayCorpus<EngineInputCheck::Fixture> ("engine_input"); }
TEST (FuzzCorpus, ScreenshotDecodeReplays)   { replayCorpus<ScreenshotFixture> ("screenshot_decode"); }
TEST (FuzzCorpus, FileLoadersReplay)         { replayCorpus<FileLoadCheck::Fixture> ("file_loaders"); }
TEST (FuzzCorpus, FileLoadersReplayFromBytes) { replayCorpus<FileLoadersFromBytes> ("file_loaders"); }
TEST (FuzzCorpus, SettingsFileReplays)       { replayCorpus<SettingsFileCheck::Fixture> ("settings_file"); }
TEST (FuzzCorpus, SyxImportReplays)          { replayCorpus<SyxImportCheck::Fixture> ("syx_import"); }

// The model the engine's output is compared with follows the thru table, case by case.
TEST (FuzzCorpus, EngineModelFollowsTheThruTable)
{
    using Bytes = EngineInputCheck::Bytes;

    struct Case
    {
        Bytes message;
        int source;
        bool thru;
        int toSynth, toDaw;   // copies expected at each end
    };

    const Case cases[] = {
        { { 0x90, 60, 100 }, sourceSynth,    true,  0, 0 },   // a note from the synthesizer goes nowhere
        { { 0x90, 60, 100 }, sourceDaw,      false, 1, 0 },
        { { 0x90, 60, 100 }, sourceDaw,      true,  1, 1 },
        { { 0x90, 60, 100 }, sourceInjected, false, 1, 1 },
        { { 0xB0, 7, 1 },    sourceSynth,    true,  0, 0 },   // other controllers from the synthesizer: nothing
        { { 0xB0, 7, 1 },    sourceInjected, false, 1, 1 },
        { { 0xB0, 99, 1 },   sourceSynth,    false, 0, 1 },   // NRPN from the synthesizer: DAW only
        { { 0xB0, 99, 1 },   sourceInjected, false, 0, 1 },
        { { 0xB0, 99, 1 },   sourceDaw,      false, 1, 0 },
        { { 0xB0, 99, 1 },   sourceDaw,      true,  1, 1 },
        { { 0xE0, 0, 64 },   sourceInjected, true,  0, 0 },   // wheel, pressure, program: only from the DAW
        { { 0xE0, 0, 64 },   sourceDaw,      true,  1, 1 },
        { { 0xC0, 5 },       sourceDaw,      false, 1, 0 },
        { { 0xF8 },          sourceSynth,    true,  0, 0 },
        { { 0xF0, 1, 0xF7 }, sourceDaw,      true,  1, 0 },   // SysEx from the DAW: synthesizer only
    };

    for (const auto& c : cases)
    {
        EngineInputCheck::Model model;
        model.thru = c.thru;
        model.process (c.message, c.source);
        EXPECT_EQ ((int) model.toSynth.size(), c.toSynth) << (int) c.message[0] << " from source " << c.source;
        EXPECT_EQ ((int) model.toDaw.size(), c.toDaw) << (int) c.message[0] << " from source " << c.source;
    }

    EngineInputCheck::Model model;
    model.process ({ 0xF0, 1, 0xF7 }, sourceSynth);
    EXPECT_EQ (model.toDaw.size(), 0u);
    model.forwardSysEx = true;
    model.process ({ 0xF0, 1, 0xF7 }, sourceSynth);
    EXPECT_EQ (model.toDaw.size(), 1u);

    // 38 before the other three is ignored; afterwards every 38 applies a change.
    for (const Bytes& m : { Bytes { 0xB0, 38, 1 }, Bytes { 0xB0, 99, 2 }, Bytes { 0xB0, 98, 3 }, Bytes { 0xB0, 6, 4 },
                            Bytes { 0xB0, 38, 5 }, Bytes { 0xB0, 38, 6 } })
        model.process (m, sourceDaw);

    ASSERT_EQ (model.applied.size(), 2u);
    EXPECT_EQ (model.applied[1].page, 2);
    EXPECT_EQ (model.applied[1].parameter, 3);
    EXPECT_EQ (model.applied[1].valueMSB, 4);
    EXPECT_EQ (model.applied[1].valueLSB, 6);
}

// The decoding the screenshot target holds the decoder to gives the token table's examples.
TEST (FuzzCorpus, ScreenshotReferenceDecodesTheTableExamples)
{
    const uint8_t runs[] = { 0x98, 0x00 };
    EXPECT_EQ (ScreenshotDecodeCheck::referenceDecode (runs, 2, 4096), std::vector<uint8_t> (12, 0x00));

    const uint8_t literal[] = { 0x1F, 0x3C };
    EXPECT_EQ (ScreenshotDecodeCheck::referenceDecode (literal, 2, 4096), (std::vector<uint8_t> { 0xC3, 0xC3 }));

    EXPECT_EQ (ScreenshotDecodeCheck::referenceDecode (runs, 2, 5).size(), 5u);
    EXPECT_TRUE (ScreenshotDecodeCheck::referenceDecode (runs, 0, 4096).empty());
}

// The same whole image twice in a row: the second is not drawn again, and the check knows it.
TEST (FuzzCorpus, ScreenshotSameWholeImageTwiceIsShownOnce)
{
    const juce::File input (juce::String (VAREK_SOURCE_DIR) + "/fuzz/corpus/screenshot_decode/reply_whole_image_of_runs");
    juce::MemoryBlock data;
    ASSERT_TRUE (input.loadFileAsData (data));
    const auto* bytes = static_cast<const uint8_t*> (data.getData());

    ScreenshotFixture fixture;
    EXPECT_EQ (fixture.run (bytes, data.getSize()), "");
    EXPECT_TRUE (fixture.fixture.engineShowedImage());
    EXPECT_EQ (fixture.run (bytes, data.getSize()), "");
    EXPECT_FALSE (fixture.fixture.engineShowedImage());
}
