#include "protocol/MIDIProcessor.h"
#include "model/ParameterData.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchStore.h"
#include "model/RecordName.h"
#include "protocol/SysExCommand.h"
#include "protocol/ScreenshotCodec.h"
#include "protocol/SysExCodec.h"

namespace
{
    constexpr int timerIntervalMs = 40;
    constexpr juce::uint32 slowTaskIntervalMs = 1000;
    // A resting timer ticks about once a second and a tick may come a few ms early: the
    // once-a-second tasks still run on it rather than slipping to every other tick.
    constexpr juce::uint32 restingTickSlackMs = 50;
    constexpr juce::uint32 screenshotIntervalMs = 1000;
    // The display copy: the eye needs no more than 25 pictures a second of a 128 x 64
    // display, and fewer while the picture stays the same - each unchanged one doubles the
    // gap before the next request, up to the slowest.
    constexpr juce::uint32 fastestScreenshotGapMs = 40;
    constexpr juce::uint32 slowestScreenshotGapMs = 200;

    constexpr int restoreParts = 8;
    constexpr int restorePartSize = MIDIProcessor::memoryImageSize / restoreParts;
    constexpr int restoreSectorsPerPart = 96;
    constexpr juce::uint32 restorePartGap = 10000;
    constexpr int nameBufferSize = 17;

    // No status request of the editor's awaits its answer: a status reply is compared as it is.
    constexpr juce::uint32 noStatusRequestOut = 0xFFFFFFFFu;

    // Replies waiting for the user interface beyond this many are refused rather than
    // kept: only a peer sending data nobody asked for could get here.
    constexpr size_t maxHeldReplies = 16;

    /** Length of the message starting with this status byte, or 0 when it starts none
        (a data byte: no running status here). SysEx runs up to and including its F7. */
    int messageLength (const juce::uint8* data, int available)
    {
        const auto status = data[0];

        if (status < 0x80)
            return 0;

        if (status == 0xF0)
        {
            for (int i = 1; i < available; ++i)
                if (data[i] == 0xF7)
                    return i + 1;

            return 0;
        }

        if (status == 0xF7)
            return 1;

        return juce::MidiMessage::getMessageLengthFromFirstByte (status);
    }

    bool needsNoParameters (int number)
    {
        switch (number)
        {
            case MIDIProcessor::memoryBackup:
            case MIDIProcessor::deviceInfo:
            case MIDIProcessor::getSetupData:
            case MIDIProcessor::getPatch:
            case MIDIProcessor::getPattern:
            case MIDIProcessor::getSequence:
                return true;
            default:
                return false;
        }
    }

    /** A request that goes out as a short request: its name on the status line, its command,
        the command of the reply it waits for (0: none) and whether it carries its parameter. */
    struct ShortRequest
    {
        int number;
        const char* name;
        juce::uint8 command, replyCommand;
        bool withParameter;
    };

    constexpr ShortRequest shortRequests[] =
    {
        { MIDIProcessor::memoryBackup,    "bulk FLASH data cmd",    SysExCommand::bulkFlash,       SysExCommand::bulkFlash,    false },
        { MIDIProcessor::deviceInfo,      "Info request",           SysExCommand::infoRequest,     SysExCommand::info,         false },
        { MIDIProcessor::statusRequest,   "Status request",         SysExCommand::statusRequest,   0,                          true  },
        { MIDIProcessor::getSetupData,    "global setup data cmd",  SysExCommand::setupRequest,    SysExCommand::setupData,    false },
        { MIDIProcessor::getPatch,        "get patch cmd",          SysExCommand::getPatch,        SysExCommand::patch,        false },
        { MIDIProcessor::getPatchBank,    "get bank patches cmd",   SysExCommand::getPatchBank,    SysExCommand::patchBank,    true  },
        { MIDIProcessor::getPattern,      "get pattern cmd",        SysExCommand::getPattern,      SysExCommand::pattern,      false },
        { MIDIProcessor::getPatternBank,  "get patterns bank cmd",  SysExCommand::getPatternBank,  SysExCommand::patternBank,  true  },
        { MIDIProcessor::getSequence,     "get sequence cmd",       SysExCommand::getSequence,     SysExCommand::sequence,     false },
        { MIDIProcessor::getSequenceBank, "get sequence bank cmd",  SysExCommand::getSequenceBank, SysExCommand::sequenceBank, true  },
    };

    const ShortRequest* shortRequestFor (int number)
    {
        for (const auto& r : shortRequests)
            if (r.number == number)
                return &r;

        return nullptr;
    }

    /** What a request moves, as the progress bar and its end name it: "Patch bank". */
    juce::String transferName (int number)
    {
        return MIDIProcessor::requestName (number).upToFirstOccurrenceOf (" request", false, false);
    }

    /** The requests whose transfer goes to the synthesizer. */
    bool isSendRequest (int number)
    {
        return number == MIDIProcessor::firmwareUpload || number == MIDIProcessor::memoryRestore
            || number == MIDIProcessor::loadSetupData || number == MIDIProcessor::dataSend;
    }

    /** The end of a request that only had to go out. */
    TransferOutcome sentOutcome (int number, TransferId id, const juce::String& what)
    {
        TransferOutcome outcome;
        outcome.id = id;
        outcome.request = number;
        outcome.what = what;
        outcome.sending = true;
        outcome.text = "SysEx: " + what;
        return outcome;
    }

    /** The fewest parameter bytes a request reads. */
    int minimumParameters (int number)
    {
        switch (number)
        {
            case MIDIProcessor::statusRequest:
            case MIDIProcessor::getPatchBank:
            case MIDIProcessor::getPatternBank:
            case MIDIProcessor::getSequenceBank:  return 1;
            default:                              return 0;
        }
    }
}

//==============================================================================
MIDIProcessor::MIDIProcessor (PatchStore* presets, MidiPortSystem& portSystem, Clock clockToUse,
                              OutputScheduler::Options scheduling)
    : MIDIProcessor (presets, portSystem, std::move (clockToUse), std::move (scheduling), Loops::startNow)
{
}

MIDIProcessor::MIDIProcessor (PatchStore* presets, MidiPortSystem& portSystem, Clock clockToUse,
                              OutputScheduler::Options scheduling, Loops loops)
    : MIDITransceiver (portSystem, std::move (scheduling)),
      patchStore (presets),
      clock (clockToUse ? clockToUse : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
    if (clockToUse)
        setMillisecondClock (clockToUse);

    changesBeforeStatusRequest = noStatusRequestOut;

    if (loops == Loops::startNow)
        startLoops();
}

void MIDIProcessor::startLoops()
{
    startTimer (timerIntervalMs);

    // Edits, thru and replies pass through this thread, so how soon it wakes is what a
    // musician feels between turning a knob and hearing it; on a busy machine an ordinary
    // thread now and then wakes milliseconds late. A realtime thread where the system grants
    // one (as to members of an audio group), below the emitting thread it hands packets to;
    // elsewhere above the message thread.
    juce::Thread::RealtimeOptions realtime;
    realtime.priority = 7;

    if (! startRealtimeThread (realtime))
        startThread (juce::Thread::Priority::high);
}

MIDIProcessor::~MIDIProcessor()
{
    // The emitting thread reports ended transfers to this object: it goes first.
    stopPacedSending();
    stopThread (2000);
    stopTicking();
    // An input thread calls into this object through its virtual callback: the ports go
    // while the object is still whole, not in a base destructor after its own part is gone.
    closeEverything();
}

void MIDIProcessor::setListener (EngineListener* newListener)
{
    listener = newListener;
}

void MIDIProcessor::updateMIDISettings (const EngineSettings& settings)
{
    thruEnabled        = settings.thruEnabled;
    autoConnectEnabled = settings.autoConnect;
    forwardSysExToDAW  = settings.forwardSysExToDAW;
    filterDeviceNames  = settings.filterDeviceNames;
    // A rate of 0 would be divided by in every paced send.
    sendRate           = juce::jmax ((juce::uint32) 1, settings.sendRate);
    autoPageChange     = settings.autoPageChange;
    liveScreenshot     = settings.liveScreenshot;

    if (! autoConnectEnabled)
    {
        synthInputAutoConnected = false;
        synthOutputAutoConnected = false;
    }
}

//==============================================================================
TransferId MIDIProcessor::requestPatch (ReplyDestination replyTo)           { return placeRequest (getPatch, nullptr, 0, replyTo); }
TransferId MIDIProcessor::requestPattern (ReplyDestination replyTo)         { return placeRequest (getPattern, nullptr, 0, replyTo); }
TransferId MIDIProcessor::requestSequence (ReplyDestination replyTo)        { return placeRequest (getSequence, nullptr, 0, replyTo); }
TransferId MIDIProcessor::requestDeviceInfo (ReplyDestination replyTo)      { return placeRequest (deviceInfo, nullptr, 0, replyTo); }
TransferId MIDIProcessor::requestSetupData (ReplyDestination replyTo)       { return placeRequest (getSetupData, nullptr, 0, replyTo); }
TransferId MIDIProcessor::requestMemoryBackup (ReplyDestination replyTo)    { return placeRequest (memoryBackup, nullptr, 0, replyTo); }

TransferId MIDIProcessor::requestPatchBank (int bank, ReplyDestination replyTo)    { return placeBankRequest (getPatchBank, bank, replyTo); }
TransferId MIDIProcessor::requestPatternBank (int bank, ReplyDestination replyTo)  { return placeBankRequest (getPatternBank, bank, replyTo); }
TransferId MIDIProcessor::requestSequenceBank (int bank, ReplyDestination replyTo) { return placeBankRequest (getSequenceBank, bank, replyTo); }

TransferId MIDIProcessor::placeBankRequest (int number, int bank, ReplyDestination replyTo)
{
    // The bank goes out as a data byte of the short request.
    if (bank < 0 || bank > 127)
        return 0;

    const auto byte = (juce::uint8) bank;
    return placeRequest (number, &byte, 1, replyTo);
}

TransferId MIDIProcessor::uploadFirmware (const juce::uint8* image, int length)
{
    return placeRequest (firmwareUpload, image, length, ReplyDestination::nobody);
}

TransferId MIDIProcessor::restoreMemory (const juce::uint8* image, int length)
{
    return placeRequest (memoryRestore, image, length, ReplyDestination::nobody);
}

TransferId MIDIProcessor::sendSetupData (const juce::uint8* setup, int length)
{
    return placeRequest (loadSetupData, setup, length, ReplyDestination::nobody);
}

//==============================================================================
bool MIDIProcessor::queueParameterEdit (const NRPNmessage_t& edit)
{
    return queueParameterEdit (edit, patchStore != nullptr ? patchStore->getPatchNumber() : 0);
}

bool MIDIProcessor::queueParameterEdit (const NRPNmessage_t& edit, int preset)
{
    // An edit names the preset it was made on: it is applied only while that one is active.
    if (preset < 0 || preset >= PATCHES_PER_BANK)
        return false;

    const juce::uint8 record[PatchRefreshSignals::editRecordSize] = { edit.page, edit.parameter, edit.valueMSB,
                                                                       edit.valueLSB, (juce::uint8) preset };
    nrpnEditFifo.addToFifo (record, PatchRefreshSignals::editRecordSize);
    notify();
    return true;
}

bool MIDIProcessor::playMessage (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const int length = message.getRawDataSize();

    // One channel message per 3-byte record, the status byte on our channel.
    if (length < 1 || length > 3 || bytes[0] < 0x80 || bytes[0] >= 0xF0)
        return false;

    juce::uint8 record[3] = {};
    std::memcpy (record, bytes, (size_t) length);
    record[0] = (juce::uint8) ((record[0] & 0xF0) | ((midiChannel - 1) & 0x0F));
    injectedFifo.addToFifo (record, 3);
    notify();
    return true;
}

void MIDIProcessor::requestPanelRedraw()
{
    patchReplaced();
    notify();
}

TransferId MIDIProcessor::placeDataSend (const juce::String& name, const juce::uint8* packets, int length, juce::int64 payloadBytes)
{
    // What one paced transfer can carry; a bank of sequences is the largest.
    constexpr int largestSend = 0xFFFFF;

    if (packets == nullptr || length <= 0 || length > largestSend)
        return 0;

    const juce::ScopedLock sl (placeLock);

    if (requestInFlight.load (std::memory_order_acquire))
        return 0;

    requestParameters.clearQuick();
    requestParameters.addArray (packets, length);
    dataSendName = name;
    dataSendPayload = payloadBytes;

    const auto id = TransferStatus::newId();
    requestId = id;
    requestDestination = ReplyDestination::nobody;
    requestNumber = dataSend;
    requestInFlight.store (true, std::memory_order_release);
    notify();
    return id;
}

bool MIDIProcessor::resendActivePatch()
{
    return localActionDone (false);
}

bool MIDIProcessor::changeProgram (int program)
{
    programNumber = program & 0xFF;
    programChangePending = true;
    notify();
    return true;
}

bool MIDIProcessor::resetPage (int page)
{
    if (patchStore == nullptr || page < 0 || page > 0xFF)
        return false;

    NRPNmessage_t message {};
    message.page = (juce::uint8) page;
    PatchParameterWriter::resetPageOfActivePatch (*patchStore, message);
    return localActionDone (true);
}

bool MIDIProcessor::selectPreset (int preset)
{
    if (patchStore == nullptr || preset < 0 || preset >= PATCHES_PER_BANK)
        return false;

    patchStore->setPatchNumber (preset);
    return localActionDone (true);
}

bool MIDIProcessor::renameActivePatch (const juce::String& name)
{
    if (patchStore == nullptr)
        return false;

    char buffer[nameBufferSize] = {};
    RecordName::populateNameBuffer (name, buffer);
    patchStore->changeActivePatchName (reinterpret_cast<const juce::uint8*> (buffer));
    return localActionDone (true);
}

bool MIDIProcessor::localActionDone (bool patchChanged)
{
    // The store has changed already; the synthesizer gets the active patch as soon as an
    // output is open and no transfer runs.
    if (patchChanged)
        patchReplaced();

    activePatchSendPending = true;
    notify();
    return true;
}

TransferId MIDIProcessor::placeRequest (int number, const juce::uint8* bytes, int length, ReplyDestination replyTo)
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return 0;

    const juce::ScopedLock sl (placeLock);

    if (requestInFlight.load (std::memory_order_acquire))
        return 0;

    // A data send carries its name and size besides its bytes: placeDataSend places it.
    if (number <= noRequest || number >= numRequests || number == dataSend)
        return 0;

    if (length < minimumParameters (number))
        return 0;

    requestParameters.clearQuick();

    if (needsNoParameters (number))
    {
        // nothing to keep
    }
    else if (number == firmwareUpload)
    {
        for (int i = 0; i < length; ++i)
            if (bytes[i] >= 0x80)
                return 0;

        requestParameters.addArray (bytes, length);
    }
    else if (number == memoryRestore)
    {
        // The restore sends eight parts cut from exactly one memory image; a shorter
        // buffer would be read past its end, a longer one would not fit the memory.
        if (length != memoryImageSize)
            return 0;

        requestParameters.addArray (bytes, length);
    }
    else if (number == loadSetupData)
    {
        if (length != setupDataSize)
            return 0;

        const auto packed = SysExCodec::packedSize ((juce::uint32) setupDataSize);
        requestParameters.resize ((int) packed);
        const auto written = SysExCodec::prepareSysExPacketsFromUnpacked (requestParameters.getRawDataPointer(), bytes,
                                                                          (juce::uint32) setupDataSize,
                                                                          SysExCommand::setupData, 0, 0, 0,
                                                                          deviceType, midiChannel);
        requestParameters.resize ((int) written);
    }
    else
    {
        requestParameters.addArray (bytes, length);
    }

    const auto id = TransferStatus::newId();
    requestId = id;
    requestDestination = replyTo;
    requestNumber = number;
    requestInFlight.store (true, std::memory_order_release);
    notify();
    return id;
}

//==============================================================================
void MIDIProcessor::run()
{
    bool woken = true;

    while (! threadShouldExit())
    {
        const int waitMs = workerPass();

        // What a pass did because something happened reaches the screen on the next 40 ms
        // tick; the passes that only end a nap need no tick.
        if (woken)
            wakeTimer();

        if (threadShouldExit())
            break;

        woken = wait (waitMs);
    }
}

int MIDIProcessor::workerPass()
{
    doTasks();
    sysExDoProcessing();

    const int waitMs = workerStep ([this]
    {
        // A knob turned on the Edit tab queues its edit and then selects its page, which asks
        // for a redraw. The redraw must read a snapshot with that edit in it: the editor's own
        // edits ask for none, so a stale one would leave the knob showing the old value.
        applyEditorEdits();

        if (auto* common = patchStore)
            common->setGUIPatch();
    });

    ++workerPasses;

    // Awake again when the display copy's next picture is due.
    if (const int due = msUntilNextScreenshot(); due >= 0)
        return juce::jlimit (1, waitMs, due);

    return waitMs;
}

void MIDIProcessor::doTasks()
{
    // 1. The Edit tab's own parameter edits.
    applyEditorEdits();

    // The awaited reply, cancelled by the user: before its packets still queued are read, so
    // that none of it is taken for a reply, to this request or the next.
    const auto cancelId = replyCancelId.exchange (0);

    if (cancelId != 0 && replyWatch.active && replyWatch.id == cancelId)
    {
        const auto text = transferName (replyWatch.request) + " cancelled: "
                            + TransferStatus::describeAmount (TransferStatus::payloadShare (replyWatch.bytesReceived, replyWatch.bytesExpected,
                                                                                            replyWatch.payloadBytes),
                                                              replyWatch.payloadBytes)
                            + " received";
        discardRestOfWatchedReply();
        sendMessageToHw (text, synthInputMessage);
        transferEnded (replyOutcome (TransferOutcome::Result::cancelled, text));
        awaitingReply = false;
        endReplyWatch();
    }

    // 2.-4. Messages played by the editor, then the synthesizer's, then the DAW's.
    drainInjected();
    drainMessages (synthInputFifo, synthInputSpill, synthScratch.get(), sourceSynth);
    drainMessages (dawInputFifo, dawInputSpill, dawScratch.get(), sourceDaw);

    // The awaited reply given up when it stopped coming; the rest of a reply given up or
    // cancelled thrown away until it stops coming.
    checkReplyWatch();
    checkReplyDiscard();

    // 5. Sending waits, still pending, until a synthesizer output is open.
    if (! synthOutputOpen.load())
        return;

    // An output that opened gets the patch being edited.
    const int openings = synthOutputOpenings.load();
    if (openings != outputOpeningsSeen)
    {
        outputOpeningsSeen = openings;
        activePatchSendPending = true;

        // Another synthesizer, perhaps: it gets a fresh chance to answer every second.
        synthAnswered();
    }

    // Channel messages first: they never wait.
    for (const auto& change : takeChangesOverwrittenByPatch())
        sendNRPNtoMIDIOut (change, destEditorNRPN);

    if (programChangePending.exchange (false))
        sendProgramChange (programNumber.load());

    // 6.-7. A request the user placed before the output opened goes before the editor's
    // patch: asked for the synthesizer's patch, it must get that one, not the editor's.
    carryOutPendingRequest();

    sendActivePatchIfDue();

    // The editor's own timed request, last: it waits for whatever the user asked for.
    sendStatusRequestIfDue();
}

void MIDIProcessor::sendStatusRequestIfDue()
{
    if (! statusRequestDue.load() || requestInFlight.load() || isBusyForRequests() || activePatchSendPending.load())
        return;

    const auto changesBefore = getChangesSentToSynth();

    if (sendTimedSysEx ("Status request", SysExCommand::statusRequest, autoPageChange.load() ? 1 : 0) == 1)
        return;   // a transfer began meanwhile: after it

    // A reply still being thrown away goes on being thrown away: the status reply has a
    // command of its own and cannot be taken for it.
    statusRequestDue = false;
    changesBeforeStatusRequest = changesBefore;

    // The one before has had a second or more to be answered.
    if (statusAwaited && ++unansweredStatusRequests >= statusRequestsBeforeSilence && synthAnswering.exchange (false))
        sendMessageToHw ("Varek is not answering", synthInputMessage);

    statusAwaited = true;
}

void MIDIProcessor::synthAnswered()
{
    statusAwaited = false;
    unansweredStatusRequests = 0;
    synthAnswering = true;
}

void MIDIProcessor::sendActivePatchIfDue()
{
    // After a running transfer, and after an awaited reply: a patch of the synthesizer's on
    // its way to the Edit tab replaces the active patch, which is then the one to send.
    if (activePatchSendPending.load() && ! isBusyForRequests())
    {
        auto* common = patchStore;

        // Cleared first: a local action from now on asks for another send.
        activePatchSendPending = false;

        if (common != nullptr && sendPatch ((juce::uint8) programNumber.load(), common->getActivePatch()) == 0)
            activePatchSendPending = true;   // a transfer began meanwhile: after it
    }
}

bool MIDIProcessor::isBusyForRequests() const
{
    // One SysEx transfer at a time, either way: a request waits for a paced send to end
    // and for an awaited reply to arrive (or be given up).
    return isSendTransferRunning() || replyWatchActive.load();
}

void MIDIProcessor::carryOutPendingRequest()
{
    if (! requestInFlight.load (std::memory_order_acquire) || isBusyForRequests())
        return;

    int number = noRequest;
    TransferId id = 0;
    auto replyTo = ReplyDestination::nobody;
    juce::String what;
    {
        const juce::ScopedLock sl (placeLock);

        if (! requestInFlight.load())
            return;

        carryingOut = true;
        number = requestNumber;
        id = requestId;
        replyTo = requestDestination;
        what = number == dataSend ? dataSendName : transferName (number);
    }

    const auto carried = carryOutRequest (number, id, replyTo);

    {
        const juce::ScopedLock sl (placeLock);
        carryingOut = false;

        // Refused as busy (a transfer began meanwhile): it stays pending and goes after it.
        if (carried == Carried::busy)
            return;

        requestNumber = noRequest;
        requestId = 0;
        requestInFlight.store (false, std::memory_order_release);
    }

    if (carried == Carried::failed)
    {
        TransferOutcome outcome;
        outcome.id = id;
        outcome.request = number;
        outcome.what = what;
        outcome.sending = isSendRequest (number);
        outcome.result = TransferOutcome::Result::noOutput;
        outcome.text = "No output to Varek: nothing sent";
        transferEnded (outcome);
    }
}

void MIDIProcessor::applyEditorEdits()
{
    // Applied to the preset it was made on, marked as the editor's own so the panel is not
    // redrawn for them, then sent. An edit whose preset is no longer the active one (another was
    // chosen since) is neither: the synthesizer now plays the other preset, and the Edit tab
    // already wrote the edit into its own preset's working copy.
    drainEdits (nrpnEditFifo, editScratch.get(), [this] (const NRPNmessage_t& edit, int preset)
    {
        if (auto* common = patchStore)
        {
            auto outcome = PatchParameterWriter::Outcome::ignored;

            if (! common->modifyPatchIfActive (preset, [&] (tAllParams& patch)
                                               { outcome = PatchParameterWriter::write (patch, edit); }))
            {
                ++editsForOtherPreset;
                return;
            }

            parameterChangeApplied (outcome);
        }

        sendNRPNtoMIDIOut (edit, destEditorNRPN);

        if (synthOutputOpen.load())
            applyToExpectedSynthPatch (edit);
    });
}

void MIDIProcessor::drainInjected()
{
    constexpr int recordSize = 3;
    const int bytes = injectedFifo.readAllFromFifo (injectedScratch.get(), recordSize);

    for (int at = 0; at + recordSize <= bytes; at += recordSize)
    {
        const auto* record = injectedScratch.get() + at;
        const int length = messageLength (record, recordSize);

        if (length <= 0 || length > recordSize)
            break;

        processMidiInMessage (juce::MidiMessage (record, length), sourceInjected);
    }
}

void MIDIProcessor::drainMessages (FifoMidi& fifo, InputSpill& spill, juce::uint8* scratch, int source)
{
    // The queue first: what the spill holds came after all of it. Only a spill that held
    // bytes before the queue was read is taken now: one begun since came after what the
    // input put in the queue meanwhile, unread by this pass; the next pass takes both, in order.
    const bool spillHeldBefore = spill.isHolding();
    processMessages (scratch, fifo.readAllFromFifo (scratch, 1), source);

    if (spillHeldBefore)
    {
        spill.takeAll (spilled);
        processMessages (spilled.data(), (int) spilled.size(), source);
    }
}

void MIDIProcessor::processMessages (const juce::uint8* scratch, int bytes, int source)
{
    int at = 0;

    while (at < bytes)
    {
        const int length = messageLength (scratch + at, bytes - at);

        if (length <= 0 || at + length > bytes)
            break;

        processMidiInMessage (juce::MidiMessage (scratch + at, length), source);
        at += length;

        // Several replies can complete within one drain (a status reply right behind the
        // last packets of a bank); each is taken out before the next can replace it.
        if (source == sourceSynth)
            collectCompletedReply();
    }
}

void MIDIProcessor::forgetReceivedData()
{
    resetReceiveState();
    completedReplies.clear();
    heldForGui.clear();
    numHeldForGui = 0;
    replyForGui = false;
    handedReplyOutcome = TransferOutcome();
    retry = false;
    awaitingReply = false;
    statusRequestDue = false;
    changesBeforeStatusRequest = noStatusRequestOut;
    statusMismatchCount = 0;

    {
        const juce::ScopedLock sl (replyWatchLock);
        replyWatch = ReplyWatch();
        replyWatchActive = false;
        replyCancelId = 0;
    }

    const juce::ScopedLock sl (placeLock);
    carryingOut = false;
    activePatchSendPending = false;
    programChangePending = false;
    requestNumber = noRequest;
    requestDestination = ReplyDestination::nobody;
    requestParameters.clearQuick();
    requestInFlight = false;
}

void MIDIProcessor::collectCompletedReply()
{
    if (! replyReady.load (std::memory_order_acquire))
        return;

    synthAnswered();

    completedReplies.emplace_back (replyCommand, juce::Array<juce::uint8>());
    completedReplies.back().second.swapWith (*sysExProcessing);
    replyReady = false;
}

//==============================================================================
MIDIProcessor::Carried MIDIProcessor::carriedFrom (SendResult result) noexcept
{
    switch (result)
    {
        case SendResult::queued:    return Carried::sent;
        case SendResult::busy:      return Carried::busy;
        case SendResult::noOutput:  break;
    }

    return Carried::failed;
}

MIDIProcessor::Carried MIDIProcessor::carryOutRequest (int number, TransferId id, ReplyDestination replyTo)
{
    const juce::uint8 parameter = requestParameters.isEmpty() ? 0 : requestParameters[0];

    // A short request; one that expects data back has its reply watched once it has gone out.
    if (const auto* shortRequest = shortRequestFor (number))
    {
        const int result = sendSysEx (shortRequest->name, shortRequest->command, shortRequest->withParameter ? parameter : 0);

        if (result == 1)
            return Carried::busy;

        if (result == sentNowhere)
            return Carried::failed;

        if (shortRequest->replyCommand != 0)
            watchReply (number, id, parameter, shortRequest->replyCommand, replyTo);
        else
            transferEnded (sentOutcome (number, id, shortRequest->name));

        return Carried::sent;
    }

    // A send: its outcome names the request it came from.
    {
        const juce::ScopedLock sl (outcomeLock);
        carriedSendId = id;
        carriedSendRequest = number;
    }

    auto sendRequestParameters = [this, id] (const juce::String& name, juce::int64 payload)
    {
        return carriedFrom (queuePacedData (std::make_shared<const juce::MemoryBlock> (requestParameters.getRawDataPointer(),
                                                                                      (size_t) requestParameters.size()),
                                            0, name, payload, id));
    };

    switch (number)
    {
        case firmwareUpload:  return carriedFrom (queueFirmware (id));

        case memoryRestore:   return sendRestoreParts (id);
        case loadSetupData:   return sendRequestParameters ("Setup data", setupDataSize);
        case dataSend:        return sendRequestParameters (dataSendName, dataSendPayload);

        default:
            return Carried::sent;
    }
}

MIDIProcessor::Carried MIDIProcessor::sendRestoreParts (TransferId id)
{
    // Each part is packed straight into the block its packets are queued from; then all eight
    // are queued as one transfer: followed and cancelled as one, and nothing else gets in
    // between them.
    const auto partPackedSize = SysExCodec::packedSize ((juce::uint32) restorePartSize);
    std::vector<OutputScheduler::Bytes> parts;
    parts.reserve ((size_t) restoreParts);

    for (int k = 0; k < restoreParts; ++k)
    {
        auto area = std::make_shared<juce::MemoryBlock> (partPackedSize, false);
        const int sector = restoreSectorsPerPart * k;
        const auto packed = SysExCodec::prepareSysExPacketsFromUnpacked (static_cast<juce::uint8*> (area->getData()),
                                                                         requestParameters.getRawDataPointer() + k * restorePartSize,
                                                                         (juce::uint32) restorePartSize,
                                                                         SysExCommand::restorePart,
                                                                         (juce::uint8) (sector >> 7), (juce::uint8) (sector & 0x7F),
                                                                         (juce::uint8) restoreSectorsPerPart,
                                                                         deviceType, midiChannel);
        if (packed == 0)
            break;

        area->setSize (packed);
        parts.push_back (std::move (area));
    }

    return carriedFrom (queuePacedParts ("Memory restore", parts, restorePartGap, memoryImageSize, id));
}

//==============================================================================
void MIDIProcessor::watchReply (int request, TransferId id, juce::uint8 parameter, juce::uint8 expectedReply,
                                ReplyDestination replyTo)
{
    const int length = SysExCodec::expectedReplyLength (expectedReply);
    const auto expected = (juce::int64) SysExCodec::packedReplySize ((juce::uint32) juce::jmax (length, 4));
    const auto rate = (double) juce::jmax ((juce::uint32) 1, sendRate.load());

    // Twice the time the reply takes at the current rate, and 2 s for the synthesizer to
    // start answering; every packet that arrives starts the wait again.
    const auto allowance = (juce::uint32) juce::jmin (2.0 * (double) expected * 1000.0 / rate + 2000.0, 4.0e9);

    // The next request has gone: what comes now answers it.
    if (replyDiscard.active)
    {
        endReplyDiscard();
        replyDiscard.active = false;
    }

    const juce::ScopedLock sl (replyWatchLock);
    replyWatch = ReplyWatch();
    replyWatch.active = true;
    replyWatch.id = id;
    replyWatch.request = request;
    replyWatch.destination = replyTo;
    replyWatch.parameter = parameter;
    replyWatch.command = expectedReply;
    replyWatch.bytesExpected = expected;
    replyWatch.payloadBytes = juce::jmax (0, length - 4);
    replyWatch.startedAt = replyWatch.lastArrival = clock();
    replyWatch.allowanceMs = allowance;
    replyWatchActive = true;
}

TransferOutcome MIDIProcessor::replyOutcome (TransferOutcome::Result result, const juce::String& text) const
{
    TransferOutcome outcome;
    outcome.id = replyWatch.id;
    outcome.request = replyWatch.request;
    outcome.what = transferName (replyWatch.request);
    outcome.sending = false;
    outcome.result = result;
    outcome.bytesTotal = replyWatch.payloadBytes;
    outcome.bytesDone = result == TransferOutcome::Result::completed
                          ? replyWatch.payloadBytes
                          : TransferStatus::payloadShare (replyWatch.bytesReceived, replyWatch.bytesExpected, replyWatch.payloadBytes);
    outcome.text = text;
    return outcome;
}

void MIDIProcessor::endReplyWatch()
{
    {
        const juce::ScopedLock sl (replyWatchLock);
        replyWatch.active = false;
        replyWatchActive = false;
    }

    // What waited for the reply goes on the next pass, not after the worker's next nap.
    notify();
}

void MIDIProcessor::checkReplyWatch()
{
    if (! replyWatch.active)
        return;

    if (clock() - replyWatch.lastArrival <= replyWatch.allowanceMs)
        return;

    // The synthesizer was switched off, or a cable pulled: the wait ends, and with it the
    // hold on the display copy.
    // What comes of it later is dropped, never taken for the answer it no longer is.
    const auto text = "No reply from Varek: " + requestName (replyWatch.request);
    discardRestOfWatchedReply();
    sendMessageToHw (text, synthInputMessage);
    transferEnded (replyOutcome (TransferOutcome::Result::noReply, text));
    awaitingReply = false;
    endReplyWatch();
}

void MIDIProcessor::discardRestOfWatchedReply()
{
    const auto command = replyWatch.command;

    // A reply already complete but not yet processed goes too.
    for (auto it = completedReplies.begin(); it != completedReplies.end();)
        it = it->first == command ? completedReplies.erase (it) : it + 1;

    discardRestOfReply (command);

    // Until its last packet passes, or it stops coming for as long as the wait for it would
    // have allowed, or the next request goes out: whatever comes after that is an answer
    // to something else.
    replyDiscard.active = getDiscardedReplyCommand() >= 0;
    replyDiscard.allowanceMs = replyWatch.allowanceMs;
    replyDiscard.lastArrival = clock();
    replyDiscard.packetsSeen = getNumDiscardedPackets();
}

void MIDIProcessor::checkReplyDiscard()
{
    if (! replyDiscard.active)
        return;

    if (getDiscardedReplyCommand() < 0)
    {
        replyDiscard.active = false;
        return;
    }

    const auto now = clock();

    if (getNumDiscardedPackets() != replyDiscard.packetsSeen)
    {
        replyDiscard.packetsSeen = getNumDiscardedPackets();
        replyDiscard.lastArrival = now;
    }
    else if (now - replyDiscard.lastArrival > replyDiscard.allowanceMs)
    {
        endReplyDiscard();
        replyDiscard.active = false;
    }
}

void MIDIProcessor::synthSysExArrived (const juce::uint8* message, int size)
{
    if (! replyWatch.active || size < 9 || message[7] != replyWatch.command)
        return;

    const juce::ScopedLock sl (replyWatchLock);
    replyWatch.bytesReceived += size;
    replyWatch.lastArrival = clock();
}

void MIDIProcessor::pacedTransferEnded (const OutputScheduler::Outcome& outcome)
{
    MIDITransceiver::pacedTransferEnded (outcome);

    TransferOutcome ended;
    ended.id = outcome.id;
    ended.what = outcome.name;
    ended.sending = true;
    ended.bytesTotal = outcome.payloadBytes > 0 ? outcome.payloadBytes : outcome.bytesTotal;
    ended.bytesDone = TransferStatus::payloadShare (outcome.bytesEmitted, outcome.bytesTotal, outcome.payloadBytes);
    ended.result = outcome.noOutput ? TransferOutcome::Result::outputClosed
                 : outcome.cancelled ? TransferOutcome::Result::cancelled
                                     : TransferOutcome::Result::completed;
    ended.text = getInfoMessage (synthOutputMessage);

    {
        const juce::ScopedLock sl (outcomeLock);

        if (outcome.id == carriedSendId)
            ended.request = carriedSendRequest;
    }

    transferEnded (ended);

    // What waited for the transfer can go now.
    notify();
}

//==============================================================================
void MIDIProcessor::transferEnded (const TransferOutcome& outcome)
{
    if (outcome.id == 0)
        return;

    {
        const juce::ScopedLock sl (outcomeLock);
        outcomesToAnnounce.push_back (outcome);
    }

    wakeTimer();
}

void MIDIProcessor::announce (const TransferOutcome& outcome, EngineListener* target)
{
    {
        const juce::ScopedLock sl (outcomeLock);
        knownOutcomes.push_back (outcome);

        while (knownOutcomes.size() > (size_t) outcomesKept)
            knownOutcomes.pop_front();
    }

    if (target != nullptr)
        target->transferEnded (outcome);
}

void MIDIProcessor::announceOutcomes (EngineListener* target)
{
    std::deque<TransferOutcome> ended;
    {
        const juce::ScopedLock sl (outcomeLock);
        ended.swap (outcomesToAnnounce);
    }

    for (const auto& outcome : ended)
        announce (outcome, target);
}

std::optional<TransferOutcome> MIDIProcessor::findOutcome (TransferId id) const
{
    const juce::ScopedLock sl (outcomeLock);

    for (auto it = knownOutcomes.rbegin(); it != knownOutcomes.rend(); ++it)
        if (it->id == id)
            return *it;

    return std::nullopt;
}

//==============================================================================
bool MIDIProcessor::cancelPendingRequest (TransferId id)
{
    int number = noRequest;
    juce::String what;
    {
        const juce::ScopedLock sl (placeLock);

        if (id == 0 || ! requestInFlight.load() || carryingOut || requestId.load() != id)
            return false;

        number = requestNumber.load();
        what = number == dataSend ? dataSendName + " send" : requestName (number);
        requestNumber = noRequest;
        requestId = 0;
        requestParameters.clearQuick();
        requestInFlight.store (false, std::memory_order_release);
    }

    TransferOutcome outcome;
    outcome.id = id;
    outcome.request = number;
    outcome.what = number == dataSend ? what.upToLastOccurrenceOf (" send", false, false) : transferName (number);
    outcome.sending = isSendRequest (number);
    outcome.result = TransferOutcome::Result::withdrawn;
    outcome.text = what + " cancelled";
    sendMessageToHw (outcome.text, synthOutputMessage);
    transferEnded (outcome);
    return true;
}

bool MIDIProcessor::cancelTransfer (TransferId id)
{
    if (id == 0)
        return false;

    if (getScheduler().cancel (id))
        return true;

    {
        const juce::ScopedLock sl (replyWatchLock);

        if (! replyWatch.active || replyWatch.id != id)
            return false;
    }

    replyCancelId = id;
    notify();
    return true;
}

TransferStatus MIDIProcessor::getTransferStatus() const
{
    TransferStatus status;
    auto& paced = const_cast<MIDIProcessor*> (this)->getScheduler();
    const auto progress = paced.getProgress();

    if (progress.running)
    {
        const auto now = paced.now();
        status.running = true;
        status.id = progress.id;
        status.sending = true;
        status.what = progress.name;
        status.bytesDone = TransferStatus::payloadShare (progress.bytesEmitted, progress.bytesTotal, progress.payloadBytes);
        status.bytesTotal = progress.payloadBytes > 0 ? progress.payloadBytes : progress.bytesTotal;
        status.secondsRunning = (now - progress.startedAt) / 1000.0;
        status.secondsLeft = juce::jmax (0.0, (progress.lastDue - now) / 1000.0);
        status.confirmCancel = progress.name == "Firmware";
    }
    else
    {
        const juce::ScopedLock sl (replyWatchLock);

        if (replyWatch.active && replyCancelId.load() != replyWatch.id)
        {
            const auto elapsedMs = (double) (juce::uint32) (clock() - replyWatch.startedAt);
            const auto left = (double) juce::jmax ((juce::int64) 0, replyWatch.bytesExpected - replyWatch.bytesReceived);

            status.running = true;
            status.id = replyWatch.id;
            status.sending = false;
            status.what = transferName (replyWatch.request);
            status.bytesDone = TransferStatus::payloadShare (replyWatch.bytesReceived, replyWatch.bytesExpected, replyWatch.payloadBytes);
            status.bytesTotal = replyWatch.payloadBytes;
            status.secondsRunning = elapsedMs / 1000.0;

            // From the pace it comes at, once some has come; before that, at the send rate.
            if (replyWatch.bytesReceived > 0 && elapsedMs > 0.0)
                status.secondsLeft = left * elapsedMs / (double) replyWatch.bytesReceived / 1000.0;
            else
                status.secondsLeft = left / (double) juce::jmax ((juce::uint32) 1, sendRate.load());
        }
    }

    {
        const juce::ScopedLock sl (placeLock);

        if (requestInFlight.load (std::memory_order_acquire))
        {
            const int number = requestNumber.load();
            status.pendingRequest = number == dataSend ? dataSendName + " send" : requestName (number);
            status.pendingId = requestId.load();
        }
    }

    return status;
}

juce::String MIDIProcessor::requestName (int number)
{
    switch (number)
    {
        case firmwareUpload:  return "Firmware upload";
        case memoryBackup:    return "Memory backup request";
        case memoryRestore:   return "Memory restore";
        case deviceInfo:      return "Device info request";
        case statusRequest:   return "Status request";
        case loadSetupData:   return "Setup data send";
        case getSetupData:    return "Setup data request";
        case getPatch:        return "Patch request";
        case getPatchBank:    return "Patch bank request";
        case getPattern:      return "Pattern request";
        case getPatternBank:  return "Pattern bank request";
        case getSequence:     return "Sequence request";
        case getSequenceBank: return "Sequence bank request";
        case dataSend:        return "Data send";
        default:              return "Request " + juce::String (number);
    }
}

//==============================================================================
void MIDIProcessor::sysExDoProcessing()
{
    passHeldReplyToGui();
    collectCompletedReply();

    const bool mirroring = liveScreenshot.load() && displayCopyShown.load();

    if (! completedReplies.empty())
    {
        processCompletedReplies();

        // Each processed reply - normally the previous picture - lets the next be asked for.
        nextScreenshotWanted = true;
    }

    if (! mirroring)
    {
        // Nothing to ask or retry for while the display copy is not shown.
        mirroredLastPass = false;
        retry = nextScreenshotWanted = false;
        return;
    }

    if (awaitingReply.load())
        return;

    const auto now = clock();

    // At once when the display copy has just been shown or the output was busy; after a
    // reply once its gap has passed; about every second while no reply comes (now and then
    // only, while the synthesizer is not answering).
    const auto interval = synthAnswering.load() ? screenshotIntervalMs : statusIntervalWhileSilentMs;

    if (mirroredLastPass && ! retry
         && now - timeLastRequestSent < (nextScreenshotWanted ? screenshotGapMs : interval))
        return;

    mirroredLastPass = true;

    // Refused while a transfer runs - without a word, the user's transfer stays on the status
    // line - and asked for again on the pass after it ends.
    if (isSendTransferRunning() || sendTimedSysEx ("bitmap cmd", SysExCommand::screenshotRequest, 0) == 1)
    {
        retry = true;
        return;
    }

    retry = nextScreenshotWanted = false;
    timeLastRequestSent = now;
}

int MIDIProcessor::msUntilNextScreenshot() const
{
    if (! nextScreenshotWanted || ! liveScreenshot.load() || ! displayCopyShown.load() || awaitingReply.load())
        return -1;

    const auto since = clock() - timeLastRequestSent;
    return since >= screenshotGapMs ? 0 : (int) (screenshotGapMs - since);
}

bool MIDIProcessor::processCompletedReplies()
{
    collectCompletedReply();

    if (completedReplies.empty())
        return false;

    while (! completedReplies.empty())
    {
        auto reply = std::move (completedReplies.front());
        completedReplies.pop_front();
        processSysExMIDIdata (reply.first, reply.second);
    }

    passHeldReplyToGui();
    return true;
}

void MIDIProcessor::processSysExMIDIdata (juce::uint8 command, juce::Array<juce::uint8>& packets)
{
    if (packets.size() < 16)
    {
        packets.clearQuick();
        return;
    }

    // Decoded in place: the packets become the item followed by its trailer.
    const auto length = SysExCodec::convertRawMIDI (packets.getRawDataPointer(), (juce::uint32) packets.size());
    packets.resize ((int) length);
    const auto* data = packets.getRawDataPointer();

    const auto check = SysExCodec::checkReply (command, data, length);

    if (check.verdict == SysExCodec::ReplyCheck::unknownCommand)
        return;

    const bool isDataReply = command != SysExCommand::screenshotPlain
                          && command != SysExCommand::screenshotRLE
                          && command != SysExCommand::status;

    // The reply the editor waits for ends the wait; another one arriving meanwhile does not.
    const bool watched = isDataReply && replyWatch.active && command == replyWatch.command;
    const bool endsWait = isDataReply && (watched || ! replyWatch.active);

    // Who asked for it: the page, the library or the tool that placed the request, whatever
    // the user looks at now. A reply no request waits for is reported and goes to no one.
    const auto destination = watched ? replyWatch.destination : ReplyDestination::nobody;

    // The awaited reply, spoilt on its way: asked for again, or reported, at once.
    if (watched && check.verdict != SysExCodec::ReplyCheck::good)
    {
        replyDamaged (check);
        return;
    }

    if (check.verdict == SysExCodec::ReplyCheck::wrongLength)
    {
        sendMessageToHw (check.statusText(), synthInputMessage);
        return;
    }

    auto endWait = [this, watched] (TransferOutcome::Result result, const juce::String& text)
    {
        TransferOutcome outcome;

        if (watched)
            outcome = replyOutcome (result, text);

        awaitingReply = false;
        endReplyWatch();
        return outcome;
    };

    if (check.verdict == SysExCodec::ReplyCheck::badChecksum)
    {
        sendMessageToHw (check.statusText(), synthInputMessage);

        if (endsWait)
            transferEnded (endWait (TransferOutcome::Result::damaged, check.statusText()));

        return;
    }

    ++goodReplies;
    const int itemLength = (int) length - 4;
    int kind = replyNone;

    switch (command)
    {
        case SysExCommand::bulkFlash:
            sendMessageToHw ("Received bulk data", synthInputMessage);
            kind = replyMemoryBackup;
            break;

        case SysExCommand::screenshotPlain:
            sendMessageToHw ("Received screenshot (uncompressed)", synthInputMessage);

            if (isSameScreenshotAsLast (data, itemLength))
                break;

            std::memcpy (decodedScreenshot, data, sizeof (decodedScreenshot));
            lastScreenshotData.replaceAll (data, (size_t) juce::jmax (0, itemLength));
            kind = replyScreenshot;
            break;

        case SysExCommand::info:
            sendMessageToHw ("Received Varek info", synthInputMessage);
            kind = replyDeviceInfo;
            break;

        case SysExCommand::screenshotRLE:
        {
            sendMessageToHw ("Received screenshot", synthInputMessage);

            // The display seldom changes: the same data as last time needs no decoding, and
            // the next picture is asked for later.
            if (isSameScreenshotAsLast (data, itemLength))
            {
                screenshotGapMs = juce::jmin (slowestScreenshotGapMs, screenshotGapMs * 2);
                break;
            }

            screenshotGapMs = fastestScreenshotGapMs;

            // Any longer stream would have filled the image long before its end: every
            // token writes at least one byte from at most two bytes of data.
            const auto compressedLength = (juce::uint16) juce::jmin (itemLength, 65535);
            const auto decoded = ScreenshotCodec::runLengthDecode (data, compressedLength, decodedScreenshot,
                                                                   (juce::uint16) sizeof (decodedScreenshot));

            if (decoded == sizeof (decodedScreenshot))
            {
                kind = replyScreenshot;
                lastScreenshotData.replaceAll (data, (size_t) juce::jmax (0, itemLength));
            }
            else
                sendMessageToHw ("bitmap - incorrect number of bytes decoded: " + juce::String (decoded), synthInputMessage);
            break;
        }

        case SysExCommand::setupData:
            sendMessageToHw ("Received setup data", synthInputMessage);
            kind = replySetupData;
            break;

        case SysExCommand::pattern:
            sendMessageToHw ("Received pattern", synthInputMessage);
            kind = replyPattern;
            break;

        case SysExCommand::patternBank:
            sendMessageToHw ("Received pattern bank", synthInputMessage);
            kind = replyPatternBank;
            break;

        case SysExCommand::sequence:
            sendMessageToHw ("Received sequence", synthInputMessage);
            kind = replySequence;
            break;

        case SysExCommand::sequenceBank:
            sendMessageToHw ("Received sequence bank", synthInputMessage);
            kind = replySequenceBank;
            break;

        case SysExCommand::status:
        {
            sendMessageToHw ("Received status", synthInputMessage);

            // While the editor's patch is still on its way, the synthesizer cannot hold it yet.
            if (activePatchSendPending.load() || isSendTransferRunning())
                break;

            // A change sent after the request reached the synthesizer after it answered: what
            // it held then is not what it should hold now, and the comparison waits for the
            // next status.
            const auto changesWhenAsked = std::exchange (changesBeforeStatusRequest, noStatusRequestOut);

            if (changesWhenAsked != noStatusRequestOut && getChangesSentToSynth() != changesWhenAsked)
                break;

            // Compared with what the synthesizer should hold now - the patch last sent with
            // every change since applied - so an edit never looks like a difference.
            if (SysExCodec::read32 (4, data) == getExpectedSynthPatchCRC() || statusMismatchCount > 4)
            {
                statusMismatchCount = 0;
            }
            else
            {
                // The synthesizer plays something else than the editor's patch: send it again.
                activePatchSendPending = true;
                ++statusMismatchCount;
            }
            break;
        }

        case SysExCommand::patch:
        case SysExCommand::patchBank:
        {
            const bool bank = command == SysExCommand::patchBank;

            if (destination == ReplyDestination::editedSound)
            {
                // Asked for by the Edit tab: it becomes the patch being edited, here on the
                // worker, and the panel follows on the next tick. The tab takes no bank.
                if (bank)
                    break;

                sendMessageToHw ("Received patch", synthInputMessage);

                if (auto* common = patchStore)
                    common->updateCurrentPatch (data);

                patchReplaced();
                notify();
            }
            else if (destination != ReplyDestination::nobody)
            {
                sendMessageToHw (bank ? "Received patch bank" : "Received patch", synthInputMessage);
                kind = bank ? replyPatchBank : replyPatch;
            }
            break;
        }

        default:
            break;
    }

    // Data is handed to whoever asked; the display picture to whoever shows the display copy.
    if (kind != replyScreenshot && (destination == ReplyDestination::nobody || destination == ReplyDestination::editedSound))
        kind = replyNone;

    TransferOutcome ended;

    if (endsWait)
        ended = endWait (TransferOutcome::Result::completed, getInfoMessage (synthInputMessage));

    // The end of the wait is told once the asker has the data.
    if (kind != replyNone)
        keepForGui (kind, destination, packets, ended);
    else
        transferEnded (ended);
}

void MIDIProcessor::replyDamaged (const SysExCodec::ReplyCheck& check)
{
    const auto what = transferName (replyWatch.request);
    const juce::String why (check.verdict == SysExCodec::ReplyCheck::wrongLength ? "wrong length" : "checksum error");
    const auto* shortRequest = shortRequestFor (replyWatch.request);

    // A link that drops bytes now and then spoils one reply in a while: a short one is asked for
    // once more at once. A memory backup takes minutes: the user decides whether to wait again.
    if (replyWatch.request != memoryBackup && replyWatch.attempt == 1 && shortRequest != nullptr)
    {
        const auto value = shortRequest->withParameter ? replyWatch.parameter : (juce::uint8) 0;

        if (sendSysEx (shortRequest->name, shortRequest->command, value) == 0)
        {
            const auto id = replyWatch.id;
            const auto request = replyWatch.request;
            const auto parameter = replyWatch.parameter;
            const auto replyTo = replyWatch.destination;
            watchReply (request, id, parameter, shortRequest->replyCommand, replyTo);

            {
                const juce::ScopedLock sl (replyWatchLock);
                replyWatch.attempt = 2;
            }

            sendMessageToHw (what + " damaged (" + why + "): asking again", synthInputMessage);
            return;
        }
    }

    const auto text = what + (replyWatch.attempt > 1 ? " damaged twice: " : " damaged: ") + why;
    sendMessageToHw (text, synthInputMessage);
    transferEnded (replyOutcome (TransferOutcome::Result::damaged, text));
    awaitingReply = false;
    endReplyWatch();
}

bool MIDIProcessor::isSameScreenshotAsLast (const juce::uint8* data, int length) const
{
    return length > 0 && lastScreenshotData.getSize() == (size_t) length
            && std::memcmp (lastScreenshotData.getData(), data, (size_t) length) == 0;
}

//==============================================================================
void MIDIProcessor::keepForGui (int kind, ReplyDestination destination, juce::Array<juce::uint8>& data,
                                const TransferOutcome& outcome)
{
    HeldReply held;
    held.kind = kind;
    held.destination = destination;
    held.outcome = outcome;

    if (kind == replyScreenshot)
    {
        // A newer display image makes an older one not yet shown pointless.
        for (auto it = heldForGui.begin(); it != heldForGui.end();)
            it = it->kind == replyScreenshot ? heldForGui.erase (it) : it + 1;

        held.data.addArray (static_cast<const juce::uint8*> (decodedScreenshot), (int) sizeof (decodedScreenshot));
    }
    else
    {
        held.data.swapWith (data);
    }

    if (heldForGui.size() >= maxHeldReplies)
    {
        sendMessageToHw ("Reply dropped: editor busy", synthInputMessage);

        if (outcome.id != 0)
        {
            auto dropped = outcome;
            dropped.result = TransferOutcome::Result::dropped;
            dropped.text = "Reply dropped: editor busy";
            transferEnded (dropped);
        }

        return;
    }

    heldForGui.push_back (std::move (held));
    numHeldForGui = (int) heldForGui.size();
    passHeldReplyToGui();
}

void MIDIProcessor::passHeldReplyToGui()
{
    // The timer reads replyData, replyKind and the screenshot while replyForGui is set;
    // they are only written while it is clear, and published by setting it.
    if (heldForGui.empty() || replyForGui.load (std::memory_order_acquire))
        return;

    auto& next = heldForGui.front();
    replyKind = next.kind;
    replyDestination = next.destination;
    replyData.swapWith (next.data);
    handedReplyOutcome = next.outcome;

    if (next.kind == replyScreenshot)
        std::memcpy (screenshotBuffer, replyData.getRawDataPointer(), sizeof (screenshotBuffer));

    heldForGui.pop_front();
    numHeldForGui = (int) heldForGui.size();
    replyForGui.store (true, std::memory_order_release);
}

//==============================================================================
void MIDIProcessor::timerCallback()
{
    doSlowerTasks();
}

void MIDIProcessor::setBoundControllers (const std::vector<ControllerKey>& controllers)
{
    boundControllers.setBound (controllers);
}

void MIDIProcessor::handControllerMoves (EngineListener* target)
{
    // Taken every tick, listened to or not: moves left waiting would turn knobs long after.
    ControllerMove taken[64];

    for (int n; (n = boundControllers.takeMoves (taken, (int) std::size (taken))) > 0;)
        if (target != nullptr)
            for (int i = 0; i < n; ++i)
                target->controllerMoved (taken[i]);
}

void MIDIProcessor::doSlowerTasks()
{
    // A tick can open a modal dialog (saving received data), whose message loop keeps the
    // timer firing; those ticks wait for this one to end. The timer itself runs on:
    // stopping and restarting it every tick would wake its thread once more per tick.
    if (inSlowerTasks)
        return;

    const juce::ScopedValueSetter<bool> busy (inSlowerTasks, true);

    if (auto* target = listener)
    {
        target->panelRedraw (takePanelUpdate());

        for (int kind = 0; kind < numMessageKinds; ++kind)
        {
            juce::String text;

            if (takeInfoMessage (kind, text))
                target->statusText (text, kind);
        }

        target->pendingState (requestInFlight.load());
        target->transferProgress (getTransferStatus());

        EngineListener::Activity moved;
        moved.midiIn   = midiInActivity.exchange (false);
        moved.midiOut  = midiOutActivity.exchange (false);
        moved.sysExOut = sysExOutActivity.exchange (false);
        moved.sysExIn  = sysExInActivity.exchange (false);
        target->activity (moved);
    }

    handControllerMoves (listener);

    // Without a listener a reply is held for whoever listens next, with the end of its wait.
    if (auto* target = listener; target != nullptr && replyForGui.load (std::memory_order_acquire))
    {
        handReplyToListener (*target);

        const auto ended = std::exchange (handedReplyOutcome, TransferOutcome());
        replyForGui.store (false, std::memory_order_release);

        if (ended.id != 0)
            announce (ended, target);

        // A reply held back meanwhile can go now.
        notify();
    }

    announceOutcomes (listener);

    const auto now = clock();

    const auto slowTaskDue = slowTaskIntervalMs - (timerResting.load() ? restingTickSlackMs : 0);

    if (now - prevTimeStamp > slowTaskDue)
    {
        prevTimeStamp = now;
        autoConnectMIDI();

        // What waits for a synthesizer output goes out as soon as one has opened.
        if (synthOutputOpen.load())
            notify();

        // Asked only of a synthesizer that can be reached, and not while a transfer runs or
        // the editor's patch is about to go: the answer could only be stale. It never takes
        // the place of the user's requests: the worker sends it after them, when nothing else
        // is under way. A synthesizer that has stopped answering is asked now and then only.
        const bool silent = ! synthAnswering.load();

        if (synthOutputOpen.load() && ! isBusyForRequests() && ! activePatchSendPending.load()
             && (! silent || now - statusAskedAt >= statusIntervalWhileSilentMs))
        {
            statusAskedAt = now;
            statusRequestDue = true;
            notify();
        }
    }

    restOrWakeTimer();
}

bool MIDIProcessor::isQuietForTimer() const
{
    auto* target = listener;

    if ((target != nullptr && ! target->isAtRest()) || isAnyPortOpen())
        return false;

    for (int kind = 0; kind < numMessageKinds; ++kind)
        if (! isInfoMessageShown (kind))
            return false;

    return ! requestInFlight.load() && ! replyForGui.load() && numHeldForGui.load() == 0
            && ! isSendTransferRunning() && ! replyWatchActive.load()
            && ! guiPatchPending.load() && ! guiUpdatePending.load() && ! panelUpdatePending.load()
            && ! midiInActivity.load() && ! midiOutActivity.load()
            && ! sysExOutActivity.load() && ! sysExInActivity.load();
}

void MIDIProcessor::restOrWakeTimer()
{
    const auto work = timerWork.load();

    if (work != timerWorkSeen || ! isQuietForTimer())
    {
        timerWorkSeen = work;
        quietTicks = 0;

        if (timerResting.load())
            wakeTimer();

        return;
    }

    if (timerResting.load() || ++quietTicks < quietTicksBeforeResting)
        return;

    {
        const juce::ScopedLock sl (timerPaceLock);

        // Stopped by its owner (a check running the ticks itself): it stays stopped.
        if (! ticking || ! isTimerRunning())
            return;

        startTimer (restingIntervalMs);
        timerResting = true;
    }

    // Work counted before the flag was set found the timer awake and did not wake it.
    if (timerWork.load() != work)
        wakeTimer();
}

void MIDIProcessor::wakeTimer()
{
    ++timerWork;

    if (! timerResting.load())
        return;

    const juce::ScopedLock sl (timerPaceLock);

    if (ticking && timerResting.exchange (false))
        startTimer (timerIntervalMs);
}

void MIDIProcessor::stopTicking()
{
    const juce::ScopedLock sl (timerPaceLock);
    ticking = false;
    timerResting = false;
    stopTimer();
}

void MIDIProcessor::infoMessageStored()
{
    wakeTimer();
}

void MIDIProcessor::handReplyToListener (EngineListener& target)
{
    if (replyKind == replyScreenshot)
        target.screenshotReceived (screenshotBuffer, (int) sizeof (screenshotBuffer));
    else if (replyKind != replyNone)
        target.dataReceived (replyDestination.load(), replyKind, replyData.getRawDataPointer(), replyData.size());
}

//==============================================================================
void MIDIProcessor::processMIDIControllerChangeMessage (NRPNmessage_t* message)
{
    auto* common = patchStore;

    if (common == nullptr || message == nullptr)
        return;

    parameterChangeApplied (PatchParameterWriter::applyToActivePatch (*common, *message));
}

void MIDIProcessor::resetParameterInPatch (NRPNmessage_t& message)
{
    if (auto* common = patchStore)
        PatchParameterWriter::resetPageOfActivePatch (*common, message);
}
