/*
 * Checks the codec on plain byte buffers, with no device: packing items into packets, unpacking
 * replies, and judging a reply by its length and checksum. Transfers and replies are framed
 * differently: a transfer has its three parameter bytes only in a first or single packet, while
 * every reply packet has a full 12-byte header. The expected side comes from local helpers that
 * seal an item, cut a stream at its packet bounds and undo the 7-bit encoding on their own, so
 * that an error made alike in packing and unpacking would still show.
 */
#include "protocol/SysExCodec.h"
#include "protocol/crcCalculator.h"
#include "protocol/SysExCommand.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // The standard fixes what mt19937 gives for a seed, so the bytes are the same on every
    // platform. The cast keeps the low eight bits.
    Bytes randomBytes (size_t n, uint32_t seed)
    {
        std::mt19937 rng (seed);
        Bytes b (n);
        for (auto& x : b)
            x = (uint8_t) rng();
        return b;
    }

    // What a receiver should hold after unpacking: the item and, in the four bytes after it, its
    // checksum. The buffer has to grow before the checksum is written at the old end.
    Bytes withTrailer (const Bytes& item)
    {
        Bytes raw = item;
        raw.resize (item.size() + 4);
        SysExCodec::write32 (crcCalculator::crcWordOrderReference (item.data(), (int) item.size()), (int) item.size(), raw.data());
        return raw;
    }

    // Reverses the 7-bit encoding of one payload without reference to the codec.
    Bytes decodePayload (const uint8_t* p, size_t n)
    {
        Bytes out;
        // A group is one flag byte and up to seven data bytes, and data byte k gets its top bit
        // from flag bit 7 - k. With 0x40, 0x01 the first data byte finds bit 6 set and becomes
        // 0x81. A short last group simply ends early.
        for (size_t group = 0; group < n; group += 8)
            for (size_t k = 1; k < 8 && group + k < n; ++k)
                out.push_back ((uint8_t) (p[group + k] | (((p[group] >> (7 - k)) & 1) << 7)));
        return out;
    }

    // One packet without its F7. The payload is still encoded.
    struct Packet
    {
        uint8_t type = 0;
        Bytes header, payload;
    };

    // Splits a transfer into packets at its F0..F7 bounds. Data packets of the
    // editor carry parameters only on first and only packets.
    std::vector<Packet> splitTransfer (const Bytes& stream, size_t length, bool everyHeaderFull)
    {
        std::vector<Packet> packets;
        size_t i = 0;

        while (i < length)
        {
            EXPECT_EQ (stream[i], 0xF0) << "packet start at " << i;
            size_t end = i;
            // Stops at the length too, so a packet with no F7 ends the loop instead of running
            // past the data.
            while (end < length && stream[end] != 0xF7)
                ++end;

            Packet p;
            p.type = stream[i + 8];
            const bool full = everyHeaderFull || p.type == 0x47 || p.type == 0x4A;
            // Nine bytes reach up to and including the type. The other three are the parameters,
            // or their places in a reply.
            const size_t headerLength = full ? 12 : 9;
            p.header.assign (stream.begin() + (long) i, stream.begin() + (long) (i + headerLength));
            p.payload.assign (stream.begin() + (long) (i + headerLength), stream.begin() + (long) end);
            packets.push_back (p);
            i = end + 1;
        }

        return packets;
    }
}

TEST (SysExCodec, EveryTransferKindPacksToItsSizeAndRestores)
{
    struct Case { const char* kind; uint8_t command; uint32_t itemSize; uint32_t packedBytes; uint32_t packets; };
    // The patch row worked out: 4096 + 4 raw bytes are 64 full chunks and 4 bytes over, so 65
    // packets. The first has 12 + 74 + 1 = 87 bytes, the 63 middle ones 9 + 74 + 1 = 84 each and
    // the last 9 + 5 + 1 = 15, which adds up to 5394.
    const Case cases[] = {
        { "setup data",   45, 256,    354,    5    },
        { "patch",        50, 4096,   5394,   65   },
        { "pattern",      55, 2048,   2706,   33   },
        { "sequence",     60, 53248,  69906,  833  },
        { "pattern bank", 56, 16384,  21522,  257  },
        { "patch bank",   51, 204800, 268818, 3201 },
        { "sequence bank",61, 425984, 559122, 6657 },
        { "restore part", 13, 393216, 516114, 6145 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        const Bytes item = randomBytes (c.itemSize, c.itemSize);
        // The 64 spare bytes keep their 0xEE unless the codec writes too far. The first of them is
        // checked below.
        Bytes out (c.packedBytes + 64, 0xEE);

        const uint32_t written = SysExCodec::prepareSysExPacketsFromUnpacked (out.data(), item.data(), c.itemSize,
                                                                              c.command, 126, 7, 0, 6, 1);
        // This has to stop the test, since the checks after it use the written length as an index
        // and a bound.
        ASSERT_EQ (written, c.packedBytes);
        EXPECT_EQ (SysExCodec::packedSize (c.itemSize), c.packedBytes);
        EXPECT_EQ (SysExCodec::packetCount (c.itemSize), c.packets);
        EXPECT_EQ (out[written], 0xEE) << "wrote past its packed size";

        const auto packets = splitTransfer (out, written, false);
        ASSERT_EQ (packets.size(), c.packets);

        Bytes raw;
        for (size_t i = 0; i < packets.size(); ++i)
        {
            const auto& p = packets[i];
            const uint8_t expectedType = i == 0 ? 0x47 : i + 1 == packets.size() ? 0x49 : 0x48;
            ASSERT_EQ (p.type, expectedType) << "packet " << i;
            const Bytes common = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, c.command };
            ASSERT_TRUE (std::equal (common.begin(), common.end(), p.header.begin())) << "packet " << i;
            // Only the first header has parameters here. The others end after the type, so there
            // is nothing to compare.
            if (i == 0)
            {
                EXPECT_EQ (Bytes (p.header.begin() + 9, p.header.end()), (Bytes { 126, 7, 0 }));
            }
            for (auto b : p.payload)
                ASSERT_LT (b, 0x80) << "packet " << i;
            if (i + 1 < packets.size())
            {
                ASSERT_EQ (p.payload.size(), 74u) << "packet " << i;
            }

            const Bytes chunk = decodePayload (p.payload.data(), p.payload.size());
            // The chunks are joined in packet order, so a packet in the wrong place shows up in
            // the final comparison.
            raw.insert (raw.end(), chunk.begin(), chunk.end());
        }

        // Every item here is whole 64-byte chunks, so the trailer travels alone
        // in the last packet: one flag byte and four data bytes.
        EXPECT_EQ (packets.back().payload.size(), 5u);
        EXPECT_EQ (raw, withTrailer (item));
    }
}

TEST (SysExCodec, SmallItemsGoAsOnePacketWithParameters)
{
    // Raw lengths 20, 60 and exactly 64: each fits one packet, which must carry
    // the parameters telling the synthesizer where the item goes.
    for (uint32_t size : { 16u, 56u, 60u })
    {
        SCOPED_TRACE (size);
        const Bytes item = randomBytes (size, size);
        Bytes out (SysExCodec::packedSize (size));
        const uint32_t written = SysExCodec::prepareSysExPacketsFromUnpacked (out.data(), item.data(), size, 50, 126, 3, 0, 6, 1);
        ASSERT_EQ (written, out.size());

        const auto packets = splitTransfer (out, written, false);
        ASSERT_EQ (packets.size(), 1u);
        // A single packet is both first and last and has a type of its own, 0x4A, and a full
        // header.
        EXPECT_EQ (packets[0].type, 0x4A);
        EXPECT_EQ (packets[0].header, (Bytes { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 50, 0x4A, 126, 3, 0 }));
        EXPECT_EQ (decodePayload (packets[0].payload.data(), packets[0].payload.size()), withTrailer (item));
    }

    EXPECT_EQ (SysExCodec::packedSize (16), 36u);   // 12 header + 23 payload + F7
}

TEST (SysExCodec, RefusesItemsThatAreNotWholeWords)
{
    const Bytes item (8, 1);
    Bytes out (64, 0xEE);

    // These leave 1, 2 and 3 bytes over a multiple of four, so every kind of incomplete word is
    // refused.
    for (uint32_t size : { 1u, 6u, 7u })
    {
        EXPECT_EQ (SysExCodec::prepareSysExPacketsFromUnpacked (out.data(), item.data(), size, 50, 0, 0, 0, 6, 1), 0u);
        EXPECT_EQ (SysExCodec::prepareSysExReplyPackets (out.data(), item.data(), size, 50, 6, 1), 0u);
        EXPECT_EQ (SysExCodec::packedSize (size), 0u);
    }

    // A refusal must be made before anything is written, so the buffer still has its filler
    // throughout.
    EXPECT_EQ (out, Bytes (64, 0xEE));
}

TEST (SysExCodec, SevenBitEncodingOfHandMadeGroups)
{
    struct Case { Bytes raw, encoded; };
    // The second byte of a group answers to flag bit 5, so 0x80 in second place gives the flag
    // 0x20. In the last row the seventh byte, 0x87, sets bit 0 of the first flag, and the eighth
    // byte opens a new group with the flag 0x40. No input gives no output, not even a flag byte.
    const Case cases[] = {
        { {},                                            {} },
        { { 0x81 },                                      { 0x40, 0x01 } },
        { { 0x00, 0x80, 0x7F },                          { 0x20, 0x00, 0x00, 0x7F } },
        { { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF },  { 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F } },
        { { 1, 2, 3, 4, 5, 6, 0x87, 0x88 },              { 0x01, 1, 2, 3, 4, 5, 6, 0x07, 0x40, 0x08 } },
    };

    for (const auto& c : cases)
    {
        Bytes out (c.encoded.size() + 4, 0xEE);
        EXPECT_EQ (SysExCodec::encode7bit (c.raw.data(), (uint32_t) c.raw.size(), out.data()), c.encoded.size());
        // Cuts off the spare bytes so that the two vectors can be compared whole.
        out.resize (c.encoded.size());
        EXPECT_EQ (out, c.encoded);
    }
}

TEST (SysExCodec, RepliesWithFullHeadersDecodeToItemAndTrailer)
{
    // Sizes around the chunk bounds: trailer alone, trailer at the end of a
    // full chunk, one packet, several packets with a short last one.
    for (uint32_t size : { 0u, 4u, 16u, 56u, 60u, 64u, 120u, 124u, 128u, 256u, 4096u, 4100u, 16384u })
    {
        SCOPED_TRACE (size);
        const Bytes item = randomBytes (size, size + 1);
        Bytes packets (SysExCodec::packedReplySize (size));
        ASSERT_EQ (SysExCodec::prepareSysExReplyPackets (packets.data(), item.data(), size, 51, 6, 1), packets.size());

        const auto split = splitTransfer (packets, packets.size(), true);
        // The trailer counts towards the chunks, rounded up: 60 bytes give 127 / 64 = 1 packet,
        // and 64 bytes give 131 / 64 = 2.
        ASSERT_EQ (split.size(), (size + 4 + 63) / 64);
        // A reply of one packet has type 0x49, where a transfer of one packet has 0x4A.
        for (size_t i = 0; i < split.size(); ++i)
            ASSERT_EQ (split[i].type, i + 1 == split.size() ? 0x49 : i == 0 ? 0x47 : 0x48);

        // This unpacks in place and overwrites the packets, so they have to be split before it.
        const uint32_t n = SysExCodec::convertRawMIDI (packets.data(), (uint32_t) packets.size());
        ASSERT_EQ (n, size + 4);
        EXPECT_EQ (Bytes (packets.begin(), packets.begin() + n), withTrailer (item));
    }
}

TEST (SysExCodec, ShortReplyBuffersDecodeToNothing)
{
    Bytes reply (SysExCodec::packedReplySize (16));
    const Bytes item = randomBytes (16, 3);
    SysExCodec::prepareSysExReplyPackets (reply.data(), item.data(), 16, 62, 6, 1);

    // Up to 15 bytes there is the header and at most three bytes more, and the result must be 0
    // and not a fragment.
    for (uint32_t length = 0; length < 16; ++length)
    {
        Bytes cut (reply.begin(), reply.begin() + length);
        EXPECT_EQ (SysExCodec::convertRawMIDI (cut.data(), length), 0u) << length;
    }
}

TEST (SysExCodec, FirmwarePacketsCarryTheImageUnchanged)
{
    Bytes image (128);
    // Firmware is not encoded, so the bytes are kept below 0x80.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i & 0x7F);

    const int count = 128 / 64 + 1;
    // The two positions bound the part of the image in the packet. Equal ones mean that it has no
    // data.
    struct Expected { uint8_t type; Bytes parameters; size_t from, to; };
    // The parameters go in as 0x85 and 0xFF and must come out as 0x05 and 0x7F, with the top bit
    // cut off. 128 bytes divide evenly, so the last packet is empty.
    const Expected expected[] = {
        { 0x47, { 0x05, 0x7F, 0x00 }, 0,   64  },
        { 0x48, {},                   64,  128 },
        { 0x49, {},                   128, 128 },
    };

    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE (i);
        const auto packet = SysExCodec::prepareSysExPacket (i, image.data(), 64, (int) image.size(), count,
                                                            70, 0x85, 0xFF, 0x00, 6, 1);
        const Bytes got (packet.begin(), packet.end());
        Bytes want = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 70, expected[i].type };
        want.insert (want.end(), expected[i].parameters.begin(), expected[i].parameters.end());
        want.insert (want.end(), image.begin() + (long) expected[i].from, image.begin() + (long) expected[i].to);
        want.push_back (0xF7);
        EXPECT_EQ (got, want);
    }

    // A one-packet image has only its first packet; an index past the image sends no data.
    EXPECT_EQ (SysExCodec::prepareSysExPacket (0, image.data(), 64, 10, 1, 70, 0, 0, 0, 6, 1)[8], 0x47);
    // 1000000000 * 64 does not fit in 32 bits, so the position must not wrap round to somewhere
    // inside the image. The 10 bytes are the short header and F7.
    EXPECT_EQ (SysExCodec::prepareSysExPacket (1000000000, image.data(), 64, 128, 3, 70, 0, 0, 0, 6, 1).size(), 10);
}

TEST (SysExCodec, ShortRequestIsTenBytes)
{
    uint8_t out[12] = {};
    // The 6 and 1 come out as bytes 4 and 5 and the value as the byte just before F7.
    EXPECT_EQ (SysExCodec::createShortRequest (out, SysExCommand::getPatchBank, 3, 6, 1), 10u);
    const Bytes want = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 21, 3, 0xF7 };
    EXPECT_EQ (Bytes (out, out + 10), want);
}

TEST (SysExCodec, ReplyLengthAndChecksumTest)
{
    auto sealed = [] (size_t n, uint32_t seed)
    {
        Bytes item = randomBytes (n, seed);
        return withTrailer (item);
    };

    const Bytes status = sealed (16, 1);
    Bytes damaged = status;
    // The damage is in the item and leaves the length alone, so only the checksum can find it.
    damaged[5] ^= 1;
    const Bytes patch = sealed (4096, 2);
    const Bytes screenshot = sealed (12, 3);
    const Bytes tiny = { 0x12, 0x34 };

    using V = SysExCodec::ReplyCheck;
    // The data is held by pointer, so the buffers above have to outlive the table.
    struct Case { const char* what; uint8_t command; const Bytes* data; V::Verdict verdict; const char* text; };
    // The lengths in the texts include the trailer. A compressed screenshot has no set length and
    // passes at 16 bytes, but it still needs room for the four of the trailer. A command that is
    // no reply gives its own verdict and no text.
    const Case cases[] = {
        { "status",                 62, &status,     V::good,           "" },
        { "damaged status",         62, &damaged,    V::badChecksum,    "CRC error!" },
        { "patch",                  50, &patch,      V::good,           "" },
        { "patch bytes as setup",   45, &patch,      V::wrongLength,    "Incorrect sysex length: 4100 Expected: 260" },
        { "status as screenshot",   40, &status,     V::wrongLength,    "Incorrect sysex length: 20 Expected: 4100" },
        { "compressed screenshot",  43, &screenshot, V::good,           "" },
        { "not a reply command",    17, &status,     V::unknownCommand, "" },
        { "no room for a trailer",  43, &tiny,       V::wrongLength,    "Incorrect sysex length: 2 Expected: 4" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto check = SysExCodec::checkReply (c.command, c.data->data(), (uint32_t) c.data->size());
        EXPECT_EQ (check.verdict, c.verdict);
        EXPECT_EQ (check.statusText(), juce::String (c.text));
    }

    // Each length is the item and four bytes of trailer, such as 204800 + 4 for command 51. 0
    // stands for a reply of no set length, and -1 for a command that is no reply.
    const int table[][2] = { { 12, 3145732 }, { 40, 4100 }, { 50, 4100 }, { 42, 260 }, { 45, 260 }, { 43, 0 },
                             { 51, 204804 }, { 55, 2052 }, { 56, 16388 }, { 60, 53252 }, { 61, 425988 },
                             { 62, 20 }, { 13, -1 }, { 70, -1 } };
    for (const auto& row : table)
        EXPECT_EQ (SysExCodec::expectedReplyLength ((uint8_t) row[0]), row[1]) << "command " << row[0];
}

TEST (SysExCodec, HostileReplyBytesStayInsideTheBuffer)
{
    // A complete header of a last packet, so each tail below starts at the first payload byte.
    const Bytes header = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 62, 0x49, 0, 0, 0 };
    auto reply = [&header] (Bytes tail) { Bytes b = header; b.insert (b.end(), tail.begin(), tail.end()); return b; };

    struct Case { const char* what; Bytes bytes; Bytes decoded; };
    // In the row without F7 the first flag byte, 0, covers 1 to 7. The next one, 0x7F, sets the
    // top bit of the 8 after it, which gives 0x88. Where the second header is cut short, the bytes
    // unpacked before it are kept and nothing is added.
    const Case cases[] = {
        { "F7 right after the first header", reply ({ 0xF7, 0, 0, 0 }),                               {} },
        { "next header cut short",          reply ({ 0x00, 1, 2, 0xF7, 0xF0, 0x00, 0x3B, 0x6D, 0x06 }), { 1, 2 } },
        // F7 + 13 is the last byte: it is taken as the flag of a packet with no data.
        { "F7 thirteen bytes before the end", reply ({ 0x40, 0x01, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F }), { 0x81 } },
        { "packet without F7 runs to the end", reply ({ 0x00, 1, 2, 3, 4, 5, 6, 7, 0x7F, 8 }),          { 1, 2, 3, 4, 5, 6, 7, 0x88 } },
        { "status bytes other than F7 pass as data", reply ({ 0x00, 0xF0, 0x80, 0xFF, 0xF7 }),          { 0xF0, 0x80, 0xFF } },
        { "nothing but F7",                 Bytes (40, 0xF7),                                            {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A copy is needed as well, because the unpacking overwrites its input.
        Bytes buffer = c.bytes;   // exactly sized: the sanitizer builds catch any step outside it
        const uint32_t n = SysExCodec::convertRawMIDI (buffer.data(), (uint32_t) buffer.size());
        ASSERT_EQ (n, c.decoded.size());
        EXPECT_EQ (Bytes (buffer.begin(), buffer.begin() + n), c.decoded);
    }

    // Every prefix of a real three-packet reply decodes without stepping outside it.
    const Bytes item = randomBytes (136, 9);
    // 140 raw bytes with the trailer make packets of 64, 64 and 12.
    Bytes packets (SysExCodec::packedReplySize (136));
    SysExCodec::prepareSysExReplyPackets (packets.data(), item.data(), 136, 45, 6, 1);
    const Bytes raw = withTrailer (item);

    // Lengths below 16 decode to nothing, as the test of short buffers shows, so the prefixes
    // start here.
    for (size_t length = 16; length <= packets.size(); ++length)
    {
        Bytes cut (packets.begin(), packets.begin() + (long) length);
        const uint32_t n = SysExCodec::convertRawMIDI (cut.data(), (uint32_t) length);
        // Has to stop the test on failure, because the comparison below would otherwise read past
        // the end of the expected bytes.
        ASSERT_LE (n, raw.size()) << length;
        // A flag byte comes before the data it belongs to, so even a group cut in the middle gives
        // correct bytes up to the cut.
        EXPECT_TRUE (std::equal (cut.begin(), cut.begin() + n, raw.begin())) << "prefix " << length;
    }
}
