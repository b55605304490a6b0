#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    The synthesizer's SysEx transfers as bytes: little-endian numbers, the short request,
    the 7-bit payload encoding, the packets of a transfer in either direction, and the
    length and checksum test of a decoded reply. Pure functions of their arguments:
    callable from any thread.
*/
class SysExCodec
{
public:
    SysExCodec() = delete;


    /** The 32-bit little-endian number at data[offset..offset+3]. */
    static uint32_t read32 (int offset, const uint8_t* data) noexcept;

    /** Stores value at data[offset..offset+3], least significant byte first. */
    static void write32 (uint32_t value, int offset, uint8_t* data) noexcept;

    /** Raw bytes carried by one data packet; the item and its trailer are cut into chunks of this size. */
    static constexpr uint32_t sysExChunkSize = 64;

    /** Bytes of the common header (F0, manufacturer, model, channel, reserved, command). */
    static constexpr uint32_t sysExCommonHeaderSize = 8;

    /** Length of a short request. */
    static constexpr uint32_t sysExShortRequestSize = 10;

    /** Writes the 10-byte short request for command with value into out; returns 10.
        value is cut to 7 bits so it can never end the message early. */
    static uint32_t createShortRequest (uint8_t* out, uint8_t command, uint8_t value,
                                        uint8_t deviceType, uint8_t midiChannel) noexcept;

    /** Encodes raw bytes 7 bits per byte: per group of up to 7 bytes a flag byte holding
        their top bits (bit 6 for the first), then the bytes with the top bit cleared.
        Writes length + ceil(length / 7) bytes and returns that count. */
    static uint32_t encode7bit (const uint8_t* raw, uint32_t length, uint8_t* encoded) noexcept;

    /** Bytes written by prepareSysExPacketsFromUnpacked for an item of size bytes
        (0 when size is not a multiple of 4). The caller's output area must hold this many. */
    static uint32_t packedSize (uint32_t size) noexcept;

    /** Number of packets of the editor's transfer of an item of size bytes. */
    static uint32_t packetCount (uint32_t size) noexcept;

    /** Packs an item and its checksum trailer into the packets of one transfer from the editor.
        out must hold packedSize (size) bytes. Returns the number of bytes written, or 0 when
        size is not a multiple of 4. */
    static uint32_t prepareSysExPacketsFromUnpacked (uint8_t* out, const uint8_t* item, uint32_t size,
                                                     uint8_t command, uint8_t parameter1, uint8_t parameter2,
                                                     uint8_t parameter3, uint8_t deviceType, uint8_t midiChannel) noexcept;

    /** Writes one data packet around an already encoded payload: header, packet type, the three
        parameters when the type is first or only, the payload, F7. Returns the bytes written. */
    static uint32_t lowLevelCreateMIDIStream (const uint8_t* encoded, uint32_t encodedLength, uint8_t command,
                                              uint8_t packetType, uint8_t parameter1, uint8_t parameter2,
                                              uint8_t parameter3, uint8_t* out, uint8_t deviceType,
                                              uint8_t midiChannel) noexcept;

    /** Builds firmware packet packetIndex of an image sent unencoded, bytesPerPacket bytes per packet. */
    static juce::Array<uint8_t> prepareSysExPacket (int packetIndex, const uint8_t* image, int bytesPerPacket,
                                                    int imageLength, int packetCount, uint8_t command,
                                                    uint8_t parameter1, uint8_t parameter2, uint8_t parameter3,
                                                    uint8_t deviceType, uint8_t midiChannel);

    /** Bytes written by prepareSysExReplyPackets for an item of size bytes. */
    static uint32_t packedReplySize (uint32_t size) noexcept;

    /** Packs an item and its trailer the way the synthesizer answers: every packet with the
        12-byte header (parameters 0), the last one of type 0x49. Used by the simulated peer and
        by tests of the decoder. Returns the bytes written, or 0 when size is not a multiple of 4. */
    static uint32_t prepareSysExReplyPackets (uint8_t* out, const uint8_t* item, uint32_t size, uint8_t command,
                                              uint8_t deviceType, uint8_t midiChannel) noexcept;

    /** Decodes the packets of one reply in place: the item followed by its 4-byte trailer ends up
        at the front of buffer. Returns the decoded length (0 when length is below 16). Reads only
        buffer[0..length) and writes only bytes it has already read, whatever the bytes are. */
    static uint32_t convertRawMIDI (uint8_t* buffer, uint32_t length) noexcept;

    /** Outcome of the length and checksum test of a decoded reply. */
    struct ReplyCheck
    {
        enum Verdict
        {
            good,            ///< expected length and matching trailer
            unknownCommand,  ///< not a reply the editor takes: ignore it
            wrongLength,     ///< decoded length differs from the expected one
            badChecksum      ///< trailer differs from the checksum of the data
        };

        Verdict verdict = unknownCommand;
        uint32_t length = 0;         ///< decoded length tested
        int expectedLength = -1;     ///< the command's length; anyReplyLength for screenshots; -1 unknown

        /** The status text of a failed test ("Incorrect sysex length: ...", "CRC error!"); empty otherwise. */
        juce::String statusText() const;
    };

    /** expectedReplyLength's answer for a command whose replies may have any length. */
    static constexpr int anyReplyLength = 0;

    /** Decoded length (item plus trailer) of a reply to command; anyReplyLength for the compressed
        screenshot; -1 for a command whose replies the editor does not take. */
    static int expectedReplyLength (uint8_t command) noexcept;

    /** Tests a decoded reply's length against its command and its trailer against the checksum
        of the data before it. A reply too short to hold a trailer is a length error for every
        command, so the trailer is never read outside the data. */
    static ReplyCheck checkReply (uint8_t command, const uint8_t* decoded, uint32_t length);
};
