#pragma once

#include "midi/MIDIConnection.h"
#include "midi/NRPNmessage.h"
#include "midi/SysExAssembler.h"
#include "protocol/crcCalculator.h"

#include <atomic>
#include <functional>

struct tAllParams;

/**
    The engine's MIDI traffic: what goes out to the synthesizer and the DAW, and what
    comes in from them.

    Sending routes each message by a destination code (see Destination), sends
    parameter edits as NRPN with the running-state saving, and paces long SysEx
    transfers over time so that the synthesizer is never flooded, refusing new
    transfers while one is still due. Receiving classifies each incoming message by
    its source and kind, passes it on by the thru rules, assembles NRPN changes and
    collects the packets of SysEx replies.

    Every send leaves a one-line status text and raises an activity flag for the
    engine's timer. The engine thread does almost all sending; the librarian sends
    transfers from the message thread, so packing into sysExOutBuffer, the pacing
    state and queuing a transfer happen under sendLock.
*/
class MIDITransceiver : public MIDIConnection
{
public:
    explicit MIDITransceiver (MidiPortSystem& portSystem);
    ~MIDITransceiver() override;

    /** Applies one complete parameter change; the engine implements it. */
    virtual void processMIDIControllerChangeMessage (NRPNmessage_t* message) = 0;

    //==============================================================================
    /** Sends the buffer at once to the outputs the destination code names. A startOffset
        of 0 is refused while a paced transfer is due: the result is then 1, else 0. */
    int sendToOutputs (const juce::MidiBuffer& buffer, bool sendNow, uint32_t startOffset,
                       int destination, const juce::String& text);

    /** A program change on midiChannel, to the DAW and then the synthesizer. */
    void sendProgramChange (int programNumber);

    /** The 10-byte short request with the command and value; the sendToOutputs result. */
    int sendSysEx (const juce::String& name, uint8_t command, uint8_t value);

    /** A parameter change as NRPN controllers, leaving out 99, 98 and 6 when they repeat
        the bytes sent last; destination 12 marks a change from the DAW, anything else
        one of the editor's own. */
    void sendNRPNtoMIDIOut (NRPNmessage_t message, int destination);

    /** Packs the patch into sysExOutBuffer and sends it paced; returns the end offset. */
    uint32_t sendPatch (uint8_t programNumber, const tAllParams& patch);

    /** Sends SysEx data paced, cut at every F7, starting startOffset bytes into the
        pacing timeline. Returns the end offset (startOffset + count) to chain the next
        transfer, or 0 when refused as busy or when count exceeds 1048575. */
    uint32_t sendDataOverMIDIDirect (const uint8_t* data, uint32_t count, uint32_t startOffset);

    /** Sends the firmware image held in requestParameters as unencoded packets, paced. */
    bool sendFirmwareOverMIDI();

    /** sendRate for choice n of the send-rate setting: 200000 multiplied n times by 0.55,
        in single precision, truncated. */
    static uint32_t sendRateForChoice (int n);

    //==============================================================================
    /** Classifies one incoming message from source 0 (DAW), 1 (synthesizer) or 2 (played
        by the editor), passes it on by the thru rules, logs it and assembles NRPN and
        SysEx. Engine thread only, message by message in queue order. */
    void processMidiInMessage (const juce::MidiMessage& message, int source);

    /** Feeds one byte from the synthesizer to the SysEx reply assembler. */
    void updateMIDIReceiveSysExByte (uint8_t byte);

    //==============================================================================
    /** The millisecond clock the pacing and the NRPN forgetting read; by default the
        system's millisecond counter. Tests give their own. Set before sending starts. */
    void setMillisecondClock (std::function<uint32_t()> clock);

    /** Held from packing into sysExOutBuffer until the last message of the transfer is
        queued; sendPatch, sendDataOverMIDIDirect and sendFirmwareOverMIDI take it. */
    juce::CriticalSection sendLock;

    //==============================================================================
    std::atomic<bool> midiInActivity { false };
    std::atomic<bool> midiOutActivity { false };
    std::atomic<bool> sysExOutActivity { false };
    std::atomic<bool> sysExInActivity { false };

    juce::Array<uint8_t> requestParameters;
    juce::Array<uint8_t> replyData;

    /** Mirror of "thruEnabled". */
    std::atomic<bool> thruEnabled { false };
    const uint8_t deviceType = 6;
    const uint8_t midiChannel = 1;

    static constexpr int sysExOutBufferSize = 1048576;
    juce::HeapBlock<uint8_t> sysExOutBuffer { (size_t) sysExOutBufferSize, true };
    crcCalculator patchCrc;
    std::atomic<uint32_t> lastSentPatchCRC { 0 };

    std::atomic<bool> replyReady { true };
    std::atomic<bool> awaitingReply { false };
    /** Pacing rate in offset units (bytes) per second. */
    std::atomic<uint32_t> sendRate { 11000 };
    /** Mirror of "forwardSysExtoDAW". */
    std::atomic<bool> forwardSysExToDAW { false };
    uint8_t replyCommand = 0;
    int statusMismatchCount = 0;

    //==============================================================================
    /** When the last paced message is due to be emitted; until then new transfers are refused. */
    uint32_t getTimeToSend() const;

    /** The NRPN receive state. */
    NRPNinit_t NRPNInitialised = 0;
    NRPNmessage_t NRPNMessage;

    /** The SysEx reply assembler (its F0 position and byte count). */
    const SysExAssembler& getSysExAssembler() const noexcept { return sysExAssembler; }

private:
    uint32_t now() const;
    uint64_t pacingNow();
    uint32_t approximateNow() const;
    void sendToDaw (const juce::MidiBuffer& buffer, const juce::String& text);
    int sendToSynth (const juce::MidiBuffer& buffer, uint32_t startOffset, int destination, const juce::String& text);
    bool queuePaced (const uint8_t* message, int length, uint32_t offset, uint32_t samplePosition, const juce::String& text);

    std::function<uint32_t()> clock;

    // Pacing state, under sendLock: the millisecond clock extended past its wrap, and
    // when the last paced message is due on that timeline.
    uint64_t timeToSend = 0;
    uint64_t pacingClock = 0;
    uint32_t lastPacingReading = 0;
    bool pacingClockStarted = false;

    // NRPN running state of the sender; engine thread only.
    uint8_t lastNRPNParameterMSB = 0xFF, lastNRPNParameterLSB = 0xFF, lastNRPNDataMSB = 0xFF;
    uint32_t lastTime = 0;

    SysExAssembler sysExAssembler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDITransceiver)
};
