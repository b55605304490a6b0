#pragma once

/** The four status lines: each MIDI or protocol event reports on the line of its kind. */
enum MessageKind : int
{
    synthInputMessage  = 0,   ///< "VAREK INPUT: "
    synthOutputMessage = 1,   ///< "VAREK OUTPUT: "
    dawInputMessage    = 2,   ///< "EXT/DAW INPUT: "
    dawOutputMessage   = 3,   ///< "DAW OUTPUT: "
    numMessageKinds    = 4
};

/** Where an incoming message came from. */
enum MessageSource : int
{
    sourceDaw      = 0,   ///< a DAW or controller input
    sourceSynth    = 1,   ///< one of the synthesizer's inputs
    sourceInjected = 2    ///< played by the editor itself (on-screen keyboard and wheels)
};

/** Where an outgoing message goes; see MIDITransceiver::sendToOutputs. */
enum Destination : int
{
    destNowhere            = 0,
    destEditorNRPN         = 1,   ///< DAW, then synth
    destInjectedNote       = 2,   ///< DAW, then synth
    destInjectedController = 3,   ///< DAW, then synth
    destProgramChange      = 4,   ///< DAW, then synth
    destSysExGroup5        = 5,   ///< synth
    destSysExGroup6        = 6,   ///< synth
    destSysExRequest       = 7,   ///< synth
    destDawNote            = 8,   ///< synth; DAW first when thru is on
    destDawController      = 9,   ///< synth; DAW first when thru is on
    destDawPitchWheel      = 10,  ///< synth; DAW first when thru is on
    destDawOther           = 11,  ///< synth; DAW first when thru is on
    destDawNRPN            = 12,  ///< synth; DAW first when thru is on
    destDawSysEx           = 13,  ///< synth
    destSynthNRPN          = 14,  ///< DAW only
    destSynthSysEx         = 15,  ///< DAW only, when SysEx forwarding is on
    destSynthOther         = 16   ///< nowhere (16 and above)
};
