#include "protocol/MIDIProcessor.h"
#include "app/ApplicationCommon.h"
#include "app/HoldingWindowComponent.h"

namespace
{
    constexpr int timerIntervalMs = 40;
    constexpr juce::uint32 slowTaskIntervalMs = 1000;
    constexpr int defaultSendRateChoice = 3;
    constexpr juce::uint32 rateWithoutSettings = 11000;
}

MIDIProcessor::MIDIProcessor (HoldingWindowComponent* owner, MidiPortSystem& portSystem, Clock clockToUse)
    : MIDITransceiver (portSystem),
      holdingWindow (owner),
      clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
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

juce::uint32 MIDIProcessor::sendRateForChoice (int choice)
{
    // A hand-edited file could hold any number; a huge one would make the rate 0 and
    // every paced send would divide by it.
    if (choice < 0 || choice > 7)
        choice = defaultSendRateChoice;

    float rate = 200000.0f;

    for (int i = 0; i < choice; ++i)
        rate *= 0.55f;

    return (juce::uint32) rate;
}

void MIDIProcessor::updateMIDISettings()
{
    if (auto* common = getApplicationCommon())
    {
        thruEnabled        = common->loadAppPropertyBool (thruEnabledId);
        autoConnectEnabled = common->loadAppPropertyBool (autoConnectVarekId);
        forwardSysExToDAW  = common->loadAppPropertyBool (forwardSysExToDAWId);
        filterDeviceNames  = common->loadAppPropertyBool (hideNonVarekId);
        sendRate           = sendRateForChoice (common->loadAppPropertyInteger (MIDIsendRateId));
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
