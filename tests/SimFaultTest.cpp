/*
 * Makes the simulated device spoil its replies in each of the ways SimFault offers and checks that
 * the damage is exactly the kind named. A harness request returns the raw packets of the reply;
 * these are inspected directly or decoded and passed to SysExCodec::checkReply. An injected fault
 * stays pending in the device, is used up by the replies it spoils, and then leaves the following
 * ones sound. Request and reply numbers differ: requests 16, 17, 20 and 21 are answered by
 * commands 43, 62, 50 and 51.
 */
#include "tests/SimTestSupport.h"
#include "protocol/ScreenshotCodec.h"
#include "protocol/SysExCodec.h"

#include <functional>

namespace
{
    using Bytes = SimHarness::Bytes;
    using Packets = std::vector<Bytes>;

    // The size test comes first so that the four identifier bytes can be read from a message of
    // any length.
    bool hasOurIdentifier (const Bytes& m)
    {
        return m.size() > 4 && m[0] == 0xF0 && m[1] == 0x00 && m[2] == 0x3B && m[3] == 0x6D;
    }

    // Byte 8 of the final packet tells whether the reply was finished; an empty reply counts as
    // unfinished.
    bool endsWithLastPacket (const Packets& packets)
    {
        return ! packets.empty() && packets.back().size() > 8 && packets.back()[8] == 0x49;
    }

    // Takes the command number of the reply, not of the request that caused it.
    SysExCodec::ReplyCheck::Verdict verdictOf (uint8_t command, const Packets& packets)
    {
        const auto decoded = SimHarness::decode (packets);
        return SysExCodec::checkReply (command, decoded.data(), (uint32_t) decoded.size()).verdict;
    }
}

TEST (SimFaults, EachFaultSpoilsOneReplyTheWayItSays)
{
    struct FaultCase
    {
        SimFault fault;
        // Returns void because the ASSERT macros need it; a failed ASSERT leaves only this check,
        // and the loop below goes on with its counts.
        std::function<void (const Packets& patchReply, const Packets& statusReply, SimDevice&)> check;
    };

    const FaultCase cases[] = {
        { SimFault::wrongChecksum, [] (const Packets& patch, const Packets& status, SimDevice& d)
          {
              EXPECT_EQ (verdictOf (50, patch), SysExCodec::ReplyCheck::badChecksum);
              EXPECT_EQ (verdictOf (62, status), SysExCodec::ReplyCheck::badChecksum);
              const auto decoded = SimHarness::decode (patch);    // the item itself is intact
              EXPECT_TRUE (std::equal (decoded.begin(), decoded.end() - 4, d.getMemory().currentPatch()));
          } },
        { SimFault::wrongLength, [] (const Packets& patch, const Packets& status, SimDevice&)
          {
              EXPECT_EQ (verdictOf (50, patch), SysExCodec::ReplyCheck::wrongLength);
              // A sound patch reply decodes to 4096 bytes and a 4-byte checksum, 4100 in all; the
              // fault makes it four bytes longer.
              EXPECT_EQ (SimHarness::decode (patch).size(), 4104u);
              EXPECT_EQ (verdictOf (62, status), SysExCodec::ReplyCheck::wrongLength);
          } },
        { SimFault::foreignManufacturer, [] (const Packets& patch, const Packets& status, SimDevice&)
          {
              // All 65 packets still come, 64 decoded bytes in each but the last; only their
              // identifier is changed.
              EXPECT_EQ (patch.size(), 65u);
              for (auto* reply : { &patch, &status })
                  for (auto& p : *reply)
                      EXPECT_FALSE (hasOurIdentifier (p));
          } },
        { SimFault::cutShort, [] (const Packets& patch, const Packets& status, SimDevice&)
          {
              // Half of 65 packets, rounded down.
              EXPECT_EQ (patch.size(), 32u);
              EXPECT_FALSE (endsWithLastPacket (patch));            // the editor is left waiting
              ASSERT_EQ (status.size(), 1u);                        // a lone packet loses half its payload
              EXPECT_TRUE (endsWithLastPacket (status));
              EXPECT_EQ (verdictOf (62, status), SysExCodec::ReplyCheck::wrongLength);
          } },
        { SimFault::silence, [] (const Packets& patch, const Packets& status, SimDevice&)
          {
              EXPECT_TRUE (patch.empty());
              EXPECT_TRUE (status.empty());
          } },
        { SimFault::garbage, [] (const Packets& patch, const Packets& status, SimDevice&)
          {
              for (auto* reply : { &patch, &status })
              {
                  EXPECT_FALSE (reply->empty());
                  for (auto& m : *reply)
                  {
                      EXPECT_EQ (m.front(), 0xF0);
                      EXPECT_EQ (m.back(), 0xF7);
                      EXPECT_FALSE (hasOurIdentifier (m));
                      // Between the SysEx start and end bytes only 7-bit data may stand. Writing
                      // the bound as k + 1 avoids unsigned underflow on a very short message.
                      for (size_t k = 1; k + 1 < m.size(); ++k)
                          ASSERT_LT (m[k], 0x80);
                  }
              }
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.fault);
        SimHarness sim;
        // Two faults, one for the patch reply and one for the status reply. A silenced reply
        // counts as spoilt as well.
        sim.device.injectFault (c.fault, 2);
        const auto patch = sim.request (20);
        const auto status = sim.request (17);
        c.check (patch, status, sim.device);
        EXPECT_EQ (sim.device.getStats().repliesSpoilt, 2);

        // Used up: the next reply is sound again.
        const auto next = sim.request (20);
        EXPECT_TRUE (endsWithLastPacket (next));
        EXPECT_EQ (verdictOf (50, next), SysExCodec::ReplyCheck::good);
    }
}

TEST (SimFaults, AFaultAimedAtOneCommandWaitsForIt)
{
    SimHarness sim;
    // The third argument names the reply command to hit, 51 for a patch bank; replies 62 and 50
    // pass without using the fault up.
    sim.device.injectFault (SimFault::silence, 1, 51);

    EXPECT_EQ (verdictOf (62, sim.request (17)), SysExCodec::ReplyCheck::good);   // status untouched
    EXPECT_EQ (verdictOf (50, sim.request (20)), SysExCodec::ReplyCheck::good);
    EXPECT_TRUE (sim.request (21, 0).empty());                                     // the bank is silenced
    EXPECT_EQ (verdictOf (51, sim.request (21, 0)), SysExCodec::ReplyCheck::good);   // once
}

TEST (SimFaults, AWrongLengthScreenshotDecodesShort)
{
    // A compressed screenshot may have any length; its fault shows as too few decoded bytes.
    SimHarness sim;
    sim.device.injectFault (SimFault::wrongLength);
    const auto decoded = SimHarness::decode (sim.request (16));
    ASSERT_EQ (SysExCodec::checkReply (43, decoded.data(), (uint32_t) decoded.size()).verdict, SysExCodec::ReplyCheck::good);

    uint8_t image[4096];
    // The last four decoded bytes are the checksum and are not picture data. A full picture is 128
    // x 64 pixels at two a byte, 4096 bytes.
    EXPECT_LT (ScreenshotCodec::runLengthDecode (decoded.data(), (uint16_t) (decoded.size() - 4), image, 4096), 4096);
}
