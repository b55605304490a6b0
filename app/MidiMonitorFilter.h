/*
 * Holds one switch for each direction and one for each kind, and accepts a line only when both of
 * its switches are on.
 */
#pragma once

#include "app/MidiMonitorLine.h"

/** Which lines of the MIDI monitor are shown: by direction and by kind. All shown at first. */
struct MidiMonitorFilter
{
    bool showIn = true;
    bool showOut = true;
    /* Indexed by the MidiMonitorKind value. A kind added to the enum needs its own true here,
       because array entries without an initialiser become false and the kind would start hidden. */
    bool showKind[numMidiMonitorKinds] = { true, true, true, true, true, true, true };

    bool accepts (const MidiMonitorLine& line) const noexcept
    {
        const bool directionShown = line.direction == MidiMonitorEvent::Direction::in ? showIn : showOut;
        return directionShown && showKind[(int) line.kind];
    }

    void setKindShown (MidiMonitorKind kind, bool shown) noexcept   { showKind[(int) kind] = shown; }
    bool isKindShown (MidiMonitorKind kind) const noexcept          { return showKind[(int) kind]; }

    bool operator== (const MidiMonitorFilter& o) const noexcept
    {
        if (showIn != o.showIn || showOut != o.showOut)
            return false;
        for (int k = 0; k < numMidiMonitorKinds; ++k)
            if (showKind[k] != o.showKind[k])
                return false;
        return true;
    }
    bool operator!= (const MidiMonitorFilter& o) const noexcept     { return ! (*this == o); }
};
