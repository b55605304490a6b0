/*
 * Feeds bytes one at a time to SysExAssembler and checks what it keeps in the caller's array, when
 * it reports a complete reply and when it gives one up. The array belongs to the caller and is
 * passed in with every byte, so a caller takes the bytes when a reply is complete and empties the
 * array for the next one. The local feed() does just that and counts the events.
 */
#include "midi/SysExAssembler.h"

#include <gtest/gtest.h>

namespace
{
    // The payload counts up and wraps at 0x7F, so none of its bytes can be taken for F0 or F7. A
    // payload of 74 makes a full packet of 87 bytes.
    std::vector<uint8_t> packet (uint8_t type, int payload, uint8_t command = 45)
    {
        std::vector<uint8_t> p { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, command, type, 0, 0, 0 };
        for (int i = 0; i < payload; ++i)
            p.push_back ((uint8_t) (i & 0x7F));
        p.push_back (0xF7);
        return p;
    }

    std::vector<uint8_t> join (std::initializer_list<std::vector<uint8_t>> parts)
    {
        std::vector<uint8_t> all;
        for (auto& p : parts)
            all.insert (all.end(), p.begin(), p.end());
        return all;
    }

    // What came out of one run. The buffer holds the last complete reply, or what was still
    // waiting if there was none.
    struct Fed
    {
        std::vector<uint8_t> buffer;
        int completions = 0, aborts = 0;
        uint8_t command = 0;
    };

    /** Feeds the bytes; on completion takes the buffer as the reply and starts a new one. */
    Fed feed (const std::vector<uint8_t>& bytes)
    {
        SysExAssembler assembler;
        juce::Array<uint8_t> receiving;
        Fed fed;

        for (auto b : bytes)
        {
            auto step = assembler.addByte (receiving, b);
            fed.aborts += step.aborted ? 1 : 0;
            if (step.replyComplete)
            {
                ++fed.completions;
                fed.command = step.command;
                // The copy has to be made before the array is emptied on the next line.
                fed.buffer.assign (receiving.begin(), receiving.end());
                receiving.clearQuick();
            }
        }

        if (fed.completions == 0)
            fed.buffer.assign (receiving.begin(), receiving.end());
        return fed;
    }
}

TEST (SysExAssembler, KeepsOnlyWholeCheckedPacketsWhateverArrivesBetweenThem)
{
    // Every packet of one reply carries the reply's command.
    const auto first = packet (0x47, 74, 51), middle = packet (0x48, 74, 51), last = packet (0x49, 5, 51);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> expected;   // the completed reply, or what waits in the buffer
        int completions;
    };

    // In the rows with noise the expected bytes are those of the clean reply, so what is dropped
    // must leave no trace. The last rows never complete: their buffer shows what is still held,
    // which is nothing after a broken header but the whole packet for type 0x4A.
    const Case cases[] = {
        { "clean reply", join ({ first, middle, last }), join ({ first, middle, last }), 1 },
        { "packet shorter than 9 bytes between packets", join ({ first, { 0xF0, 0x7E, 0x01, 0xF7 }, middle, last }),
          join ({ first, middle, last }), 1 },
        { "F7 with no F0 before it", join ({ first, { 0x10, 0x20, 0xF7 }, middle, last }), join ({ first, middle, last }), 1 },
        { "packet cut off by a new F0", join ({ first, { 0xF0, 0x00, 0x3B, 0x6D, 0x06 }, middle, last }),
          join ({ first, middle, last }), 1 },
        { "stray bytes between packets", join ({ first, middle, { 0x01, 0x02 }, last }),
          join ({ first, middle, last }), 1 },
        { "lone F7", { 0xF7 }, {}, 0 },
        { "header cut short", { 0xF0, 0x00, 0x3B, 0xF7 }, {}, 0 },
        { "single packet that is not the last one stays", packet (0x4A, 3), packet (0x4A, 3), 0 },
        { "unterminated packet stays until something ends it", { 0xF0, 0x00, 0x3B }, { 0xF0, 0x00, 0x3B }, 0 },
    };

    for (auto& c : cases)
    {
        auto fed = feed (c.bytes);
        EXPECT_EQ (fed.completions, c.completions) << c.what;
        EXPECT_EQ (fed.buffer, c.expected) << c.what;
        // Dropping noise between packets is not giving up the reply, so it must not be reported as
        // an abort.
        EXPECT_EQ (fed.aborts, 0) << c.what;
    }

    // 51 is not the default of packet(), so the command must have come from the bytes fed in.
    EXPECT_EQ (feed (join ({ first, last })).command, 51);
}

TEST (SysExAssembler, AReplyGrowingPastAnyLegitimateSizeIsAbandonedAndMemoryStaysBounded)
{
    SysExAssembler assembler;
    juce::Array<uint8_t> receiving;
    const auto middle = packet (0x48, 74);
    int aborts = 0, largest = 0;

    // The division rounds down, and the ten extra packets make sure that the bound is passed.
    const int packets = SysExAssembler::maxReplyBytes / (int) middle.size() + 10;
    for (int i = 0; i < packets; ++i)
    {
        for (auto b : middle)
        {
            aborts += assembler.addByte (receiving, b).aborted ? 1 : 0;
            // Measured after every byte and not every packet, so that even a brief step over the
            // bound is seen.
            largest = std::max (largest, receiving.size());
        }
    }

    EXPECT_EQ (aborts, 1);
    EXPECT_LE (largest, SysExAssembler::maxReplyBytes);
    // After the abort only the few packets that were left can have gathered again, so far less
    // than the bound remains.
    EXPECT_LT (receiving.size(), 20 * (int) middle.size());

    // The largest legitimate reply, the memory image, fits below the bound.
    const int imagePackets = (3145732 + 63) / 64;
    // 49152 full packets of 87 bytes and a last one of 18, whose four raw bytes take five encoded.
    const int imageReplyBytes = (imagePackets - 1) * (12 + 74 + 1) + (12 + 5 + 1);
    EXPECT_EQ (imageReplyBytes, 4276242);
    EXPECT_LT (imageReplyBytes, SysExAssembler::maxReplyBytes);
}

TEST (SysExAssembler, AReplyCutShortGivesWayToTheNextReplyInsteadOfSpoilingIt)
{
    const auto first = packet (0x47, 74, 51), middle = packet (0x48, 74, 51), last = packet (0x49, 5, 51);
    // 20 raw bytes of status take 23 encoded, three of them flag bytes.
    const auto status = packet (0x49, 23, 62);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> reply;
        uint8_t command;
    };

    // The expected reply is only what came after the broken part. In the first row the first and
    // middle packets before the second 0x47 are dropped, so one middle packet is left and not two.
    const Case cases[] =
    {
        { "a new first packet",              join ({ first, middle, first, middle, last }), join ({ first, middle, last }), 51 },
        { "a lone packet of another command", join ({ first, middle, status }),             status,                         62 },
        // What cannot start a whole reply gives way to a lone last packet of its own command.
        { "a first packet cut short",         join ({ packet (0x47, 30, 62), status }),      status,                         62 },
        { "a middle packet with no first",    join ({ packet (0x48, 74, 62), status }),      status,                         62 },
        { "a first packet then one cut short", join ({ first, packet (0x48, 20, 51), last }), last,                           51 },
    };

    for (const auto& c : cases)
    {
        const auto fed = feed (c.bytes);
        EXPECT_EQ (fed.completions, 1) << c.what;
        // One abort per case, even where two packets are dropped together, as in the last row.
        EXPECT_EQ (fed.aborts, 1) << c.what;
        EXPECT_EQ (fed.command, c.command) << c.what;
        EXPECT_EQ (fed.buffer, c.reply) << c.what;
    }

    // Middle and last packets of the same command continue the reply as before.
    const auto whole = feed (join ({ first, middle, middle, last }));
    EXPECT_EQ (whole.aborts, 0);
    EXPECT_EQ (whole.buffer, join ({ first, middle, middle, last }));
}
