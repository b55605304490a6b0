#pragma once

#include <JuceHeader.h>
#include "protocol/EngineListener.h"
#include "protocol/LinkCheck.h"
#include "protocol/MIDIProcessor.h"
#include <functional>
#include <memory>

class MidiPortSystem;

/**
    The engine driven without a window: opens the synthesizer's ports, places one request
    at a time and waits for its reply or for its transfer to leave, running the message
    loop meanwhile (the engine's timer lives there). Everything happens on the calling
    thread, which must be the message thread.

    The engine gets no preset store: it never sends a patch of its own to the synthesizer,
    so asking for the synthesizer's current patch returns the synthesizer's, untouched.
*/
class SynthSession : private EngineListener
{
public:
    struct Options
    {
        /** Part of a port name that picks the synthesizer's ports; empty: the first port
            whose name holds "Varek-6", as the editor connects by itself. */
        juce::String portName;
        /** Send-rate choice 1 (fastest) .. 7 (slowest). */
        int rateChoice = 3;
        /** The engine's millisecond clock (none: the system's). */
        MIDIProcessor::Clock clock;
        /** The clock and thread of paced sending. */
        OutputScheduler::Options scheduling;
        /** Called with every transfer status on the engine's timer. */
        std::function<void (const TransferStatus&)> onProgress;
        /** True once the user has asked to stop (Ctrl-C); polled while waiting. None: never. */
        std::function<bool()> interrupted;
        /** How long a wait may see nothing move (no byte sent or received, nothing begun or
            ended) before it gives up, in real milliseconds. */
        int stallTimeoutMs = 30000;
        /** Called once the synthesizer's ports are open, before anything is asked of it. */
        std::function<void (MIDIProcessor&)> afterConnect;
    };

    /** Why the last call that returned false failed. */
    enum class Failure
    {
        none,
        refused,        ///< the synthesizer refused, did not answer, or its answer failed a check
        noSynth,        ///< no output to the synthesizer is open: nothing was sent
        interrupted     ///< the user stopped it; a running send was stopped at a packet boundary
    };

    Failure getLastFailure() const noexcept      { return lastFailure; }

    SynthSession (MidiPortSystem& ports, Options options);
    ~SynthSession() override;

    /** Opens the synthesizer's input and output. False with a one-line reason when it has
        no port, or the port named in the options is not there. */
    bool connect (juce::String& error);

    /** Places command request `request` (with a parameter byte, or none when negative) and
        waits for the reply of kind replyKind; the item (trailer cut off) lands in `item`.
        False with a one-line reason when the synthesizer does not answer or its answer
        fails its check. */
    bool fetch (int request, int parameter, int replyKind, juce::MemoryBlock& item, juce::String& error);

    /** Places a request that sends data (restore, setup data, firmware) and waits until the
        last packet has left. False with a reason when the engine refuses the data or the
        transfer does not end whole. */
    bool placeSend (int request, const juce::MemoryBlock& data, juce::String& error);

    /** Sends an item or bank as the librarian does: packed with `command` and parameters
        p1 and p2, paced, and waited for until the last packet has left. */
    bool sendItem (const juce::MemoryBlock& item, juce::uint8 command, juce::uint8 p1, juce::uint8 p2,
                   const juce::String& name, juce::String& error);

    /** Runs the link check (LinkCheck) with this many rounds per rate and waits for its
        report; an interruption cancels it, and the synthesizer's sound is put back before
        this returns. False with a reason when it could not run (no synthesizer, no answer)
        or was interrupted; the report says the rest. Instead of each transfer's progress,
        onStep is told what the check does whenever that changes ("Trying \"fast\", round 2 of 3"). */
    bool checkLink (int rounds, LinkCheck::Report& report, juce::String& error,
                    std::function<void (const juce::String&)> onStep = {});

    /** The engine, for checks. */
    MIDIProcessor& getEngine() noexcept;

private:
    class Engine;

    MidiPortSystem& ports;
    Options options;
    std::unique_ptr<Engine> engine;

    // Filled on the engine's timer (this thread).
    int receivedKind = MIDIProcessor::replyNone;
    // The request this session placed last, once it has gone out; 0 for a send queued directly.
    TransferId placedId = 0;
    juce::MemoryBlock receivedData;
    juce::String lastSynthText;

    Failure lastFailure = Failure::none;
    EngineSettings settings;
    LinkCheck* runningCheck = nullptr;

    void pump (int milliseconds);
    /** Runs the message loop until condition holds (true), timeoutMs passes or the user
        interrupts (false). */
    bool waitFor (std::function<bool()> condition, int timeoutMs);
    /** The same, bounded by progress instead of a fixed time: false once the transfer status
        has not moved for the stall timeout. */
    bool waitWhileMoving (std::function<bool()> condition);
    bool isInterrupted() const;
    bool fail (Failure why, const juce::String& reason, juce::String& error);
    /** After an interruption: stops whatever runs (a send at a packet boundary) and says how far it got. */
    bool stopForInterruption (juce::String& error);
    bool checkOutputOpen (juce::String& error);
    bool placeRequest (int request, const juce::uint8* bytes, int length, juce::String& error);
    bool waitForTransferEnd (int endedBefore, const juce::String& what, juce::String& error);
    bool isSynthInputOpen() const;

    void statusText (const juce::String& text, int kind) override;
    void transferProgress (const TransferStatus& status) override;
    void dataReceived (ReplyDestination destination, int replyKind, const juce::uint8* data, int size) override;
    void transferEnded (const TransferOutcome& outcome) override;

    JUCE_DECLARE_NON_COPYABLE (SynthSession)
};
