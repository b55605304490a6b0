#include "protocol/MIDIProcessor.h"
#include "app/ApplicationCommon.h"
#include "app/HoldingWindowComponent.h"
#include "edit/MainComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "maintenance/Firmware.h"
#include "model/ParameterData.h"
#include "model/PatchParameterWriter.h"
#include "protocol/SysExCommand.h"
#include "protocol/Utilities.h"

namespace
{
    constexpr int timerIntervalMs = 40;
    constexpr juce::uint32 slowTaskIntervalMs = 1000;
    constexpr juce::uint32 screenshotIntervalMs = 1000;
    constexpr int defaultSendRateChoice = 3;
    constexpr juce::uint32 rateWithoutSettings = 11000;
    constexpr int editTab = 0;
    constexpr int librarianTab = 2;

    constexpr int restoreParts = 8;
    constexpr int restorePartSize = MIDIProcessor::memoryImageSize / restoreParts;
    constexpr int restoreSectorsPerPart = 96;
    constexpr juce::uint32 restorePartGap = 10000;
    constexpr int nameBufferSize = 17;

    // Replies waiting for the user interface beyond this many are refused rather than
    // kept: only a peer sending data nobody asked for could get here.
    constexpr size_t maxHeldReplies = 16;

    /** The stored send-rate choice, 0..7. A hand-edited file could hold any number, and
        a large one would make the rate 0, which every paced send divides by. */
    int storedSendRateChoice (const ApplicationCommon& common)
    {
        const int choice = common.loadAppPropertyInteger (MIDIsendRateId);
        return choice >= 0 && choice <= 7 ? choice : defaultSendRateChoice;
    }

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
            case MIDIProcessor::resendPatch:
                return true;
            default:
                return false;
        }
    }

    /** The fewest parameter bytes a request reads. */
    int minimumParameters (int number)
    {
        switch (number)
        {
            case MIDIProcessor::statusRequest:
            case MIDIProcessor::getPatchBank:
            case MIDIProcessor::getPatternBank:
            case MIDIProcessor::getSequenceBank:
            case MIDIProcessor::programChange:
            case MIDIProcessor::selectPreset:     return 1;
            case MIDIProcessor::resetPage:        return (int) sizeof (NRPNmessage_t);
            case MIDIProcessor::renamePatch:      return nameBufferSize;
            default:                              return 0;
        }
    }
}

//==============================================================================
MIDIProcessor::MIDIProcessor (HoldingWindowComponent* owner, MidiPortSystem& portSystem, Clock clockToUse)
    : MIDITransceiver (portSystem),
      holdingWindow (owner),
      clock (clockToUse ? clockToUse : Clock ([] { return juce::Time::getMillisecondCounter(); }))
{
    if (clockToUse)
        setMillisecondClock (clockToUse);

    startTimer (timerIntervalMs);
    // Priority 7 of the old 0..10 scale: above the message thread, below realtime.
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

//==============================================================================
bool MIDIProcessor::commandRequest (int number, juce::uint8 byte)
{
    // A single byte can never be the setup data, an edit record or a name.
    if (number == loadSetupData)
        return false;

    return commandRequest (number, &byte, 1);
}

bool MIDIProcessor::commandRequest (int number, NRPNmessage_t message)
{
    if (number == loadSetupData)
        return false;

    const juce::uint8 bytes[] = { message.page, message.parameter, message.valueMSB, message.valueLSB };
    return commandRequest (number, bytes, (int) sizeof (bytes));
}

bool MIDIProcessor::commandRequest (int number, const juce::uint8* bytes, int length)
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return false;

    switch (number)
    {
        case parameterEdit:
        {
            // The edit queue holds whole 4-byte records; anything else would shift every
            // record after it onto the wrong fields.
            if (length != (int) sizeof (NRPNmessage_t))
                return false;

            nrpnEditFifo.addToFifo (bytes, length);
            notify();
            return true;
        }

        case redrawPanel:
            patchReplaced();
            notify();
            return true;

        case injectMessage:
        {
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

        default:
            break;
    }

    return placeRequest (number, bytes, length);
}

bool MIDIProcessor::placeRequest (int number, const juce::uint8* bytes, int length)
{
    const juce::ScopedLock sl (placeLock);

    if (requestInFlight.load (std::memory_order_acquire))
        return false;

    if (number <= noRequest || number >= numRequests)
        return false;

    if (length < minimumParameters (number))
        return false;

    requestParameters.clearQuick();

    if (needsNoParameters (number))
    {
        // nothing to keep
    }
    else if (number == firmwareUpload)
    {
        for (int i = 0; i < length; ++i)
            if (bytes[i] >= 0x80)
                return false;

        requestParameters.addArray (bytes, length);
    }
    else if (number == memoryRestore)
    {
        // The restore sends eight parts cut from exactly one memory image; a shorter
        // buffer would be read past its end, a longer one would not fit the memory.
        if (length != memoryImageSize)
            return false;

        requestParameters.addArray (bytes, length);
    }
    else if (number == loadSetupData)
    {
        if (length != setupDataSize)
            return false;

        const auto packed = Utilities::packedSize ((juce::uint32) setupDataSize);
        requestParameters.resize ((int) packed);
        const auto written = Utilities::prepareSysExPacketsFromUnpacked (requestParameters.getRawDataPointer(), bytes,
                                                                         (juce::uint32) setupDataSize,
                                                                         SysExCommand::setupData, 0, 0, 0,
                                                                         deviceType, midiChannel);
        requestParameters.resize ((int) written);
    }
    else
    {
        requestParameters.addArray (bytes, length);
    }

    requestNumber = number;
    requestInFlight.store (true, std::memory_order_release);
    notify();
    return true;
}

//==============================================================================
void MIDIProcessor::run()
{
    while (! threadShouldExit())
    {
        const int waitMs = workerPass();

        if (threadShouldExit())
            break;

        wait (waitMs);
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

        if (auto* common = getApplicationCommon())
            common->setGUIPatch();
    });

    ++workerPasses;
    return waitMs;
}

void MIDIProcessor::doTasks()
{
    // 1. The Edit tab's own parameter edits.
    applyEditorEdits();

    // 2.-4. Messages played by the editor, then the synthesizer's, then the DAW's.
    drainInjected();
    drainMessages (synthInputFifo, synthScratch.get(), sourceSynth);
    drainMessages (dawInputFifo, dawScratch.get(), sourceDaw);

    // 5. A request waits, still pending, until a synthesizer output is open.
    if (! requestInFlight.load (std::memory_order_acquire) || ! synthOutputOpen.load())
        return;

    // 6.-7.
    carryOutRequest (requestNumber);
    requestNumber = noRequest;
    requestInFlight.store (false, std::memory_order_release);
}

void MIDIProcessor::applyEditorEdits()
{
    // Sent, then applied to the active patch, marked as the editor's own so the panel is not
    // redrawn for them.
    drainEdits (nrpnEditFifo, editScratch.get(), [this] (const NRPNmessage_t& edit)
    {
        sendNRPNtoMIDIOut (edit, destEditorNRPN);
        auto applied = edit;
        processMIDIControllerChangeMessage (&applied);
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

void MIDIProcessor::drainMessages (FifoMidi& fifo, juce::uint8* scratch, int source)
{
    const int bytes = fifo.readAllFromFifo (scratch, 1);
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

void MIDIProcessor::collectCompletedReply()
{
    if (! replyReady.load (std::memory_order_acquire))
        return;

    completedReplies.emplace_back (replyCommand, juce::Array<juce::uint8>());
    completedReplies.back().second.swapWith (*sysExProcessing);
    replyReady = false;
}

//==============================================================================
void MIDIProcessor::carryOutRequest (int number)
{
    auto parameter = [this] (int index) { return requestParameters[index]; };
    auto* common = getApplicationCommon();

    auto sendActivePatch = [this, common]
    {
        if (common != nullptr)
            sendPatch ((juce::uint8) programNumber.load(), common->getActivePatch());
    };

    switch (number)
    {
        case firmwareUpload:  sendFirmwareOverMIDI(); break;
        case memoryBackup:    sendSysEx ("bulk FLASH data cmd", SysExCommand::bulkFlash, 0); break;
        case memoryRestore:   restoreMemory(); break;
        case deviceInfo:      sendSysEx ("Info request", SysExCommand::infoRequest, 0); break;
        case statusRequest:   sendSysEx ("Status request", SysExCommand::statusRequest, parameter (0)); break;

        case loadSetupData:
            sendDataOverMIDIDirect (requestParameters.getRawDataPointer(), (juce::uint32) requestParameters.size(), 0);
            break;

        case getSetupData:    sendSysEx ("global setup data cmd", SysExCommand::setupRequest, 0); break;
        case getPatch:        sendSysEx ("get patch cmd", SysExCommand::getPatch, 0); break;
        case getPatchBank:    sendSysEx ("get bank patches cmd", SysExCommand::getPatchBank, parameter (0)); break;
        case getPattern:      sendSysEx ("get pattern cmd", SysExCommand::getPattern, 0); break;
        case getPatternBank:  sendSysEx ("get patterns bank cmd", SysExCommand::getPatternBank, parameter (0)); break;
        case getSequence:     sendSysEx ("get sequence cmd", SysExCommand::getSequence, 0); break;
        case getSequenceBank: sendSysEx ("get sequence bank cmd", SysExCommand::getSequenceBank, parameter (0)); break;
        case resendPatch:     sendActivePatch(); break;

        case programChange:
            programNumber = parameter (0);
            sendProgramChange (parameter (0));
            break;

        case resetPage:
        {
            auto message = ParameterData::convertBufferToNRPN (requestParameters.getRawDataPointer());
            resetParameterInPatch (message);
            patchReplaced();
            sendActivePatch();
            break;
        }

        case selectPreset:
            if (common != nullptr)
                common->setPatchNumber (parameter (0));

            patchReplaced();
            sendActivePatch();
            break;

        case renamePatch:
            if (common != nullptr)
            {
                common->changeActivePatchName (requestParameters.getRawDataPointer());
                lastSentPatchCRC = crcCalculator::crcFastSTMF4Patch (common->getActivePatch().bytes);
            }
            break;

        default:
            break;
    }
}

void MIDIProcessor::restoreMemory()
{
    juce::HeapBlock<juce::uint8> area (Utilities::packedSize ((juce::uint32) restorePartSize));
    juce::uint32 startOffset = 0;

    for (int k = 0; k < restoreParts; ++k)
    {
        const int sector = restoreSectorsPerPart * k;
        const auto packed = Utilities::prepareSysExPacketsFromUnpacked (area.get(),
                                                                        requestParameters.getRawDataPointer() + k * restorePartSize,
                                                                        (juce::uint32) restorePartSize,
                                                                        SysExCommand::restorePart,
                                                                        (juce::uint8) (sector >> 7), (juce::uint8) (sector & 0x7F),
                                                                        (juce::uint8) restoreSectorsPerPart,
                                                                        deviceType, midiChannel);
        if (packed == 0)
            break;

        const auto end = sendDataOverMIDIDirect (area.get(), packed, startOffset);

        // Refused as busy: the synthesizer would otherwise get the later parts of the image
        // without the first, and its memory would be a mix of two images. Nothing of this
        // restore has gone out yet, so stopping here leaves its memory as it was.
        if (end == 0)
            break;

        startOffset = end + restorePartGap;
    }
}

//==============================================================================
void MIDIProcessor::sysExDoProcessing()
{
    auto* window = holdingWindow;

    if (window == nullptr)
        return;

    const int tab = window->getActiveTabIndex();

    if (tab < 0)
        return;

    passHeldReplyToGui();
    collectCompletedReply();

    const bool mirroring = liveScreenshot.load() && tab == editTab;

    if (! retry && completedReplies.empty())
    {
        if (awaitingReply.load())
            return;

        if (! mirroring)
        {
            lastActiveTab = tab;
            return;
        }

        const auto now = clock();

        // At once when the Edit tab has just been selected, then about every second
        // while no reply comes.
        if (lastActiveTab != editTab || now - timeLastRequestSent > screenshotIntervalMs)
        {
            lastActiveTab = editTab;
            sendSysEx ("bitmap cmd", SysExCommand::screenshotRequest, 0);
            timeLastRequestSent = now;
        }

        return;
    }

    processCompletedReplies();

    // Each processed reply - normally the previous screenshot - asks for the next one.
    if (! liveScreenshot.load() || window->getActiveTabIndex() != editTab)
    {
        // Nothing to retry for while the display copy is not shown.
        retry = false;
    }
    else if (! awaitingReply.load())
    {
        if (sendSysEx ("bitmap cmd", SysExCommand::screenshotRequest, 0) == 1)
        {
            retry = true;
        }
        else
        {
            retry = false;
            timeLastRequestSent = clock();
        }
    }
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
    const auto length = Utilities::convertRawMIDI (packets.getRawDataPointer(), (juce::uint32) packets.size());
    packets.resize ((int) length);
    const auto* data = packets.getRawDataPointer();

    const auto check = Utilities::checkReply (command, data, length);

    if (check.verdict == Utilities::ReplyCheck::unknownCommand)
        return;

    if (check.verdict == Utilities::ReplyCheck::wrongLength)
    {
        sendMessageToHw (check.statusText(), synthInputMessage);
        return;
    }

    const bool isDataReply = command != SysExCommand::screenshotPlain
                          && command != SysExCommand::screenshotRLE
                          && command != SysExCommand::status;

    if (check.verdict == Utilities::ReplyCheck::badChecksum)
    {
        sendMessageToHw (check.statusText(), synthInputMessage);

        if (isDataReply)
            awaitingReply = false;

        return;
    }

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
            std::memcpy (decodedScreenshot, data, sizeof (decodedScreenshot));
            kind = replyScreenshot;
            break;

        case SysExCommand::info:
            sendMessageToHw ("Received Varek info", synthInputMessage);
            kind = replyDeviceInfo;
            break;

        case SysExCommand::screenshotRLE:
        {
            sendMessageToHw ("Received screenshot", synthInputMessage);
            // Any longer stream would have filled the image long before its end: every
            // token writes at least one byte from at most two bytes of data.
            const auto compressedLength = (juce::uint16) juce::jmin (itemLength, 65535);
            const auto decoded = Utilities::runLengthDecode (data, compressedLength, decodedScreenshot,
                                                             (juce::uint16) sizeof (decodedScreenshot));

            if (decoded == sizeof (decodedScreenshot))
                kind = replyScreenshot;
            else
                sendMessageToHw ("bitmap  - incorrect num of byes decoded: " + juce::String (decoded), synthInputMessage);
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

            if (Utilities::read32 (4, data) == lastSentPatchCRC.load() || statusMismatchCount > 4)
            {
                statusMismatchCount = 0;
            }
            else
            {
                // The synthesizer plays something else than the editor's patch: send it
                // again (refused, and so skipped, while another request is pending).
                commandRequest (resendPatch, nullptr, 0);
                ++statusMismatchCount;
            }
            break;
        }

        case SysExCommand::patch:
        case SysExCommand::patchBank:
        {
            const int tab = holdingWindow != nullptr ? holdingWindow->getActiveTabIndex() : -1;

            if (tab == librarianTab)
            {
                const bool bank = command == SysExCommand::patchBank;
                sendMessageToHw (bank ? "Received patch bank" : "Received patch", synthInputMessage);
                kind = bank ? replyPatchBank : replyPatch;
            }
            else if (tab == editTab && command == SysExCommand::patch)
            {
                sendMessageToHw ("Received patch", synthInputMessage);

                if (auto* common = getApplicationCommon())
                    common->updateCurrentPatch (data);

                patchReplaced();
                notify();
            }
            break;
        }

        default:
            break;
    }

    if (kind != replyNone)
        keepForGui (kind, packets);

    if (isDataReply)
        awaitingReply = false;
}

//==============================================================================
void MIDIProcessor::keepForGui (int kind, juce::Array<juce::uint8>& data)
{
    HeldReply held;
    held.kind = kind;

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
    replyData.swapWith (next.data);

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

void MIDIProcessor::doSlowerTasks()
{
    stopTimer();

    auto* window = holdingWindow;

    // The pages are built after the engine; until the last of them exists there is
    // nothing to show things on.
    if (window != nullptr && window->mainComponent != nullptr
         && window->patchPatternSequence != nullptr && window->firmware != nullptr)
    {
        if (takePanelUpdate())
            window->mainComponent->updatePanel();

        window->mainComponent->updatePatchComboText();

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

        if (replyForGui.load (std::memory_order_acquire))
        {
            handReplyToPages (*window);
            replyForGui.store (false, std::memory_order_release);
            // A reply held back meanwhile can go now.
            notify();
        }

        window->mainComponent->updateParamText();
    }

    const auto now = clock();

    if (now - prevTimeStamp > slowTaskIntervalMs)
    {
        prevTimeStamp = now;
        autoConnectMIDI();

        // A request waiting for a synthesizer output goes out as soon as one has opened.
        if (requestInFlight.load() && synthOutputOpen.load())
            notify();

        const juce::uint8 pageChange = autoPageChange.load() ? 1 : 0;
        placeRequest (statusRequest, &pageChange, 1);
    }

    startTimer (timerIntervalMs);
}

void MIDIProcessor::handReplyToPages (HoldingWindowComponent& window)
{
    auto* data = replyData.getRawDataPointer();
    auto& librarian = *window.patchPatternSequence;

    switch (replyKind)
    {
        case replyPatch:         librarian.populateCurrentPatch (data); break;
        case replyPatchBank:     librarian.populateAllPatches (data); break;
        case replySetupData:     librarian.saveData (SysExCommand::setupData, data); break;
        case replyDeviceInfo:    window.firmware->updateInfo (data); break;
        case replyMemoryBackup:  librarian.saveData (SysExCommand::bulkFlash, data); break;
        case replyScreenshot:    window.mainComponent->updateVarekScreenshot (screenshotBuffer, (int) sizeof (screenshotBuffer)); break;
        case replySequence:      librarian.populateCurrentSequence (data); break;
        case replyPattern:       librarian.populateCurrentPattern (data); break;
        case replyPatternBank:   librarian.populateAllPatterns (data); break;
        case replySequenceBank:  librarian.populateAllSequences (data); break;
        default:                 break;
    }
}

//==============================================================================
void MIDIProcessor::processMIDIControllerChangeMessage (NRPNmessage_t* message)
{
    auto* common = getApplicationCommon();

    if (common == nullptr || message == nullptr)
        return;

    parameterChangeApplied (PatchParameterWriter::applyToActivePatch (*common, *message));
}

void MIDIProcessor::resetParameterInPatch (NRPNmessage_t& message)
{
    if (auto* common = getApplicationCommon())
        PatchParameterWriter::resetPageOfActivePatch (*common, message);
}
