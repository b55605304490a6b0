#include "midi/SysExAssembler.h"

namespace
{
    constexpr uint8_t sysExStart = 0xF0;
    constexpr uint8_t sysExEnd = 0xF7;
    constexpr uint8_t firstPacket = 0x47;
    constexpr uint8_t lastPacket = 0x49;
    constexpr uint8_t middlePacket = 0x48;
    constexpr uint8_t header[] = { 0xF0, 0x00, 0x3B, 0x6D };

    // Every packet of a reply but its last carries a whole chunk: the 12 header bytes, 64 data
    // bytes encoded as 74, and the F7.
    constexpr int wholePacketLength = 12 + 74 + 1;

    /** True when the length bytes hold a first packet and middle packets, all whole: what a
        reply holds before its last packet. */
    bool isWholeReplyStart (const uint8_t* data, int length)
    {
        for (int at = 0; at < length; at += wholePacketLength)
        {
            const int end = at + wholePacketLength - 1;

            if (end >= length || data[at] != sysExStart || data[end] != sysExEnd
                 || data[at + 8] != (at == 0 ? firstPacket : middlePacket))
                return false;
        }

        return true;
    }
}

SysExAssembler::Step SysExAssembler::addByte (juce::Array<uint8_t>& receiving, uint8_t byte)
{
    Step step;

    if (receiving.size() >= maxReplyBytes)
    {
        receiving.clear();
        indexF0 = -1;
        keptBytes = 0;
        step.aborted = true;
    }

    if (byte == sysExStart)
    {
        // An unfinished packet or stray bytes before this F0 can never complete.
        if (receiving.size() > keptBytes)
            receiving.resize (keptBytes);

        indexF0 = receiving.size();
        step.packetStarted = true;
        step.bytesBefore = indexF0;
    }

    receiving.add (byte);
    numBytesReceived = receiving.size();

    if (byte != sysExEnd)
        return step;

    const int p = indexF0;
    indexF0 = -1;

    if (p < 0 || numBytesReceived <= p + 8)
    {
        receiving.resize (keptBytes);
        numBytesReceived = keptBytes;
        return step;
    }

    const auto* data = receiving.getRawDataPointer();

    if (std::memcmp (data + p, header, sizeof (header)) != 0)
    {
        receiving.clear();
        numBytesReceived = 0;
        keptBytes = 0;
        step.aborted = true;
        return step;
    }

    // A packet that starts a new reply - a first packet, or one of another command - while
    // packets of an unfinished reply are kept means that reply was cut short: it can never
    // complete, and kept, it would spoil the new one too. It is dropped, the new packet kept.
    int start = p;

    if (p > 0 && (data[p + 8] == firstPacket || data[p + 7] != data[7]))
    {
        receiving.removeRange (0, p);
        numBytesReceived = receiving.size();
        start = 0;
        step.aborted = true;
    }

    keptBytes = numBytesReceived;
    data = receiving.getRawDataPointer();

    if (data[start + 8] != lastPacket)
        return step;

    // What was kept before a last packet of the same command but cannot start a whole reply -
    // a packet cut short, a middle packet with no first one - would spoil it; the last packet is
    // then a reply of its own.
    if (start > 0 && ! isWholeReplyStart (data, start))
    {
        receiving.removeRange (0, start);
        start = 0;
        step.aborted = true;
        data = receiving.getRawDataPointer();
    }

    step.replyComplete = true;
    step.command = data[start + 7];
    numBytesReceived = 0;
    keptBytes = 0;
    return step;
}
