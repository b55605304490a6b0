#include "midi/OutputScheduler.h"

#include <algorithm>
#include <chrono>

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
        // Above the engine's worker: a packet late by the worker's work would be late for all.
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
bool OutputScheduler::beginTransfer (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (current.running || stopped)
        return false;

    const auto id = current.id + 1;
    current = Progress();
    current.running = true;
    current.id = id;
    current.name = name;
    current.startedAt = clock();
    current.lastDue = current.startedAt;
    sealed = false;
    return true;
}

void OutputScheduler::add (const Bytes& bytes, juce::uint32 offset, juce::uint32 length, double due)
{
    if (bytes == nullptr || length == 0 || (size_t) offset + length > bytes->size())
        return;

    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! current.running || sealed)
            return;

        Entry entry { due, bytes, offset, length, current.id };

        // A transfer is queued in time order, so this is nearly always an append; a message
        // due earlier than the last one still finds its place, after any due at the same time.
        if (queue.empty() || queue.back().due <= due)
        {
            wake = queue.empty();
            queue.push_back (std::move (entry));
        }
        else
        {
            auto at = std::upper_bound (queue.begin(), queue.end(), due,
                                        [] (double d, const Entry& e) { return d < e.due; });
            wake = at == queue.begin();
            queue.insert (at, std::move (entry));
        }

        current.bytesTotal += length;
        current.lastDue = std::max (current.lastDue, due);
    }

    if (wake)
        changed.notify_all();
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
        if (queue.empty() && current.bytesEmitted == current.bytesTotal)
        {
            current.running = false;
            outcome = outcomeLocked (false, false);
            ended = true;
        }
    }

    if (ended)
        endTransfer (outcome);
}

bool OutputScheduler::cancel()
{
    Outcome outcome;
    std::deque<Entry> dropped;
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (! current.running)
            return false;

        dropped.swap (queue);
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
    return (int) queue.size();
}

double OutputScheduler::getNextDue() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return queue.empty() ? -1.0 : queue.front().due;
}

OutputScheduler::Outcome OutputScheduler::outcomeLocked (bool cancelled, bool noOutput) const
{
    Outcome o;
    o.id = current.id;
    o.name = current.name;
    o.bytesEmitted = current.bytesEmitted;
    o.bytesTotal = current.bytesTotal;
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

            if (stopped || queue.empty() || queue.front().due > clock())
                break;

            entry = std::move (queue.front());
            queue.pop_front();

            // Counted when taken: a cancel from now on reports this packet as sent, which it
            // will be, whole.
            if (entry.id == current.id && current.running)
                current.bytesEmitted += entry.length;
        }

        // The due time rides along as the message's time stamp: ports send at once and
        // ignore it, and a test's port can read when the message was due.
        const juce::MidiMessage message (entry.bytes->data() + entry.offset, (int) entry.length, entry.due);
        const bool delivered = emitter ? emitter (message) : false;
        ++emitted;

        Outcome outcome;
        bool ended = false;
        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (entry.id == current.id && current.running)
            {
                if (! delivered)
                {
                    // Every synthesizer output closed under the transfer: the rest has
                    // nowhere to go.
                    queue.clear();
                    current.running = false;
                    outcome = outcomeLocked (true, true);
                    ended = true;
                }
                else if (queue.empty() && sealed)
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
    while (! self.threadShouldExit())
    {
        emitDue();

        std::unique_lock<std::mutex> lock (mutex);

        if (stopped || self.threadShouldExit())
            break;

        if (queue.empty())
        {
            changed.wait (lock, [&] { return stopped || ! queue.empty() || self.threadShouldExit(); });
            continue;
        }

        const double wait = (queue.front().due - clock()) / speed;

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
