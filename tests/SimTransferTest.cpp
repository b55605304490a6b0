/*
 * Feeds transfers, packet by packet, into a simulated device and checks its memory and its
 * counters. An item is packed and cut into messages by the harness, and the device puts the
 * packets together again and either applies the item or records why it refused. Good transfers
 * must land byte for byte at the place their parameters name, and broken ones must leave the
 * compared memory as it was. Firmware images take a path of their own, with packets built one at a
 * time and the result read back from the device.
 */
#include "tests/SimTestSupport.h"
#include "protocol/SysExCodec.h"

#include <cstring>
#include <functional>

namespace
{
    using Bytes = SimHarness::Bytes;

    struct TransferCase
    {
        const char* what;
        uint8_t command, p1, p2, p3;
        int size;
        // A function and not a pointer, because the table is built before the device whose memory
        // it looks into.
        std::function<const uint8_t* (SimMemory&)> whereItLands;
    };
}

TEST (SimTransfer, EveryTransferKindIsCheckedAndLandsWhereItsParametersSay)
{
    // Single patches, patterns and sequences carry 126 in p1, and for the first two p2 picks the
    // place. Banks carry their number in p1. A restore gives its first 4096-byte sector as two
    // 7-bit halves and then its sector count: 5 * 128 + 32 = 672, and 96 sectors are 393216 bytes.
    const TransferCase cases[] = {
        { "setup",          45, 0,   0,  0,  256,    [] (SimMemory& m) { return m.setupData(); } },
        { "patch",          50, 126, 2,  0,  4096,   [] (SimMemory& m) { return m.presetProgram (2); } },
        { "patch banks",    51, 7,   0,  0,  204800, [] (SimMemory& m) { return m.patchBank (7); } },
        { "pattern",        55, 126, 14, 0,  2048,   [] (SimMemory& m) { return m.patternLocation (14); } },
        { "pattern bank",   56, 6,   0,  0,  16384,  [] (SimMemory& m) { return m.patternBank (6); } },
        { "sequence",       60, 126, 0,  0,  53248,  [] (SimMemory& m) { return m.currentSequence(); } },
        { "sequence bank",  61, 1,   0,  0,  425984, [] (SimMemory& m) { return m.sequenceBank (1); } },
        { "restore part 7", 13, 5,   32, 96, 393216, [] (SimMemory& m) { return m.flash() + 672 * 4096; } },
    };

    SimHarness sim;
    // Each row gets a seed of its own, so bytes left by one row cannot pass for those of another.
    int seed = 1;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto item = SimHarness::randomBytes ((size_t) c.size, seed++);
        sim.sendTransfer (c.command, item, c.p1, c.p2, c.p3);

        // The counter runs on through all rows, so one refusal also fails the rows after it.
        EXPECT_EQ (sim.device.getStats().transfersRejected, 0) << SimTransferReceiver::describe (sim.device.getStats().lastRejection);
        EXPECT_EQ (sim.device.getStats().lastAppliedCommand, c.command);
        EXPECT_EQ (std::memcmp (c.whereItLands (sim.device.getMemory()), item.data(), item.size()), 0);
        EXPECT_TRUE (sim.sent.empty());    // transfers are taken without an answer
    }

    EXPECT_EQ (sim.device.getStats().transfersApplied, (int) std::size (cases));

    // A patch becomes the sound and its program the current one; a pattern the current pattern.
    auto& memory = sim.device.getMemory();
    // This state was set by the patch and pattern rows, and the rows that ran after them must not
    // have moved it.
    EXPECT_EQ (memory.getCurrentProgram(), 2);
    EXPECT_EQ (std::memcmp (memory.currentPatch(), memory.presetProgram (2), 4096), 0);
    EXPECT_EQ (memory.getCurrentPatternLocation(), 14);
}

TEST (SimTransfer, BackupReturnsWhatTheEightRestorePartsWrote)
{
    SimHarness sim;
    const auto image = SimHarness::randomBytes (3145728, 42);

    // Eight parts of 96 sectors make 768 sectors, or 3145728 bytes: the whole image with no gap or
    // overlap.
    for (int k = 0; k < 8; ++k)
    {
        const int sector = 96 * k;
        const Bytes part (image.begin() + k * 393216, image.begin() + (k + 1) * 393216);
        // A data byte in SysEx holds seven bits, so the sector number is split: part 2 starts at
        // sector 192 and sends 1 and 64.
        sim.sendTransfer (13, part, (uint8_t) (sector >> 7), (uint8_t) (sector & 0x7F), 96);
    }

    ASSERT_EQ (sim.device.getStats().transfersApplied, 8);
    const auto backup = SimHarness::decode (sim.request (12));
    // The sizes must agree before the comparison, which walks the backup for the full length of
    // the image.
    ASSERT_EQ (backup.size(), image.size() + 4);
    EXPECT_TRUE (std::equal (image.begin(), image.end(), backup.begin()));

    // The banks live in the image, so they changed with it.
    const auto bank = SimHarness::decode (sim.request (21, 4));
    // Patch bank 4 starts 4 * 204800 = 819200 bytes into the image, so the banks lie one after
    // another from its beginning.
    EXPECT_TRUE (std::equal (bank.begin(), bank.end() - 4, image.begin() + 4 * 204800));
}

TEST (SimTransfer, BrokenTransfersChangeNothing)
{
    using Packets = std::vector<Bytes>;
    const auto patch = SimHarness::randomBytes (4096, 7);

    // The packets are made by a function, so each case spoils a fresh set and leaves the other
    // cases alone.
    struct BrokenCase
    {
        const char* what;
        std::function<Packets()> packets;
        SimTransferError expected;
    };

    // A good transfer to program 1, as the base for most cases: 4096 bytes and the trailer make 65
    // packets.
    auto patchPackets = [&] { return SimHarness::editorTransfer (50, patch, 126, 1, 0); };

    // The flipped bit is in the payload and leaves the byte below 0x80, so only the checksum can
    // show it. Losing a middle packet takes 64 bytes away, and repeating one adds 64. The item a
    // word short has a correct checksum of its own, so its size gives it away. The last restore
    // starts at sector 5 * 128 + 60 = 700 and would end at 796, past the 768 sectors there are.
    const BrokenCase cases[] = {
        { "a flipped bit in the data", [&] { auto p = patchPackets(); p[3][20] ^= 0x01; return p; }, SimTransferError::badChecksum },
        { "a lost middle packet",      [&] { auto p = patchPackets(); p.erase (p.begin() + 5); return p; }, SimTransferError::wrongSize },
        { "a repeated middle packet",  [&] { auto p = patchPackets(); p.insert (p.begin() + 5, p[5]); return p; }, SimTransferError::tooLong },
        { "no first packet",           [&] { auto p = patchPackets(); p.erase (p.begin()); return p; }, SimTransferError::outOfOrder },
        // A packet for another maker's instrument is not ours to take, so one is missing.
        { "a foreign header",          [&] { auto p = patchPackets(); p[10][3] = 0x6E; return p; }, SimTransferError::wrongSize },
        { "a short middle payload",    [&] { auto p = patchPackets(); p[10].erase (p[10].end() - 2); return p; }, SimTransferError::badPacket },
        { "an item a word short",      [&] { return SimHarness::editorTransfer (50, Bytes (patch.begin(), patch.end() - 4), 126, 1, 0); }, SimTransferError::wrongSize },
        { "a place that is not 126",   [&] { return SimHarness::editorTransfer (50, patch, 125, 1, 0); }, SimTransferError::badParameters },
        { "patch bank 10",             [&] { return SimHarness::editorTransfer (51, Bytes (204800, 0x11), 10, 0, 0); }, SimTransferError::badParameters },
        { "a restore past the end",    [&] { return SimHarness::editorTransfer (13, Bytes (393216, 0x22), 5, 60, 96); }, SimTransferError::badParameters },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new device for every case, so the counts below are those of this one transfer.
        SimHarness sim;
        // Copies and not pointers, since the comparison afterwards needs the bytes as they were
        // before.
        const Bytes flashBefore (sim.device.getMemory().flash(), sim.device.getMemory().flash() + SimMemory::flashSize);
        const Bytes programBefore (sim.device.getMemory().presetProgram (1), sim.device.getMemory().presetProgram (1) + 4096);
        const Bytes currentBefore (sim.device.getMemory().currentPatch(), sim.device.getMemory().currentPatch() + 4096);

        for (auto& packet : c.packets())
            sim.feed (packet);

        const auto& stats = sim.device.getStats();
        EXPECT_EQ (stats.transfersApplied, 0);
        // Exactly one, however many packets follow the bad one: without its first packet a
        // transfer still has 64 others, and they must not each count as a rejection.
        EXPECT_EQ (stats.transfersRejected, 1);
        EXPECT_EQ (stats.lastRejection, c.expected) << SimTransferReceiver::describe (stats.lastRejection);

        auto& memory = sim.device.getMemory();
        EXPECT_TRUE (std::equal (flashBefore.begin(), flashBefore.end(), memory.flash()));
        EXPECT_TRUE (std::equal (programBefore.begin(), programBefore.end(), memory.presetProgram (1)));
        EXPECT_TRUE (std::equal (currentBefore.begin(), currentBefore.end(), memory.currentPatch()));
    }
}

TEST (SimTransfer, RequestsMayComeBetweenPacketsAndANewFirstPacketStartsAgain)
{
    SimHarness sim;
    const auto first = SimHarness::randomBytes (2048, 3);
    const auto second = SimHarness::randomBytes (2048, 4);
    const auto firstPackets = SimHarness::editorTransfer (55, first, 126, 3, 0);
    const auto secondPackets = SimHarness::editorTransfer (55, second, 126, 4, 0);

    // Half of one pattern, a status request, then another pattern from its start.
    for (size_t i = 0; i < firstPackets.size() / 2; ++i)
        sim.feed (firstPackets[i]);

    // 2048 bytes and the trailer make 33 packets, so the first pattern is 16 packets in when this
    // request arrives. It must be answered at once.
    EXPECT_FALSE (sim.request (17).empty());

    for (auto& p : secondPackets)
        sim.feed (p);

    auto& memory = sim.device.getMemory();
    // Only the second pattern counts. The half that was dropped must neither be applied nor spoil
    // the one that followed.
    EXPECT_EQ (sim.device.getStats().transfersApplied, 1);
    EXPECT_EQ (std::memcmp (memory.patternLocation (4), second.data(), 2048), 0);
    EXPECT_NE (std::memcmp (memory.patternLocation (3), first.data(), 2048), 0);
}

TEST (SimTransfer, FirmwareImagesArriveWholeInTheirPacketOrder)
{
    // The lengths cover short and empty last packets: 200 bytes end with a packet of 8, 1000 with
    // one of 40, while 128 and 1048576 divide evenly and end with an empty one.
    for (int length : { 200, 1000, 128, 1048576 })
    {
        SCOPED_TRACE (length);
        SimHarness sim;
        juce::Random random (length);
        Bytes image ((size_t) length);

        // Firmware bytes are sent without 7-bit encoding, so the image may only hold values below
        // 0x80.
        for (auto& b : image)
            b = (uint8_t) random.nextInt (0x80);

        // One more than the whole chunks: 200 / 64 + 1 = 4, and 128 / 64 + 1 = 3 with nothing in
        // the last.
        const int packets = length / 64 + 1;
        const auto cyclesBefore = sim.device.getMemory().powerCycles;

        for (int i = 0; i < packets; ++i)
        {
            auto packet = SysExCodec::prepareSysExPacket (i, image.data(), 64, length, packets, 70, 0, 0, 0, 6, 1);
            sim.feed (Bytes (packet.begin(), packet.end()));
        }

        EXPECT_EQ (sim.device.getStats().firmwareImages, 1);
        // Compares length as well as content, so an empty last packet must add no bytes.
        EXPECT_TRUE (sim.device.getLastFirmware() == image);
        EXPECT_EQ (sim.device.getMemory().powerCycles, cyclesBefore + 1);   // it started again
    }

    // Middle packets without the first one are no image.
    SimHarness sim;
    Bytes image (1000, 0x11);

    // Packets 1 to 15 of 16, which includes the last one. Even that must not complete an image
    // whose start never came.
    for (int i = 1; i < 16; ++i)
    {
        auto packet = SysExCodec::prepareSysExPacket (i, image.data(), 64, 1000, 16, 70, 0, 0, 0, 6, 1);
        sim.feed (Bytes (packet.begin(), packet.end()));
    }

    EXPECT_EQ (sim.device.getStats().firmwareImages, 0);
    EXPECT_EQ (sim.device.getStats().lastRejection, SimTransferError::outOfOrder);
}

TEST (SimTransfer, HostilePacketsLeaveTheReceiverReadyForTheNextGoodTransfer)
{
    // Cut, stretched, scrambled and misplaced packets of every kind, then one good patch.
    SimHarness sim;
    // The fixed seed gives the same packets in every run, so a failure can be repeated.
    juce::Random random (2024);
    const auto good = SimHarness::editorTransfer (50, SimHarness::randomBytes (4096, 11), 126, 0, 0);
    const uint8_t commands[] = { 13, 45, 50, 51, 55, 56, 60, 61, 70 };

    for (int round = 0; round < 3000; ++round)
    {
        Bytes packet = good[(size_t) random.nextInt ((int) good.size())];
        // Byte 7 is the command, so packets cut from a patch transfer turn up under the other
        // commands too, often in the middle of something else.
        packet[7] = commands[random.nextInt ((int) std::size (commands))];

        switch (random.nextInt (5))
        {
            // The new size is always below the old one and may be 0.
            case 0: packet.resize ((size_t) random.nextInt ((int) packet.size())); break;
            case 1: packet.insert (packet.end() - 1, (size_t) random.nextInt (200), (uint8_t) random.nextInt (0x80)); break;
            case 2: packet[(size_t) random.nextInt ((int) packet.size())] = (uint8_t) random.nextInt (256); break;
            // Types 0x46 to 0x4B: the four real ones and one neighbour on each side.
            case 3: packet[8] = (uint8_t) (0x46 + random.nextInt (6)); break;
            default: break;
        }

        // This has to come before the check of the last byte, because back() must not be called on
        // an empty vector. A packet cut to nothing goes out as F0 F7.
        if (packet.empty() || packet.front() != 0xF0)
            packet.insert (packet.begin(), 0xF0);

        if (packet.back() != 0xF7)
            packet.push_back (0xF7);

        sim.feed (packet);
    }

    auto& memory = sim.device.getMemory();
    const auto patch = SimHarness::randomBytes (4096, 12);
    // The same device goes on with no reset, whatever state the rounds left it in. The data has
    // another seed than the packets above, so it can only have come from this transfer.
    sim.sendTransfer (50, patch, 126, 4, 0);
    EXPECT_EQ (memory.getCurrentProgram(), 4);
    EXPECT_EQ (std::memcmp (memory.presetProgram (4), patch.data(), 4096), 0);
}
