#pragma once

#include <JuceHeader.h>
#include "midi/MIDITransceiver.h"
#include <atomic>
#include <functional>

class ApplicationCommon;
class HoldingWindowComponent;

/**
    The protocol engine: the one object that drives the synthesizer. By inheritance it
    is also the MIDI transceiver and the connection manager.

    Two loops run it. The worker thread "VarekMIDIThread" is woken by every input and
    request; it will carry the requests, the queues and the replies. The 40 ms timer on
    the message thread moves results to the screen - status texts and activity LEDs -
    and about once a second refreshes the MIDI ports (hot-plug and auto-connect).

    Both start in the constructor. Because both reach into the window's pages, the
    window stops them (stopThread, stopTimer) before it destroys any page.
*/
class MIDIProcessor : public MIDITransceiver,
                      public juce::Timer
{
public:
    /** A millisecond counter; the default is juce::Time::getMillisecondCounter. */
    using Clock = std::function<juce::uint32()>;

    /** owner may be null (no window: the engine runs on its built-in settings). The port
        system must outlive the engine. A given clock times the once-a-second tasks and
        the send pacing alike. */
    MIDIProcessor (HoldingWindowComponent* owner, MidiPortSystem& portSystem, Clock clock = {});
    ~MIDIProcessor() override;

    /** The owning window, or null. */
    HoldingWindowComponent* getHoldingWindow() override;
    /** The window's settings and patch store, or null without a window. */
    ApplicationCommon* getApplicationCommon();

    /** Re-reads every setting that steers MIDI; called after each change of one. */
    void updateMIDISettings();

    /** The worker thread's body. */
    void run() override;
    /** Every 40 ms on the message thread: doSlowerTasks. */
    void timerCallback() override;
    /** One pass of the timer: status strip, then the once-a-second port refresh. */
    void doSlowerTasks();

    /** A command request is pending; the window's pending LED follows it. */
    std::atomic<bool> requestInFlight { false };

    /** Mirror of "liveScreenshot": keep the display copy coming on the Edit tab. */
    std::atomic<bool> liveScreenshot { false };
    /** Mirror of "autoPageChange": argument of the status request. */
    std::atomic<bool> autoPageChange { false };

    /** Applies one complete parameter change to the active patch (worker thread). */
    void processMIDIControllerChangeMessage (NRPNmessage_t* message) override;

private:
    HoldingWindowComponent* holdingWindow;
    Clock clock;
    juce::uint32 prevTimeStamp = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIProcessor)
};
