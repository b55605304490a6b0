#pragma once

#include "midi/BoundControllers.h"
#include "midi/MIDIConnection.h"
#include "midi/NRPNmessage.h"
#include "midi/OutputScheduler.h"
#include "midi/SysExAssembler.h"
#include "model/PatchRecord.h"
#include "protocol/crcCalculator.h"

#include <atomic>
#include <functional>
#include <vector>

/**
    The engine's MIDI traffic: what goes out to the synthesizer and the DAW, and what
    comes in from them.

    Sending routes each message by a destination code (see Destination), sends
    parameter edits as NRPN with the running-state saving, and paces long SysEx
    transfers over time so that the synthesizer is never flooded. Receiving classifies
    each incoming message by its source and kind, passes it on by the thru rules,
    assembles NRPN changes and collects the packets of SysEx replies.

    Paced transfers are queued whole on the one OutputScheduler, which emits each packet
    at its due time to every open synthesizer output. While one runs, a second SysEx
    transfer (or short SysEx request) is refused as busy; channel messages - edits, thru,
    program changes - are never refused: they go out at once, between two packets.
    Every message to the synthesizer is sent whole under the synth output list's lock,
    which is what keeps an immediate message from landing inside a packet.

    Every send leaves a one-line status text and raises an activity flag for the
    engine's timer. The engine thread does almost all sending; the librarian sends
    transfers from the message thread, so packing into sysExOutBuffer and queuing a
    transfer happen under sendLock.
*/
class MIDITransceiver : public MIDIConnection
{
public:
    /** The scheduler options choose the clock and thread of paced sending (tests step it by
        hand); the defaults are what the program runs with. */
    explicit MIDITransceiver (MidiPortSystem& portSystem, OutputScheduler::Options scheduling = {});
    ~MIDITransceiver() override;

    /** Applies one complete parameter change; the engine implements it. */
    virtual void processMIDIControllerChangeMessage (NRPNmessage_t* message) = 0;

    //==============================================================================
    /** Sends the buffer at once to the outputs the destination code names. A SysEx
        destination with startOffset 0 is refused while a paced transfer runs: the result
        is then 1, else 0. Channel messages are never refused. */
    int sendToOutputs (const juce::MidiBuffer& buffer, bool sendNow, uint32_t startOffset,
                       int destination, const juce::String& text);

    /** A program change on midiChannel, to the DAW and then the synthesizer. */
    void sendProgramChange (int programNumber);

    /** The 10-byte short request with the command and value; the sendToOutputs result. */
    int sendSysEx (const juce::String& name, uint8_t command, uint8_t value);

    /** The same for a request the editor makes by itself on a timer (status, display copy):
        refused as busy without a word on the status line - the user's own transfer stays
        there - and tried again by its caller. */
    int sendTimedSysEx (const juce::String& name, uint8_t command, uint8_t value);

    /** A parameter change as NRPN controllers, leaving out 99, 98 and 6 when they repeat
        the bytes sent last; destination 12 marks a change from the DAW, anything else
        one of the editor's own. */
    void sendNRPNtoMIDIOut (NRPNmessage_t message, int destination);

    /** What became of a paced send. */
    enum class SendResult
    {
        queued,     ///< the whole transfer is queued
        busy,       ///< refused: another transfer runs ("Already busy sending!")
        noOutput    ///< no synthesizer output is open: nothing sent ("No output to Varek: nothing sent")
    };

    /** Result of sendToOutputs and sendSysEx for a SysEx message that found no synthesizer
        output open (1 is "refused as busy", 0 "sent"). */
    static constexpr int sentNowhere = 2;

    /** Packs the patch into sysExOutBuffer and sends it paced; returns the end offset, 0
        when refused as busy or nothing was sent. A patch that reached the queue becomes what
        the synthesizer is expected to hold (see getExpectedSynthPatchCRC). */
    uint32_t sendPatch (uint8_t programNumber, const tAllParams& patch);

    /** The same, telling why it was not queued. */
    SendResult queuePatch (uint8_t programNumber, const tAllParams& patch);

    /** Sends SysEx data paced, cut at every F7, as one transfer called `name` in its progress
        and status texts. Returns the end offset (startOffset + count), or 0 when refused as
        busy, when no output is open (nothing is sent) or when count exceeds 1048575. */
    uint32_t sendDataOverMIDIDirect (const uint8_t* data, uint32_t count, uint32_t startOffset,
                                     const juce::String& name = "SysEx data", juce::int64 payloadBytes = 0);

    /** The same for data already in a shared block, which is queued as it is, without a copy. */
    uint32_t sendDataOverMIDIDirect (OutputScheduler::Bytes data, uint32_t startOffset,
                                     const juce::String& name, juce::int64 payloadBytes = 0);

    /** The same, known by `id` (0: a new one) and telling why it was not queued. */
    SendResult queuePacedData (OutputScheduler::Bytes data, uint32_t startOffset, const juce::String& name,
                               juce::int64 payloadBytes, TransferId id);

    /** Several blocks of SysEx data sent as one transfer, each block starting `gap` offset
        units after the end of the one before (the parts of a memory restore). Every due time
        is reckoned at one rate and the whole transfer is queued in one step, so nothing else
        can come between its parts and a change of rate meanwhile changes none of them. */
    SendResult queuePacedParts (const juce::String& name, const std::vector<OutputScheduler::Bytes>& parts,
                                uint32_t gap, juce::int64 payloadBytes, TransferId id);

    /** Sends the firmware image held in requestParameters as unencoded packets, paced.
        False when refused as busy or when no output is open (nothing is sent). */
    bool sendFirmwareOverMIDI();

    /** The same, known by `id` (0: a new one) and telling why it was not queued. */
    SendResult queueFirmware (TransferId id);

    /** A paced transfer runs: queued and not yet all emitted, or not yet cancelled. */
    bool isSendTransferRunning() const;

    /** Drops the packets of the running transfer not yet emitted; false when none runs. */
    bool cancelSendTransfer();

    /** The queue of paced messages; tests step it by hand. */
    OutputScheduler& getScheduler() noexcept   { return *scheduler; }

    /** Stops paced sending for good; what is queued is dropped. The engine calls it first
        when it is destroyed. */
    void stopPacedSending();

    //==============================================================================
    /** The CRC of the patch the synthesizer should hold now: the patch last sent, with every
        parameter change applied that has reached it since (edits sent, NRPN passed through
        from the DAW, and the synthesizer's own knob changes). Kept in lastSentPatchCRC. */
    uint32_t getExpectedSynthPatchCRC() const noexcept   { return lastSentPatchCRC.load(); }

    /** Applies one complete parameter change that has reached the synthesizer to the patch it
        is expected to hold. Engine thread. */
    void applyToExpectedSynthPatch (const NRPNmessage_t& change);

    /** The parameter changes that reached the synthesizer while a patch of the editor's was
        still on its way to it; the patch, once in, replaced them there, so the engine sends
        them again. Taken once the patch transfer has ended; empty otherwise. Engine thread. */
    std::vector<NRPNmessage_t> takeChangesOverwrittenByPatch();

    /** How many parameter changes, program changes and patches have reached the synthesizer so
        far: a status it reports was taken before those sent after its request had arrived. */
    uint32_t getChangesSentToSynth() const noexcept   { return changesSentToSynth.load(); }

    /** sendRate for choice n of the send-rate setting: 200000 multiplied n times by 0.55,
        in single precision, truncated. */
    static uint32_t sendRateForChoice (int n);

    /** The name the user knows send-rate choice n (1..7) by: "fastest" .. "slowest"; "?" else. */
    static juce::String sendRateName (int n);

    /** The choice a typed send rate names: its number 1..7 or its name (any case, "very-fast"
        too); 0 for anything else. */
    static int sendRateChoiceNamed (const juce::String& text);

    //==============================================================================
    /** Classifies one incoming message from source 0 (DAW), 1 (synthesizer) or 2 (played
        by the editor), passes it on by the thru rules, logs it and assembles NRPN and
        SysEx. Engine thread only, message by message in queue order. */
    void processMidiInMessage (const juce::MidiMessage& message, int source);

    /** Feeds one byte from the synthesizer to the SysEx reply assembler. */
    void updateMIDIReceiveSysExByte (uint8_t byte);

    /** Drops what has arrived of the reply being assembled, a completed one not yet collected,
        and every further packet with this command up to and including its last one: the editor
        stopped waiting for that reply. Engine thread. */
    void discardRestOfReply (uint8_t command);

    /** Stops discarding (the next request has gone, or the rest stopped coming). Engine thread. */
    void endReplyDiscard() noexcept                        { discardedReplyCommand = -1; }

    /** The command whose packets are being discarded, or -1. Engine thread. */
    int getDiscardedReplyCommand() const noexcept          { return discardedReplyCommand; }

    /** Packets discarded so far; the engine watches it to tell when the rest stopped coming. */
    juce::uint64 getNumDiscardedPackets() const noexcept   { return discardedPackets; }

    /** Forgets every partly received NRPN change and SysEx reply, a reply being discarded
        and a completed reply not yet collected, as if nothing had been received. For whoever
        runs the engine by hand (the fuzz targets, tests) with the worker thread stopped. */
    void resetReceiveState();

    //==============================================================================
    /** The millisecond clock the NRPN forgetting reads; by default the system's approximate
        millisecond counter. Tests give their own. Set before sending starts. */
    void setMillisecondClock (std::function<uint32_t()> clock);

    /** Held from packing into sysExOutBuffer until the last message of the transfer is
        queued; sendPatch, sendDataOverMIDIDirect and sendFirmwareOverMIDI take it. Never
        taken by immediate sends. */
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
    /** The CRC of the patch the synthesizer should hold now (getExpectedSynthPatchCRC). */
    std::atomic<uint32_t> lastSentPatchCRC { 0 };

    std::atomic<bool> replyReady { true };
    std::atomic<bool> awaitingReply { false };
    /** Pacing rate in offset units (bytes) per second. */
    std::atomic<uint32_t> sendRate { 11000 };
    /** Mirror of "forwardSysExtoDAW". */
    std::atomic<bool> forwardSysExToDAW { false };
    uint8_t replyCommand = 0;
    int statusMismatchCount = 0;

    /** The controllers of the controllers/DAW input that move knobs of the controller map
        instead of passing through, and the controller being learned. */
    BoundControllers boundControllers;

    //==============================================================================
    /** The NRPN receive state. */
    NRPNinit_t NRPNInitialised = 0;
    NRPNmessage_t NRPNMessage;

    /** The SysEx reply assembler (its F0 position and byte count). */
    const SysExAssembler& getSysExAssembler() const noexcept { return sysExAssembler; }

protected:
    /** Every SysEx message from the synthesizer that goes to the reply assembler, before it
        does; the engine follows the reply it waits for with it. Engine thread. */
    virtual void synthSysExArrived (const uint8_t* /*message*/, int /*size*/) {}

    /** A paced transfer ended, was cancelled or lost its outputs; shows how on the synth
        output line. Called on the thread that ended it. */
    virtual void pacedTransferEnded (const OutputScheduler::Outcome& outcome);

private:
    uint32_t approximateNow() const;
    void forgetNRPNRunningState() noexcept;
    bool isDiscardedReplyPacket (const uint8_t* packet, int size);
    void sendToDaw (const juce::MidiBuffer& buffer, const juce::String& text);
    int sendToSynth (const juce::MidiBuffer& buffer, uint32_t startOffset, int destination, const juce::String& text,
                     bool reportRefusal = true);
    int sendShortRequest (const juce::String& name, uint8_t command, uint8_t value, bool reportRefusal);
    bool emitToSynth (const juce::MidiMessage& message);
    bool anySynthOutputOpen() const;
    /** The messages of paced data cut at every F7, each due (relative to the moment of
        queuing) at its start plus its offset's share again. */
    static std::vector<OutputScheduler::Slice> slicesOf (const uint8_t* data, uint32_t count, uint32_t startOffset, uint32_t rate,
                                                         uint32_t lengthBefore = 0);
    /** Queues one whole transfer of slices cut from the blocks; takes sendLock. */
    SendResult queueTransfer (const std::vector<std::pair<OutputScheduler::Bytes, std::vector<OutputScheduler::Slice>>>& blocks,
                              const juce::String& name, juce::int64 payloadBytes, TransferId id,
                              const juce::String& text);
    /** Stores why nothing went out. */
    void reportNoOutput();
    static double dueTime (uint32_t offset, uint32_t samplePosition, uint32_t rate);
    /** How long `length` bytes take at the rate, in ms. */
    static double wireTime (uint32_t length, uint32_t rate);

    std::function<uint32_t()> clock;
    std::unique_ptr<OutputScheduler> scheduler;

    // What the synthesizer should hold: the last patch sent plus the changes since. The
    // patch is written under sendLock's caller (sendPatch) and the changes on the engine
    // thread, so it has a lock of its own.
    juce::CriticalSection expectedPatchLock;
    tAllParams expectedSynthPatch {};
    bool expectedSynthPatchKnown = false;
    juce::uint64 patchTransferId = 0;
    std::vector<NRPNmessage_t> changesDuringPatchTransfer;

    // The one-message buffer incoming messages are passed on in, kept so that passing one on
    // allocates nothing once it has held the largest; engine thread only.
    juce::MidiBuffer incomingMessage;

    // NRPN running state of the sender; engine thread only.
    uint8_t lastNRPNParameterMSB = 0xFF, lastNRPNParameterLSB = 0xFF, lastNRPNDataMSB = 0xFF;
    uint32_t lastTime = 0;

    SysExAssembler sysExAssembler;
    // The command of a reply being thrown away packet by packet; -1 when none. Engine thread.
    int discardedReplyCommand = -1;
    juce::uint64 discardedPackets = 0;

    std::atomic<uint32_t> changesSentToSynth { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDITransceiver)
};
