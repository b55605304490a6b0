#include "midi/MIDITransceiver.h"

MIDITransceiver::MIDITransceiver (MidiPortSystem& portSystem)
    : MIDIConnection (portSystem)
{
}

MIDITransceiver::~MIDITransceiver() = default;
