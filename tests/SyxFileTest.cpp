/*
 * Checks that SyxFile turns the editor's data into packet runs and back, and that it names what is
 * wrong with a damaged run. Small helpers build an item of the right size, write it with
 * SyxFile::write or wrap it as synthesizer replies, and cut the result after each F7 so that a
 * test can inspect or spoil single packets. The list is then joined again and handed to
 * SyxFile::read, whose Contents gives the kind, slot, data and error to compare. The tests share
 * no state, and only the one about whole files touches the disk.
 */
#include "protocol/SyxFile.h"
#include "protocol/SysExCommand.h"
#include "tests/LibrarianTestSupport.h"
#include "tests/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
    using Kind = SyxFile::Kind;
    using Bytes = std::vector<juce::uint8>;

    const Kind allKinds[] = { Kind::patch, Kind::patchBank, Kind::pattern, Kind::patternBank,
                              Kind::sequence, Kind::sequenceBank, Kind::memoryBackup, Kind::setupData };

    Bytes itemOf (Kind kind, int seed = 3)
    {
        // The length is taken from SyxFile::info, because write returns an empty block for an item
        // of another length.
        return patternedItem ((size_t) SyxFile::info (kind).size, seed);
    }

    Bytes bytesOfBlock (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    Bytes exported (Kind kind, const Bytes& item, int slot = 0)
    {
        return bytesOfBlock (SyxFile::write (kind, item.data(), item.size(), slot));
    }

    SyxFile::Contents readBytes (const Bytes& bytes)
    {
        return SyxFile::read (bytes.data(), bytes.size());
    }

    /** The messages of a run of packets, one vector each (F0 to F7). */
    std::vector<Bytes> messagesOf (const Bytes& bytes)
    {
        // The bytes inside a packet are below 0x80, so it is enough to cut after each F7. F0 01 F7
        // F0 02 F7 is cut after indexes 2 and 5 and gives two messages. Bytes after the last F7
        // are dropped, and stray bytes before an F0 would stick to the next message, so this suits
        // only unbroken runs.
        std::vector<Bytes> messages;
        size_t start = 0;

        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (bytes[i] == 0xF7)
            {
                messages.emplace_back (bytes.begin() + (long) start, bytes.begin() + (long) i + 1);
                start = i + 1;
            }
        }

        return messages;
    }

    Bytes joined (const std::vector<Bytes>& messages)
    {
        Bytes all;
        for (const auto& m : messages)
            all.insert (all.end(), m.begin(), m.end());
        return all;
    }

    std::vector<Bytes> replyMessages (Kind kind, const Bytes& item)
    {
        // The reply command can differ from the one in a written file: a memory backup is written
        // as restorePart packets, but the synthesizer delivers it under bulkFlash.
        return messagesOf (replyPackets (SyxFile::info (kind).replyCommand, item));
    }
}

//==============================================================================
// Writing: exactly the packets the editor sends, in the sizes the protocol gives them.

TEST (SyxFile, EveryKindIsWrittenAsTheEditorsPacketsInTheirKnownSizes)
{
    struct Case { Kind kind; size_t bytes; size_t packets; juce::uint8 command; };

    // One rule gives these numbers: 64 bytes of the item add one packet and 84 file bytes, and a
    // run adds one closing packet and 18 bytes more. Setup data of 256 bytes makes 4 + 1 = 5
    // packets and 4 * 84 + 18 = 354 bytes. A memory backup is eight runs of 393216 bytes, each
    // 6144 + 1 packets and 6144 * 84 + 18 = 516114 bytes.
    const Case cases[] = {
        { Kind::setupData,    354,         5,        SysExCommand::setupData },
        { Kind::patch,        5394,        65,       SysExCommand::patch },
        { Kind::pattern,      2706,        33,       SysExCommand::pattern },
        { Kind::sequence,     69906,       833,      SysExCommand::sequence },
        { Kind::patternBank,  21522,       257,      SysExCommand::patternBank },
        { Kind::patchBank,    268818,      3201,     SysExCommand::patchBank },
        { Kind::sequenceBank, 559122,      6657,     SysExCommand::sequenceBank },
        { Kind::memoryBackup, 8 * 516114,  8 * 6145, SysExCommand::restorePart },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (SyxFile::info (c.kind).name);
        const auto file = exported (c.kind, itemOf (c.kind));

        EXPECT_EQ (file.size(), c.bytes);
        EXPECT_EQ (SyxFile::writtenSize (c.kind), c.bytes);

        const auto messages = messagesOf (file);
        // Fatal on a mismatch, since front() and back() below need at least one message.
        ASSERT_EQ (messages.size(), c.packets);

        for (const auto& m : messages)
        {
            ASSERT_GE (m.size(), 10u);
            // Byte 4 is the model, byte 5 the channel counted from 1 and byte 6 a reserved zero.
            // The damage cases further down change each of them in turn.
            EXPECT_EQ (Bytes (m.begin(), m.begin() + 7), (Bytes { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00 }));
            EXPECT_EQ (m[7], c.command);
            EXPECT_TRUE (std::all_of (m.begin() + 1, m.end() - 1, [] (juce::uint8 b) { return b < 0x80; }))
                << "only data bytes between F0 and F7, so any SysEx tool sends it as it is";
        }

        EXPECT_EQ (messages.front()[8], SysExPacketType::first);
        EXPECT_EQ (messages.back()[8], SysExPacketType::last);
    }
}

TEST (SyxFile, TheSlotGoesWhereTheEditorPutsItAndAWrongSizeWritesNothing)
{
    struct Case { Kind kind; int slot; Bytes parameters; };

    // The three bytes after the packet type hold the target. A single item has 126 first and its
    // slot second, a bank has its slot first, and setup data has zeros whatever slot is passed,
    // which is why it reads back as slot -1.
    const Case cases[] = {
        { Kind::patch,        3, { 126, 3, 0 } },   // preset RAM 4
        { Kind::pattern,      14, { 126, 14, 0 } }, // location O
        { Kind::sequence,     0, { 126, 0, 0 } },
        { Kind::patchBank,    7, { 7, 0, 0 } },
        { Kind::patternBank,  6, { 6, 0, 0 } },
        { Kind::sequenceBank, 1, { 1, 0, 0 } },
        { Kind::setupData,    5, { 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (SyxFile::info (c.kind).name);
        const auto first = messagesOf (exported (c.kind, itemOf (c.kind), c.slot)).front();
        EXPECT_EQ (Bytes (first.begin() + 9, first.begin() + 12), c.parameters);

        const auto contents = readBytes (exported (c.kind, itemOf (c.kind), c.slot));
        ASSERT_TRUE (contents.ok()) << contents.error;
        EXPECT_EQ (contents.slot, c.kind == Kind::setupData ? -1 : c.slot);
    }

    // The eight restore parts name the sectors they fill: 96 of them from 0, 96, ... 672.
    const auto backup = messagesOf (exported (Kind::memoryBackup, itemOf (Kind::memoryBackup)));
    for (int part = 0; part < 8; ++part)
    {
        const auto& first = backup[(size_t) part * 6145];
        EXPECT_EQ (first[8], SysExPacketType::first);
        // A MIDI data byte holds at most 127, so the start sector is split into two groups of
        // seven bits, high group first. Part 7 starts at 672, sent as 5 and 32, since 5 * 128 + 32
        // = 672. The eight parts cover 768 sectors, which makes 4096 bytes a sector for a backup
        // of 3145728.
        EXPECT_EQ ((first[9] << 7) | first[10], 96 * part);
        EXPECT_EQ (first[11], 96);
    }

    // One byte less than a patch, to show that write wants the exact size and does not pad or cut
    // the item.
    const auto shortItem = Bytes (4095, 1);
    EXPECT_EQ (SyxFile::write (Kind::patch, shortItem.data(), shortItem.size(), 0).getSize(), 0u);
}

//==============================================================================
// Reading both packet forms, and every kind there and back.

TEST (SyxFile, EveryKindReadsBackFromTheEditorsPacketsAndFromTheSynthesizersReplies)
{
    for (auto kind : allKinds)
    {
        SCOPED_TRACE (SyxFile::info (kind).name);
        const auto item = itemOf (kind, 5);

        // Slot 1 is passed so that a lost slot would show when the file is written again below.
        // Setup data comes back with slot -1 and must still give the same file, because its
        // packets carry no slot.
        const auto sent = readBytes (exported (kind, item, 1));
        ASSERT_TRUE (sent.ok()) << sent.error;
        EXPECT_EQ (sent.kind, kind);
        EXPECT_FALSE (sent.fromReplies);
        EXPECT_EQ (bytesOfBlock (sent.data), item) << "byte for byte what the editor's own file holds";

        const auto replied = readBytes (joined (replyMessages (kind, item)));
        ASSERT_TRUE (replied.ok()) << replied.error;
        EXPECT_EQ (replied.kind, kind);
        EXPECT_TRUE (replied.fromReplies);
        EXPECT_EQ (replied.slot, -1);
        EXPECT_EQ (bytesOfBlock (replied.data), item);

        // And back again: the file written from what was read is the file read.
        EXPECT_EQ (exported (kind, bytesOfBlock (sent.data), sent.slot), exported (kind, item, 1));
    }
}

TEST (SyxFile, ARecordersCaptureReadsWithStrayBytesAndOtherMessagesBetweenThePackets)
{
    const auto item = itemOf (Kind::pattern, 9);
    const auto packets = replyMessages (Kind::pattern, item);

    // None of these may end or spoil the run. The screenshot reply begins with the same seven
    // bytes as a packet written by SyxFile, so the reader has to tell it apart by what follows
    // them. A packet of another item kind is not skipped like this: the damage cases below refuse
    // a pattern packet inside a patch.
    const std::vector<Bytes> between = {
        shortRequest (SysExCommand::getPattern, 0),                     // the request that asked for it
        { 0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00 },                          // a note on and off
        { 0xF8, 0xFE },                                                  // clock and active sensing
        { 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7 },        // another maker's message
        { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 },                          // a universal identity request
        { 0x12, 0x34, 0x7F },                                            // bytes of nothing
        { 0xF7 },                                                        // a lone end of SysEx
        shortRequest (SysExCommand::statusRequest, 1),
        replyPackets (SysExCommand::status, Bytes (16, 0x42)),          // the synthesizer's status reply
        { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 0x2B, 0x49, 0x00, 0x00, 0x00, 0x00, 0xF7 },  // a screenshot reply
    };

    Bytes capture = { 0x00, 0x01 };

    for (size_t i = 0; i < packets.size(); ++i)
    {
        // The 33 packets cycle through the ten entries, so each sort of noise comes at least three
        // times, and one entry stands before each packet, the first included.
        const auto& noise = between[i % between.size()];
        capture.insert (capture.end(), noise.begin(), noise.end());
        capture.insert (capture.end(), packets[i].begin(), packets[i].end());
    }

    capture.push_back (0xFE);

    const auto contents = readBytes (capture);
    ASSERT_TRUE (contents.ok()) << contents.error;
    EXPECT_EQ (contents.kind, Kind::pattern);
    EXPECT_TRUE (contents.fromReplies);
    EXPECT_EQ (bytesOfBlock (contents.data), item);

    // A backup capture starts with its request, which carries the backup's own command.
    auto backup = shortRequest (SysExCommand::bulkFlash, 0);
    const auto backupItem = itemOf (Kind::memoryBackup, 2);
    // The request and the replies carry the same command, so the command alone does not mark a
    // packet of the item. Counted as one, the request would make the run a message too long.
    const auto backupReply = replyPackets (SysExCommand::bulkFlash, backupItem);
    backup.insert (backup.end(), backupReply.begin(), backupReply.end());

    const auto backupContents = readBytes (backup);
    ASSERT_TRUE (backupContents.ok()) << backupContents.error;
    EXPECT_EQ (backupContents.kind, Kind::memoryBackup);
    EXPECT_EQ (bytesOfBlock (backupContents.data), backupItem);
}

//==============================================================================
// Refusals, each saying what was wrong.

TEST (SyxFile, DamagedFilesAreRefusedWithWhatWasWrong)
{
    const auto patch = itemOf (Kind::patch, 4);
    // Both forms are spoiled because their layouts differ: a reply carries three parameter bytes
    // at 9 to 11 in each packet, while the editor's packets after the first go without them. That
    // is why the flag byte changed in a reply below is at index 12.
    const auto sent = messagesOf (exported (Kind::patch, patch, 0));       // 65 packets
    const auto replies = replyMessages (Kind::patch, patch);

    using Edit = std::function<void (std::vector<Bytes>&)>;

    struct Case
    {
        const char* what;
        std::vector<Bytes> start;
        Edit edit;
        juce::String refusal;
    };

    // The packet numbers in the refusals count from 1, so m[5] is packet 6. The cases also fix
    // which fault is named. A flipped bit below 0x80 keeps the packet's shape, so only the
    // checksum finds it. A moved packet keeps the count at 65, so the order is reported. A last
    // packet without its F7 is called cut short and not counted as left out.
    const Case cases[] = {
        { "a data byte changed", sent, [] (auto& m) { m[10][20] ^= 0x01; },
          "Not a Varek-6 patch: checksum does not match" },
        { "a reply's flag byte changed", replies, [] (auto& m) { m[30][12] ^= 0x40; },
          "Not a Varek-6 patch: checksum does not match" },
        { "the trailer changed", sent, [] (auto& m) { m.back()[10] ^= 0x01; },
          "Not a Varek-6 patch: checksum does not match" },
        { "a middle packet left out", sent, [] (auto& m) { m.erase (m.begin() + 2); },
          "Not a Varek-6 patch: it holds 64 of its 65 packets" },
        { "cut after forty packets", sent, [] (auto& m) { m.resize (40); },
          "Not a Varek-6 patch: it holds 40 of its 65 packets" },
        { "two packets swapped", sent, [] (auto& m) { std::swap (m[1], m[64]); },
          "Not a Varek-6 patch: packet 2 of 65 is out of order" },
        { "the first packet last", replies, [] (auto& m) { std::rotate (m.begin(), m.begin() + 1, m.end()); },
          "Not a Varek-6 patch: packet 1 of 65 is out of order" },
        { "a byte missing from a packet", sent, [] (auto& m) { m[5].erase (m[5].begin() + 30); },
          "Not a Varek-6 patch: packet 6 of 65 has the wrong length" },
        { "a reply packet with the editor's short header", replies, [] (auto& m) { m[7].erase (m[7].begin() + 9, m[7].begin() + 12); },
          "Not a Varek-6 patch: packet 8 of 65 has the wrong length" },
        { "another model", sent, [] (auto& m) { m[0][4] = 0x05; },
          "Not a Varek-6 patch: packet 1 of 65 has a wrong header" },
        { "a reserved byte set", sent, [] (auto& m) { m[12][6] = 0x01; },
          "Not a Varek-6 patch: packet 13 of 65 has a wrong header" },
        { "a channel beyond sixteen", replies, [] (auto& m) { m[20][5] = 0x11; },
          "Not a Varek-6 patch: packet 21 of 65 has a wrong header" },
        { "a packet cut by a note", sent, [] (auto& m) { m[9].resize (40); m[9].push_back (0x90); m[9].push_back (0x3C); m[9].push_back (0x40); },
          "Not a Varek-6 patch: packet 10 of 65 is cut short" },
        { "the file ends inside the last packet", sent, [] (auto& m) { m.back().pop_back(); },
          "Not a Varek-6 patch: packet 65 of 65 is cut short" },
        { "a pattern's packet in the middle", sent,
          [] (auto& m) { m.insert (m.begin() + 9, messagesOf (exported (Kind::pattern, itemOf (Kind::pattern)))[3]); },
          "Not a Varek-6 patch: packet 10 of 65 is missing" },
        { "two patches", sent, [&sent] (auto& m) { m.insert (m.end(), sent.begin(), sent.end()); },
          "Not a Varek-6 patch: it holds more than one item" },
        { "a patch and then a pattern", sent,
          [] (auto& m) { const auto p = messagesOf (exported (Kind::pattern, itemOf (Kind::pattern))); m.insert (m.end(), p.begin(), p.end()); },
          "Not a Varek-6 patch: it holds more than one item" },
        { "nothing at all", {}, [] (auto&) {}, SyxFile::noItemText },
        { "only other makers' messages", { { 0xF0, 0x43, 0x10, 0x00, 0xF7 }, { 0xF0, 0x41, 0x10, 0x42, 0x12, 0xF7 } },
          [] (auto&) {}, SyxFile::noItemText },
        { "only requests and a status reply", { shortRequest (SysExCommand::getPatch, 0), replyPackets (SysExCommand::status, Bytes (16, 1)) },
          [] (auto&) {}, SyxFile::noItemText },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The cases are const and edit changes its argument, so it is given a copy.
        auto messages = c.start;
        c.edit (messages);

        const auto contents = readBytes (joined (messages));
        EXPECT_EQ (contents.error, c.refusal);
        EXPECT_EQ (contents.data.getSize(), 0u) << "nothing of a refused file is used";
    }
}

TEST (SyxFile, RefusalsOfTheOtherKindsNameThem)
{
    auto setup = messagesOf (exported (Kind::setupData, itemOf (Kind::setupData)));
    // The packet keeps its length and header, which leaves the checksum to catch the change. This
    // kind's refusal has no article before the name.
    setup[2][15] ^= 0x02;
    EXPECT_EQ (readBytes (joined (setup)).error, "Not Varek-6 setup data: checksum does not match");

    // The restore parts must come in the order of the sectors they fill.
    auto backup = messagesOf (exported (Kind::memoryBackup, itemOf (Kind::memoryBackup)));
    // Exchanges the whole second and third parts. Each is still a complete run, so only the start
    // sector in its first packet shows the fault: 192 where 96 is due. That packet is number 6145
    // + 1 = 6146 of 8 * 6145 = 49160.
    std::swap_ranges (backup.begin() + 6145, backup.begin() + 2 * 6145, backup.begin() + 2 * 6145);
    EXPECT_EQ (readBytes (joined (backup)).error, "Not a Varek-6 memory backup: packet 6146 of 49160 is out of order");

    auto bank = replyMessages (Kind::sequenceBank, itemOf (Kind::sequenceBank));
    bank.pop_back();
    EXPECT_EQ (readBytes (joined (bank)).error, "Not a Varek-6 sequence bank: it holds 6656 of its 6657 packets");

    // The first argument is the kind that was wanted, the second the kind the file holds.
    EXPECT_EQ (SyxFile::wrongKindText (Kind::memoryBackup, Kind::patch), "Not a Varek-6 memory backup: it holds a patch");
    EXPECT_EQ (SyxFile::wrongKindText (Kind::patch, Kind::setupData), "Not a Varek-6 patch: it holds setup data");
    EXPECT_EQ (SyxFile::wrongKindText (Kind::setupData, Kind::patternBank), "Not Varek-6 setup data: it holds a pattern bank");
}

TEST (SyxFile, FilesAreReadWholeAndAnUnreadableOrHugeOneIsRefused)
{
    TemporaryFolder folder;
    const auto item = itemOf (Kind::sequence, 8);
    const auto file = folder.get().getChildFile ("Long Walk.SYX");
    const auto bytes = exported (Kind::sequence, item, 0);
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    EXPECT_TRUE (SyxFile::isSyx (file));
    const auto contents = SyxFile::read (file);
    ASSERT_TRUE (contents.ok()) << contents.error;
    EXPECT_EQ (bytesOfBlock (contents.data), item);

    EXPECT_EQ (SyxFile::read (folder.get().getChildFile ("missing.syx")).error, "Not a Varek-6 SysEx file: it cannot be read");

    const auto huge = folder.get().getChildFile ("huge.syx");
    {
        juce::FileOutputStream out (huge);
        ASSERT_TRUE (out.openedOk());
        // Seeking to the limit and writing one byte makes a file of maxFileSize + 1 bytes, the
        // smallest that is too large. The stream has to go out of scope before the read, since it
        // buffers its output and the byte might not be on disk yet.
        ASSERT_TRUE (out.setPosition (SyxFile::maxFileSize));
        out.writeByte (0);
    }
    EXPECT_EQ (SyxFile::read (huge).error, "Not a Varek-6 SysEx file: it is too large");
}

TEST (SyxFile, KindsAreKnownByTheEditorsOwnExtensions)
{
    for (auto kind : allKinds)
    {
        const juce::String ext (SyxFile::info (kind).extension);
        EXPECT_EQ (SyxFile::kindOfExtension (ext), kind) << ext;
        // A whole file name works as well as a bare extension, and the letter case does not
        // matter.
        EXPECT_EQ (SyxFile::kindOfExtension ("My Sound" + ext.toUpperCase()), kind) << ext;
    }

    // The extension .syx does not tell the kind, which is known only once the packets are read, so
    // it gives no value here.
    EXPECT_FALSE (SyxFile::kindOfExtension ("sound.syx").has_value());
    EXPECT_FALSE (SyxFile::kindOfExtension ("patch").has_value());
    EXPECT_EQ (SyxFile::librarianKind (LibraryRecord::pattern, true), Kind::patternBank);
    EXPECT_EQ (SyxFile::librarianKind (LibraryRecord::sequence, false), Kind::sequence);
}
