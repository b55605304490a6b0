#pragma once

#include <JuceHeader.h>

/**
    Every setting that steers the engine, as one plain value: the window builds it from
    the settings store, a headless user (the command-line tool, a test) fills it in
    itself, and MIDIProcessor::updateMIDISettings applies it.

    The defaults are the engine's behaviour without any settings store: pacing at 11000,
    thru, auto-connect, SysEx forwarding, page change and the display copy off, the
    port lists split by name.
*/
struct EngineSettings
{
    bool thruEnabled = false;
    /** Open the synthesizer's ports by themselves, once per enabling. */
    bool autoConnect = false;
    bool forwardSysExToDAW = false;
    /** Split the ports into the synthesizer's and the others by name. */
    bool filterDeviceNames = true;
    /** Pacing rate of SysEx sends in bytes per second (MIDITransceiver::sendRateForChoice). */
    juce::uint32 sendRate = 11000;
    /** Argument of the status request: the synthesizer follows the editor's page. */
    bool autoPageChange = false;
    /** Keep the display copy coming while the Edit page is shown. */
    bool liveScreenshot = false;
};
