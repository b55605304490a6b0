#pragma once

#include "app/MidiMonitorLine.h"

/**
    Turns the messages the engine saw at its ports into the MIDI monitor's lines, in words
    a musician reads: notes by name, program changes by number, a parameter change by the
    parameter's name and its value in the synthesizer's units ("OSC1 Pitch = +7.00
    semi-tones"), and the synthesizer's SysEx by command name, packet n of N and length.

    An NRPN change travels as controllers 99, 98, 6 and 38, and a sender leaves out those
    that repeat what it sent before; the decoder keeps that running state per port,
    direction and channel, as a receiver does, and makes one line when controller 38
    completes a change. Packets of a transfer are counted per port and direction.

    Message thread only (the monitor's).
*/
class MidiMonitorDecoder
{
public:
    MidiMonitorDecoder();

    /** Fills the line for one message; false when the message makes no line of its own
        (controllers 99, 98 and 6, which the line of the change they select tells). The
        line's time is the event's time less timeOrigin. */
    bool decode (const MidiMonitorEvent& event, MidiMonitorLine& line);

    /** Forgets every running state, as after the monitor was closed. */
    void reset() noexcept;

    /** Event times are shown relative to this time. */
    void setTimeOrigin (double ms) noexcept     { timeOrigin = ms; }
    double getTimeOrigin() const noexcept       { return timeOrigin; }

    //==============================================================================
    /** The text the editor names a short request by ("get patch cmd"), or "" for a code
        that is not a request. */
    static juce::String requestName (uint8_t command);
    /** What a data command carries ("patch bank", "memory backup"), or "" when unknown. */
    static juce::String dataName (uint8_t command);
    /** Packets of a whole transfer of this command, or 0 when its length varies. */
    static int packetsPerTransfer (uint8_t command) noexcept;

private:
    static constexpr int numStreams = 16;

    struct NRPNState
    {
        uint8_t page = 0, parameter = 0, valueMSB = 0;
        uint8_t seen = 0;
    };

    /** What one port in one direction is in the middle of. */
    struct Stream
    {
        char port[MidiMonitorEvent::portNameBytes] {};
        MidiMonitorEvent::Direction direction = MidiMonitorEvent::Direction::in;
        bool used = false;
        juce::uint64 lastUse = 0;
        NRPNState nrpn[16];
        int packetCommand = -1;     // command of the transfer being counted
        int packetNumber = 0;       // packets of it seen so far; 0 when its start was not seen
    };

    Stream& streamFor (const MidiMonitorEvent& event) noexcept;
    bool decodeChannelMessage (const MidiMonitorEvent& event, Stream& stream, MidiMonitorLine& line);
    void decodeSysEx (const MidiMonitorEvent& event, Stream& stream, MidiMonitorLine& line);
    void decodeSystem (const MidiMonitorEvent& event, MidiMonitorLine& line);

    Stream streams[numStreams];
    juce::uint64 useCount = 0;
    double timeOrigin = 0.0;
};
