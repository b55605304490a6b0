#pragma once

#include <JuceHeader.h>
#include "midi/TransferStatus.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/**
    The one queue of paced SysEx messages to the synthesizer, and the one thread that
    emits them at their due times.

    A transfer (a patch, a bank, the parts of a memory restore, a firmware image) is
    queued whole, message by message, each with the moment it is due; the queue is kept
    in time order, so the usual append costs O(1) however long the transfer is. The
    emitting thread sleeps until the first message is due, hands it to the emitter (which
    sends it at once to every open synthesizer output) and goes on with the next. Only one
    transfer runs at a time: a second one can begin only once the first has ended or was
    cancelled.

    Messages are emitted whole, one at a time, through the emitter; messages sent at once
    by other threads (parameter edits, thru) are serialised with them by the emitter's own
    lock, so they land between two packets and never wait longer than one packet takes.

    Due times are milliseconds on a steady clock. By default that is the high-resolution
    millisecond counter; tests give a clock of their own and, without the thread, run the
    emitting step themselves (emitDue), so a schedule is checked exactly.
*/
class OutputScheduler
{
public:
    /** Milliseconds on a steady clock. */
    using Clock = std::function<double()>;

    /** Sends one whole message at once to every open synthesizer output; returns false when
        none was open. Called on the emitting thread, never for two messages at once. */
    using Emitter = std::function<bool (const juce::MidiMessage&)>;

    /** Shared, unchanging bytes that queued messages are cut from. */
    using Bytes = std::shared_ptr<const juce::MemoryBlock>;

    struct Options
    {
        /** The clock due times are on; none: the high-resolution millisecond counter, run
            `speed` times faster than real time. */
        Clock clock;
        /** With the default clock: clock milliseconds per real millisecond. Tests of whole
            programs run their transfers faster than real time with it. */
        double speed = 1.0;
        /** Emit from a thread of the scheduler's own; false leaves emitDue to the owner. */
        bool ownThread = true;
    };

    /** Where the running transfer (or, when none runs, the last one) stands. */
    struct Progress
    {
        bool running = false;          ///< begun and neither ended nor cancelled
        TransferId id = 0;             ///< 0 before the first transfer
        juce::String name;
        juce::int64 bytesEmitted = 0;  ///< bytes of the messages handed to the emitter
        juce::int64 bytesTotal = 0;    ///< bytes queued so far
        juce::int64 payloadBytes = 0;  ///< the size of what the packets carry (0: not given)
        double startedAt = 0.0;        ///< clock reading at beginTransfer
        double lastDue = 0.0;          ///< due time of the latest message queued
    };

    /** How a transfer ended; handed to onTransferEnded. */
    struct Outcome
    {
        TransferId id = 0;
        juce::String name;
        juce::int64 bytesEmitted = 0, bytesTotal = 0, payloadBytes = 0;
        bool cancelled = false;        ///< by cancel(), or because no output was open
        bool noOutput = false;         ///< a message found no synthesizer output open
    };

    OutputScheduler (Emitter emitter, Options options);
    explicit OutputScheduler (Emitter emitTo) : OutputScheduler (std::move (emitTo), Options()) {}
    ~OutputScheduler();

    /** The scheduler's clock, in milliseconds. */
    double now() const;

    //==============================================================================
    /** Starts a transfer; false (nothing changes) while another one runs. When the number of
        its messages is known, room for them is made at once rather than as they come. The
        payload is the size of what the packets carry (a 3 MB memory image, a 204800-byte
        bank), which is what the user knows the transfer by. The transfer is known by `id`
        (in Progress and Outcome); with none given it gets a new one (TransferStatus::newId). */
    bool beginTransfer (const juce::String& name, size_t expectedMessages = 0, juce::int64 payloadBytes = 0,
                        TransferId id = 0);

    /** One message to queue: `length` bytes from `offset`, due `due` milliseconds after the
        moment the messages are added against (see add), and never sooner than `gap`
        milliseconds after the message of its transfer emitted before it: however late that one
        went (a machine that stalled), the pace never gets faster than the transfer's rate. */
    struct Slice
    {
        juce::uint32 offset = 0, length = 0;
        double due = 0.0;
        double gap = 0.0;
    };

    /** Queues messages of the running transfer, cut from `bytes`, each due at `anchor` plus its
        own due time on the clock; all under one lock, in time order as a transfer is, at O(1)
        each. Does nothing when no transfer runs. */
    void add (const Bytes& bytes, const std::vector<Slice>& slices, double anchor = 0.0);

    /** The same for one message. */
    void add (const Bytes& bytes, juce::uint32 offset, juce::uint32 length, double due);

    /** No more messages for the running transfer: it ends when its last one is out, at once
        when all are out already. */
    void seal();

    /** Drops every message of the running transfer not yet emitted (one being emitted
        finishes whole) and ends the transfer as cancelled. Only the transfer called `id`
        is cancelled (any, with 0): false when that one does not run. */
    bool cancel (TransferId id = 0);

    /** A transfer runs: begun, and not ended or cancelled. */
    bool isBusy() const;

    Progress getProgress() const;

    /** Messages waiting to be emitted. */
    int getNumQueued() const;

    /** Due time of the next message (held back by its gap, when the one before went late),
        or -1 when none waits. */
    double getNextDue() const;

    //==============================================================================
    /** Emits, in time order, every message due now; returns how many. This is the emitting
        thread's step; without the thread, the owner calls it. */
    int emitDue();

    /** Stops the thread and drops everything queued; nothing is emitted afterwards. */
    void stop();

    /** Called once for each transfer that ended or was cancelled, on the thread that ended it
        (the emitting thread, or the one that cancelled or sealed). Set before queuing. */
    std::function<void (const Outcome&)> onTransferEnded;

private:
    struct Entry
    {
        double due = 0.0;
        Bytes bytes;
        juce::uint32 offset = 0, length = 0;
        TransferId id = 0;
        double gap = 0.0;
    };

    class EmittingThread;

    Outcome outcomeLocked (bool cancelled, bool noOutput) const;
    void run (EmittingThread& thread);
    void endTransfer (const Outcome& outcome);

    // The queue is a vector read from `head`: appends in time order and taking the first are
    // O(1) with no allocation per message, and the space taken is given back once half of it
    // lies before the head.
    bool queueEmpty() const noexcept        { return head == queue.size(); }
    size_t queueSize() const noexcept       { return queue.size() - head; }
    const Entry& front() const noexcept     { return queue[head]; }
    Entry popFront();
    void insertLocked (Entry&& entry);
    /** When the first message may go: its due time, or its gap after the one emitted before. */
    double firstDueLocked() const noexcept;
    void clearQueueLocked (std::vector<Entry>& into);

    Emitter emitter;
    Clock clock;
    double speed = 1.0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> queue;
    size_t head = 0;
    Progress current;
    bool sealed = false;
    // When the running transfer's last message was taken for emitting.
    double lastTakenAt = 0.0;
    bool anyTaken = false;
    bool stopped = false;

    // The emitter is never called for two messages at once, whoever emits.
    std::mutex emitMutex;

    std::unique_ptr<EmittingThread> thread;

    JUCE_DECLARE_NON_COPYABLE (OutputScheduler)
};
