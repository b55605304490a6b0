/*
 * Tests the MIDI monitor's three stages on their own, without a window or real ports. The tap
 * records raw messages into one bounded queue per lane, and a read merges the lanes into events.
 * The decoder turns an event into at most one line of text and remembers earlier messages, so a
 * test's order of calls matters: it joins the controllers of an NRPN change and counts the packets
 * of a transfer. The log keeps the latest lines in a ring and shows those its filter accepts.
 * Helpers build the messages, events and lines by hand.
 */
#include "app/MidiMonitorDecoder.h"
#include "app/MidiMonitorLog.h"
#include "midi/MidiMonitorTap.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
    using Direction = MidiMonitorEvent::Direction;

    // Builds an event as the decoder gets it, always marked as coming from the synthesizer's port.
    // Port, direction and channel choose which decoder state a message meets, so a test that
    // changes one of them starts a separate stream.
    MidiMonitorEvent eventOf (const std::vector<uint8_t>& bytes, Direction direction = Direction::in,
                              const char* port = "Varek-6 MIDI 1", double timeMs = 0.0)
    {
        MidiMonitorEvent e;
        e.timeMs = timeMs;
        e.direction = direction;
        e.synthPort = true;
        e.setMessage (bytes.data(), (int) bytes.size());
        e.setPortName (port);
        return e;
    }

    /** Feeds messages to a decoder and keeps the lines they make. */
    struct Decoding
    {
        // Remembers NRPN and packet state from one feed to the next; a test that needs a fresh
        // start makes a new Decoding or calls reset().
        MidiMonitorDecoder decoder;
        std::vector<MidiMonitorLine> lines;

        // Returns the number of lines made, 0 or 1. A 0 means the decoder took the message without
        // showing it, as with the first controllers of an NRPN change, and then the kept lines
        // stay as they were.
        int feed (const std::vector<uint8_t>& bytes, Direction direction = Direction::in, const char* port = "Varek-6 MIDI 1")
        {
            MidiMonitorLine line;
            if (! decoder.decode (eventOf (bytes, direction, port), line))
                return 0;
            lines.push_back (line);
            return 1;
        }

        juce::String lastText() const   { return lines.empty() ? juce::String() : lines.back().getText(); }
    };

    // Channels count from 1 as the lines show them, so channel 2 gives status byte 0xB1. Above 16
    // the sum would run into the program change status, 0xC0.
    std::vector<uint8_t> cc (int controller, int value, int channel = 1)
    {
        return { (uint8_t) (0xB0 + channel - 1), (uint8_t) controller, (uint8_t) value };
    }

    /** The packets of a transfer, one message each. */
    std::vector<std::vector<uint8_t>> packetsOf (const std::vector<uint8_t>& bytes)
    {
        // Cuts after each 0xF7, which can't occur inside a packet because SysEx data bytes stay
        // below 0x80. Bytes after the last 0xF7 are left out.
        std::vector<std::vector<uint8_t>> packets;
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            if (bytes[i] == 0xF7)
            {
                packets.emplace_back (bytes.begin() + (long) start, bytes.begin() + (long) i + 1);
                start = i + 1;
            }
        }
        return packets;
    }

    // Makes the bytes the editor would send for an item of this size. The buffer is first sized by
    // packedSize, then cut to the length the codec reports; the codec has finished writing before
    // resize runs, so the pointer it was given is still good.
    std::vector<uint8_t> editorTransfer (uint8_t command, uint32_t size, uint8_t p1, uint8_t p2)
    {
        std::vector<uint8_t> item (size, 0x5A), out (SysExCodec::packedSize (size));
        out.resize (SysExCodec::prepareSysExPacketsFromUnpacked (out.data(), item.data(), size, command, p1, p2, 0, 6, 1));
        return out;
    }

    // The same for the synthesizer's direction, which has its own packet layout and takes no p1
    // and p2.
    std::vector<uint8_t> synthReply (uint8_t command, uint32_t size)
    {
        std::vector<uint8_t> item (size, 0xA5), out (SysExCodec::packedReplySize (size));
        out.resize (SysExCodec::prepareSysExReplyPackets (out.data(), item.data(), size, command, 6, 1));
        return out;
    }

    // The number serves as both time and text, so a test can tell from timeMs which line it got
    // back. The port name is left unset.
    MidiMonitorLine lineOf (Direction direction, MidiMonitorKind kind, int number)
    {
        MidiMonitorLine line;
        line.direction = direction;
        line.kind = kind;
        line.timeMs = number;
        line.setText ("line " + juce::String (number));
        return line;
    }

    size_t heapInUse()
    {
       #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
        // mallinfo2 came with glibc 2.33, hence the version check; elsewhere the function returns
        // 0, which heapIsMeasurable() takes as "no figure".
        return mallinfo2().uordblks;
       #else
        return 0;
       #endif
    }

    bool heapIsMeasurable()
    {
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        return false;   // the sanitizers keep their own heap, which mallinfo does not see
       #else
        return heapInUse() > 0;
       #endif
    }
}

//==============================================================================
TEST (MidiMonitorDecoder, ChannelAndSystemMessagesReadAsMusiciansNameThem)
{
    struct Case { std::vector<uint8_t> bytes; MidiMonitorKind kind; const char* text; };
    // Worked values: a note on with velocity 0 reads as a note off; note 60 is C1 and 48 is C0;
    // the low half of the status byte plus 1 is the channel, so 0xCF is channel 16. Two data bytes
    // join low half first: pitch wheel 0, 0x40 is 64 * 128 - 8192 = 0, and song position 1, 1 is
    // 128 + 1 = 129.
    const Case cases[] =
    {
        { { 0x90, 60, 100 },   MidiMonitorKind::note,          "ch 1  Note on C1, velocity 100" },
        { { 0x93, 61, 0 },     MidiMonitorKind::note,          "ch 4  Note off C#1, velocity 0" },
        { { 0x80, 48, 64 },    MidiMonitorKind::note,          "ch 1  Note off C0, velocity 64" },
        { { 0xA0, 60, 40 },    MidiMonitorKind::note,          "ch 1  Aftertouch C1 = 40" },
        { { 0xC0, 12 },        MidiMonitorKind::programChange, "ch 1  Program change 12" },
        { { 0xCF, 0 },         MidiMonitorKind::programChange, "ch 16  Program change 0" },
        { { 0xB1, 7, 100 },    MidiMonitorKind::controller,    "ch 2  Controller 7 Volume (coarse) = 100" },
        { { 0xB0, 3, 5 },      MidiMonitorKind::controller,    "ch 1  Controller 3 = 5" },
        { { 0xE0, 0, 0x40 },   MidiMonitorKind::other,         "ch 1  Pitch wheel 0" },
        { { 0xE0, 0x7F, 0x7F },MidiMonitorKind::other,         "ch 1  Pitch wheel +8191" },
        { { 0xE0, 0, 0 },      MidiMonitorKind::other,         "ch 1  Pitch wheel -8192" },
        { { 0xD0, 33 },        MidiMonitorKind::other,         "ch 1  Channel pressure 33" },
        { { 0xF8 },            MidiMonitorKind::realtime,      "Clock" },
        { { 0xFC },            MidiMonitorKind::realtime,      "Stop" },
        { { 0xF2, 1, 1 },      MidiMonitorKind::other,         "Song position 129" },
    };

    for (const auto& c : cases)
    {
        // A new decoder for each case, so nothing an earlier message left behind can change the
        // text.
        Decoding d;
        ASSERT_EQ (d.feed (c.bytes), 1);
        EXPECT_EQ (d.lines[0].kind, c.kind) << c.text;
        EXPECT_EQ (d.lastText(), juce::String (c.text));
    }
}

TEST (MidiMonitorDecoder, LineCarriesTimePortAndDirection)
{
    MidiMonitorDecoder decoder;
    // Times are shown from this origin with one decimal: 1234.56 - 1000 = 234.56, shown as 234.6.
    decoder.setTimeOrigin (1000.0);

    MidiMonitorLine line;
    ASSERT_TRUE (decoder.decode (eventOf ({ 0xC0, 3 }, Direction::out, "DAW loopback", 1234.56), line));
    EXPECT_EQ (line.getTimeText(), "234.6");
    EXPECT_EQ (line.getPortName(), "DAW loopback");
    EXPECT_EQ (line.getDirectionName(), "Out");
    EXPECT_EQ (line.toText(), "234.6\tDAW loopback\tOut\tProgram\tch 1  Program change 3");
}

TEST (MidiMonitorDecoder, NRPNChangeIsOneLineWithTheParameterNameAndValueInSynthUnits)
{
    Decoding d;

    // OSC1 Pitch (page 3, parameter 1) is sent without the offset: 6700 is +7 semitones.
    const int value = 6700;
    // 99 and 98 select page and parameter, and 6 brings the high 7 bits; none of them makes a
    // line. The line comes with 38, the low bits: 6700 is 52 * 128 + 44, and with 6000 as the
    // centre and 100 to a semitone that is +7.
    EXPECT_EQ (d.feed (cc (99, 3)), 0);
    EXPECT_EQ (d.feed (cc (98, 1)), 0);
    EXPECT_EQ (d.feed (cc (6, value >> 7)), 0);
    ASSERT_EQ (d.feed (cc (38, value & 0x7F)), 1);
    EXPECT_EQ (d.lines.back().kind, MidiMonitorKind::nrpn);
    EXPECT_EQ (d.lastText(), "ch 1  OSC1 Pitch = +7.00 semi-tones  (NRPN 3/1 = 6700)");

    // Running state: a sender leaves out what repeats. 38 alone changes the low 7 bits only.
    ASSERT_EQ (d.feed (cc (38, (value + 50) & 0x7F)), 1);
    // 6750 has the same high half as 6700, 52, so the new low half alone is enough: 52 * 128 + 94
    // = 6750, which is 7.5 semitones above 6000.
    EXPECT_EQ (d.lastText(), "ch 1  OSC1 Pitch = +7.50 semi-tones  (NRPN 3/1 = 6750)");

    // 6 then 38: the 14-bit value takes both halves (7200 = MSB 56, LSB 32: an octave up).
    EXPECT_EQ (d.feed (cc (6, 7200 >> 7)), 0);
    // Had the 6 made a line by itself, it would have shown the new high half with the old low one,
    // 56 * 128 + 94 = 7262, a value nobody sent.
    ASSERT_EQ (d.feed (cc (38, 7200 & 0x7F)), 1);
    EXPECT_EQ (d.lastText(), "ch 1  OSC1 Pitch = +12.00 semi-tones  (NRPN 3/1 = 7200)");

    // Another parameter of another page: every other value carries the 8192 offset.
    // OSC1 Level (page 2) at 4095 is 100 %; 8192 + 4095 = 12287 (MSB 95, LSB 127).
    d.feed (cc (99, 2));
    // No 98 follows the change of page, so the parameter number is still the 1 selected for OSC1
    // Pitch.
    d.feed (cc (6, 95));
    ASSERT_EQ (d.feed (cc (38, 127)), 1);
    EXPECT_EQ (d.lastText(), "ch 1  OSC1 Level = 100 %  (NRPN 2/1 = 12287)");

    // A global parameter: page 0, parameter 20 is EG1 Attack; knob value 0 (14-bit 8192)
    // is its shortest time, 1.00 ms.
    d.feed (cc (99, 0));
    d.feed (cc (98, 20));
    // 64 * 128 is 8192, the offset itself, which leaves a knob value of 0 once the low half
    // arrives as 0.
    d.feed (cc (6, 64));
    ASSERT_EQ (d.feed (cc (38, 0)), 1);
    EXPECT_EQ (d.lastText(), "ch 1  EG1 Attack = 1.00 ms  (NRPN 0/20 = 8192)");
}

TEST (MidiMonitorDecoder, NRPNStateIsKeptPerPortDirectionAndChannel)
{
    Decoding d;
    // Selects parameter 3/1 and its high half on one stream and stops short of the 38 that would
    // complete it.
    d.feed (cc (99, 3));
    d.feed (cc (98, 1));
    d.feed (cc (6, 46));

    // The same port's other direction, another port and another channel have seen nothing.
    for (auto [direction, port, channel] : { std::tuple { Direction::out, "Varek-6 MIDI 1", 1 },
                                             std::tuple { Direction::in, "DAW loopback", 1 },
                                             std::tuple { Direction::in, "Varek-6 MIDI 1", 2 } })
    {
        // A 38 without its selection is still shown, as an incomplete change, rather than
        // swallowed; hence feed returns 1 here.
        ASSERT_EQ (d.feed (cc (38, 112, channel), direction, port), 1);
        EXPECT_TRUE (d.lastText().contains ("NRPN value LSB 112 with no parameter and value MSB before it"))
            << d.lastText();
    }

    // The stream that selected the parameter completes it: 46 * 128 + 112 = 6000, the centre.
    ASSERT_EQ (d.feed (cc (38, 112)), 1);
    // The three stray 38s in between have not disturbed the waiting selection.
    EXPECT_EQ (d.lastText(), "ch 1  OSC1 Pitch = 0 cents  (NRPN 3/1 = 6000)");

    // Forgetting: after reset, a lone 38 is incomplete again.
    d.decoder.reset();
    d.feed (cc (38, 112));
    EXPECT_TRUE (d.lastText().contains ("no parameter"));
}

TEST (MidiMonitorDecoder, SysExRequestsByTheirCommandNames)
{
    struct Case { uint8_t command, value; const char* text; };
    // A bank is named even when it is 0, while a status request mentions its value just when it
    // isn't 0. A command without a name falls back to its number, as 99 does.
    const Case cases[] =
    {
        { SysExCommand::statusRequest,     1, "Status request, value 1, 10 bytes" },
        { SysExCommand::statusRequest,     0, "Status request, 10 bytes" },
        { SysExCommand::getPatchBank,      3, "get bank patches cmd, bank 3, 10 bytes" },
        { SysExCommand::getSequenceBank,   0, "get sequence bank cmd, bank 0, 10 bytes" },
        { SysExCommand::bulkFlash,         0, "bulk FLASH data cmd, 10 bytes" },
        { SysExCommand::screenshotRequest, 0, "bitmap cmd, 10 bytes" },
        { SysExCommand::getPatch,          0, "get patch cmd, 10 bytes" },
        { 99,                              0, "Request 99, 10 bytes" },
    };

    for (const auto& c : cases)
    {
        uint8_t request[10];
        // The length is asserted because the vector below is made from exactly 10 bytes of the
        // buffer.
        ASSERT_EQ (SysExCodec::createShortRequest (request, c.command, c.value, 6, 1), 10u);
        Decoding d;
        ASSERT_EQ (d.feed (std::vector<uint8_t> (request, request + 10), Direction::out), 1);
        EXPECT_EQ (d.lines[0].kind, MidiMonitorKind::sysEx);
        EXPECT_EQ (d.lastText(), juce::String (c.text));
    }
}

TEST (MidiMonitorDecoder, SysExTransfersCountTheirPacketsOfTheWhole)
{
    {
        // The editor's patch to slot 12: 65 packets, the first naming the slot.
        Decoding d;
        const auto packets = packetsOf (editorTransfer (SysExCommand::patch, 4096, 126, 12));
        // The packet counts expected in this test fit size / 64 + 1 in whole numbers: 4096 gives
        // 65, 16384 gives 257, 204800 gives 3201 and 16 gives 1.
        ASSERT_EQ (packets.size(), 65u);

        for (auto& p : packets)
            ASSERT_EQ (d.feed (p, Direction::out), 1);

        // The slot comes from the transfer's last parameter, 12 here, and appears on the first
        // packet's line; the later lines carry just the count and the size.
        EXPECT_EQ (d.lines[0].getText(), "Patch, packet 1 of 65, slot 12, " + juce::String ((int) packets[0].size()) + " bytes");
        EXPECT_EQ (d.lines[1].getText(), "Patch, packet 2 of 65, " + juce::String ((int) packets[1].size()) + " bytes");
        EXPECT_EQ (d.lines[64].getText(), "Patch, packet 65 of 65, " + juce::String ((int) packets[64].size()) + " bytes");
    }
    {
        // The synthesizer's pattern bank reply, all packets with the long header.
        Decoding d;
        const auto packets = packetsOf (synthReply (SysExCommand::patternBank, 16384));
        ASSERT_EQ (packets.size(), 257u);

        for (auto& p : packets)
            d.feed (p);

        EXPECT_TRUE (d.lines[0].getText().startsWith ("Pattern bank, packet 1 of 257, "));
        EXPECT_TRUE (d.lines[128].getText().startsWith ("Pattern bank, packet 129 of 257, "));
        EXPECT_EQ (d.lines[256].getText(), "Pattern bank, packet 257 of 257, " + juce::String ((int) packets[256].size()) + " bytes");
    }
    {
        // A reply of one packet (the status block) and an editor transfer of one.
        Decoding d;
        const auto status = packetsOf (synthReply (SysExCommand::status, 16));
        ASSERT_EQ (status.size(), 1u);
        d.feed (status[0]);
        EXPECT_TRUE (d.lastText().startsWith ("Status, packet 1 of 1, ")) << d.lastText();

        const auto setup = packetsOf (editorTransfer (SysExCommand::setupData, 16, 0, 0));
        ASSERT_EQ (setup.size(), 1u);
        d.feed (setup[0], Direction::out);
        EXPECT_TRUE (d.lastText().startsWith ("Setup data, packet 1 of 1, ")) << d.lastText();
    }
    {
        // Watching from the middle of a transfer: the count is not known until the last.
        Decoding d;
        const auto packets = packetsOf (editorTransfer (SysExCommand::patch, 4096, 126, 1));
        // Index 30 is the 31st packet, but the decoder has not seen the ones before it. The total
        // is known all the same, so just the position is a question mark.
        d.feed (packets[30], Direction::out);
        EXPECT_TRUE (d.lastText().startsWith ("Patch, packet ? of 65, ")) << d.lastText();
        // Jumps from index 30 straight to 64, so the position can't come from counting: the last
        // packet is recognised as the last.
        d.feed (packets[64], Direction::out);
        EXPECT_TRUE (d.lastText().startsWith ("Patch, packet 65 of 65, ")) << d.lastText();
    }
    {
        // Two ports in the middle of transfers at once keep their own counts.
        Decoding d;
        const auto patch = packetsOf (editorTransfer (SysExCommand::patch, 4096, 126, 1));
        const auto reply = packetsOf (synthReply (SysExCommand::patchBank, 204800));
        d.feed (patch[0], Direction::out);
        d.feed (reply[0], Direction::in);
        d.feed (patch[1], Direction::out);
        d.feed (reply[1], Direction::in);
        d.feed (reply[2], Direction::in);
        EXPECT_TRUE (d.lines[2].getText().startsWith ("Patch, packet 2 of 65, "));
        EXPECT_TRUE (d.lines[4].getText().startsWith ("Patch bank, packet 3 of 3201, "));
    }
    {
        // Other makers' SysEx: its bytes, cut after the first ones.
        Decoding d;
        d.feed ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 });
        EXPECT_EQ (d.lastText(), "SysEx F0 7E 7F 06 01 F7, 6 bytes");

        // Long enough that the text must be cut, while the size at its end still gives the full
        // 300 bytes.
        std::vector<uint8_t> big (300, 0x11);
        big.front() = 0xF0;
        big.back() = 0xF7;
        big[1] = 0x43;
        d.feed (big);
        EXPECT_TRUE (d.lastText().startsWith ("SysEx F0 43 11")) << d.lastText();
        EXPECT_TRUE (d.lastText().endsWith (" ..., 300 bytes")) << d.lastText();
    }
}

//==============================================================================
TEST (MidiMonitorLog, KeepsTheLastTenThousandLinesInTheSameMemoryUnderAFlood)
{
    MidiMonitorLog log;
    MidiMonitorDecoder decoder;
    const bool measurable = heapIsMeasurable();

    // Warm up: the first lines and one decoded message of each kind.
    for (int i = 0; i < 100; ++i)
        log.add (lineOf (Direction::in, MidiMonitorKind::note, i));

    const int flood = 200000;
    // Built before the heap is first read, so that its own memory doesn't count as growth.
    const auto bank = packetsOf (synthReply (SysExCommand::patchBank, 204800));
    MidiMonitorLine line;

    // Read after the warm-up, so what the first lines and the log itself allocate is already in
    // the figure.
    const size_t heapBefore = heapInUse();

    // A flood: far more lines than are kept, decoded from messages as the window does.

    for (int i = 0; i < flood; ++i)
    {
        // Every third message is a bank packet, taken with gaps (0, 3, 6 and so on), the others
        // notes. Neither kind is held back by the decoder, so each message adds a line and the
        // total below is 100 + 200000. The loop index is the time, which identifies the lines
        // kept.
        const auto e = (i % 3 == 0) ? eventOf (bank[(size_t) i % bank.size()], Direction::in, "Varek-6 MIDI 1", i)
                                    : eventOf ({ 0x90, (uint8_t) (i & 0x7F), 100 }, Direction::out, "DAW", i);
        if (decoder.decode (e, line))
            log.add (line);
    }

    EXPECT_EQ (log.getNumLines(), MidiMonitorLog::maxLines);
    EXPECT_EQ (log.getNumAdded(), (juce::uint64) (100 + flood));
    // The oldest kept is the 10,000th from the end.
    EXPECT_EQ (log.getLine (0).timeMs, (double) (flood - MidiMonitorLog::maxLines));
    // The newest line has the highest index, 199999; with 10,000 kept, the oldest is 190000.
    EXPECT_EQ (log.getLine (MidiMonitorLog::maxLines - 1).timeMs, (double) (flood - 1));

    if (measurable)
    {
        // 200,000 lines of 200-odd bytes would be tens of megabytes; what grows at all is
        // transient strings and the allocator's slack.
        const auto grown = (long long) heapInUse() - (long long) heapBefore;
        // The difference is taken signed because the heap may also have shrunk. The ring alone,
        // 10,000 lines of some 200 bytes, is about 2 MB, so a log that enlarged it while lines
        // arrive would go far past this limit.
        EXPECT_LT (grown, 256 * 1024) << "heap grew by " << grown << " bytes";
    }
}

TEST (MidiMonitorLog, FiltersShowTheRightLinesAcrossTheRingsWrap)
{
    MidiMonitorLog log;
    // A fixed seed, so a failing run can be repeated.
    std::mt19937 rng (7);
    const Direction directions[] = { Direction::in, Direction::out };

    auto randomLine = [&] (int i)
    {
        // The two draws are arguments of one call, and C++ leaves their order open, so compilers
        // may produce different lines. That does no harm, since check() works out what to expect
        // from the log itself.
        return lineOf (directions[rng() % 2], (MidiMonitorKind) (rng() % numMidiMonitorKinds), i);
    };

    // Compares the log's own list of shown lines with a plain walk over the kept ones, oldest
    // first, through the current filter. A failed ASSERT in here leaves just this lambda, not the
    // test; the text passed in tells which step failed.
    auto check = [&] (const char* when)
    {
        std::vector<double> expected;
        for (int i = 0; i < log.getNumLines(); ++i)
            if (log.getFilter().accepts (log.getLine (i)))
                expected.push_back (log.getLine (i).timeMs);

        ASSERT_EQ (log.getNumShown(), (int) expected.size()) << when;
        for (int i = 0; i < log.getNumShown(); ++i)
            ASSERT_EQ (log.getShownLine (i).timeMs, expected[(size_t) i]) << when << " at " << i;
    };

    MidiMonitorFilter onlyOutNotes;
    onlyOutNotes.showIn = false;
    // Sets each kind explicitly, because a new filter shows everything until told otherwise.
    for (int k = 0; k < numMidiMonitorKinds; ++k)
        onlyOutNotes.showKind[k] = k == (int) MidiMonitorKind::note;

    MidiMonitorFilter noSysExNoRealtime;
    noSysExNoRealtime.setKindShown (MidiMonitorKind::sysEx, false);
    noSysExNoRealtime.setKindShown (MidiMonitorKind::realtime, false);

    // Runs on through all the loops below, so every line has its own number and the final count of
    // added lines is 32000.
    int n = 0;
    for (; n < 3000; ++n)
        log.add (randomLine (n));
    check ("unfiltered");
    EXPECT_EQ (log.getNumShown(), 3000);

    log.setFilter (onlyOutNotes);
    check ("out notes");
    // Makes sure the filter hid some lines and kept others; with none or all shown, the check
    // above would prove little.
    EXPECT_GT (log.getNumShown(), 0);
    EXPECT_LT (log.getNumShown(), 3000);

    // Past the bound, with a filter on: shown lines leave as their lines are overwritten.
    for (; n < 25000; ++n)
        log.add (randomLine (n));
    check ("out notes, wrapped");

    // Changing the filter has to pick the shown lines anew from those still kept, here 15000 to
    // 24999, including ones the previous filter hid.
    log.setFilter (noSysExNoRealtime);
    check ("no SysEx, no realtime");
    for (; n < 31000; ++n)
        log.add (randomLine (n));
    check ("no SysEx, no realtime, wrapped");

    // Nothing shown at all, then everything again.
    MidiMonitorFilter none;
    none.showIn = none.showOut = false;
    log.setFilter (none);
    EXPECT_EQ (log.getNumShown(), 0);
    for (; n < 32000; ++n)
        log.add (randomLine (n));
    EXPECT_EQ (log.getNumShown(), 0);

    log.setFilter (MidiMonitorFilter());
    // The lines added while nothing was shown are here too: a filter decides what is seen, not
    // what is stored.
    EXPECT_EQ (log.getNumShown(), MidiMonitorLog::maxLines);
    check ("all again");

    // Clear keeps the count of lines added.
    log.clear();
    EXPECT_EQ (log.getNumLines(), 0);
    EXPECT_EQ (log.getNumShown(), 0);
    EXPECT_EQ (log.getNumAdded(), 32000u);
    log.add (randomLine (n));
    EXPECT_EQ (log.getNumLines(), 1);
    check ("after clear");
}

TEST (MidiMonitorLog, SavedTextHoldsTheShownLinesInOrder)
{
    MidiMonitorLog log;
    log.add (lineOf (Direction::in, MidiMonitorKind::note, 1));
    log.add (lineOf (Direction::out, MidiMonitorKind::sysEx, 2));
    log.add (lineOf (Direction::in, MidiMonitorKind::nrpn, 3));

    MidiMonitorFilter noSysEx;
    noSysEx.setKindShown (MidiMonitorKind::sysEx, false);
    log.setFilter (noSysEx);

    // The header and the lines share five tab-separated columns. The port column is empty because
    // lineOf sets no port name, hence the two tabs after the time.
    EXPECT_EQ (log.shownLinesAsText(),
               "Time (ms)\tPort\tDirection\tKind\tMessage\n"
               "1.0\t\tIn\tNote\tline 1\n"
               "3.0\t\tIn\tNRPN\tline 3\n");
}

//==============================================================================
TEST (MidiMonitorTap, FullLanesDropAndCountWithoutGrowing)
{
    MidiMonitorTap tap (64);
    double clock = 0.0;
    // The test's own clock, read through a reference, so each record gets the time set just before
    // it.
    tap.setClock ([&clock] { return clock; });
    // Has to come before the first record, since starting to listen throws away what the lanes
    // held.
    tap.startListening();

    const uint8_t note[] = { 0x90, 60, 100 };

    for (int i = 0; i < 1000; ++i)
    {
        clock = i;
        tap.record (MidiMonitorTap::inputLane, Direction::in, true, "Varek-6 MIDI 1", note, 3);
    }

    // A lane made with 64 holds 63 events. The other 1000 - 63 = 937 records are counted as
    // dropped.
    EXPECT_EQ (tap.getNumReady(), 63);
    EXPECT_EQ (tap.getNumDropped(), 1000u - 63u);

    // What is kept is the oldest: a full queue drops the newcomer, never what waits.
    std::vector<MidiMonitorEvent> events (100);
    ASSERT_EQ (tap.read (events.data(), 100), 63);
    EXPECT_EQ (events[0].timeMs, 0.0);
    EXPECT_EQ (events[62].timeMs, 62.0);
    EXPECT_EQ (tap.getNumReady(), 0);
}

TEST (MidiMonitorTap, ReadsMergeTheLanesInTheOrderRecordedAndKeepTheMessage)
{
    MidiMonitorTap tap (16);
    double clock = 0.0;
    tap.setClock ([&clock] { return clock; });
    tap.startListening();

    const uint8_t cc[] = { 0xB0, 99, 3 };
    std::vector<uint8_t> packet (87, 0x11);
    packet[0] = 0xF0;

    // A message in, passed on to both outputs at the same instant, and the next one in.
    clock = 1.0;  tap.record (MidiMonitorTap::inputLane, Direction::in, false, "DAW in", cc, 3);
    clock = 2.0;  tap.record (MidiMonitorTap::dawOutputLane, Direction::out, false, "DAW out", cc, 3);
                  tap.record (MidiMonitorTap::synthOutputLane, Direction::out, true, "Varek-6 MIDI 1", packet.data(), 87);
    clock = 3.0;  tap.record (MidiMonitorTap::inputLane, Direction::in, false, "DAW in", cc, 3);

    MidiMonitorEvent events[8];
    ASSERT_EQ (tap.read (events, 8), 4);
    // The records of the two outputs share the time 2.0, so this also checks a tie: the one
    // recorded first, DAW out, is read first.
    EXPECT_EQ (events[0].getPortName(), "DAW in");
    EXPECT_EQ (events[1].getPortName(), "DAW out");
    EXPECT_EQ (events[2].getPortName(), "Varek-6 MIDI 1");
    EXPECT_EQ (events[3].getPortName(), "DAW in");
    EXPECT_EQ (events[3].timeMs, 3.0);

    EXPECT_EQ (events[1].direction, Direction::out);
    EXPECT_EQ (events[1].timeMs, 2.0);
    EXPECT_EQ (events[2].size, 87u);
    // A long message is cut to maxBytes, while size keeps the length it had, 87; the decoder's
    // text can therefore give the true number of bytes.
    EXPECT_EQ (events[2].numBytes, MidiMonitorEvent::maxBytes);
    EXPECT_TRUE (events[2].synthPort);
    EXPECT_EQ (events[0].numBytes, 3);
    EXPECT_EQ (events[0].bytes[1], 99);

    // A read of fewer than are ready takes the oldest and leaves the rest.
    clock = 5.0;  tap.record (MidiMonitorTap::synthOutputLane, Direction::out, true, "Varek-6 MIDI 1", cc, 3);
    clock = 6.0;  tap.record (MidiMonitorTap::inputLane, Direction::in, false, "DAW in", cc, 3);
    ASSERT_EQ (tap.read (events, 1), 1);
    EXPECT_EQ (events[0].timeMs, 5.0);
    ASSERT_EQ (tap.read (events, 8), 1);
    EXPECT_EQ (events[0].timeMs, 6.0);

    // Stopping and starting again throws away what was left.
    tap.record (MidiMonitorTap::inputLane, Direction::in, false, "DAW in", cc, 3);
    tap.stopListening();
    EXPECT_FALSE (tap.isListening());
    tap.startListening();
    EXPECT_EQ (tap.read (events, 8), 0);
}

TEST (MidiMonitorTap, ThreeProducersAndTheReaderLoseNothingUncounted)
{
    // Small beside the 20000 messages of each lane, so the lanes may overflow while the reader is
    // busy. The test allows for losses as long as the tap counts them.
    MidiMonitorTap tap (128);
    tap.startListening();

    constexpr int perLane = 20000;
    std::atomic<int> running { MidiMonitorTap::numLanes };
    std::vector<std::thread> producers;

    for (int l = 0; l < MidiMonitorTap::numLanes; ++l)
    {
        // The lane number is captured by value, since the loop changes it while the threads start.
        // Each thread writes to its own lane, so no lane has two producers.
        producers.emplace_back ([&tap, &running, l]
        {
            for (int i = 0; i < perLane; ++i)
            {
                // The message carries its lane and number, so the reader can check order.
                const uint8_t bytes[] = { 0xF0, (uint8_t) l, (uint8_t) (i >> 14), (uint8_t) ((i >> 7) & 0x7F), (uint8_t) (i & 0x7F), 0xF7 };
                tap.record ((MidiMonitorTap::Lane) l, Direction::out, false, "port", bytes, 6);
            }
            // Counted down after the thread's last record, so at zero nothing more will be
            // recorded.
            --running;
        });
    }

    int received[MidiMonitorTap::numLanes] = {};
    // Starts at -1 so that message 0 counts as later. The three values, like the sum at the end,
    // must follow numLanes if it changes.
    int last[MidiMonitorTap::numLanes] = { -1, -1, -1 };
    std::vector<MidiMonitorEvent> events (256);
    bool inOrder = true;

    auto drain = [&]
    {
        const int n = tap.read (events.data(), (int) events.size());
        for (int i = 0; i < n; ++i)
        {
            const auto& e = events[(size_t) i];
            const int lane = e.bytes[1];
            // Puts the number together again from its 7-bit parts: 19999 travels as 1, 28, 31, and
            // 16384 + 28 * 128 + 31 = 19999.
            const int number = (e.bytes[2] << 14) | (e.bytes[3] << 7) | e.bytes[4];
            // Asks for a higher number, not the next one, because dropped messages leave gaps.
            inOrder = inOrder && number > last[lane];
            last[lane] = number;
            ++received[lane];
        }
        return n;
    };

    while (running.load() > 0)
        drain();

    for (auto& t : producers)
        t.join();

    // Collects what was recorded after the last read above. One read may not be enough: three
    // lanes of up to 127 events hold 381, and the buffer takes 256.
    while (drain() > 0) {}

    EXPECT_TRUE (inOrder);
    // With the threads joined, neither figure can change any more: received and dropped together
    // must make 60000.
    EXPECT_EQ ((juce::uint64) (received[0] + received[1] + received[2]) + tap.getNumDropped(),
               (juce::uint64) (3 * perLane));
}
