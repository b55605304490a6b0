#pragma once

#include <cstdint>
#include <vector>

/**
    The packets of one reply, each a separate SysEx message as it goes over the
    cable. The packing itself (12-byte headers, 7-bit payload, trailer, last
    packet 0x49) is the codec's; this cuts its stream into messages so faults
    can be applied packet by packet.
*/
class SimReplyPacker
{
public:
    SimReplyPacker() = delete;

    using Packet = std::vector<uint8_t>;

    /** The reply packets of an item (size a multiple of 4); empty when the codec refuses it. */
    static std::vector<Packet> pack (uint8_t command, const uint8_t* item, int size);

    /** Offset of the first payload byte in every reply packet. */
    static constexpr int headerSize = 12;
};
