/*
 * Loads every file directly inside the corpus folder whole into memory and passes its bytes to the
 * check, naming the file on failure.
 */
#include "fuzz/ConvertRawMidiCheck.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

// The fuzzer's saved inputs, replayed through the same checks in every build.
TEST (ConvertRawMidiCorpus, EverySavedInputPassesTheChecks)
{
    const juce::File folder (juce::String (VAREK_SOURCE_DIR) + "/fuzz/corpus/convert_raw_midi");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    // With an empty or missing folder the loop would run zero times and the test would pass having
    // checked nothing.
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data)) << file.getFileName();
        EXPECT_EQ (ConvertRawMidiCheck::checkInput (static_cast<const uint8_t*> (data.getData()), data.getSize()), "")
            << file.getFileName();
    }
}
