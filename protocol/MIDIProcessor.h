#pragma once

#include <JuceHeader.h>

class ApplicationCommon;

/**
    The protocol engine. In this first form it holds only the mirror of the
    settings that steer it, refreshed by updateMIDISettings(); the connection
    manager and transceiver it derives from, its worker thread and its timer
    join it as the MIDI layer arrives.
*/
class MIDIProcessor
{
public:
    /** settingsStore may be null: the engine then runs on its built-in defaults. */
    explicit MIDIProcessor (ApplicationCommon* settingsStore);

    /** Re-reads every setting that steers MIDI; called after each change of one. */
    void updateMIDISettings();

    /** Mirror of "liveScreenshot". */
    bool liveScreenshot = false;
    /** Mirror of "autoPageChange". */
    bool autoPageChange = false;

private:
    ApplicationCommon* applicationCommon;

    JUCE_DECLARE_NON_COPYABLE (MIDIProcessor)
};
