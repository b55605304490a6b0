#pragma once

#include "protocol/MIDIProcessor.h"

/**
    The one way checks (tests, benchmarks, fuzz targets) reach the engine's private queues,
    flags and buffers: to set up a state a test needs (a reply awaited, a rate), to feed the
    input queues as the input threads do, and to look at what a pass left behind. A friend of
    MIDIProcessor; nothing in the program uses it.

    It holds references, bound when it is made: `probe (engine).awaitingReply = true`. The
    thread rules of the members are the engine's own: most are atomics any thread may touch;
    the plain buffers only while the worker thread is stopped.
*/
class MIDIProcessorProbe
{
public:
    explicit MIDIProcessorProbe (MIDIProcessor& e)
        : requestInFlight (e.requestInFlight),
          requestNumber (e.requestNumber),
          requestParameters (e.requestParameters),
          editsForOtherPreset (e.editsForOtherPreset),
          programNumber (e.programNumber),
          replyForGui (e.replyForGui),
          replyKind (e.replyKind),
          replyDestination (e.replyDestination),
          replyData (e.replyData),
          screenshotBuffer (e.screenshotBuffer),
          liveScreenshot (e.liveScreenshot),
          autoPageChange (e.autoPageChange),
          guiPatchPending (e.guiPatchPending),
          guiUpdatePending (e.guiUpdatePending),
          panelUpdatePending (e.panelUpdatePending),
          drainingEdits (e.drainingEdits),
          awaitingReply (e.awaitingReply),
          replyReady (e.replyReady),
          replyCommand (e.replyCommand),
          statusMismatchCount (e.statusMismatchCount),
          lastSentPatchCRC (e.lastSentPatchCRC),
          sendRate (e.sendRate),
          thruEnabled (e.thruEnabled),
          forwardSysExToDAW (e.forwardSysExToDAW),
          filterDeviceNames (e.filterDeviceNames),
          autoConnectEnabled (e.autoConnectEnabled),
          synthOutputOpen (e.synthOutputOpen),
          midiInActivity (e.midiInActivity),
          midiOutActivity (e.midiOutActivity),
          sysExOutActivity (e.sysExOutActivity),
          sysExInActivity (e.sysExInActivity),
          synthInputFifo (e.synthInputFifo),
          dawInputFifo (e.dawInputFifo),
          injectedFifo (e.injectedFifo),
          nrpnEditFifo (e.nrpnEditFifo),
          engine (e)
    {
    }

    // The pending request.
    std::atomic<bool>& requestInFlight;
    std::atomic<int>& requestNumber;
    juce::Array<juce::uint8>& requestParameters;
    std::atomic<juce::uint64>& editsForOtherPreset;
    std::atomic<int>& programNumber;

    // The reply waiting for the timer.
    std::atomic<bool>& replyForGui;
    std::atomic<int>& replyKind;
    std::atomic<ReplyDestination>& replyDestination;
    juce::Array<juce::uint8>& replyData;
    juce::uint8 (&screenshotBuffer)[4096];

    // Settings mirrored from EngineSettings.
    std::atomic<bool>& liveScreenshot;
    std::atomic<bool>& autoPageChange;

    // The refresh flags of the Edit panel.
    std::atomic<bool>& guiPatchPending;
    std::atomic<bool>& guiUpdatePending;
    std::atomic<bool>& panelUpdatePending;
    std::atomic<bool>& drainingEdits;

    // Receiving and sending.
    std::atomic<bool>& awaitingReply;
    std::atomic<bool>& replyReady;
    uint8_t& replyCommand;
    int& statusMismatchCount;
    std::atomic<uint32_t>& lastSentPatchCRC;
    std::atomic<uint32_t>& sendRate;
    std::atomic<bool>& thruEnabled;
    std::atomic<bool>& forwardSysExToDAW;
    bool& filterDeviceNames;
    bool& autoConnectEnabled;
    std::atomic<bool>& synthOutputOpen;

    // Activity since the last tick.
    std::atomic<bool>& midiInActivity;
    std::atomic<bool>& midiOutActivity;
    std::atomic<bool>& sysExOutActivity;
    std::atomic<bool>& sysExInActivity;

    // The byte queues the input threads and the pages fill.
    FifoMidi& synthInputFifo;
    FifoMidi& dawInputFifo;
    FifoMidi& injectedFifo;
    FifoMidi& nrpnEditFifo;

    /** Whether the panel must be redrawn now, taken as the timer takes it. */
    bool takePanelUpdate()      { return engine.takePanelUpdate(); }

private:
    MIDIProcessor& engine;
};

/** A probe of `engine`, for one statement: `probe (engine).awaitingReply = true`. */
inline MIDIProcessorProbe probe (MIDIProcessor& engine)     { return MIDIProcessorProbe (engine); }
