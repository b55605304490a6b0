#include "midi/OutputScheduler.h"

#include <algorithm>
#include <chrono>

#if JUCE_LINUX
 #include <sys/prctl.h>
#endif

/** The emitting thread: a juce::Thread so that it carries a name and a priority. */
class OutputScheduler::EmittingThread : public juce::Thread
{
public:
    explicit EmittingThread (OutputScheduler& s) : juce::Thread ("VarekOutputScheduler"), scheduler (s) {}

    void run() override   { scheduler.run (*this); }

private:
    OutputScheduler& scheduler;
};

//==============================================================================
OutputScheduler::OutputScheduler (Emitter emitterToUse, Options options)
    : emitter (std::move (emitterToUse)),
      speed (options.speed > 0.0 ? options.speed : 1.0)
{
    if (options.clock)
        clock = std::move (options.clock);
    else
        clock = [s = speed] { return juce::Time::getMillisecondCounterHiRes() * s; };

    if (options.ownThread)
    {
        thread = std::make_unique<EmittingThread> (*this);

        // A realtime thread where the system grants one (as to members of an audio group), so a
        // busy machine does not make the packets late; the highest ordinary priority elsewhere.
        juce::Thread::RealtimeOptions realtime;
        realtime.priority = 8;

        if (! thread->startRealtimeThread (realtime))
            thread->startThread (juce::Thread::Priority::highest);
    }
}

OutputScheduler::~OutputScheduler()
{
    stop();
}

double OutputScheduler::now() const
{
    return clock();
}

//==============================================================================
bool OutputScheduler::beginTransfer (const juce::String& name, size_t expectedMessages, juce::int64 payloadBytes,
                                     TransferId id)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (current.running || stopped)
        return false;

    // The queue holds nothing of another transfer now.
    if (queue.capacity() < expectedMessages)
    {
        queue.clear();
        head = 0;
        queue.reserve (expectedMessages);
    }

    if (id == 0)
        id = TransferStatus::newId();

    current = Progress();
    current.running = true;
    current.id = id;
    current.name = name;
    current.payloadBytes = payloadBytes;
    current.startedAt = clock();
    current.lastDue = current.startedAt;
    sealed = false;
    anyTaken = false;
    return true;
}

OutputScheduler::Entry OutputScheduler::popFront()
{
    auto entry = std::move (queue[head]);
    ++head;

    if (head == queue.size())
    {
        queue.clear();
        head = 0;
    }
    else if (head > 4096 && head > queue.size() / 2)
    {
        queue.erase (queue.begin(), queue.begin() + (long) head);
        head = 0;
    }

    return entry;
}

void OutputScheduler::insertLocked (Entry&& entry)
{
    // A transfer is queued in time order, so this is nearly always an append; a message
    // due earlier than the last one still finds its place, after any due at the same time.
    if (queueEmpty() || queue.back().due <= entry.due)
    {
        queue.push_back (std::move (entry));
        return;
    }

    auto at = std::upper_bound (queue.begin() + (long) head, queue.end(), entry.due,
                                [] (double d, const Entry& e) { return d < e.due; });
    queue.insert (at, std::move (entry));
}

double OutputScheduler::firstDueLocked() const noexcept
{
    const auto& first = front();

    if (anyTaken && first.id == current.id)
        return std::max (first.due, lastTakenAt + first.gap);

    return first.due;
}

void OutputScheduler::clearQueueLocked (std::vector<Entry>& into)
{
    into.swap (queue);
    queue.clear();
    head = 0;
}

void OutputScheduler::add (const Bytes& bytes, const std::vector<Slice>& slices, double anchor)
{
    if (bytes == nullptr || slices.empty())
        return;

    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! current.running || sealed)
            return;

        const double firstDueBefore = queueEmpty() ? -1.0 : firstDueLocked();
        // Grown geometrically: the parts of a restore come one after another.
        const auto needed = queue.size() + slices.size();
        if (queue.capacity() < needed)
            queue.reserve (std::max (needed, 2 * queue.capacity()));

        for (const auto& slice : slices)
        {
            if (slice.length == 0 || (size_t) slice.offset + slice.length > bytes->getSize())
                continue;

            const double due = anchor + slice.due;
            insertLocked ({ due, bytes, slice.offset, slice.length, current.id, slice.gap });
            current.bytesTotal += slice.length;
            current.lastDue = std::max (current.lastDue, due);
        }

        // The emitting thread sleeps until the first message is due: wake it when that changed.
        wake = ! queueEmpty() && (firstDueBefore < 0.0 || firstDueLocked() < firstDueBefore);
    }

    if (wake)
        changed.notify_all();
}

void OutputScheduler::add (const Bytes& bytes, juce::uint32 offset, juce::uint32 length, double due)
{
    add (bytes, { Slice { offset, length, due, 0.0 } });
}

void OutputScheduler::seal()
{
    Outcome outcome;
    bool ended = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! current.running)
            return;

        sealed = true;

        // Everything already out (or nothing was queued): the transfer is over now.
        if (queueEmpty() && current.bytesEmitted == current.bytesTotal)
        {
            current.running = false;
            outcome = outcomeLocked (false, false);
            ended = true;
        }
    }

    if (ended)
        endTransfer (outcome);
}

bool OutputScheduler::cancel (TransferId id)
{
    Outcome outcome;
    std::vector<Entry> dropped;
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! current.running || (id != 0 && current.id != id))
            return false;

        clearQueueLocked (dropped);
        current.running = false;
        outcome = outcomeLocked (true, false);
    }

    dropped.clear();
    changed.notify_all();
    endTransfer (outcome);
    return true;
}

bool OutputScheduler::isBusy() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return current.running;
}

OutputScheduler::Progress OutputScheduler::getProgress() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return current;
}

int OutputScheduler::getNumQueued() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) queueSize();
}

double OutputScheduler::getNextDue() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return queueEmpty() ? -1.0 : firstDueLocked();
}

OutputScheduler::Outcome OutputScheduler::outcomeLocked (bool cancelled, bool noOutput) const
{
    Outcome o;
    o.id = current.id;
    o.name = current.name;
    o.bytesEmitted = current.bytesEmitted;
    o.bytesTotal = current.bytesTotal;
    o.payloadBytes = current.payloadBytes;
    o.cancelled = cancelled;
    o.noOutput = noOutput;
    return o;
}

void OutputScheduler::endTransfer (const Outcome& outcome)
{
    if (onTransferEnded)
        onTransferEnded (outcome);
}

//==============================================================================
int OutputScheduler::emitDue()
{
    int emitted = 0;

    // One emitter at a time: the thread, or an owner stepping by hand.
    const std::lock_guard<std::mutex> emitting (emitMutex);

    for (;;)
    {
        Entry entry;
        {
            const std::lock_guard<std::mutex> lock (mutex);

            const double now = clock();

            if (stopped || queueEmpty() || firstDueLocked() > now)
                break;

            entry = popFront();

            if (entry.id == current.id)
            {
                lastTakenAt = now;
                anyTaken = true;
            }

            // Counted when taken: a cancel from now on reports this packet as sent, which it
            // will be, whole.
            if (entry.id == current.id && current.running)
                current.bytesEmitted += entry.length;
        }

        // The due time rides along as the message's time stamp: ports send at once and
        // ignore it, and a test's port can read when the message was due.
        const juce::MidiMessage message (static_cast<const juce::uint8*> (entry.bytes->getData()) + entry.offset,
                                         (int) entry.length, entry.due);
        const bool delivered = emitter ? emitter (message) : false;
        ++emitted;

        Outcome outcome;
        bool ended = false;
        std::vector<Entry> dropped;
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (entry.id == current.id && current.running)
            {
                if (! delivered)
                {
                    // Every synthesizer output closed under the transfer: the rest has
                    // nowhere to go.
                    clearQueueLocked (dropped);
                    current.running = false;
                    outcome = outcomeLocked (true, true);
                    ended = true;
                }
                else if (queueEmpty() && sealed)
                {
                    current.running = false;
                    outcome = outcomeLocked (false, false);
                    ended = true;
                }
            }
        }

        if (ended)
            endTransfer (outcome);
    }

    return emitted;
}

void OutputScheduler::run (EmittingThread& self)
{
   #if JUCE_LINUX
    // Wake-ups within microseconds of the due time, not the 50 µs an ordinary thread allows.
    prctl (PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
   #endif

    while (! self.threadShouldExit())
    {
        emitDue();

        std::unique_lock<std::mutex> lock (mutex);

        if (stopped || self.threadShouldExit())
            break;

        if (queueEmpty())
        {
            changed.wait (lock, [&] { return stopped || ! queueEmpty() || self.threadShouldExit(); });
            continue;
        }

        const double wait = (firstDueLocked() - clock()) / speed;

        if (wait > 0.0)
            changed.wait_for (lock, std::chrono::duration<double, std::milli> (wait));
    }
}

void OutputScheduler::stop()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopped = true;
        queue.clear();
        head = 0;
        current.running = false;
    }

    if (thread != nullptr)
    {
        thread->signalThreadShouldExit();
        changed.notify_all();
        thread->stopThread (2000);
        thread.reset();
    }
}
