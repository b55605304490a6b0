#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <cstring>

/**
    One MIDI message seen at a port, as the engine hands it to the MIDI monitor.

    A plain fixed-size record, so that the queue between the engine's threads and the
    monitor's window is a ring of preallocated records: recording a message copies its
    first bytes, its length and the port's name and never allocates. The first bytes are
    all the monitor reads (status and data bytes, a SysEx packet's header, command and
    packet type); the length tells the rest.
*/
struct MidiMonitorEvent
{
    enum class Direction : uint8_t { in, out };

    /** How many of a message's bytes are kept: a whole channel message, and a SysEx
        packet's header with its command, packet type and parameters. */
    static constexpr int maxBytes = 16;
    /** Room for the port's name, in UTF-8 with its terminating zero; longer names are cut. */
    static constexpr int portNameBytes = 48;

    double timeMs = 0.0;                ///< when the port passed it, on the tap's clock
    juce::uint64 sequence = 0;          ///< its place among all messages recorded, across the ports
    uint32_t size = 0;                  ///< the whole message's length in bytes
    Direction direction = Direction::in;
    bool synthPort = false;             ///< one of the synthesizer's ports, else a DAW/controller port
    uint8_t numBytes = 0;               ///< bytes kept in `bytes`: min (size, maxBytes)
    uint8_t bytes[maxBytes] {};
    char port[portNameBytes] {};

    /** Keeps the message's first bytes and its length. */
    void setMessage (const uint8_t* data, int length) noexcept
    {
        size = (uint32_t) juce::jmax (0, length);
        numBytes = (uint8_t) juce::jmin ((int) size, maxBytes);
        if (numBytes > 0)
            std::memcpy (bytes, data, numBytes);
    }

    /** Copies the name without allocating; a name cut short still ends on a whole character. */
    void setPortName (const juce::String& name) noexcept
    {
        name.copyToUTF8 (port, (size_t) portNameBytes);
    }

    juce::String getPortName() const    { return juce::String::fromUTF8 (port); }
};
