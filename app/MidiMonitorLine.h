#pragma once

#include "midi/MidiMonitorEvent.h"

/** What a line of the MIDI monitor shows, for its filters. */
enum class MidiMonitorKind : uint8_t
{
    note,            ///< note on and off, polyphonic aftertouch
    controller,      ///< controllers other than those of an NRPN change
    nrpn,            ///< a parameter change: controllers 99, 98, 6 and 38
    programChange,
    sysEx,
    other,           ///< pitch wheel, channel pressure, system common messages
    realtime         ///< clock, start, stop, active sensing
};

constexpr int numMidiMonitorKinds = 7;

/**
    One line of the MIDI monitor: a message with its time, port, direction and kind, and
    what it means in words. Fixed size, so that the monitor keeps its lines in a ring of
    preallocated records whatever arrives.
*/
struct MidiMonitorLine
{
    static constexpr int textBytes = 160;

    double timeMs = 0.0;                ///< since the monitor first listened
    MidiMonitorEvent::Direction direction = MidiMonitorEvent::Direction::in;
    MidiMonitorKind kind = MidiMonitorKind::other;
    bool synthPort = false;
    char port[MidiMonitorEvent::portNameBytes] {};
    char text[textBytes] {};

    void setText (const juce::String& t) noexcept       { t.copyToUTF8 (text, (size_t) textBytes); }
    juce::String getText() const                        { return juce::String::fromUTF8 (text); }
    juce::String getPortName() const                    { return juce::String::fromUTF8 (port); }

    /** "In" or "Out". */
    juce::String getDirectionName() const;
    /** The time in milliseconds with one decimal. */
    juce::String getTimeText() const;
    /** The kind's name as the filters show it. */
    static juce::String kindName (MidiMonitorKind kind);
    /** The line as one row of text: time, port, direction, kind and meaning, tab-separated. */
    juce::String toText() const;
};
