#include "sim/VarekSimulator.h"
#include "midi/VirtualMidiPorts.h"

namespace
{
    constexpr size_t keptEmissionTimes = 100000;
}

VarekSimulator::VarekSimulator (SimClock* clockToUse)
    : ownClock (clockToUse == nullptr ? std::make_unique<SimRealClock>() : nullptr),
      clock (clockToUse == nullptr ? *ownClock : *clockToUse),
      device ([this] (const juce::MidiMessage& m) { queueForEditor (m); })
{
    deviceThread = std::thread ([this] { deviceLoop(); });
    cableThread = std::thread ([this] { cableLoop(); });
}

VarekSimulator::~VarekSimulator()
{
    detach();

    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        stopping = true;
    }

    stopEvent.signal();
    queueChanged.notify_all();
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
        unplugging->setReceiver (nullptr);
        system->unplug (unplugging);
    }

    const std::lock_guard<std::mutex> lock (queueMutex);
    toEditor.clear();
    cable.reset();
    queueChanged.notify_all();
}

void VarekSimulator::postFromEditor (const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        fromEditor.push_back (message);
    }

    queueChanged.notify_all();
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

bool VarekSimulator::waitUntilIdle (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock (queueMutex);
    return queueChanged.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds), [this]
    {
        return fromEditor.empty() && toEditor.empty() && busyThreads == 0;
    });
}

std::vector<double> VarekSimulator::getEmissionTimes() const
{
    const std::lock_guard<std::mutex> lock (queueMutex);
    return emissionTimes;
}

//==============================================================================
void VarekSimulator::queueForEditor (const juce::MidiMessage& message)
{
    {
        const std::lock_guard<std::mutex> lock (queueMutex);
        toEditor.push_back (message);
    }

    queueChanged.notify_all();
}

void VarekSimulator::deviceLoop()
{
    std::unique_lock<std::mutex> lock (queueMutex);

    for (;;)
    {
        queueChanged.wait (lock, [this] { return stopping || ! fromEditor.empty(); });

        if (stopping)
            return;

        auto message = std::move (fromEditor.front());
        fromEditor.pop_front();
        ++busyThreads;
        lock.unlock();

        {
            const std::lock_guard<std::mutex> deviceLock (deviceMutex);
            device.receive (message);
        }

        lock.lock();
        --busyThreads;
        queueChanged.notify_all();
    }
}

void VarekSimulator::cableLoop()
{
    std::unique_lock<std::mutex> lock (queueMutex);

    for (;;)
    {
        queueChanged.wait (lock, [this] { return stopping || ! toEditor.empty(); });

        if (stopping)
            return;

        auto message = std::move (toEditor.front());
        toEditor.pop_front();
        ++busyThreads;
        const double due = cable.schedule (clock.nowMs(), message.getRawDataSize());
        lock.unlock();

        const bool inTime = clock.waitUntil (due, stopEvent);

        if (inTime)
            emit (message);

        lock.lock();

        if (inTime)
        {
            if (emissionTimes.size() >= keptEmissionTimes)
                emissionTimes.erase (emissionTimes.begin(), emissionTimes.begin() + (long) keptEmissionTimes / 2);

            emissionTimes.push_back (due);
        }

        --busyThreads;
        queueChanged.notify_all();
    }
}

void VarekSimulator::emit (const juce::MidiMessage& message)
{
    const std::lock_guard<std::mutex> lock (outputMutex);

    if (portDevice != nullptr)
        portDevice->sendToEditor (message);
    else if (output != nullptr)
        output (message);
}
