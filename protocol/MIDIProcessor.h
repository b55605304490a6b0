#pragma once

#include <JuceHeader.h>
#include "midi/MIDITransceiver.h"
#include "midi/TransferStatus.h"
#include "model/PatchRefreshSignals.h"
#include "protocol/EngineListener.h"
#include "protocol/EngineSettings.h"
#include "protocol/ReplyDestination.h"
#include "protocol/SysExCodec.h"
#include <atomic>
#include <deque>
#include <functional>
#include <optional>

class PatchStore;

/**
    The protocol engine: the one object that drives the synthesizer. By inheritance it
    is also the MIDI transceiver and the connection manager, and it carries the chain of
    refresh flags by which a changed patch reaches the Edit tab.

    Two loops run it. The worker thread "VarekMIDIThread" drains the byte queues, handles
    every incoming message, carries out the one pending request, processes complete SysEx
    replies and keeps the live display screenshot coming. The 40 ms timer on the message
    thread hands results to its one EngineListener - status texts, activity, the pending
    state, transfer progress, panel redraws, received data and the display picture - and
    about once a second refreshes the MIDI ports and asks the synthesizer for its status.
    The engine knows no window and no page: it reads its settings from an EngineSettings
    value and the preset patches from a PatchStore, and hands each reply to whoever asked
    for it (ReplyDestination), whatever page is shown; it is told only whether the display
    copy is shown (setDisplayCopyShown).

    The user interface never sends to the synthesizer: it places a request with the call
    of its kind (requestPatch, restoreMemory, ...), and only one can be pending. Local
    actions are not requests that wait: choosing a preset, renaming it, resetting a page, a
    program change and a patch resend change the editor's state at once, with or without a
    synthesizer, and what they must send goes out as soon as an output is open and no
    transfer runs (the active patch is also sent whenever a synthesizer output opens, after
    any request placed before). A request that meets a running transfer, or a data reply
    still awaited, waits and goes out after it; a data request's reply is watched and given
    up, with "No reply from Varek", when it stops arriving. The user can cancel a waiting
    request, a paced send and an awaited reply. A request's parameters and destination are
    written before requestInFlight is set (release) and read by the worker after it has seen
    the flag (acquire); a processed reply's data, kind, destination and screenshot are
    written before replyForGui is set (release) and read by the timer after it has seen it
    (acquire).

    Both loops start in the constructor. Because the timer calls the listener, whoever
    listens stops them (stopThread, stopTicking) or removes itself before it goes.

    With no port open and nothing under way or left to show for a second, the timer rests:
    it ticks every restingIntervalMs (a second) instead of every 40 ms, and each resting tick
    refreshes the ports, as a second of 40 ms ticks would. Whatever gives it work - a status text stored from any thread, a
    pass of the worker after anything woke it (input, a request, an edit, a local action) -
    puts it back to 40 ms at once, so nothing waits longer for the screen than it would have.
*/
class MIDIProcessor : protected MIDITransceiver,
                      public juce::Timer,
                      protected PatchRefreshSignals
{
public:
    /** A millisecond counter; the default is juce::Time::getMillisecondCounter. */
    using Clock = std::function<juce::uint32()>;

    /** The kinds of request that wait for their turn, one at a time. The numbers name them
        in TransferOutcome::request and in requestName; each is placed by its own call below. */
    enum Request : int
    {
        noRequest          = 0,
        firmwareUpload     = 1,   ///< uploadFirmware
        memoryBackup       = 2,   ///< requestMemoryBackup
        memoryRestore      = 3,   ///< restoreMemory
        deviceInfo         = 4,   ///< requestDeviceInfo
        statusRequest      = 5,   ///< the engine's own, about once a second
        loadSetupData      = 6,   ///< sendSetupData
        getSetupData       = 7,   ///< requestSetupData
        getPatch           = 8,   ///< requestPatch
        getPatchBank       = 9,   ///< requestPatchBank
        getPattern         = 10,  ///< requestPattern
        getPatternBank     = 11,  ///< requestPatternBank
        getSequence        = 12,  ///< requestSequence
        getSequenceBank    = 13,  ///< requestSequenceBank
        dataSend           = 22,  ///< placeDataSend
        numRequests        = 23
    };

    /** Reply kinds: what a processed reply is for, and so what the timer does with it. */
    enum ReplyKind : int
    {
        replyNone            = 0,
        replyPatch           = 1,
        replyPatchBank       = 2,
        replySetupData       = 3,
        replyDeviceInfo      = 4,
        replyMemoryBackup    = 5,
        replyScreenshot      = 6,
        replySequence        = 7,
        replyPattern         = 8,
        replyPatternBank     = 9,
        replySequenceBank    = 10
    };

    static constexpr int memoryImageSize = 3145728;
    static constexpr int setupDataSize = 256;

    /** presets may be null (no preset patches: nothing is edited or sent as the active
        patch). The engine starts on EngineSettings' defaults with the display copy hidden, so
        until told otherwise it requests no screenshot. The port system
        and the store must outlive the engine. A given clock times the once-a-second tasks,
        the screenshot cadence and the send pacing alike; it is read on the worker thread too. */
    MIDIProcessor (PatchStore* presets, MidiPortSystem& portSystem, Clock clock = {},
                   OutputScheduler::Options scheduling = {});
    ~MIDIProcessor() override;

    /** The preset patches, or null. */
    PatchStore* getPatchStore() const noexcept       { return patchStore; }

    /** The one listener the timer reports to, or null. Message thread. */
    void setListener (EngineListener* newListener);

    /** Tells the engine whether the user sees the copy of the synthesizer's display (the Edit
        tab is shown): only then, and with the "liveScreenshot" setting on, is it kept coming.
        It steers nothing else: replies go to whoever asked for them. Any thread. */
    void setDisplayCopyShown (bool shown) noexcept   { displayCopyShown.store (shown); }
    bool isDisplayCopyShown() const noexcept         { return displayCopyShown.load(); }

    //==============================================================================
    /** Requests that ask the synthesizer for data. Each waits for its turn - a running transfer,
        an awaited reply - and only one can wait; the reply, once it has passed its checks, goes
        to `replyTo`, whatever page is shown when it arrives. Each returns the identity the request
        and its transfer are known by - in TransferStatus, to cancelTransfer and
        cancelPendingRequest, and in its TransferOutcome - or 0 when refused (another request
        waits, or a bank number outside 0..127). Every identity handed out ends in exactly one
        outcome. Any thread. */
    TransferId requestPatch (ReplyDestination replyTo);
    TransferId requestPatchBank (int bank, ReplyDestination replyTo);
    TransferId requestPattern (ReplyDestination replyTo);
    TransferId requestPatternBank (int bank, ReplyDestination replyTo);
    TransferId requestSequence (ReplyDestination replyTo);
    TransferId requestSequenceBank (int bank, ReplyDestination replyTo);
    TransferId requestDeviceInfo (ReplyDestination replyTo);
    TransferId requestSetupData (ReplyDestination replyTo);
    TransferId requestMemoryBackup (ReplyDestination replyTo);

    /** Requests that send data, waiting for their turn as the others do; the bytes are copied
        before returning. 0 when refused: another request waits, or the data does not suit -
        firmware with a byte of 0x80 or more, a memory image of other than memoryImageSize
        bytes, setup data of other than setupDataSize bytes. Any thread. */
    TransferId uploadFirmware (const juce::uint8* image, int length);
    TransferId restoreMemory (const juce::uint8* image, int length);
    TransferId sendSetupData (const juce::uint8* setup, int length);

    /** Places a send of packets already packed (an item or bank of the librarian) as a
        request: it waits, like any request, for a running transfer or an awaited reply to end,
        and is named "<name> send" while it waits. `payloadBytes` is the size of what the
        packets carry. Returns its identity, or 0 when another request waits already. Any thread. */
    TransferId placeDataSend (const juce::String& name, const juce::uint8* packets, int length, juce::int64 payloadBytes);

    // Local actions: they change the editor's state at once, with or without a synthesizer,
    // and succeed even while a request waits; what they must send goes out as soon as an
    // output is open and no transfer runs. False when the argument does not suit (a preset
    // outside 0..49, no preset patches to change). Any thread.

    /** Sends the active patch to the synthesizer again. */
    bool resendActivePatch();
    /** Sends a program change; its number is also the slot of every patch sent from now on. */
    bool changeProgram (int program);
    /** Resets every parameter of one page of the active patch, then sends the patch. */
    bool resetPage (int page);
    /** Makes preset `preset` (0..49) the active patch, then sends it. */
    bool selectPreset (int preset);
    /** Renames the active patch (its first 16 characters), as the synthesizer will show it. */
    bool renameActivePatch (const juce::String& name);

    // Queue operations: they never wait and never refuse for being busy. Any thread.

    /** Queues one parameter edit of the Edit tab, made on preset `preset` (0..49); the worker
        applies it to that preset if it is still the active one, and sends it. */
    bool queueParameterEdit (const NRPNmessage_t& edit, int preset);
    /** The same for the preset active now. */
    bool queueParameterEdit (const NRPNmessage_t& edit);
    /** Plays a channel message of the on-screen keyboard or wheels, on the editor's channel;
        false for anything but a channel message. */
    bool playMessage (const juce::MidiMessage& message);
    /** Asks for the Edit panel to be redrawn from the active patch. */
    void requestPanelRedraw();

    // The controller map: controllers of the controllers/DAW input that move knobs. The engine
    // thread catches them (they are not passed on) and the timer hands them to the listener
    // (EngineListener::controllerMoved).

    /** The controllers bound from now on. Message thread. */
    void setBoundControllers (const std::vector<ControllerKey>& controllers);
    /** The next controller to arrive is handed over as learned, and not passed on. Any thread. */
    void startControllerLearning() noexcept           { boundControllers.startLearning(); }
    /** Stops waiting for a controller to learn; one learned but not bound passes through
        again. Message thread. */
    void stopControllerLearning() noexcept            { boundControllers.stopLearning(); boundControllers.forgetJustLearned(); }
    bool isLearningController() const noexcept        { return boundControllers.isLearning(); }
    /** True when the controller is caught as the map's. Any thread. */
    bool isControllerBound (const ControllerKey& c) const noexcept   { return boundControllers.isBound (c); }
    /** Controller moves dropped because the timer had not taken those before them. */
    juce::uint64 getNumControllerMovesDropped() const noexcept   { return boundControllers.getNumDropped(); }

    /** Applies every setting that steers MIDI; called after each change of one. */
    void updateMIDISettings (const EngineSettings& settings);

    //==============================================================================
    /** Withdraws the request that waits to be sent, if it is still the one called `id`
        (TransferStatus::pendingId); false when it is not, or it is being sent right now.
        Its outcome is "withdrawn". Any thread. */
    bool cancelPendingRequest (TransferId id);

    /** Stops the transfer called `id` (TransferStatus::id) if it still runs: a paced send
        loses the packets not yet emitted; for an awaited reply the editor stops waiting and
        drops the rest of it. False when that transfer no longer runs - whatever runs now is
        left alone. A firmware upload is stopped like any send: asking first is the caller's
        part. Any thread. */
    bool cancelTransfer (TransferId id);

    /** The transfer under way and the request waiting, for the window's 40 ms timer. Any thread. */
    TransferStatus getTransferStatus() const;

    /** How the transfer or request called `id` ended, once the timer has announced it
        (EngineListener::transferEnded); nothing while it has not ended. The engine keeps the
        last outcomesKept of them. Any thread. */
    std::optional<TransferOutcome> findOutcome (TransferId id) const;

    static constexpr int outcomesKept = 64;

    /** A name for a command request, as the user sees it ("Patch bank request"). */
    static juce::String requestName (int number);

    /** The active patch still has to be sent (a local action, or an output that opened). */
    bool isActivePatchSendPending() const noexcept   { return activePatchSendPending.load(); }

    /** A program change still has to be sent. */
    bool isProgramChangePending() const noexcept     { return programChangePending.load(); }

    /** False once the synthesizer has left several status requests in a row unanswered
        ("Varek is not answering"); true again with its next reply. */
    bool isSynthAnswering() const noexcept           { return synthAnswering.load(); }

    /** Unanswered status requests in a row after which the synthesizer counts as silent. */
    static constexpr int statusRequestsBeforeSilence = 3;
    /** How often a silent synthesizer is asked for its status, in ms. */
    static constexpr juce::uint32 statusIntervalWhileSilentMs = 5000;

    /** A data reply is awaited and watched. */
    bool isAwaitingWatchedReply() const noexcept     { return replyWatchActive.load(); }

    //==============================================================================
    /** The worker thread's body. */
    void run() override;
    /** Every 40 ms on the message thread (restingIntervalMs while resting): doSlowerTasks. */
    void timerCallback() override;

    /** The timer's pace while it rests, in ms. */
    static constexpr int restingIntervalMs = 1000;
    /** Quiet ticks in a row before the timer rests. */
    static constexpr int quietTicksBeforeResting = 25;

    /** True while the timer ticks at its resting pace. */
    bool isTimerResting() const noexcept            { return timerResting.load(); }

    /** Something will want the next tick: a resting timer goes back to 40 ms. Any thread. */
    void wakeTimer();

    /** Stops the timer for good (the window's teardown): nothing wakes it again. Message thread. */
    void stopTicking();

    /** One pass of the worker over its queues: edits, injected messages, synthesizer and
        DAW input, then the pending request if a synthesizer output is open. */
    void doTasks();
    /** One pass of the timer: panel, status strip, replies to the pages, then about once
        a second the port refresh and the status request. */
    void doSlowerTasks();
    /** The worker's reply and screenshot step. */
    void sysExDoProcessing();
    /** One whole pass of the worker: doTasks, sysExDoProcessing, then the snapshot and
        redraw step of the refresh flags. Returns how long the worker then waits, in ms.
        The worker thread runs it in a loop; with the thread stopped, a caller can run
        passes itself. */
    int workerPass();

    /** Processes, in order, every reply the SysEx assembler has completed since the last
        call; true when there was at least one. Worker thread (sysExDoProcessing calls it). */
    bool processCompletedReplies();

    /** Decodes and checks one complete reply (the packets are consumed), reports it on the
        synthesizer input line and keeps good data for the user interface. Worker thread. */
    void processSysExMIDIdata (juce::uint8 command, juce::Array<juce::uint8>& packets);

    /** Applies one parameter change to the active patch and raises the refresh flags. */
    void processMIDIControllerChangeMessage (NRPNmessage_t* message) override;
    /** Resets every parameter of the message's page in the active patch. */
    void resetParameterInPatch (NRPNmessage_t& message);

    //==============================================================================
    /** A request waits to be sent; the window's pending LED follows it. Any thread. */
    bool isRequestPending() const noexcept              { return requestInFlight.load (std::memory_order_acquire); }
    /** The kind of the request waiting to be sent (Request), or noRequest. Any thread. */
    int getPendingRequest() const noexcept              { return isRequestPending() ? requestNumber.load() : (int) noRequest; }
    /** A synthesizer output is open: requests can go out. Any thread. */
    bool isSynthOutputOpen() const noexcept             { return synthOutputOpen.load(); }
    /** A processed reply waits for the timer to hand it to the listener. Any thread. */
    bool isReplyWaitingForListener() const noexcept     { return replyForGui.load(); }

    //==============================================================================
    // What the engine's bases offer its users. Their queues, flags and buffers stay inside;
    // checks reach them through one class of their own (MIDIProcessorProbe).

    // The ports (MIDIConnection).
    using MIDIConnection::DeviceList;
    using MIDIConnection::openDevice;
    using MIDIConnection::closeDevice;
    using MIDIConnection::updateDeviceList;
    using MIDIConnection::autoConnectMIDI;
    using MIDIConnection::getMidiDevice;
    using MIDIConnection::getNumMidiInputs;
    using MIDIConnection::getNumMidiOutputs;
    using MIDIConnection::getNumPortScans;
    using MIDIConnection::getMidiSystemProblem;
    using MIDIConnection::onMidiSystemProblemChanged;
    using MIDIConnection::getNumInputMessagesDropped;
    using MIDIConnection::isSynthPortName;
    using MIDIConnection::isAnyPortOpen;
    using MIDIConnection::handleIncomingMidiMessage;
    using MIDIConnection::chooseRows;
    using MIDIConnection::getChosenRows;
    using MIDIConnection::synthInputs;
    using MIDIConnection::synthOutputs;
    using MIDIConnection::dawInputs;
    using MIDIConnection::dawOutputs;
    using MIDIConnection::monitorTap;
    /** The connection manager itself, for the Settings tab's port list boxes, which open and
        close ports through it. */
    MIDIConnection& getPortLists() noexcept             { return *this; }
    // The status lines.
    using MIDIConnection::sendMessageToHw;
    using MIDIConnection::getInfoMessage;
    // The worker thread, stopped by whoever owns the engine before it goes.
    using juce::Thread::stopThread;
    using juce::Thread::isThreadRunning;
    using juce::Thread::notify;

    // Sending (MIDITransceiver).
    using MIDITransceiver::deviceType;
    using MIDITransceiver::midiChannel;
    using MIDITransceiver::sendRateForChoice;
    using MIDITransceiver::sendDataOverMIDIDirect;
    using MIDITransceiver::queuePacedParts;
    using MIDITransceiver::sendPatch;
    using MIDITransceiver::sendSysEx;
    using MIDITransceiver::isSendTransferRunning;
    using MIDITransceiver::cancelSendTransfer;
    using MIDITransceiver::getScheduler;
    using MIDITransceiver::getSysExAssembler;
    using MIDITransceiver::getExpectedSynthPatchCRC;

    /** Passes the worker thread has completed; lets a check tell that the worker has
        looked at its queues since some moment. */
    juce::uint64 getWorkerPassCount() const noexcept   { return workerPasses.load(); }

    /** Forgets everything received and not yet acted on: what resetReceiveState forgets, the
        completed replies not yet processed and those waiting for the user interface, the reply
        being waited for, and a pending request or local send. Only while the worker thread is
        stopped (fuzz targets, tests). */
    void forgetReceivedData();

    /** Replies that passed their length and checksum test since the engine started, for
        measurements of whole runs (a soak run compares it with the replies sent). */
    juce::uint64 getNumGoodReplies() const noexcept     { return goodReplies.load(); }

    /** Replies waiting because the user interface had not yet taken the previous one. */
    int getNumRepliesHeldForGui() const noexcept        { return numHeldForGui.load(); }

protected:
    /** Whether a constructor starts the worker thread and the timer. */
    enum class Loops { startNow, startLater };

    /** For a subclass: with Loops::startLater neither loop starts until startLoops() is
        called, which the subclass does at the end of its own constructor. A thread started
        earlier would call into the object while its subclass part is still being built. */
    MIDIProcessor (PatchStore* presets, MidiPortSystem& portSystem, Clock clock,
                   OutputScheduler::Options scheduling, Loops loops);

    /** Starts the timer and the worker thread. */
    void startLoops();

    void infoMessageStored() override;
    void synthSysExArrived (const juce::uint8* message, int size) override;
    void pacedTransferEnded (const OutputScheduler::Outcome& outcome) override;

private:
    friend class MIDIProcessorProbe;

    /** A request is pending. */
    std::atomic<bool> requestInFlight { false };
    /** Edits taken from the queue that were neither applied nor sent because the preset they
        were made on was no longer the active one. */
    std::atomic<juce::uint64> editsForOtherPreset { 0 };
    /** A processed reply waits for the timer to hand it to its asker. */
    std::atomic<bool> replyForGui { false };
    /** The program last sent; the slot number of every patch sent. */
    std::atomic<int> programNumber { 0 };
    /** Kind of the pending request; written before requestInFlight is set. */
    std::atomic<int> requestNumber { 0 };
    /** What the reply waiting for the timer is (ReplyKind); written before replyForGui is set. */
    std::atomic<int> replyKind { 0 };
    /** Who asked for the reply waiting for the timer; written before replyForGui is set. */
    std::atomic<ReplyDestination> replyDestination { ReplyDestination::nobody };

    /** Mirror of "liveScreenshot": keep the display copy coming on the Edit tab. */
    std::atomic<bool> liveScreenshot { false };
    /** Mirror of "autoPageChange": argument of the status request. */
    std::atomic<bool> autoPageChange { false };

    /** The decoded display image handed over with a screenshot reply. */
    juce::uint8 screenshotBuffer[4096] = {};

    struct HeldReply
    {
        int kind = replyNone;
        ReplyDestination destination = ReplyDestination::nobody;
        juce::Array<juce::uint8> data;
        /** The end of the awaited reply it is, told once the data has been handed over. */
        TransferOutcome outcome;
    };

    /** The awaited data reply: what it is, how much of it has come, and its watchdog. */
    struct ReplyWatch
    {
        bool active = false;
        TransferId id = 0;
        int request = noRequest;
        ReplyDestination destination = ReplyDestination::nobody;
        juce::uint8 parameter = 0;
        juce::uint8 command = 0;
        juce::int64 bytesExpected = 0, bytesReceived = 0;   // packet bytes
        juce::int64 payloadBytes = 0;                        // what they carry
        juce::uint32 startedAt = 0, lastArrival = 0, allowanceMs = 0;
        int attempt = 1;                                     // 2 once asked for again
    };

    /** What came of carrying out a request. */
    enum class Carried { sent, busy, failed };

    TransferId placeRequest (int number, const juce::uint8* bytes, int length, ReplyDestination replyTo);
    TransferId placeBankRequest (int number, int bank, ReplyDestination replyTo);
    /** The end of every local action: the synthesizer gets the active patch as soon as it can. */
    bool localActionDone (bool patchChanged);
    void carryOutPendingRequest();
    /** busy: refused as busy, the request stays pending; failed: nothing could be sent. */
    Carried carryOutRequest (int number, TransferId id, ReplyDestination replyTo);
    Carried sendRestoreParts (TransferId id);
    static Carried carriedFrom (SendResult result) noexcept;
    /** Records how a transfer or request ended; the timer announces it. Any thread. */
    void transferEnded (const TransferOutcome& outcome);
    /** Announces the outcomes recorded since the last tick. Message thread. */
    void announceOutcomes (EngineListener* target);
    /** Hands the controller moves the engine thread caught to the listener (none: drops them). */
    void handControllerMoves (EngineListener* target);
    void announce (const TransferOutcome& outcome, EngineListener* target);
    TransferOutcome replyOutcome (TransferOutcome::Result result, const juce::String& text) const;
    void sendActivePatchIfDue();
    void sendStatusRequestIfDue();
    /** Any reply came: the synthesizer is there. Worker thread. */
    void synthAnswered();
    bool isBusyForRequests() const;
    void watchReply (int request, TransferId id, juce::uint8 parameter, juce::uint8 expectedReply,
                     ReplyDestination replyTo);
    void endReplyWatch();
    void checkReplyWatch();
    /** Throws away the rest of the awaited reply (cancelled or given up). Worker thread. */
    void discardRestOfWatchedReply();
    void checkReplyDiscard();
    void drainMessages (FifoMidi& fifo, InputSpill& spill, juce::uint8* scratch, int source);
    void processMessages (const juce::uint8* bytes, int count, int source);
    /** Sends and applies every edit the Edit tab has queued. Worker thread. */
    void applyEditorEdits();
    void drainInjected();
    void collectCompletedReply();
    /** The awaited reply failed its length or checksum test. Worker thread. */
    void replyDamaged (const SysExCodec::ReplyCheck& check);
    void keepForGui (int kind, ReplyDestination destination, juce::Array<juce::uint8>& data,
                     const TransferOutcome& outcome = {});
    void passHeldReplyToGui();
    bool isSameScreenshotAsLast (const juce::uint8* data, int length) const;
    /** Ms until the display copy's next request is due, or -1 when none is wanted. Worker thread. */
    int msUntilNextScreenshot() const;
    void handReplyToListener (EngineListener& target);
    /** Nothing open, under way or left to show: ticks would change nothing. Message thread. */
    bool isQuietForTimer() const;
    /** End of a tick: rests the timer after enough quiet ticks, or wakes it. */
    void restOrWakeTimer();

    PatchStore* patchStore;
    EngineListener* listener = nullptr;
    std::atomic<bool> displayCopyShown { false };
    Clock clock;

    // The placing of a request: a check of requestInFlight and the writing of the
    // parameters form one step, whichever thread places (the timer, a page, or reply
    // processing on the worker).
    mutable juce::CriticalSection placeLock;

    // Set while the worker sends the pending request: it can no longer be withdrawn.
    bool carryingOut = false;
    // The pending request's identity and where its reply goes; written before requestInFlight is set.
    std::atomic<TransferId> requestId { 0 };
    std::atomic<ReplyDestination> requestDestination { ReplyDestination::nobody };
    // What a pending data send is called and carries; under placeLock.
    juce::String dataSendName;
    juce::int64 dataSendPayload = 0;

    // Outcomes: recorded by whichever thread ends a transfer, announced by the timer.
    mutable juce::CriticalSection outcomeLock;
    std::deque<TransferOutcome> outcomesToAnnounce, knownOutcomes;
    // The request whose send runs, to name it in its outcome.
    TransferId carriedSendId = 0;
    int carriedSendRequest = noRequest;
    // The outcome that goes with the reply handed over now; published with replyData.
    TransferOutcome handedReplyOutcome;

    // What local actions leave to send.
    std::atomic<bool> activePatchSendPending { false };
    std::atomic<bool> programChangePending { false };
    int outputOpeningsSeen = 0;

    // The awaited reply: written by the worker, read by the timer for the progress bar.
    mutable juce::CriticalSection replyWatchLock;
    ReplyWatch replyWatch;

    // The rest of a reply no longer waited for, being thrown away. Worker thread.
    struct ReplyDiscard
    {
        bool active = false;
        juce::uint32 lastArrival = 0, allowanceMs = 0;
        juce::uint64 packetsSeen = 0;
    };

    ReplyDiscard replyDiscard;
    std::atomic<bool> replyWatchActive { false };
    // The awaited reply the user cancelled, for the worker to end; 0 when none.
    std::atomic<TransferId> replyCancelId { 0 };

    // The timed status request: asked for by the timer, sent by the worker after the user's
    // requests; whether the synthesizer answers them (worker).
    std::atomic<bool> statusRequestDue { false };
    std::atomic<bool> synthAnswering { true };
    bool statusAwaited = false;
    juce::uint32 changesBeforeStatusRequest = 0;
    int unansweredStatusRequests = 0;

    // Timer state (message thread).
    juce::uint32 prevTimeStamp = 0;
    juce::uint32 statusAskedAt = 0;
    bool inSlowerTasks = false;
    int quietTicks = 0;
    juce::uint32 timerWorkSeen = 0;

    // The timer's pace. A waker counts its work, then looks at timerResting; a tick that rests
    // sets timerResting, then looks at the count again: one of the two always sees the other.
    // timerPaceLock keeps the pace changes and the flag in one order.
    juce::CriticalSection timerPaceLock;
    bool ticking = true;   // guarded by timerPaceLock
    std::atomic<bool> timerResting { false };
    std::atomic<juce::uint32> timerWork { 0 };

    // Worker state.
    bool retry = false;
    juce::uint32 timeLastRequestSent = 0;
    /** A picture arrived since the last request, and the next one may be asked for once
        screenshotGapMs have passed since that request; the gap grows while pictures repeat. */
    bool nextScreenshotWanted = false;
    juce::uint32 screenshotGapMs = 40;
    // The display copy was being kept coming on the previous pass: a copy shown anew asks at once.
    bool mirroredLastPass = false;
    std::deque<std::pair<juce::uint8, juce::Array<juce::uint8>>> completedReplies;
    std::deque<HeldReply> heldForGui;
    std::atomic<int> numHeldForGui { 0 };
    std::atomic<juce::uint64> workerPasses { 0 };
    std::atomic<juce::uint64> goodReplies { 0 };

    juce::HeapBlock<juce::uint8> synthScratch { 16384 }, dawScratch { 16384 },
                                 injectedScratch { 1024 }, editScratch { 1280 };
    std::vector<juce::uint8> spilled;
    juce::uint8 decodedScreenshot[4096] = {};
    // The display data last handed on, as it arrived: the same data again is the same
    // picture, already on screen. Worker thread only.
    juce::MemoryBlock lastScreenshotData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIProcessor)
};
