#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <vector>

/** Why an incoming transfer was thrown away. */
enum class SimTransferError
{
    none,
    badHeader,      ///< not F0 00 3B 6D, wrong model or channel, or a command that carries no transfer
    outOfOrder,     ///< a middle or last packet without a first one, or a packet of another command
    badPacket,      ///< payload of the wrong length for its packet type, or a byte not below 0x80
    wrongSize,      ///< the decoded item is not the size its command carries
    badChecksum,    ///< the trailer does not match the item
    tooLong,        ///< more packets than the command's item can fill
    badParameters   ///< a complete transfer naming a place the synthesizer does not have
};

/** A complete, checked transfer from the editor. */
struct SimTransfer
{
    uint8_t command = 0;
    uint8_t parameters[3] {};
    /** The item without its trailer (for firmware: the image as sent). */
    std::vector<uint8_t> item;
};

/**
    Collects the SysEx packets of one transfer from the editor, checks them and
    hands over the item.

    The editor's first (or only) packet carries the three parameters, its middle
    and last packets a 9-byte header; payloads are 7-bit encoded chunks of 64
    raw bytes ending in the item's checksum trailer. Firmware packets carry the
    image's bytes as they are, 64 per packet. Packets are checked as they come
    (header, order, payload length) so a broken transfer is dropped at once; the
    size and checksum are checked when the last packet arrives.
*/
class SimTransferReceiver
{
public:
    enum class Result
    {
        incomplete,  ///< the packet was taken; more are expected
        complete,    ///< the transfer is complete and checked: getTransfer() holds it
        rejected,    ///< the transfer was thrown away: getError() says why
        discarded    ///< a later packet of a transfer already thrown away
    };

    SimTransferReceiver();

    /** Takes one SysEx message (F0 ... F7) of a transfer command. */
    Result addPacket (const uint8_t* data, int size);

    const SimTransfer& getTransfer() const noexcept { return transfer; }
    SimTransferError getError() const noexcept { return error; }
    bool isReceiving() const noexcept { return receiving; }
    /** Transfers cut off by the first packet of a new one. */
    int getInterruptedCount() const noexcept { return interruptedTransfers; }

    /** Forgets a transfer in progress. */
    void reset();

    /** Item size (without trailer) a transfer command carries; 0 for a command that carries
        no transfer to the synthesizer. Firmware (70) gives its largest image. */
    static int itemSizeOf (uint8_t command) noexcept;

    static constexpr uint8_t firmwareCommand = 70;
    static constexpr int largestFirmware = 1048576;

    static juce::String describe (SimTransferError error);

private:
    Result reject (SimTransferError why, uint8_t packetType);
    Result addFirmwarePacket (uint8_t type, const uint8_t* data, int size);
    Result finishEncoded();

    SimTransfer transfer;
    SimTransferError error = SimTransferError::none;
    bool receiving = false;
    /** After a rejection part way through, the rest of that transfer is dropped quietly. */
    bool discarding = false;
    int packetsTaken = 0;
    int packetsAllowed = 0;
    int interruptedTransfers = 0;
    /** The packets so far, each rewritten with a 12-byte header, ready for the codec's decoder. */
    std::vector<uint8_t> packets;
};
