#include "cli/SynthSession.h"
#include "midi/MidiPorts.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"

#include <tuple>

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

    settings.autoConnect = options.portName.isEmpty();
    settings.filterDeviceNames = true;
    settings.sendRate = MIDITransceiver::sendRateForChoice (juce::jlimit (1, 7, options.rateChoice));
    engine->updateMIDISettings (settings);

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
namespace
{
    /** How long a send may be neither queued, running nor ended before it counts as never
        begun (the engine found no output to queue it on). */
    constexpr double neverBeganGraceMs = 1000.0;

    double nowMs()      { return juce::Time::getMillisecondCounterHiRes(); }

    /** Places the tool's request of kind `request` (MIDIProcessor::Request) with the engine's
        call for it; what it fetches comes back to the tool. 0 when refused. */
    TransferId placeForTheTool (MIDIProcessor& e, int request, const juce::uint8* bytes, int length)
    {
        const auto toTool = ReplyDestination::commandLine;
        const int bank = length > 0 ? bytes[0] : -1;

        switch (request)
        {
            case MIDIProcessor::firmwareUpload:   return e.uploadFirmware (bytes, length);
            case MIDIProcessor::memoryRestore:    return e.restoreMemory (bytes, length);
            case MIDIProcessor::loadSetupData:    return e.sendSetupData (bytes, length);
            case MIDIProcessor::memoryBackup:     return e.requestMemoryBackup (toTool);
            case MIDIProcessor::deviceInfo:       return e.requestDeviceInfo (toTool);
            case MIDIProcessor::getSetupData:     return e.requestSetupData (toTool);
            case MIDIProcessor::getPatch:         return e.requestPatch (toTool);
            case MIDIProcessor::getPatchBank:     return e.requestPatchBank (bank, toTool);
            case MIDIProcessor::getPattern:       return e.requestPattern (toTool);
            case MIDIProcessor::getPatternBank:   return e.requestPatternBank (bank, toTool);
            case MIDIProcessor::getSequence:      return e.requestSequence (toTool);
            case MIDIProcessor::getSequenceBank:  return e.requestSequenceBank (bank, toTool);
            default:                              return 0;
        }
    }
}

void SynthSession::pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool SynthSession::isInterrupted() const
{
    return options.interrupted && options.interrupted();
}

bool SynthSession::waitFor (std::function<bool()> condition, int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;

    while (! condition())
    {
        if (nowMs() > deadline || isInterrupted())
            return false;

        pump (5);
    }

    return true;
}

bool SynthSession::waitWhileMoving (std::function<bool()> condition)
{
    auto& e = *engine;

    // Anything that moves: a byte sent or received, a transfer begun or ended, the request taken.
    auto snapshot = [&e]
    {
        const auto status = e.getTransferStatus();
        return std::make_tuple (status.running, status.bytesDone, e.getNumEnded(), e.isRequestPending(),
                                e.isAwaitingWatchedReply(), e.isReplyWaitingForListener());
    };

    auto last = snapshot();
    auto lastMove = nowMs();

    while (! condition())
    {
        if (isInterrupted())
            return false;

        const auto current = snapshot();

        if (current != last)
        {
            last = current;
            lastMove = nowMs();
        }
        else if (nowMs() - lastMove > options.stallTimeoutMs)
        {
            return false;
        }

        pump (5);
    }

    return true;
}

bool SynthSession::fail (Failure why, const juce::String& reason, juce::String& error)
{
    lastFailure = why;
    error = reason;
    return false;
}

bool SynthSession::checkOutputOpen (juce::String& error)
{
    lastFailure = Failure::none;

    if (engine->isSynthOutputOpen())
        return true;

    return fail (Failure::noSynth, "No output to Varek: nothing sent", error);
}

bool SynthSession::stopForInterruption (juce::String& error)
{
    auto& e = *engine;
    // What runs or waits as the signal is seen is this session's own: that, and nothing
    // that might begin after it.
    const auto status = e.getTransferStatus();
    e.cancelPendingRequest (status.pendingId);

    if (status.running)
    {
        e.cancelTransfer (status.id);

        // The packet on its way finishes whole; the emitting thread reports the end.
        const auto deadline = nowMs() + 2000.0;
        while (e.isSendTransferRunning() && nowMs() < deadline)
            pump (5);
    }

    juce::String what;

    if (status.running && status.sending)
        what = "stopped the " + status.noun() + " at " + status.percentText() + "; the Varek-6 has received only part of it";
    else if (status.running)
        what = "stopped receiving the " + status.noun() + " at " + status.percentText() + "; nothing saved";
    else
        what = "nothing sent";

    return fail (Failure::interrupted, "interrupted: " + what, error);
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
    lastFailure = Failure::none;

    // Lists the ports, and without a name asked for opens the synthesizer's as the editor does.
    e.autoConnectMIDI();

    if (e.getNumMidiInputs (true) == 0 && e.getNumMidiOutputs (true) == 0)
        return fail (Failure::noSynth, "no Varek-6 MIDI port found (use --demo to try the simulator)", error);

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
                return fail (Failure::noSynth, "no Varek MIDI " + juce::String (isInput ? "input" : "output")
                                                   + " named \"" + options.portName + "\" found (see: varekedit-cli ports)", error);

            juce::SparseSet<int> row;
            row.addRange ({ found, found + 1 });
            e.chooseRows (isInput, true, row);
        }
    }
    // Otherwise the engine has made its own choice above: the first port whose name holds "Varek-6".

    if (! waitFor ([&] { return e.isSynthOutputOpen() && isSynthInputOpen(); }, connectTimeoutMs))
    {
        if (isInterrupted())
            return fail (Failure::interrupted, "interrupted: nothing sent", error);

        return fail (Failure::noSynth, e.isSynthOutputOpen() ? "the Varek-6 MIDI input could not be opened"
                                                                : "the Varek-6 MIDI output could not be opened", error);
    }

    if (options.afterConnect)
        options.afterConnect (e);

    return true;
}

//==============================================================================
bool SynthSession::placeRequest (int request, const juce::uint8* bytes, int length, juce::String& error)
{
    auto& e = *engine;

    // Only one request can wait: the engine's own status request may hold the place for a
    // moment, so the request is placed as soon as the place is free.
    TransferId id = 0;
    placedId = 0;

    if (! waitFor ([&] { return (id = placeForTheTool (e, request, bytes, length)) != 0; }, placeTimeoutMs))
    {
        if (isInterrupted())
            return stopForInterruption (error);

        return fail (Failure::refused, e.isRequestPending() ? "the engine stayed busy with another request"
                                                                : "the data was refused (" + MIDIProcessor::requestName (request) + ")", error);
    }

    // Sent once it is no longer the one waiting.
    const bool sent = waitFor ([&] { return e.getPendingRequest() != request; },
                               placeTimeoutMs);

    if (! sent)
    {
        if (isInterrupted())
            return stopForInterruption (error);

        e.cancelPendingRequest (id);

        if (! e.isSynthOutputOpen())
            return fail (Failure::noSynth, "No output to Varek: nothing sent", error);

        return fail (Failure::refused, "the request could not be sent", error);
    }

    placedId = id;
    return true;
}

bool SynthSession::fetch (int request, int parameter, int replyKind, juce::MemoryBlock& item, juce::String& error)
{
    auto& e = *engine;
    receivedKind = MIDIProcessor::replyNone;
    receivedData.reset();
    lastSynthText.clear();

    if (! checkOutputOpen (error))
        return false;

    const juce::uint8 byte = (juce::uint8) juce::jmax (0, parameter);

    if (! placeRequest (request, &byte, parameter >= 0 ? 1 : 0, error))
        return false;

    // The reply arrives, or the engine stops waiting for it: given up, or refused by its check.
    // A reply that has passed its check is held for this thread before the wait ends.
    const bool settled = waitWhileMoving ([&]
    {
        return receivedKind == replyKind
            || (! e.isAwaitingWatchedReply() && ! e.isReplyWaitingForListener() && e.getNumRepliesHeldForGui() == 0);
    });

    if (! settled)
    {
        if (isInterrupted())
            return stopForInterruption (error);

        // The engine's own watch should have given up long before; this one ends the wait all the same.
        e.cancelTransfer (placedId);
        return fail (Failure::refused, "No reply from Varek: " + MIDIProcessor::requestName (request), error);
    }

    // The timer hands over a reply published just as the wait ended, or the line that says
    // why none came; under load that can take a few ticks.
    if (receivedKind != replyKind)
        waitFor ([&] { return receivedKind == replyKind || lastSynthText.isNotEmpty(); }, 2000);

    if (receivedKind != replyKind)
    {
        if (isInterrupted())
            return stopForInterruption (error);

        return fail (Failure::refused, lastSynthText.isNotEmpty() ? lastSynthText
                                                                  : "No reply from Varek: " + MIDIProcessor::requestName (request), error);
    }

    // The item without its 4-byte trailer, already checked.
    item.replaceAll (receivedData.getData(), juce::jmax ((size_t) 0, receivedData.getSize() - 4));
    return true;
}

bool SynthSession::waitForTransferEnd (int endedBefore, const juce::String& what, juce::String& error)
{
    auto& e = *engine;
    double idleSince = -1.0;

    // Until the transfer ends - or, neither queued nor running nor ended for a moment, it never
    // began (the engine found no output to queue it on).
    const bool settled = waitWhileMoving ([&]
    {
        if (e.getNumEnded() > endedBefore)
            return true;

        if (e.isSendTransferRunning() || e.isRequestPending())
        {
            idleSince = -1.0;
            return false;
        }

        if (idleSince < 0.0)
            idleSince = nowMs();

        return nowMs() - idleSince > neverBeganGraceMs;
    });

    if (! settled)
    {
        if (isInterrupted())
            return stopForInterruption (error);

        e.cancelTransfer (placedId != 0 ? placedId : e.getTransferStatus().id);
        return fail (Failure::refused, what + " stalled: nothing moved for "
                                           + juce::String (options.stallTimeoutMs / 1000) + " s", error);
    }

    if (e.getNumEnded() <= endedBefore)
        return fail (e.isSynthOutputOpen() ? Failure::refused : Failure::noSynth,
                     e.isSynthOutputOpen() ? what + " did not begin" : juce::String ("No output to Varek: nothing sent"), error);

    const auto outcome = e.getLastOutcome();

    if (outcome.noOutput)
        return fail (Failure::noSynth, what + " stopped: Varek output closed", error);

    if (outcome.cancelled || outcome.bytesEmitted < outcome.bytesTotal)
        return fail (Failure::refused, what + " did not end whole", error);

    return true;
}

bool SynthSession::placeSend (int request, const juce::MemoryBlock& data, juce::String& error)
{
    if (! checkOutputOpen (error))
        return false;

    const int endedBefore = engine->getNumEnded();

    if (! placeRequest (request, static_cast<const juce::uint8*> (data.getData()), (int) data.getSize(), error))
        return false;

    return waitForTransferEnd (endedBefore, MIDIProcessor::requestName (request), error);
}

bool SynthSession::sendItem (const juce::MemoryBlock& item, juce::uint8 command, juce::uint8 p1, juce::uint8 p2,
                             const juce::String& name, juce::String& error)
{
    auto& e = *engine;

    if (! checkOutputOpen (error))
        return false;

    const auto size = (juce::uint32) item.getSize();
    juce::HeapBlock<juce::uint8> packets ((size_t) SysExCodec::packedSize (size));
    const auto length = SysExCodec::prepareSysExPacketsFromUnpacked (packets.get(), static_cast<const juce::uint8*> (item.getData()),
                                                                     size, command, p1, p2, 0, e.deviceType, e.midiChannel);
    if (length == 0)
        return fail (Failure::refused, name + ": not a whole number of words", error);

    const int endedBefore = e.getNumEnded();
    placedId = 0;

    // Refused only while another paced transfer runs.
    if (! waitFor ([&] { return e.sendDataOverMIDIDirect (packets.get(), length, 0, name, (juce::int64) size) != 0; },
                   placeTimeoutMs))
    {
        if (isInterrupted())
            return stopForInterruption (error);

        return fail (Failure::refused, name + ": the engine stayed busy with another transfer", error);
    }

    return waitForTransferEnd (endedBefore, name, error);
}

bool SynthSession::checkLink (int rounds, LinkCheck::Report& report, juce::String& error,
                              std::function<void (const juce::String&)> onStep)
{
    if (! checkOutputOpen (error))
        return false;

    LinkCheck::Options checkOptions;
    checkOptions.settings = settings;
    checkOptions.rounds = rounds;
    LinkCheck check (*engine, checkOptions);

    runningCheck = &check;

    // Dozens of short transfers: what the check does says more than each one's progress.
    const juce::ScopedValueSetter<std::function<void (const TransferStatus&)>> quiet (options.onProgress, {});
    juce::String stepShown;

    auto tellStep = [&]
    {
        const auto step = check.getStepText();

        if (onStep && check.isRunning() && step != stepShown)
            onStep (step);

        stepShown = step;
    };

    check.start();

    // Bounded by progress as every wait here is: the engine gives up on a reply that stops
    // coming, which ends the round, so a check that moves at all ends.
    const bool ended = waitWhileMoving ([&]
    {
        check.tick();
        tellStep();
        return check.isFinished();
    });

    const bool interrupted = ! ended && isInterrupted();

    if (! check.isFinished())
    {
        // Stopped part way: the synthesizer's sound still goes back before the tool ends.
        check.cancel();
        const auto deadline = nowMs() + options.stallTimeoutMs;

        while (! check.isFinished() && nowMs() < deadline)
        {
            check.tick();
            pump (5);
        }
    }

    runningCheck = nullptr;
    report = check.getReport();

    if (interrupted)
        return fail (Failure::interrupted, "link check interrupted", error);

    if (! ended)
        return fail (Failure::refused, "the link check stopped moving: no reply from Varek", error);

    if (report.failure.isNotEmpty())
        return fail (report.failure.startsWith ("No synthesizer") ? Failure::noSynth : Failure::refused, report.failure, error);

    return true;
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

void SynthSession::transferEnded (const TransferOutcome& outcome)
{
    if (runningCheck != nullptr)
        runningCheck->transferEnded (outcome);
}

void SynthSession::dataReceived (ReplyDestination destination, int replyKind, const juce::uint8* data, int size)
{
    if (runningCheck != nullptr)
        runningCheck->dataReceived (destination, replyKind, data, size);

    if (destination != ReplyDestination::commandLine)
        return;

    receivedKind = replyKind;
    receivedData.replaceAll (data, (size_t) juce::jmax (0, size));
}
