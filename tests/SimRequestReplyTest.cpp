/*
 * Sends short requests to a simulated device and checks the replies it gives. A request goes
 * through the harness, which empties its list of sent messages first and returns what the device
 * sent. The packets are checked for framing, then joined and unpacked into the item and its
 * four-byte trailer, and the item is compared with the device's own memory or display. Each test
 * makes its own harness, so counters and memory start fresh there.
 */
#include "tests/SimTestSupport.h"
#include "protocol/crcCalculator.h"
#include "model/PatchRecord.h"
#include "protocol/ScreenshotCodec.h"
#include "protocol/SysExCodec.h"

#include <cstring>
#include <functional>

namespace
{
    using Bytes = SimHarness::Bytes;

    // One row of the request table. The item size leaves out the trailer, and a size of 0 or a
    // null function switches off the check that would use it.
    struct RequestCase
    {
        uint8_t request, value, reply;
        int itemSize;   // 0: any (the compressed screenshot)
        std::function<Bytes (SimDevice&)> expectedItem;   // null: contents checked elsewhere
    };

    Bytes copyOf (const uint8_t* data, int size) { return Bytes (data, data + size); }

    /** Every packet of a reply: our header and command, the 12-byte header, a full 64-byte chunk
        (74 encoded bytes) in all but the last, the last of type 0x49, nothing else 0x80 or above. */
    void expectReplyFraming (const std::vector<Bytes>& packets, uint8_t command)
    {
        // An ASSERT in a helper leaves the helper only, so the calling test goes on after a
        // failure here.
        ASSERT_FALSE (packets.empty());

        for (size_t i = 0; i < packets.size(); ++i)
        {
            const auto& p = packets[i];
            SCOPED_TRACE ("packet " + std::to_string (i));
            // 14 is the 12-byte header, at least one payload byte and F7. Stopping here also keeps
            // the fixed indexes below inside the packet.
            ASSERT_GE (p.size(), 14u);
            EXPECT_EQ (Bytes (p.begin(), p.begin() + 8), (Bytes { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, command }));
            EXPECT_EQ (p.back(), 0xF7);

            const bool last = i + 1 == packets.size();
            // The last packet is tested for first, so a reply of a single packet must have type
            // 0x49 and not 0x47.
            EXPECT_EQ (p[8], last ? 0x49 : (i == 0 ? 0x47 : 0x48));

            if (! last)
            {
                // 64 raw bytes need ten flag bytes, one for each seven or part of seven, which
                // gives the 74.
                EXPECT_EQ (p.size(), 12u + 74u + 1u);
            }

            // F0 and F7 at the two ends are left out, as they are the only bytes that may have the
            // top bit set.
            for (size_t k = 1; k + 1 < p.size(); ++k)
                ASSERT_LT (p[k], 0x80) << "byte " << k;
        }
    }
}

TEST (SimRequestReply, EveryRequestGetsOneCompleteReplyOfItsSize)
{
    // The bank rows include the highest numbers that are answered: 9 for request 21, 6 for 26 and
    // 1 for 31. The next test asks for one more than each.
    const RequestCase cases[] = {
        { 12, 0, 12, 3145728, [] (SimDevice& d) { return copyOf (d.getMemory().flash(), SimMemory::flashSize); } },
        { 14, 0, 42, 256, nullptr },
        { 15, 0, 45, 256, [] (SimDevice& d) { return copyOf (d.getMemory().setupData(), 256); } },
        { 16, 0, 43, 0, nullptr },
        { 17, 1, 62, 16, nullptr },
        { 20, 0, 50, 4096, [] (SimDevice& d) { return copyOf (d.getMemory().currentPatch(), 4096); } },
        { 21, 3, 51, 204800, [] (SimDevice& d) { return copyOf (d.getMemory().patchBank (3), 204800); } },
        { 21, 9, 51, 204800, [] (SimDevice& d) { return copyOf (d.getMemory().patchBank (9), 204800); } },
        { 25, 0, 55, 2048, [] (SimDevice& d) { return copyOf (d.getMemory().currentPattern(), 2048); } },
        { 26, 6, 56, 16384, [] (SimDevice& d) { return copyOf (d.getMemory().patternBank (6), 16384); } },
        { 30, 0, 60, 53248, [] (SimDevice& d) { return copyOf (d.getMemory().currentSequence(), 53248); } },
        { 31, 1, 61, 425984, [] (SimDevice& d) { return copyOf (d.getMemory().sequenceBank (1), 425984); } },
    };

    // One harness serves all rows, so that the count of answered requests after the loop can be
    // compared with the size of the table.
    SimHarness sim;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("request " + std::to_string (c.request) + " value " + std::to_string (c.value));
        const auto packets = sim.request (c.request, c.value);
        expectReplyFraming (packets, c.reply);

        const auto decoded = SimHarness::decode (packets);
        const auto check = SysExCodec::checkReply (c.reply, decoded.data(), (uint32_t) decoded.size());
        EXPECT_EQ (check.verdict, SysExCodec::ReplyCheck::good) << check.statusText();

        if (c.itemSize > 0)
        {
            // The 4 is the trailer: request 20 must decode to 4096 + 4 = 4100 bytes.
            EXPECT_EQ (decoded.size(), (size_t) c.itemSize + 4);
        }

        if (c.expectedItem != nullptr)
        {
            // The expected bytes are read after the reply was made, so this also needs the request
            // to leave that memory as it was.
            EXPECT_TRUE (Bytes (decoded.begin(), decoded.end() - 4) == c.expectedItem (sim.device));
        }
    }

    EXPECT_EQ (sim.device.getStats().requestsAnswered, (int) std::size (cases));
}

TEST (SimRequestReply, BankNumbersBeyondTheInstrumentAreNotAnswered)
{
    SimHarness sim;
    EXPECT_TRUE (sim.request (21, 10).empty());
    EXPECT_TRUE (sim.request (26, 7).empty());
    EXPECT_TRUE (sim.request (31, 2).empty());
    EXPECT_EQ (sim.device.getStats().ignoredMessages, 3);
}

TEST (SimRequestReply, StatusCarriesTheChecksumOfTheCurrentPatchAndTheInfoBlockItsName)
{
    SimHarness sim;
    // This points into the device's live memory, so the edit further down is what the next status
    // request sees.
    auto* current = sim.device.getMemory().currentPatch();

    auto status = SimHarness::decode (sim.request (17, 0));
    // 16 bytes of status and the trailer. The length must hold before the checksum is read from
    // offset 4.
    ASSERT_EQ (status.size(), 20u);
    EXPECT_EQ (SysExCodec::read32 (4, status.data()), crcCalculator::crcFastSTMF4Patch (current));
    // The value byte of request 17 sets this switch: 0 here leaves it off, and 1 in the second
    // request turns it on.
    EXPECT_FALSE (sim.device.isExternalPageChangeOn());

    // A different sound gives a different checksum in the next status.
    current[300] ^= 0x55;
    reinterpret_cast<tAllParams*> (current)->reseal();
    status = SimHarness::decode (sim.request (17, 1));
    EXPECT_EQ (SysExCodec::read32 (4, status.data()), crcCalculator::crcFastSTMF4Patch (current));
    EXPECT_TRUE (sim.device.isExternalPageChangeOn());

    const auto info = SimHarness::decode (sim.request (14));
    ASSERT_EQ (info.size(), 260u);
    EXPECT_EQ (SysExCodec::read32 (120, info.data()), 0x39FA790Bu);
    // Two bytes with the low one first: 2 and 0 make 2, while 0 and 1 make 256.
    EXPECT_GE (info[124] | (info[125] << 8), 2);
    // The mask keeps the low 16 bits, and the comparison is strict: 0x0105 itself would fail.
    EXPECT_GT (SysExCodec::read32 (128, info.data()) & 0xFFFF, 0x0105u);    // needs no update advice
    EXPECT_NE (info[132], 0);                                               // a build date
    // 16 name bytes, at offset 146 in the block and offset 8 in the patch.
    EXPECT_EQ (Bytes (info.begin() + 146, info.begin() + 162), Bytes (current + 8, current + 24));
}

TEST (SimRequestReply, PlainScreenshotIsTheDisplayImage)
{
    SimHarness sim;
    // With compression off, the same request 16 is answered with command 40 instead of 43.
    sim.device.setScreenshotCompressed (false);
    const auto packets = sim.request (16);
    expectReplyFraming (packets, 40);

    const auto decoded = SimHarness::decode (packets);
    // Must stop the test on failure, because the comparison below reads as many decoded bytes as
    // the image has.
    ASSERT_EQ (decoded.size(), 4100u);
    const auto& image = sim.device.getDisplay().getImage();
    EXPECT_TRUE (std::equal (image.begin(), image.end(), decoded.begin()));
}

TEST (SimRequestReply, RequestsWithAnotherHeaderOrLengthAreIgnored)
{
    SimHarness sim;
    Bytes good (10);
    // The 6 and 1 end up in bytes 4 and 5, so each variant below differs from a good request in
    // one respect only.
    SysExCodec::createShortRequest (good.data(), 20, 0, 6, 1);

    auto otherModel = good;    otherModel[4] = 0x07;
    auto otherChannel = good;  otherChannel[5] = 0x02;
    auto otherMaker = good;    otherMaker[2] = 0x3C;
    // The extra byte goes in before F7, so the message is still properly ended but has 11 bytes
    // instead of 10.
    Bytes longer = good;       longer.insert (longer.end() - 1, 0x00);

    for (auto* message : { &otherModel, &otherChannel, &otherMaker, &longer })
    {
        // feed() does not empty the list as request() does, so it is done here.
        sim.sent.clear();
        sim.feed (*message);
        EXPECT_TRUE (sim.sent.empty());
    }

    // The unchanged request must be answered, which shows that the silence above came from the
    // changes.
    sim.feed (good);
    EXPECT_FALSE (sim.sent.empty());
}

TEST (SimRequestReply, CompressedScreenshotDecodesToTheDisplayImage)
{
    SimHarness sim;
    // Empty at first, so the first reply counts as different from it.
    Bytes previous;

    // Asked again and again while the display stays, then after it changed: always what it shows.
    const std::pair<const char*, std::function<void()>> steps[] = {
        { "a parameter line and a shaded bar on screen", [&] { sim.device.turnKnob (24, 1, 8192 + 3000, true); } },
        { "the same display again",                      [] {} },
        { "another value",                               [&] { sim.device.turnKnob (24, 1, 8192 - 2000, true); } },
        { "another parameter",                           [&] { sim.device.turnKnob (31, 1, 8192 + 500, true); } },
    };

    for (const auto& [what, change] : steps)
    {
        SCOPED_TRACE (what);
        change();
        const auto packets = sim.request (16);
        expectReplyFraming (packets, 43);

        const auto decoded = SimHarness::decode (packets);
        ASSERT_EQ (SysExCodec::checkReply (43, decoded.data(), (uint32_t) decoded.size()).verdict, SysExCodec::ReplyCheck::good);
        EXPECT_LT (decoded.size(), 4096u);   // it is smaller than the plain image

        uint8_t image[4096] = {};
        // The last four bytes are the trailer and no part of the compressed data. The result must
        // be 4096, a whole image.
        EXPECT_EQ (ScreenshotCodec::runLengthDecode (decoded.data(), (uint16_t) (decoded.size() - 4), image, 4096), 4096);
        const auto& shown = sim.device.getDisplay().getImage();
        EXPECT_TRUE (std::equal (shown.begin(), shown.end(), image));

        // Checks both directions: the reply repeats for the unchanged display and differs in the
        // other steps. The text must match the label in the table exactly.
        EXPECT_EQ (decoded == previous, std::string (what) == "the same display again");
        previous = decoded;
    }
}
