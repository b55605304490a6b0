/*
 * Has the codec write all packets of an item into one buffer, then cuts that buffer after every F7
 * into separate messages.
 */
#include "sim/SimReplyPacker.h"
#include "protocol/SysExCodec.h"

std::vector<SimReplyPacker::Packet> SimReplyPacker::pack (uint8_t command, const uint8_t* item, int size)
{
    std::vector<Packet> packets;

    // Only whole 32-bit words can be packed: a size of 6 gives an empty list, while 0 goes on to
    // the codec.
    if (size < 0 || size % 4 != 0)
        return packets;

    std::vector<uint8_t> stream (SysExCodec::packedReplySize ((uint32_t) size));
    const auto length = (size_t) SysExCodec::prepareSysExReplyPackets (stream.data(), item, (uint32_t) size,
                                                                       command, 6, 1);
    packets.reserve (SysExCodec::packetCount ((uint32_t) size));

    // Payload bytes are all below 0x80, so every F7 ends a packet.
    size_t start = 0;

    for (size_t i = 0; i < length; ++i)
    {
        if (stream[i] == 0xF7)
        {
            packets.emplace_back (stream.begin() + (long) start, stream.begin() + (long) i + 1);
            start = i + 1;
        }
    }

    return packets;
}
