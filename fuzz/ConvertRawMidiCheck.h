#pragma once

// The properties the reply decoder and the reply test must keep for any bytes
// at all. Shared by the libFuzzer target and the unit test that replays the
// corpus, so both check exactly the same things.

#include "protocol/SysExCodec.h"
#include "protocol/crcCalculator.h"

#include <cstring>
#include <string>
#include <vector>

namespace ConvertRawMidiCheck
{
    /** Decodes into a separate buffer, so overlapping reads and writes cannot hide a fault. */
    inline std::vector<uint8_t> decodeOutOfPlace (const uint8_t* in, size_t size)
    {
        std::vector<uint8_t> out;

        if (size < 16)
            return out;

        out.reserve (size);

        size_t i = 12, position = 0;
        uint8_t flag = 0;

        while (i < size)
        {
            if (in[i] == 0xF7)
            {
                if (i + 13 < size) { i += 13; position = 0; continue; }
                break;
            }

            const size_t k = position % 8;
            if (k == 0)
                flag = in[i];
            else
                out.push_back ((uint8_t) (in[i] | ((flag << k) & 0x80)));

            ++position;
            ++i;
        }

        return out;
    }

    /** The reply test's verdict must agree with the length table and a plain checksum. */
    inline std::string checkVerdict (uint8_t command, const uint8_t* decoded, uint32_t n)
    {
        const auto check = SysExCodec::checkReply (command, decoded, n);
        const int expected = SysExCodec::expectedReplyLength (command);
        const bool hasText = check.statusText().isNotEmpty();

        if (expected < 0)
            return check.verdict == SysExCodec::ReplyCheck::unknownCommand && ! hasText ? "" : "unknown command not ignored";

        const bool lengthFits = expected == SysExCodec::anyReplyLength ? n >= 4 : n == (uint32_t) expected;

        if (! lengthFits)
            return check.verdict == SysExCodec::ReplyCheck::wrongLength && hasText ? "" : "wrong length not reported";

        const uint32_t dataLength = n - 4;
        const uint32_t trailer = (uint32_t) decoded[dataLength] | ((uint32_t) decoded[dataLength + 1] << 8)
                               | ((uint32_t) decoded[dataLength + 2] << 16) | ((uint32_t) decoded[dataLength + 3] << 24);
        const bool matches = dataLength % 4 == 0
                          && trailer == crcCalculator::crcWordOrderReference (decoded, (int) dataLength);

        if (matches)
            return check.verdict == SysExCodec::ReplyCheck::good && ! hasText ? "" : "good reply refused";

        return check.verdict == SysExCodec::ReplyCheck::badChecksum && hasText ? "" : "bad checksum not reported";
    }

    /** Decodes the bytes as a reply buffer in place and checks the result. */
    inline std::string checkRawReply (const uint8_t* data, size_t size)
    {
        // An exactly sized heap copy: any read or write past its end is caught by AddressSanitizer.
        std::vector<uint8_t> buffer (data, data + size);
        const auto expected = decodeOutOfPlace (data, size);
        const uint32_t n = SysExCodec::convertRawMIDI (buffer.data(), (uint32_t) size);

        if (n != expected.size())
            return "decoded length " + std::to_string (n) + ", expected " + std::to_string (expected.size());

        if (n > 0 && std::memcmp (buffer.data(), expected.data(), n) != 0)
            return "decoded bytes differ from the out-of-place decoding";

        const uint8_t command = size > 7 ? data[7] : 0;
        return checkVerdict (command, buffer.data(), n);
    }

    /** Packs the bytes as a reply item, cuts the packets at a chosen point and decodes them:
        the whole reply restores item and trailer, a cut one must still decode safely. */
    inline std::string checkPackedReply (const uint8_t* data, size_t size)
    {
        if (size < 2)
            return {};

        const size_t cutChoice = data[0] | ((size_t) data[1] << 8);
        const uint32_t itemSize = (uint32_t) ((size - 2) & ~(size_t) 3);
        const uint8_t* item = data + 2;

        std::vector<uint8_t> packets (SysExCodec::packedReplySize (itemSize));
        const uint32_t written = SysExCodec::prepareSysExReplyPackets (packets.data(), item, itemSize, 43, 6, 1);

        if (written != packets.size())
            return "reply packing wrote " + std::to_string (written) + " of " + std::to_string (packets.size());

        auto whole = packets;
        const uint32_t n = SysExCodec::convertRawMIDI (whole.data(), (uint32_t) whole.size());

        if (n != itemSize + 4 || (itemSize > 0 && std::memcmp (whole.data(), item, itemSize) != 0))
            return "whole reply did not decode to its item";

        if (SysExCodec::checkReply (43, whole.data(), n).verdict != SysExCodec::ReplyCheck::good)
            return "whole reply failed its checksum";

        const size_t cut = cutChoice % (packets.size() + 1);
        return checkRawReply (packets.data(), cut);
    }

    /** The fuzz entry: the first byte chooses between raw bytes and a packed, then cut, reply. */
    inline std::string checkInput (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return {};

        return (data[0] & 1) ? checkPackedReply (data + 1, size - 1)
                             : checkRawReply (data + 1, size - 1);
    }
}
