#include "cli/SynthSession.h"
#include "midi/MidiPorts.h"
#include "protocol/SysExCommand.h"
#include "protocol/Utilities.h"

namespace
{
    /** How long the synthesizer's ports may take to open, and a request to find its turn
        (the engine's own once-a-second status request may hold the place for a moment). */
    constexpr int connectTimeoutMs = 5000;
    constexpr int placeTimeoutMs = 10000;
}

//==============================================================================
/** The engine, with a record of how its paced transfers ended. */
class SynthSession::Engine : public MIDIProcessor
{
public:
    Engine (MidiPortSystem& portSystem, Clock clockToUse, OutputScheduler::Options scheduling)
        : MIDIProcessor (nullptr, portSystem, std::move (clockToUse), std::move (scheduling), Loops::startLater)
    {
        startLoops();
    }

    ~Engine() override
    {
        // Reports of ended transfers reach this object: the emitting thread goes first.
        stopPacedSending();
        stopThread (2000);
        stopTicking();
        // An input thread calls into this object through its virtual callback: the ports go
        // while it is whole, before the engine's own destructor begins.
        closeEverything();
    }

    /** Transfers that have ended so far, and how the last one did. */
    int getNumEnded() const noexcept { return numEnded.load(); }

    OutputScheduler::Outcome getLastOutcome() const
    {
        const juce::ScopedLock sl (outcomeLock);
        return lastOutcome;
    }

protected:
    void pacedTransferEnded (const OutputScheduler::Outcome& outcome) override
    {
        {
            const juce::ScopedLock sl (outcomeLock);
            lastOutcome = outcome;
        }

        ++numEnded;
        MIDIProcessor::pacedTransferEnded (outcome);
    }

private:
    juce::CriticalSection outcomeLock;
    OutputScheduler::Outcome lastOutcome;
    std::atomic<int> numEnded { 0 };
};

//==============================================================================
SynthSession::SynthSession (MidiPortSystem& portSystem, Options optionsToUse)
    : ports (portSystem), options (std::move (optionsToUse))
{
    engine = std::make_unique<Engine> (ports, options.clock, options.scheduling);

    EngineSettings settings;
    settings.autoConnect = options.portName.isEmpty();
    settings.filterDeviceNames = true;
    settings.sendRate = MIDITransceiver::sendRateForChoice (juce::jlimit (1, 7, options.rateChoice));
    engine->updateMIDISettings (settings);

    // Every item received is handed over, as to the librarian.
    engine->setShownPage (MIDIProcessor::pageLibrarian);
    engine->setListener (this);
}

SynthSession::~SynthSession()
{
    engine->setListener (nullptr);
    engine.reset();
}

MIDIProcessor& SynthSession::getEngine() noexcept
{
    return *engine;
}

//==============================================================================
void SynthSession::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool SynthSession::waitFor (std::function<bool()> condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;

        pump (5);
    }

    return true;
}

bool SynthSession::isSynthInputOpen() const
{
    const juce::ScopedLock sl (engine->synthInputs.getLock());

    for (auto* entry : engine->synthInputs)
        if (entry->inDevice != nullptr)
            return true;

    return false;
}

bool SynthSession::connect (juce::String& error)
{
    auto& e = *engine;

    // Lists the ports, and without a name asked for opens the synthesizer's as the editor does.
    e.autoConnectMIDI();

    if (e.getNumMidiInputs (true) == 0 && e.getNumMidiOutputs (true) == 0)
    {
        error = "no Varek-6 MIDI port found (use --demo to try the simulator)";
        return false;
    }

    if (options.portName.isNotEmpty())
    {
        // The first of the synthesizer's ports, input and output, whose name holds the one asked for.
        for (const bool isInput : { true, false })
        {
            const int count = isInput ? e.getNumMidiInputs (true) : e.getNumMidiOutputs (true);
            int found = -1;

            for (int i = 0; i < count && found < 0; ++i)
                if (auto entry = e.getMidiDevice (i, isInput, true))
                    if (entry->name.containsIgnoreCase (options.portName))
                        found = i;

            if (found < 0)
            {
                error = "no Varek MIDI " + juce::String (isInput ? "input" : "output")
                        + " named \"" + options.portName + "\" found (see: varekedit-cli ports)";
                return false;
            }

            auto& selector = isInput ? *e.synthInputSelector : *e.synthOutputSelector;
            selector.selectRow (found, true, true);
        }
    }
    // Otherwise the engine has made its own choice above: the first port whose name holds "Varek-6".

    if (! waitFor ([&] { return e.synthOutputOpen.load() && isSynthInputOpen(); }, connectTimeoutMs))
    {
        error = e.synthOutputOpen.load() ? "the Varek-6 MIDI input could not be opened"
                                         : "the Varek-6 MIDI output could not be opened";
        return false;
    }

    return true;
}

//==============================================================================
bool SynthSession::placeRequest (int request, const juce::uint8* bytes, int length, juce::String& error)
{
    auto& e = *engine;

    // Only one request can wait: the engine's own status request may hold the place for a
    // moment, so the request is placed as soon as the place is free.
    if (! waitFor ([&] { return e.commandRequest (request, bytes, length); }, placeTimeoutMs))
    {
        error = e.requestInFlight.load() ? "the engine stayed busy with another request"
                                         : "the data was refused (" + MIDIProcessor::requestName (request) + ")";
        return false;
    }

    // Sent once it is no longer the one waiting.
    const bool sent = waitFor ([&] { return ! (e.requestInFlight.load() && e.requestNumber.load() == request); },
                               placeTimeoutMs);

    if (! sent)
    {
        e.cancelPendingRequest();
        error = "the request could not be sent (Varek output closed?)";
        return false;
    }

    return true;
}

bool SynthSession::fetch (int request, int parameter, int replyKind, juce::MemoryBlock& item, juce::String& error)
{
    auto& e = *engine;
    receivedKind = MIDIProcessor::replyNone;
    receivedData.reset();
    lastSynthText.clear();

    const juce::uint8 byte = (juce::uint8) juce::jmax (0, parameter);

    if (! placeRequest (request, &byte, parameter >= 0 ? 1 : 0, error))
        return false;

    // The reply arrives, or the engine stops waiting for it: given up, or refused by its check.
    // A reply that has passed its check is held for this thread before the wait ends.
    waitFor ([&]
    {
        return receivedKind == replyKind
            || (! e.isAwaitingWatchedReply() && ! e.replyForGui.load() && e.getNumRepliesHeldForGui() == 0);
    }, std::numeric_limits<int>::max());

    // The timer hands over a reply published just as the wait ended, or the line that says
    // why none came; under load that can take a few ticks.
    if (receivedKind != replyKind)
        waitFor ([&] { return receivedKind == replyKind || lastSynthText.isNotEmpty(); }, 2000);

    if (receivedKind != replyKind)
    {
        error = lastSynthText.isNotEmpty() ? lastSynthText
                                           : "No reply from Varek: " + MIDIProcessor::requestName (request);
        return false;
    }

    // The item without its 4-byte trailer, already checked.
    item.replaceAll (receivedData.getData(), juce::jmax ((size_t) 0, receivedData.getSize() - 4));
    return true;
}

bool SynthSession::waitForTransferEnd (const juce::String& what, juce::String& error)
{
    auto& e = *engine;

    waitFor ([&] { return ! e.isSendTransferRunning() && ! e.requestInFlight.load(); },
             std::numeric_limits<int>::max());

    const auto outcome = e.getLastOutcome();

    if (outcome.noOutput)
    {
        error = what + " stopped: Varek output closed";
        return false;
    }

    if (outcome.cancelled || outcome.bytesEmitted < outcome.bytesTotal)
    {
        error = what + " did not end whole";
        return false;
    }

    return true;
}

bool SynthSession::placeSend (int request, const juce::MemoryBlock& data, juce::String& error)
{
    const int endedBefore = engine->getNumEnded();

    if (! placeRequest (request, static_cast<const juce::uint8*> (data.getData()), (int) data.getSize(), error))
        return false;

    waitFor ([&] { return engine->getNumEnded() > endedBefore; }, std::numeric_limits<int>::max());
    return waitForTransferEnd (MIDIProcessor::requestName (request), error);
}

bool SynthSession::sendItem (const juce::MemoryBlock& item, juce::uint8 command, juce::uint8 p1, juce::uint8 p2,
                             const juce::String& name, juce::String& error)
{
    auto& e = *engine;
    const auto size = (juce::uint32) item.getSize();
    juce::HeapBlock<juce::uint8> packets ((size_t) Utilities::packedSize (size));
    const auto length = Utilities::prepareSysExPacketsFromUnpacked (packets.get(), static_cast<const juce::uint8*> (item.getData()),
                                                                    size, command, p1, p2, 0, e.deviceType, e.midiChannel);
    if (length == 0)
    {
        error = name + ": not a whole number of words";
        return false;
    }

    const int endedBefore = e.getNumEnded();

    // Refused only while another paced transfer runs.
    if (! waitFor ([&] { return e.sendDataOverMIDIDirect (packets.get(), length, 0, name, (juce::int64) size) != 0; },
                   placeTimeoutMs))
    {
        error = name + ": the engine stayed busy with another transfer";
        return false;
    }

    waitFor ([&] { return e.getNumEnded() > endedBefore; }, std::numeric_limits<int>::max());
    return waitForTransferEnd (name, error);
}

//==============================================================================
void SynthSession::statusText (const juce::String& text, int kind)
{
    // Only what tells why a reply did not come; a status reply's line comes every second.
    if (kind == synthInputMessage && ! text.startsWith ("Received") && ! text.startsWith ("Opened"))
        lastSynthText = text == "CRC error!" ? "the reply from Varek failed its checksum check" : text;
}

void SynthSession::transferProgress (const TransferStatus& status)
{
    if (options.onProgress)
        options.onProgress (status);
}

void SynthSession::dataReceived (int replyKind, const juce::uint8* data, int size)
{
    receivedKind = replyKind;
    receivedData.replaceAll (data, (size_t) juce::jmax (0, size));
}
