/*
 * Runs a simulated device behind two queues, each emptied by a thread of its own. A posted message
 * waits in fromEditor until the device thread hands it to the device; what the device sends is
 * collected in sentByDevice, moved as one block to toEditor, and emitted by the cable thread when
 * its bytes are through. queueMutex guards both queues, the cable, the lossy link and the idle
 * count, deviceMutex the device and its collected output, outputMutex the destination. Where two
 * are needed, deviceMutex is locked before queueMutex, and that order must be kept to avoid a
 * deadlock.
 */
#include "sim/VarekSimulator.h"
#include "midi/VirtualMidiPorts.h"

namespace
{
    constexpr size_t keptEmissionTimes = 100000;
}

// Members are built in the order the class declares them, so ownClock is filled before clock is
// bound to it. The threads start in the body, when everything their loops use exists.
VarekSimulator::VarekSimulator (SimClock* clockToUse)
    : ownClock (clockToUse == nullptr ? std::make_unique<SimRealClock>() : nullptr),
      clock (clockToUse == nullptr ? *ownClock : *clockToUse),
      device ([this] (const juce::MidiMessage& m) { collectFromDevice (m); })
{
    deviceThread = std::thread ([this] { deviceLoop(); });
    cableThread = std::thread ([this] { cableLoop(); });
}

VarekSimulator::~VarekSimulator()
{
    detach();

    {
        // Set under the lock so that a thread which has just found nothing to do, but is not
        // waiting yet, cannot miss the notification that follows.
        const std::lock_guard<std::mutex> lock (queueMutex);
        stopping = true;
    }

    // The cable thread may be sleeping in clock.waitUntil, where no condition variable reaches it;
    // this event ends that sleep, so the join below does not wait for the cable's pace.
    stopEvent.signal();
    fromEditorChanged.notify_all();
    toEditorChanged.notify_all();
    deviceThread.join();
    cableThread.join();
}

//==============================================================================
void VarekSimulator::plugInto (VirtualMidiPortSystem& ports, const juce::String& name)
{
    detach();

    auto plugged = ports.plugIn (name, true, true);
    plugged->setReceiver ([this] (const VirtualMidiEvent& event) { postFromEditor (event.message); });

    const std::lock_guard<std::mutex> lock (outputMutex);
    portDevice = std::move (plugged);
    portSystem = &ports;
}

void VarekSimulator::setOutput (std::function<void (const juce::MidiMessage&)> newOutput)
{
    detach();
    const std::lock_guard<std::mutex> lock (outputMutex);
    output = std::move (newOutput);
}

void VarekSimulator::detach()
{
    // The attachment is moved out under outputMutex and unplugged after it is released, so the
    // port system is not called with that mutex held. When nothing is plugged in, only the queue
    // and the cable are cleared.
    std::shared_ptr<VirtualMidiDevice> unplugging;
    VirtualMidiPortSystem* system = nullptr;

    {
        const std::lock_guard<std::mutex> lock (outputMutex);
        unplugging = std::move (portDevice);
        system = portSystem;
        portDevice.reset();
        portSystem = nullptr;
        output = nullptr;
    }

    if (unplugging != nullptr)
    {
        // The receiver captures this, so it is taken away before the device leaves the port
        // system.
        unplugging->setReceiver (nullptr);
        system->unplug (unplugging);
    }

    const std::lock_guard<std::mutex> lock (queueMutex);
    toEditor.clear();
    cable.reset();
    // Emptying toEditor may be the very thing waitUntilIdle is waiting for. A batch the cable
    // thread has already taken is not in the queue and still counts as busy.
    idleChanged.notify_all();
}

void VarekSimulator::postFromEditor (const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        // The link is applied on entry and under the queue's lock, so messages pass it in the
        // order they are queued, and its settings and counter can be used from other threads.
        fromEditor.push_back (lossyLink.carry (message));
    }

    fromEditorChanged.notify_one();
}

//==============================================================================
void VarekSimulator::turnKnob (int page, int parameter, int value14, bool leaveOutRepeats)
{
    withDevice ([&] (SimDevice& d) { d.turnKnob (page, parameter, value14, leaveOutRepeats); });
}

void VarekSimulator::injectFault (SimFault fault, int replies, int onlyCommand)
{
    withDevice ([&] (SimDevice& d) { d.injectFault (fault, replies, onlyCommand); });
}

void VarekSimulator::setScreenshotCompressed (bool compressed)
{
    withDevice ([&] (SimDevice& d) { d.setScreenshotCompressed (compressed); });
}

void VarekSimulator::setByteRate (double bytesPerSecond)
{
    const std::lock_guard<std::mutex> lock (queueMutex);
    cable.setByteRate (bytesPerSecond);
}

void VarekSimulator::setLossyAbove (int rateChoice)
{
    const std::lock_guard<std::mutex> lock (queueMutex);
    lossyLink.setLossyAbove (rateChoice);
}

int VarekSimulator::getBytesDropped() const
{
    const std::lock_guard<std::mutex> lock (queueMutex);
    return lossyLink.getBytesDropped();
}

bool VarekSimulator::waitUntilIdle (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock (queueMutex);
    return idleChanged.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds), [this]
    {
        // Empty queues are not enough: a message being handled, or a batch waiting for its moment,
        // has already left its queue and shows only in busyThreads.
        return fromEditor.empty() && toEditor.empty() && busyThreads == 0;
    });
}

std::vector<double> VarekSimulator::getEmissionTimes() const
{
    const std::lock_guard<std::mutex> lock (queueMutex);
    return emissionTimes;
}

//==============================================================================
void VarekSimulator::collectFromDevice (const juce::MidiMessage& message)
{
    sentByDevice.push_back (message);
}

void VarekSimulator::flushSentByDevice()
{
    // Many calls on the device may send nothing; the cable thread is not woken for those.
    if (sentByDevice.empty())
        return;

    {
        const std::lock_guard<std::mutex> lock (queueMutex);

        for (auto& message : sentByDevice)
            toEditor.push_back (std::move (message));
    }

    sentByDevice.clear();
    toEditorChanged.notify_one();
}

void VarekSimulator::deviceLoop()
{
    std::unique_lock<std::mutex> lock (queueMutex);

    for (;;)
    {
        fromEditorChanged.wait (lock, [this] { return stopping || ! fromEditor.empty(); });

        // Stopping comes before the queue, so messages still waiting at shutdown are not handled.
        if (stopping)
            return;

        auto message = std::move (fromEditor.front());
        fromEditor.pop_front();
        // Raised under the same lock that took the message out, so no waiter sees an empty queue
        // and an idle device in between. The count falls again only after the replies are in
        // toEditor.
        ++busyThreads;
        lock.unlock();

        {
            const std::lock_guard<std::mutex> deviceLock (deviceMutex);
            device.receive (message);
            flushSentByDevice();
        }

        lock.lock();
        --busyThreads;
        idleChanged.notify_all();
    }
}

void VarekSimulator::cableLoop()
{
    std::unique_lock<std::mutex> lock (queueMutex);
    std::vector<juce::MidiMessage> batch;
    std::vector<double> due;

    for (;;)
    {
        toEditorChanged.wait (lock, [this] { return stopping || ! toEditor.empty(); });

        if (stopping)
            return;

        // What is queued goes on the cable now, each message through once its bytes have
        // passed; those through within batchMs of the first are handed over together, when
        // the last of them is through.
        batch.clear();
        due.clear();
        const double now = clock.nowMs();
        int bytes = 0;

        while (! toEditor.empty())
        {
            const int size = toEditor.front().getRawDataSize();
            // Scheduling is tried on a copy, so a message that does not fit leaves the real cable
            // as it was and is scheduled afresh for the next batch.
            auto trial = cable;
            const double through = trial.schedule (now, size);

            // The first message is taken whatever its size, so the loop makes progress and due is
            // not empty below. With 4000 bytes collected, one of 200 would make 4200, above 4096,
            // and stays queued; with the first through at 5 ms, one through at 15 ms still joins
            // and one at 16 ms does not.
            if (! batch.empty() && (bytes + size > batchBytes || through - due.front() > batchMs))
                break;

            cable = trial;
            bytes += size;
            due.push_back (through);
            batch.push_back (std::move (toEditor.front()));
            toEditor.pop_front();
        }

        ++busyThreads;
        lock.unlock();

        // Waits without queueMutex, so messages can still be posted and replies queued. If the
        // wait is cut short, the batch is neither emitted nor recorded.
        const bool inTime = clock.waitUntil (due.back(), stopEvent);

        if (inTime)
            emit (batch);

        lock.lock();

        if (inTime)
        {
            // Drops the oldest half at once instead of a few entries per batch. With 99990 kept
            // and 20 new, 50000 go and 50010 remain after the insertion.
            if (emissionTimes.size() + due.size() > keptEmissionTimes)
                emissionTimes.erase (emissionTimes.begin(),
                                     emissionTimes.begin() + (long) std::min (emissionTimes.size(), keptEmissionTimes / 2));

            // Records when each message was through the cable, not when the batch was handed over,
            // so the pace can be checked message by message.
            emissionTimes.insert (emissionTimes.end(), due.begin(), due.end());
        }

        --busyThreads;
        idleChanged.notify_all();
    }
}

void VarekSimulator::emit (const std::vector<juce::MidiMessage>& messages)
{
    // Held during delivery, so detach waits for a running one and the output function is not
    // replaced in mid-call. That function must therefore not call setOutput, plugInto or detach.
    // With no destination set, the batch is dropped.
    const std::lock_guard<std::mutex> lock (outputMutex);

    if (portDevice != nullptr)
    {
        portDevice->sendToEditor (messages);
    }
    else if (output != nullptr)
    {
        for (const auto& message : messages)
            output (message);
    }
}
