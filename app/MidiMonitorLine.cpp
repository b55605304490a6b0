/*
 * Turns the stored fields of a line into text; toText builds its row from the single getters, so
 * changing the wording of one changes the rows too.
 */
#include "app/MidiMonitorLine.h"

juce::String MidiMonitorLine::getDirectionName() const
{
    return direction == MidiMonitorEvent::Direction::in ? "In" : "Out";
}

juce::String MidiMonitorLine::getTimeText() const
{
    return juce::String (timeMs, 1);
}

juce::String MidiMonitorLine::kindName (MidiMonitorKind kind)
{
    switch (kind)
    {
        case MidiMonitorKind::note:          return "Note";
        case MidiMonitorKind::controller:    return "Controller";
        case MidiMonitorKind::nrpn:          return "NRPN";
        case MidiMonitorKind::programChange: return "Program";
        case MidiMonitorKind::sysEx:         return "SysEx";
        case MidiMonitorKind::other:         return "Other";
        case MidiMonitorKind::realtime:      return "Realtime";
    }

    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // about a kind that has no name.
    return {};
}

juce::String MidiMonitorLine::toText() const
{
    return getTimeText() + "\t" + getPortName() + "\t" + getDirectionName() + "\t" + kindName (kind) + "\t" + getText();
}
