#pragma once

#include <JuceHeader.h>
#include "protocol/EngineListener.h"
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
    };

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

    /** The engine, for checks. */
    MIDIProcessor& getEngine() noexcept;

private:
    class Engine;

    MidiPortSystem& ports;
    Options options;
    std::unique_ptr<Engine> engine;

    // Filled on the engine's timer (this thread).
    int receivedKind = MIDIProcessor::replyNone;
    juce::MemoryBlock receivedData;
    juce::String lastSynthText;

    void pump (int milliseconds);
    bool waitFor (std::function<bool()> condition, int timeoutMs);
    bool placeRequest (int request, const juce::uint8* bytes, int length, juce::String& error);
    bool waitForTransferEnd (const juce::String& what, juce::String& error);
    bool isSynthInputOpen() const;

    void statusText (const juce::String& text, int kind) override;
    void transferProgress (const TransferStatus& status) override;
    void dataReceived (int replyKind, const juce::uint8* data, int size) override;

    JUCE_DECLARE_NON_COPYABLE (SynthSession)
};
