/*
 * Reassembles items sent to the synthesizer as a series of SysEx packets, checking each packet as
 * it comes. addPacket() checks the header, starts or continues a transfer and counts its packets.
 * Firmware then goes byte for byte into the item, while other commands collect their encoded
 * packets until the last one, when finishEncoded() decodes them and checks size and checksum. A
 * failure goes through reject(), which drops the transfer and may have the rest of its packets
 * discarded quietly.
 */
#include "sim/SimTransferReceiver.h"
#include "protocol/crcCalculator.h"
#include "protocol/SysExCodec.h"

namespace
{
    constexpr uint8_t firstPacket = 0x47, middlePacket = 0x48, lastPacket = 0x49, onlyPacket = 0x4A;
    constexpr int rawChunk = 64;
    constexpr int fullEncodedChunk = rawChunk + (rawChunk + 6) / 7;   // 74

    // The size test comes first, so the fixed bytes up to data[8] can be read. Only the low half
    // of data[5] is compared; its high half may hold anything.
    bool hasOurHeader (const uint8_t* data, int size)
    {
        return size >= 10 && data[0] == 0xF0 && data[1] == 0x00 && data[2] == 0x3B && data[3] == 0x6D
            && data[4] == 0x06 && (data[5] & 0x0F) == 0x01 && data[6] == 0x00 && data[size - 1] == 0xF7;
    }

    /** True when e bytes can be the encoding of a chunk of 1..64 raw bytes: one flag byte
        per started group of seven. */
    bool isEncodedChunkLength (int e)
    {
        // Not every length is possible: 7 raw bytes encode to 8 and 8 raw bytes to 10, so 9 is
        // refused, as is 1.
        for (int raw = 1; raw <= rawChunk; ++raw)
            if (raw + (raw + 6) / 7 == e)
                return true;

        return false;
    }

    bool allBelow0x80 (const uint8_t* data, int size)
    {
        for (int i = 0; i < size; ++i)
            if (data[i] >= 0x80)
                return false;

        return true;
    }
}

SimTransferReceiver::SimTransferReceiver() = default;

// The exact size of each command's item without its 4-byte checksum; for firmware it is only the
// upper limit. A result of 0 marks an unknown command, which addPacket() refuses as a bad header.
int SimTransferReceiver::itemSizeOf (uint8_t command) noexcept
{
    switch (command)
    {
        case 13: return 393216;
        case 45: return 256;
        case 50: return 4096;
        case 51: return 204800;
        case 55: return 2048;
        case 56: return 16384;
        case 60: return 53248;
        case 61: return 425984;
        case firmwareCommand: return largestFirmware;
        default: return 0;
    }
}

juce::String SimTransferReceiver::describe (SimTransferError why)
{
    switch (why)
    {
        case SimTransferError::none:        return "no error";
        case SimTransferError::badHeader:   return "bad header";
        case SimTransferError::outOfOrder:  return "packet out of order";
        case SimTransferError::badPacket:   return "bad packet";
        case SimTransferError::wrongSize:   return "wrong size";
        case SimTransferError::badChecksum: return "checksum mismatch";
        case SimTransferError::tooLong:     return "too many packets";
        case SimTransferError::badParameters: return "no such place";
    }

    return {};
}

// Leaves the transfer, the error and the discarding flag alone, so a finished item survives the
// reset that ends its transfer.
void SimTransferReceiver::reset()
{
    receiving = false;
    packetsTaken = 0;
    packetsAllowed = 0;
    packets.clear();
    packets.shrink_to_fit();
}

SimTransferReceiver::Result SimTransferReceiver::reject (SimTransferError why, uint8_t packetType)
{
    error = why;
    reset();
    // After a bad first or middle packet more of the same transfer is likely to follow, and it is
    // to be swallowed rather than reported packet by packet. A bad last or only packet has nothing
    // behind it.
    discarding = (packetType == firstPacket || packetType == middlePacket);
    return Result::rejected;
}

SimTransferReceiver::Result SimTransferReceiver::addPacket (const uint8_t* data, int size)
{
    // Read before the header is checked, because reject() needs the type; 0 stands for a packet
    // too short to have one.
    const uint8_t type = size > 8 ? data[8] : 0;

    if (! hasOurHeader (data, size) || itemSizeOf (data[7]) == 0)
        return reject (SimTransferError::badHeader, type);

    const uint8_t command = data[7];

    if (type < firstPacket || type > onlyPacket)
        return reject (SimTransferError::badPacket, type);

    // Swallows the remains of a rejected transfer up to and including its last packet. A first or
    // only packet is not caught here and starts afresh.
    if (discarding && (type == middlePacket || type == lastPacket))
    {
        discarding = type != lastPacket;
        return Result::discarded;
    }

    discarding = false;

    if (type == firstPacket || type == onlyPacket)
    {
        // A new first packet ends whatever came before it; that transfer was incomplete.
        if (receiving)
            ++interruptedTransfers;

        reset();

        // Twelve header bytes and the F7 make 13, so the three parameters below can be read.
        if (size < 13)
            return reject (SimTransferError::badPacket, type);

        transfer = {};
        transfer.command = command;
        transfer.parameters[0] = data[9];
        transfer.parameters[1] = data[10];
        transfer.parameters[2] = data[11];
        receiving = true;
        // Rounds the item and its 4-byte checksum up to whole chunks: command 50 has 4100 bytes,
        // hence 65 packets, the last with just the checksum. For firmware the extra packet leaves
        // room for a remainder or an empty last packet.
        packetsAllowed = command == firmwareCommand ? largestFirmware / rawChunk + 1
                                                    : (itemSizeOf (command) + 4 + rawChunk - 1) / rawChunk;
    }
    else if (! receiving || command != transfer.command)
    {
        return reject (SimTransferError::outOfOrder, type);
    }

    if (++packetsTaken > packetsAllowed)
        return reject (SimTransferError::tooLong, type);

    if (command == firmwareCommand)
        return addFirmwarePacket (type, data, size);

    const int headerSize = (type == firstPacket || type == onlyPacket) ? 12 : 9;
    const uint8_t* payload = data + headerSize;
    const int payloadSize = size - headerSize - 1;

    if (payloadSize <= 0 || ! allBelow0x80 (payload, payloadSize))
        return reject (SimTransferError::badPacket, type);

    const bool lastOne = (type == lastPacket || type == onlyPacket);

    // Only the closing packet may be short; any other must carry a full chunk of 64 raw bytes,
    // encoded as 74.
    if (lastOne ? ! isEncodedChunkLength (payloadSize) : payloadSize != fullEncodedChunk)
        return reject (SimTransferError::badPacket, type);

    // Every packet is kept with a 12-byte header, the form the codec's decoder walks.
    packets.insert (packets.end(), data, data + 9);

    // Later packets have no parameters, so three zeros fill their place.
    if (headerSize == 12)
        packets.insert (packets.end(), data + 9, data + 12);
    else
        packets.insert (packets.end(), 3, (uint8_t) 0);

    packets.insert (packets.end(), payload, payload + payloadSize + 1);   // payload and F7

    return lastOne ? finishEncoded() : Result::incomplete;
}

SimTransferReceiver::Result SimTransferReceiver::finishEncoded()
{
    // Decodes in place: from here on the buffer starts with the item, followed by its checksum.
    const auto length = SysExCodec::convertRawMIDI (packets.data(), (uint32_t) packets.size());
    const int itemSize = itemSizeOf (transfer.command);

    // For command 45, for example, exactly 256 + 4 = 260 bytes must come out. This also ensures
    // that the checksum read next lies inside the buffer.
    if ((int) length != itemSize + 4)
        return reject (SimTransferError::wrongSize, lastPacket);

    if (SysExCodec::read32 (itemSize, packets.data()) != crcCalculator::crcFastSTMF4 (packets.data(), itemSize))
        return reject (SimTransferError::badChecksum, lastPacket);

    // The item must be copied out before reset(), which empties the buffer.
    transfer.item.assign (packets.begin(), packets.begin() + itemSize);
    error = SimTransferError::none;
    reset();
    return Result::complete;
}

// Firmware is not encoded and has no checksum checked here: its bytes, all below 0x80, are
// appended as they come, at most 64 a packet.
SimTransferReceiver::Result SimTransferReceiver::addFirmwarePacket (uint8_t type, const uint8_t* data, int size)
{
    if (type == onlyPacket)
        return reject (SimTransferError::badPacket, type);

    const int headerSize = type == firstPacket ? 12 : 9;
    const uint8_t* bytes = data + headerSize;
    const int count = size - headerSize - 1;

    if (count < 0 || count > rawChunk || ! allBelow0x80 (bytes, count))
        return reject (SimTransferError::badPacket, type);

    // Only the last packet may be short (or empty, when the image fills its packets exactly).
    if (type == middlePacket && count != rawChunk)
        return reject (SimTransferError::badPacket, type);

    if (type == firstPacket && (data[9] != 0 || data[10] != 0 || data[11] != 0))
        return reject (SimTransferError::badHeader, type);

    // Checked before appending, so the item never grows past the limit.
    if ((int) transfer.item.size() + count > largestFirmware)
        return reject (SimTransferError::tooLong, type);

    transfer.item.insert (transfer.item.end(), bytes, bytes + count);

    if (type != lastPacket)
    {
        // An image shorter than one packet has only a first packet; nothing more will come.
        if (type == firstPacket && count < rawChunk)
        {
            error = SimTransferError::none;
            reset();
            return Result::complete;
        }

        return Result::incomplete;
    }

    error = SimTransferError::none;
    reset();
    return Result::complete;
}
