#include "midi/SysExAssembler.h"

namespace
{
    constexpr uint8_t sysExStart = 0xF0;
    constexpr uint8_t sysExEnd = 0xF7;
    constexpr uint8_t lastPacket = 0x49;
    constexpr uint8_t header[] = { 0xF0, 0x00, 0x3B, 0x6D };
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

    keptBytes = numBytesReceived;

    if (data[p + 8] != lastPacket)
        return step;

    step.replyComplete = true;
    step.command = data[p + 7];
    numBytesReceived = 0;
    keptBytes = 0;
    return step;
}
