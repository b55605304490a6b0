#include "protocol/MIDIProcessor.h"
#include "app/ApplicationCommon.h"
#include "app/HoldingWindowComponent.h"

namespace
{
    constexpr int timerIntervalMs = 40;
    constexpr juce::uint32 slowTaskIntervalMs = 1000;
    constexpr int defaultSendRateChoice = 3;
    constexpr juce::uint32 rateWithoutSettings = 11000;

    /** The stored send-rate choice, 0..7. A hand-edited file could hold any number, and
        a large one would make the rate 0, which every paced send divides by. */
    int storedSendRateChoice (const ApplicationCommon& common)
    {
        const int choice = common.loadAppPropertyInteger (MIDIsendRateId);
        return choice >= 0 && choice <= 7 ? choice : defaultSendRateChoice;
    }
}

MIDIProcessor::MIDIProcessor (HoldingWindowComponent* owner, MidiPortSystem& portSystem, Clock clockToUse)
    : MIDITransceiver (portSystem),
      holdingWindow (owner),
      clock (clockToUse ? clockToUse : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
    if (clockToUse)
        setMillisecondClock (clockToUse);

    startTimer (timerIntervalMs);
    startThread (juce::Thread::Priority::high);
}

MIDIProcessor::~MIDIProcessor()
{
    stopThread (2000);
    stopTimer();
}

HoldingWindowComponent* MIDIProcessor::getHoldingWindow()
{
    return holdingWindow;
}

ApplicationCommon* MIDIProcessor::getApplicationCommon()
{
    return holdingWindow != nullptr ? holdingWindow->applicationCommon.get() : nullptr;
}

void MIDIProcessor::updateMIDISettings()
{
    if (auto* common = getApplicationCommon())
    {
        thruEnabled        = common->loadAppPropertyBool (thruEnabledId);
        autoConnectEnabled = common->loadAppPropertyBool (autoConnectVarekId);
        forwardSysExToDAW  = common->loadAppPropertyBool (forwardSysExToDAWId);
        filterDeviceNames  = common->loadAppPropertyBool (hideNonVarekId);
        sendRate           = sendRateForChoice (storedSendRateChoice (*common));
        autoPageChange     = common->loadAppPropertyBool (autoPageChangeId);
        liveScreenshot     = common->loadAppPropertyBool (liveScreenshotId);

        if (! autoConnectEnabled)
        {
            synthInputAutoConnected = false;
            synthOutputAutoConnected = false;
        }

        return;
    }

    sendRate           = rateWithoutSettings;
    thruEnabled        = false;
    autoConnectEnabled = false;
    forwardSysExToDAW  = false;
    autoPageChange     = false;
    liveScreenshot     = false;
    filterDeviceNames  = true;
    synthInputAutoConnected = false;
    synthOutputAutoConnected = false;
}

void MIDIProcessor::processMIDIControllerChangeMessage (NRPNmessage_t*)
{
    // Only reached from the queue draining of the worker thread, which arrives with the
    // protocol layer together with the write into the active patch.
}

//==============================================================================
void MIDIProcessor::run()
{
    // Woken by every input and request; the queue draining and the request and reply
    // handling that will run here arrive with the protocol layer.
    while (! threadShouldExit())
        wait (500);
}

void MIDIProcessor::timerCallback()
{
    doSlowerTasks();
}

void MIDIProcessor::doSlowerTasks()
{
    stopTimer();

    auto* window = holdingWindow;

    // The pages are built after the engine; until the last of them exists there is
    // nothing to show things on.
    if (window != nullptr && window->mainComponent != nullptr
         && window->patchPatternSequence != nullptr && window->firmware != nullptr)
    {
        for (int kind = 0; kind < numMessageKinds; ++kind)
        {
            juce::String text;

            if (takeInfoMessage (kind, text))
                window->newMessage (text, kind);
        }

        window->indicateMessageIsPending (requestInFlight.load());

        if (midiInActivity.exchange (false))    window->indicateMidiInFromVarek();
        if (midiOutActivity.exchange (false))   window->indicateMidiOutToVarek();
        if (sysExOutActivity.exchange (false))  window->indicateMidiOutSysExToVarek();
        if (sysExInActivity.exchange (false))   window->indicateMidiInSysExToVarek();

        window->updateLEDs();
    }

    const auto now = clock();

    if (now - prevTimeStamp > slowTaskIntervalMs)
    {
        prevTimeStamp = now;
        autoConnectMIDI();
    }

    startTimer (timerIntervalMs);
}
