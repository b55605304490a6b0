#pragma once

// What the SysEx reply assembler must keep for any stream of bytes at all. Shared
// by the libFuzzer target and the unit test that replays the corpus, so both check
// exactly the same things.

#include "midi/SysExAssembler.h"
#include "protocol/SysExCodec.h"

#include <string>
#include <vector>

namespace SysExAssemblerCheck
{
    /** Empty when the completed reply is whole packets back to back, each at least 9 bytes
        from F0 to F7 with our header, the last one of type 0x49 carrying command. */
    inline std::string checkCompletedReply (const juce::Array<uint8_t>& reply, uint8_t command)
    {
        const int n = reply.size();
        int start = 0, lastStart = -1;

        while (start < n)
        {
            if (reply[start] != 0xF0)
                return "a packet does not start with F0 at " + std::to_string (start);

            int end = start + 1;
            while (end < n && reply[end] != 0xF7)
                ++end;
            if (end >= n)
                return "a packet is not terminated";
            if (end - start + 1 < 9)
                return "a packet shorter than 9 bytes was kept";
            if (reply[start + 1] != 0x00 || reply[start + 2] != 0x3B || reply[start + 3] != 0x6D)
                return "a packet with a foreign header was kept";

            lastStart = start;
            start = end + 1;
        }

        if (lastStart < 0)
            return "an empty reply was completed";

        // Before the last packet only whole chunks (12 header bytes, 74 payload bytes, F7): a
        // first packet, then middle ones.
        for (int p = 0; p < lastStart; p += 87)
            if (p + 87 > lastStart || reply[p + 86] != 0xF7 || reply[p + 8] != (p == 0 ? 0x47 : 0x48))
                return "a packet before the last is not a whole first or middle packet";
        if (reply[lastStart + 8] != 0x49)
            return "the reply did not end with a last packet";
        if (reply[lastStart + 7] != command)
            return "the command is not the last packet's";
        for (int p = 0; p < lastStart; )
        {
            if (reply[p + 8] == 0x49)
                return "a last packet inside the reply";
            while (reply[p] != 0xF7)
                ++p;
            ++p;
        }
        return {};
    }

    /** Feeds the bytes the way the engine does, swapping buffers on each completed reply
        and decoding it; returns an empty string when every property held. */
    inline std::string checkInput (const uint8_t* data, size_t size)
    {
        SysExAssembler assembler;
        // Kept between runs, so a run only grows them when it is longer than any before.
        static juce::Array<uint8_t> a, b;
        a.clearQuick();
        b.clearQuick();
        auto* receiving = &a;
        auto* processing = &b;

        for (size_t i = 0; i < size; ++i)
        {
            const auto step = assembler.addByte (*receiving, data[i]);

            if (receiving->size() > SysExAssembler::maxReplyBytes)
                return "the receiving buffer grew past its bound";
            if (step.replyComplete ? assembler.getNumBytesReceived() != 0
                                   : assembler.getNumBytesReceived() != receiving->size())
                return "the byte count does not match the buffer";

            const int f0 = assembler.getIndexF0();
            if (f0 >= 0 && (f0 >= receiving->size() || (*receiving)[f0] != 0xF0))
                return "the F0 position does not point at an F0";
            if (step.packetStarted && step.bytesBefore != f0)
                return "the progress count is not the F0 position";

            if (step.replyComplete)
            {
                auto failure = checkCompletedReply (*receiving, step.command);
                if (! failure.empty())
                    return failure;

                std::swap (receiving, processing);
                receiving->clearQuick();

                std::vector<uint8_t> copy (processing->begin(), processing->end());
                const auto decoded = SysExCodec::convertRawMIDI (copy.data(), (uint32_t) copy.size());
                if (decoded > copy.size())
                    return "the reply decoded to more bytes than it holds";
            }
        }

        return {};
    }
}
