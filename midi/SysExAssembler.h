#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    Collects the SysEx packets of one reply from the synthesizer, byte by byte, into a
    receiving buffer, and tells when the reply's last packet (type 0x49) has arrived.

    The buffer only ever holds whole packets that passed the header test, back to back,
    so the decoder can walk it from the first F0. Bytes that cannot belong to such a
    packet - a packet shorter than 9 bytes, an F7 with no F0 before it, a packet cut
    off by a new F0, stray bytes between packets - are dropped, and a reply that grows
    past any legitimate size is abandoned, so nothing arriving from a port can grow the
    buffer without limit or leave bytes in front of the next reply.
*/
class SysExAssembler
{
public:
    /** The longest legitimate reply is the memory image: 3145732 raw bytes in 49153
        packets of at most 87 bytes, 4276242 bytes in all. Past this bound a reply is
        abandoned. */
    static constexpr int maxReplyBytes = 4456448;

    /** What one byte did. Several can happen at one byte (an abandoned reply followed by
        the start of a new packet); the caller reports them in this order. */
    struct Step
    {
        /** The reply received so far was thrown away (foreign header, or too long). */
        bool aborted = false;
        /** A packet started (F0); bytesBefore is the length of the reply before it. */
        bool packetStarted = false;
        int bytesBefore = 0;
        /** The reply is complete: the receiving buffer holds all its packets. */
        bool replyComplete = false;
        /** The command byte of the last packet, when complete. */
        uint8_t command = 0;
    };

    /** Adds one byte to the receiving buffer. When the reply completes, the caller takes
        the buffer's contents (and gives an empty buffer for the next reply). */
    Step addByte (juce::Array<uint8_t>& receiving, uint8_t byte);

    /** Position of the F0 of the packet now arriving, or -1. */
    int getIndexF0() const noexcept           { return indexF0; }
    /** Bytes of the reply received so far. */
    int getNumBytesReceived() const noexcept  { return numBytesReceived; }

private:
    int indexF0 = -1;
    int numBytesReceived = 0;
    int keptBytes = 0;   // length of the whole, checked packets at the front of the buffer
};
