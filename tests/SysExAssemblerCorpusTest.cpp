#include "fuzz/SysExAssemblerCheck.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

// The fuzzer's saved inputs, replayed through the same checks in every build.
TEST (SysExAssemblerCorpus, EverySavedInputPassesTheChecks)
{
    const juce::File folder (juce::String (VAREK_SOURCE_DIR) + "/fuzz/corpus/sysex_assembler");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (files.isEmpty()) << folder.getFullPathName();

    for (const auto& file : files)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data)) << file.getFileName();
        EXPECT_EQ (SysExAssemblerCheck::checkInput (static_cast<const uint8_t*> (data.getData()), data.getSize()), "")
            << file.getFileName();
    }
}

TEST (SysExAssemblerCorpus, TheChecksCatchAReplyThatKeptABadPacket)
{
    juce::Array<uint8_t> reply;
    for (int b : { 0xF0, 0x00, 0x3B, 0x6D, 6, 1, 0, 45, 0x48, 0xF7,          // fine
                   0xF0, 0x7E, 0xF7,                                        // too short
                   0xF0, 0x00, 0x3B, 0x6D, 6, 1, 0, 45, 0x49, 0, 0, 0, 0xF7 })
        reply.add ((uint8_t) b);

    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 45), "a packet shorter than 9 bytes was kept");
    reply.removeRange (10, 3);
    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 45), "");
    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 46), "the command is not the last packet's");
}
