/*
 * Packs binary items into MIDI system exclusive packets and unpacks and checks the replies. On the
 * way out an item gets a four-byte checksum trailer, is cut into 64-byte chunks, and each chunk is
 * spread over seven-bit bytes between a header and an end byte. On the way in, convertRawMIDI
 * strips the framing in place, and checkReply then judges the decoded length and checksum for the
 * command. The packing functions write straight into the caller's buffer without a bounds check,
 * so its size has to come from the matching size function first. Nothing is kept between calls.
 */
#include "protocol/SysExCodec.h"

// Builds the word byte by byte, low byte first, so neither the host's byte order nor the alignment
// of offset matters. The bytes 6D 70 61 35 give 0x3561706D.
uint32_t SysExCodec::read32 (int offset, const uint8_t* data) noexcept
{
    const uint8_t* p = data + offset;
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

// The inverse of read32. The checksum trailer is written with this and read back with read32, so
// the two must keep the same byte order.
void SysExCodec::write32 (uint32_t value, int offset, uint8_t* data) noexcept
{
    uint8_t* p = data + offset;
    p[0] = (uint8_t) value;
    p[1] = (uint8_t) (value >> 8);
    p[2] = (uint8_t) (value >> 16);
    p[3] = (uint8_t) (value >> 24);
}

#include "protocol/crcCalculator.h"
#include "protocol/SysExCommand.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr uint8_t sysExStart = 0xF0;
    constexpr uint8_t sysExEnd   = 0xF7;
    constexpr uint8_t manufacturer[3] = { 0x00, 0x3B, 0x6D };
    constexpr uint32_t trailerSize = 4;
    constexpr uint32_t fullHeaderSize = 12;   // common header, packet type, three parameters
    constexpr uint32_t shortHeaderSize = 9;   // common header and packet type
    constexpr uint32_t fullChunkEncoded = 74; // 64 + ceil (64 / 7)

    // One flag byte is added for each group of up to seven raw bytes, rounded up: 64 raw bytes
    // give 74, and a lone trailer of 4 gives 5. It must agree with what encode7bit writes, because
    // the buffer sizes are computed from it.
    inline uint32_t encodedLength (uint32_t rawLength) noexcept
    {
        return rawLength + (rawLength + 6) / 7;
    }

    // The channel byte goes out exactly as given, so the caller has to mask it below 0x80 first;
    // device type and command are masked here.
    inline uint8_t* writeCommonHeader (uint8_t* out, uint8_t command, uint8_t deviceType, uint8_t channelByte) noexcept
    {
        out[0] = sysExStart;
        out[1] = manufacturer[0];
        out[2] = manufacturer[1];
        out[3] = manufacturer[2];
        out[4] = (uint8_t) (deviceType & 0x7F);
        out[5] = channelByte;
        out[6] = 0;
        out[7] = (uint8_t) (command & 0x7F);
        return out + SysExCodec::sysExCommonHeaderSize;
    }

    // A parameter byte of 0x80 or more would read as a status byte and cut the
    // message short on the wire, so only the low 7 bits are ever sent.
    inline uint8_t* writeDataHeader (uint8_t* out, uint8_t command, uint8_t packetType, bool withParameters,
                                     uint8_t p1, uint8_t p2, uint8_t p3, uint8_t deviceType, uint8_t midiChannel) noexcept
    {
        // Data packets keep only channels 0 to 15, while createShortRequest lets all seven bits
        // through.
        out = writeCommonHeader (out, command, deviceType, (uint8_t) (midiChannel & 0x0F));
        *out++ = packetType;

        // The header is 12 bytes with parameters and 9 without; packedSize and packedReplySize
        // count on these two lengths.
        if (withParameters)
        {
            *out++ = (uint8_t) (p1 & 0x7F);
            *out++ = (uint8_t) (p2 & 0x7F);
            *out++ = (uint8_t) (p3 & 0x7F);
        }

        return out;
    }

    // Encodes one chunk of exactly 64 bytes: nine full groups and one of one byte.
    inline uint8_t* encodeFullChunk (const uint8_t* raw, uint8_t* out) noexcept
    {
        // Nine groups of seven cover 63 bytes, and the 64th is left for the short group after the
        // loop.
        for (int group = 0; group < 9; ++group)
        {
            uint8_t flag = 0;

            for (int k = 0; k < 7; ++k)
            {
                const uint8_t b = raw[k];
                // The top bit of byte k moves to bit 6 - k, so the flag byte itself stays below
                // 0x80. Raw 80 01 FF gives flag 0x50 (0x40 + 0x10), followed by 00 01 7F.
                flag |= (uint8_t) ((b >> 7) << (6 - k));
                out[1 + k] = (uint8_t) (b & 0x7F);
            }

            out[0] = flag;
            raw += 7;
            out += 8;
        }

        // The last byte is the first of its own group, so its top bit goes to bit 6 just as k = 0
        // does in the loop.
        out[0] = (uint8_t) ((raw[0] >> 7) << 6);
        out[1] = (uint8_t) (raw[0] & 0x7F);
        return out + 2;
    }

    // The raw bytes of a transfer are the item and then its trailer. Only the
    // last chunk can hold trailer bytes (the item is whole words, so the
    // trailer never straddles two chunks); it is assembled in a small buffer.
    struct TransferChunks
    {
        TransferChunks (const uint8_t* itemIn, uint32_t sizeIn) noexcept
            : item (itemIn), size (sizeIn), rawLength (sizeIn + trailerSize),
              count ((rawLength + SysExCodec::sysExChunkSize - 1) / SysExCodec::sysExChunkSize)
        {
            // The checksum covers the item alone, not the trailer, and checkReply computes it over
            // the same range.
            SysExCodec::write32 (crcCalculator::crcFastSTMF4 (item, (int) size), 0, trailer);
        }

        // Every chunk but the last is 64 bytes. The index must be below count, otherwise the
        // unsigned subtraction can wrap round and a full chunk is reported.
        uint32_t chunkLength (uint32_t index) const noexcept
        {
            return std::min (SysExCodec::sysExChunkSize, rawLength - index * SysExCodec::sysExChunkSize);
        }

        // Pointer to chunk index's raw bytes; lastChunk is scratch space for the tail.
        const uint8_t* chunk (uint32_t index) noexcept
        {
            const uint32_t start = index * SysExCodec::sysExChunkSize;
            const uint32_t length = chunkLength (index);

            // A chunk that lies wholly inside the item is encoded from where it is, without a
            // copy.
            if (start + length <= size)
                return item + start;

            // An empty item may come without any storage at all.
            const uint32_t fromItem = start < size ? size - start : 0;
            if (fromItem > 0)
                std::memcpy (lastChunk, item + start, fromItem);
            // What remains after the item's bytes is the whole trailer. With an item of 64 bytes,
            // chunk 1 starts at 64, takes nothing from the item and holds just the four trailer
            // bytes.
            std::memcpy (lastChunk + fromItem, trailer, length - fromItem);
            return lastChunk;
        }

        // Borrowed, not copied: the item must stay alive and unchanged until the last chunk has
        // been encoded.
        const uint8_t* item;
        // Keep this order: members are initialised as declared, and count is computed from
        // rawLength.
        uint32_t size, rawLength, count;
        uint8_t trailer[trailerSize] {};
        uint8_t lastChunk[SysExCodec::sysExChunkSize] {};
    };

    inline uint8_t* encodeChunk (const uint8_t* raw, uint32_t length, uint8_t* out) noexcept
    {
        // Both paths give the same bytes for a full chunk; the fixed-size one merely avoids the
        // general loop.
        if (length == SysExCodec::sysExChunkSize)
            return encodeFullChunk (raw, out);

        return out + SysExCodec::encode7bit (raw, length, out);
    }
}

// Writes ten bytes: the common header, one value byte and the end byte. There is no packet type,
// encoding or checksum.
uint32_t SysExCodec::createShortRequest (uint8_t* out, uint8_t command, uint8_t value,
                                        uint8_t deviceType, uint8_t midiChannel) noexcept
{
    uint8_t* p = writeCommonHeader (out, command, deviceType, (uint8_t) (midiChannel & 0x7F));
    p[0] = (uint8_t) (value & 0x7F);
    p[1] = sysExEnd;
    return sysExShortRequestSize;
}

// The output must not overlap the input, because the flag bytes push writing ahead of reading. A
// length of 0 writes nothing and returns 0.
uint32_t SysExCodec::encode7bit (const uint8_t* raw, uint32_t length, uint8_t* encoded) noexcept
{
    uint8_t* out = encoded;

    for (uint32_t start = 0; start < length; start += 7)
    {
        // The final group may be short. Its flag bits still fill from bit 6 downwards, so a
        // decoder can handle it without knowing the group's length.
        const uint32_t groupLength = std::min<uint32_t> (7, length - start);
        uint8_t flag = 0;

        for (uint32_t k = 0; k < groupLength; ++k)
        {
            const uint8_t b = raw[start + k];
            flag |= (uint8_t) ((b >> 7) << (6 - k));
            out[1 + k] = (uint8_t) (b & 0x7F);
        }

        out[0] = flag;
        out += 1 + groupLength;
    }

    return (uint32_t) (out - encoded);
}

// Returns 0 for a size that is not whole words. An empty item still needs one packet, for its
// trailer; a 4096-byte patch makes 4100 raw bytes and so 65 packets.
uint32_t SysExCodec::packetCount (uint32_t size) noexcept
{
    if ((size & 3) != 0)
        return 0;

    return (size + trailerSize + sysExChunkSize - 1) / sysExChunkSize;
}

// Exact number of bytes prepareSysExPacketsFromUnpacked writes, or 0 when it would refuse the
// size. For 4096 bytes: 87 for the first packet, 63 x 84 for the middle ones and 15 for the last,
// 5394 in all.
uint32_t SysExCodec::packedSize (uint32_t size) noexcept
{
    const uint32_t count = packetCount (size);

    if (count == 0)
        return 0;

    const uint32_t rawLength = size + trailerSize;

    if (count == 1)
        return fullHeaderSize + encodedLength (rawLength) + 1;

    const uint32_t lastLength = rawLength - (count - 1) * sysExChunkSize;
    return (fullHeaderSize + fullChunkEncoded + 1)
         + (count - 2) * (shortHeaderSize + fullChunkEncoded + 1)
         + (shortHeaderSize + encodedLength (lastLength) + 1);
}

// Needs packedSize (size) bytes at out, which must not overlap the item. Returns the bytes
// written, or 0 with out untouched when size is not a multiple of 4.
uint32_t SysExCodec::prepareSysExPacketsFromUnpacked (uint8_t* out, const uint8_t* item, uint32_t size,
                                                     uint8_t command, uint8_t parameter1, uint8_t parameter2,
                                                     uint8_t parameter3, uint8_t deviceType, uint8_t midiChannel) noexcept
{
    if ((size & 3) != 0)
        return 0;

    TransferChunks chunks (item, size);
    uint8_t* p = out;

    for (uint32_t i = 0; i < chunks.count; ++i)
    {
        // A transfer that fits one packet goes as an only packet with its
        // parameters, so the synthesizer always learns where the item belongs.
        const bool single = chunks.count == 1;
        const uint8_t type = single ? SysExPacketType::only
                           : i == 0 ? SysExPacketType::first
                           : i + 1 == chunks.count ? SysExPacketType::last
                                                   : SysExPacketType::middle;
        const bool withParameters = single || i == 0;

        p = writeDataHeader (p, command, type, withParameters, parameter1, parameter2, parameter3, deviceType, midiChannel);
        p = encodeChunk (chunks.chunk (i), chunks.chunkLength (i), p);
        *p++ = sysExEnd;
    }

    return (uint32_t) (p - out);
}

// Frames a payload that is already seven-bit encoded, adding no checksum. The output needs room
// for the payload plus up to 13 bytes.
uint32_t SysExCodec::lowLevelCreateMIDIStream (const uint8_t* encoded, uint32_t encodedLength, uint8_t command,
                                              uint8_t packetType, uint8_t parameter1, uint8_t parameter2,
                                              uint8_t parameter3, uint8_t* out, uint8_t deviceType,
                                              uint8_t midiChannel) noexcept
{
    const bool withParameters = packetType == SysExPacketType::first || packetType == SysExPacketType::only;
    uint8_t* p = writeDataHeader (out, command, packetType, withParameters, parameter1, parameter2, parameter3,
                                  deviceType, midiChannel);

    // memcpy must not be given a null pointer even for zero bytes, so an empty payload skips the
    // call.
    if (encodedLength > 0)
        std::memcpy (p, encoded, encodedLength);

    p += encodedLength;
    *p++ = sysExEnd;
    return (uint32_t) (p - out);
}

// Cuts one packet out of a longer image and copies its bytes unchanged, so the image must already
// be encoded and carry its own trailer. Invalid arguments give an empty array.
juce::Array<uint8_t> SysExCodec::prepareSysExPacket (int packetIndex, const uint8_t* image, int bytesPerPacket,
                                                    int imageLength, int packetCount, uint8_t command,
                                                    uint8_t parameter1, uint8_t parameter2, uint8_t parameter3,
                                                    uint8_t deviceType, uint8_t midiChannel)
{
    juce::Array<uint8_t> packet;

    if (packetIndex < 0 || bytesPerPacket <= 0 || imageLength < 0)
        return packet;

    // Index 0 is tested before the last position, so an image of one packet is sent as first.
    const uint8_t type = packetIndex == 0 ? SysExPacketType::first
                       : (packetCount >= 2 && packetIndex == packetCount - 1) ? SysExPacketType::last
                                                                              : SysExPacketType::middle;

    uint8_t header[fullHeaderSize];
    const auto headerLength = (int) (writeDataHeader (header, command, type, packetIndex == 0, parameter1, parameter2,
                                                      parameter3, deviceType, midiChannel) - header);

    // 64-bit arithmetic: a large index times the packet size must not wrap
    // round to a position inside the image.
    const int64_t start = std::min<int64_t> ((int64_t) packetIndex * bytesPerPacket, imageLength);
    // With 250 bytes at 100 per packet, index 2 covers 200 to 250. Index 3 is clamped to 250 at
    // both ends and gives a framed packet without data.
    const int64_t end = std::min<int64_t> (start + bytesPerPacket, imageLength);

    packet.ensureStorageAllocated (headerLength + (int) (end - start) + 1);
    packet.addArray (static_cast<const uint8_t*> (header), headerLength);
    packet.addArray (image + start, (int) (end - start));
    packet.add (sysExEnd);
    return packet;
}

// Replies carry the 12-byte header in every packet, so they come out longer than packedSize says:
// 4096 bytes take 64 x 87 + 18 = 5586.
uint32_t SysExCodec::packedReplySize (uint32_t size) noexcept
{
    const uint32_t count = packetCount (size);

    if (count == 0)
        return 0;

    const uint32_t lastLength = size + trailerSize - (count - 1) * sysExChunkSize;
    return (count - 1) * (fullHeaderSize + fullChunkEncoded + 1) + fullHeaderSize + encodedLength (lastLength) + 1;
}

// Builds the form convertRawMIDI can decode: that function skips a fixed 12-byte header per
// packet, so the parameter bytes are present, as zeros, in all of them.
uint32_t SysExCodec::prepareSysExReplyPackets (uint8_t* out, const uint8_t* item, uint32_t size, uint8_t command,
                                              uint8_t deviceType, uint8_t midiChannel) noexcept
{
    if ((size & 3) != 0)
        return 0;

    TransferChunks chunks (item, size);
    uint8_t* p = out;

    for (uint32_t i = 0; i < chunks.count; ++i)
    {
        // Last is tested first, so a reply that fits one packet is typed last, not only.
        const uint8_t type = i + 1 == chunks.count ? SysExPacketType::last
                           : i == 0 ? SysExPacketType::first
                                    : SysExPacketType::middle;

        p = writeDataHeader (p, command, type, true, 0, 0, 0, deviceType, midiChannel);
        p = encodeChunk (chunks.chunk (i), chunks.chunkLength (i), p);
        *p++ = sysExEnd;
    }

    return (uint32_t) (p - out);
}

// Replaces the packets in buffer with the decoded bytes and returns their number, trailer
// included. Header bytes are skipped without being looked at, and input under 16 bytes gives 0.
uint32_t SysExCodec::convertRawMIDI (uint8_t* buffer, uint32_t length) noexcept
{
    if (length < 16)
        return 0;

    // The output index never passes the read index (every data byte read
    // yields at most one byte written, and reading starts 12 bytes ahead), so
    // decoding in place only ever overwrites bytes already consumed.
    uint32_t in = fullHeaderSize;
    uint32_t written = 0;
    uint32_t position = 0;   // index within the current packet's payload
    uint8_t flag = 0;

    while (in < length)
    {
        const uint8_t b = buffer[in];

        if (b == sysExEnd)
        {
            // Skips the end byte and the next 12-byte header, provided at least one byte follows
            // them; a shorter remainder is ignored. The 64-bit sum cannot wrap for a length near
            // the 32-bit limit.
            if ((uint64_t) in + 13 < length)
            {
                in += 13;
                // Groups start afresh in each packet. A full chunk encodes to 74 bytes, which ends
                // two bytes into a group, so a counter carried over would take data for flags.
                position = 0;
                continue;
            }

            break;
        }

        // Position 0 of each group of eight is the flag byte, and 1 to 7 are data. Shifting the
        // flag left by k brings that byte's top bit to bit 7: flag 0x50 with 00 01 7F gives back
        // 80 01 FF.
        const uint32_t k = position & 7;

        if (k == 0)
            flag = b;
        else
            buffer[written++] = (uint8_t) (b | ((flag << k) & 0x80));

        ++position;
        ++in;
    }

    // Input that stops without an end byte still returns what was decoded so far; it is left to
    // checkReply to notice a short length.
    return written;
}

// Lengths are those after decoding, item plus four-byte trailer. anyReplyLength has to stay
// non-negative, because checkReply takes a negative result for an unknown command.
int SysExCodec::expectedReplyLength (uint8_t command) noexcept
{
    switch (command)
    {
        case SysExCommand::bulkFlash:        return 3145728 + 4;
        case SysExCommand::screenshotPlain:
        case SysExCommand::patch:            return 4096 + 4;
        case SysExCommand::info:
        case SysExCommand::setupData:        return 256 + 4;
        // The compressed image varies in size with its content, so no fixed length can be
        // required.
        case SysExCommand::screenshotRLE:    return anyReplyLength;
        case SysExCommand::patchBank:        return 204800 + 4;
        case SysExCommand::pattern:          return 2048 + 4;
        case SysExCommand::patternBank:      return 16384 + 4;
        case SysExCommand::sequence:         return 53248 + 4;
        case SysExCommand::sequenceBank:     return 425984 + 4;
        case SysExCommand::status:           return 16 + 4;
        default:                             return -1;
    }
}

// Expects the output of convertRawMIDI. The length is judged before the checksum, because only a
// length of at least 4 keeps the subtraction below from wrapping and the trailer read inside the
// data.
SysExCodec::ReplyCheck SysExCodec::checkReply (uint8_t command, const uint8_t* decoded, uint32_t length)
{
    ReplyCheck check;
    check.length = length;
    check.expectedLength = expectedReplyLength (command);

    if (check.expectedLength < 0)
    {
        check.verdict = ReplyCheck::unknownCommand;
        return check;
    }

    const bool lengthOk = check.expectedLength == anyReplyLength ? length >= trailerSize
                                                                 : length == (uint32_t) check.expectedLength;
    if (! lengthOk)
    {
        check.verdict = ReplyCheck::wrongLength;
        return check;
    }

    const uint32_t dataLength = length - trailerSize;
    // Data that is not whole words counts as a bad checksum without one being computed. Only a
    // reply of free length can get that far: 11 bytes leave 7 of data.
    const bool checksumOk = (dataLength & 3) == 0
                         && read32 ((int) dataLength, decoded) == crcCalculator::crcFastSTMF4 (decoded, (int) dataLength);

    check.verdict = checksumOk ? ReplyCheck::good : ReplyCheck::badChecksum;
    return check;
}

// Empty both for a good reply and for an unknown command, so callers must look at verdict to tell
// success from the latter.
juce::String SysExCodec::ReplyCheck::statusText() const
{
    switch (verdict)
    {
        case wrongLength:
            // For a reply of free length the number shown is the minimum, the four trailer bytes.
            return "Incorrect sysex length: " + juce::String (length)
                 + " Expected: " + juce::String (expectedLength == anyReplyLength ? (int) trailerSize : expectedLength);
        case badChecksum:
            return "CRC error!";
        case good:
        case unknownCommand:
            break;
    }

    return {};
}
