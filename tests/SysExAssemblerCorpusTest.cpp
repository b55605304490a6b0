/*
 * Replays saved input files through SysExAssemblerCheck, then gives its reply check hand-made
 * replies to show that it does report bad ones. The checks answer with a text that names the
 * problem, or an empty one if they found none.
 */
#include "fuzz/SysExAssemblerCheck.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

// The fuzzer's saved inputs, replayed through the same checks in every build.
TEST (SysExAssemblerCorpus, EverySavedInputPassesTheChecks)
{
    const juce::File folder (juce::String (VAREK_SOURCE_DIR) + "/fuzz/corpus/sysex_assembler");
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    // Without this, a missing or empty folder would let the loop run zero times and the test pass.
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
    auto packet = [] (int type, int payload)
    {
        juce::Array<uint8_t> p;
        for (int b : { 0xF0, 0x00, 0x3B, 0x6D, 6, 1, 0, 45, type, 0, 0, 0 })
            p.add ((uint8_t) b);
        for (int i = 0; i < payload; ++i)
            p.add ((uint8_t) (i & 0x7F));
        p.add (0xF7);
        return p;
    };

    const juce::uint8 tooShort[] = { 0xF0, 0x7E, 0xF7 };
    juce::Array<uint8_t> reply;
    reply.addArray (packet (0x47, 74));                   // fine
    reply.addArray (tooShort, 3);
    reply.addArray (packet (0x49, 0));

    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 45), "a packet shorter than 9 bytes was kept");
    // The first packet has 12 + 74 + 1 = 87 bytes, so the short one starts at index 87.
    reply.removeRange (87, 3);
    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 45), "");
    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 46), "the command is not the last packet's");

    // 12 + 20 + 1 = 33 bytes, put where a middle packet would stand. It is long enough to be a
    // packet but has no full payload.
    reply.insertArray (87, packet (0x48, 20).getRawDataPointer(), 33);   // a middle packet cut short
    EXPECT_EQ (SysExAssemblerCheck::checkCompletedReply (reply, 45), "a packet before the last is not a whole first or middle packet");
}
