/*
 * Moves MIDI messages in process between the editor's ports and virtual devices. Towards the
 * editor, sendToEditor() appends to a queue in the shared Core, and one input thread takes whole
 * batches from it and calls the started ports opened on the sending device. The other way has no
 * queue: an output port calls straight into its device on the sender's thread, and the device
 * passes the message to its receiver or collects it. The system and its input ports own the Core
 * while devices refer to it weakly, so the Core's list of devices forms no ownership cycle. The
 * plugged flag is tested at each hand-over, which silences ports that are still open on an
 * unplugged device.
 */
#include "midi/VirtualMidiPorts.h"

#include <algorithm>
#include <atomic>
#include <chrono>

//==============================================================================
class VirtualInputPort;

/** State shared by a port system, its devices and the ports opened on them; ports may
    outlive the system object, so it is reference-counted. */
struct VirtualMidiDevice::Core
{
    // The shared pointer keeps the device alive until its message has been handled, even if it is
    // unplugged and released in between.
    struct Pending
    {
        std::shared_ptr<VirtualMidiDevice> device;
        juce::MidiMessage message;
    };

    // Guards the list below, which stays in plug-in order because port indices are positions in
    // it.
    std::mutex devicesMutex;
    std::vector<std::shared_ptr<VirtualMidiDevice>> devices;

    // Input delivery: messages from the far ends wait here for the shared input thread.
    // The thread waits on queueFilled, waitUntilInputsDelivered on queueDelivered.
    std::mutex queueMutex;
    std::condition_variable queueFilled, queueDelivered;
    std::deque<Pending> queue;
    // True while a batch already taken off the queue is still being delivered, guarded by
    // queueMutex. Without it, an empty queue would be mistaken for finished delivery.
    bool delivering = false;
    // Atomic because run() also tests it between messages, when it does not hold queueMutex.
    std::atomic<bool> quit { false };

    // Held while callbacks run, so a port that stops or closes knows none is running.
    // Recursive, because a callback may stop or close a port itself.
    std::recursive_mutex deliveryMutex;
    // Plain pointers: each port enters itself on construction and leaves in its destructor, both
    // under deliveryMutex, so an entry found while holding that lock is a live port.
    std::vector<VirtualInputPort*> inputs;

    std::thread thread;

    void run();
    // A snapshot of the devices with the given direction, in plug-in order. Names, port infos and
    // open calls all go through it, so their indices agree: with A (input only), B (output only)
    // and C (both), input 1 is C and output 1 is C too.
    std::vector<std::shared_ptr<VirtualMidiDevice>> devicesWith (bool input)
    {
        std::lock_guard<std::mutex> lock (devicesMutex);
        std::vector<std::shared_ptr<VirtualMidiDevice>> result;
        for (auto& d : devices)
            if (input ? d->withInput : d->withOutput)
                result.push_back (d);
        return result;
    }
};

//==============================================================================
class VirtualInputPort final : public MidiInputPort
{
public:
    VirtualInputPort (std::shared_ptr<VirtualMidiDevice::Core> c,
                      std::shared_ptr<VirtualMidiDevice> d,
                      MidiInputPortCallback* cb)
        : core (std::move (c)), device (std::move (d)), callback (cb)
    {
        // The port is listed from here on, but receives nothing until start() sets its flag.
        std::lock_guard<std::recursive_mutex> lock (core->deliveryMutex);
        core->inputs.push_back (this);
    }

    ~VirtualInputPort() override
    {
        // Blocks while the input thread is inside a callback, so once the destructor returns no
        // callback can still be using this port. A callback that closes its own port passes, since
        // the mutex is recursive.
        std::lock_guard<std::recursive_mutex> lock (core->deliveryMutex);
        auto& v = core->inputs;
        v.erase (std::remove (v.begin(), v.end(), this), v.end());
    }

    juce::String getName() const override { return device->getName(); }

    void start() override
    {
        std::lock_guard<std::recursive_mutex> lock (core->deliveryMutex);
        started = true;
    }

    void stop() override
    {
        // Once this returns, no callback runs on another thread. Messages whose turn comes while
        // the port is stopped are dropped for it, not kept for a later start().
        std::lock_guard<std::recursive_mutex> lock (core->deliveryMutex);
        started = false;
    }

    // Read and written only under core->deliveryMutex.
    std::shared_ptr<VirtualMidiDevice::Core> core;
    std::shared_ptr<VirtualMidiDevice> device;
    MidiInputPortCallback* callback;
    bool started = false;
};

// Body of the input thread: sleep until there is work, take the whole queue, deliver it without
// holding queueMutex, then report the batch as done. Messages still waiting when quit is set are
// dropped.
void VirtualMidiDevice::Core::run()
{
    std::deque<Pending> taken;

    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (queueMutex);
            queueFilled.wait (lock, [this] { return quit.load() || ! queue.empty(); });
            if (quit)
                return;
            // The local queue is empty here, so the swap leaves the shared one empty and senders
            // can go on adding while callbacks run.
            taken.swap (queue);
            // Set under the same lock as the swap, so no waiter can see the queue empty and the
            // flag still false.
            delivering = true;
        }

        for (auto& next : taken)
        {
            if (quit)
                break;

            // Taken per message, so a port that opens or closes waits for one callback only.
            std::lock_guard<std::recursive_mutex> lock (deliveryMutex);

            // Tested at delivery, not only when sending, so messages queued before an unplug are
            // dropped.
            if (next.device->isPlugged())
            {
                // A callback may close ports, so walk a copy and re-check each one.
                auto targets = inputs;
                for (auto* port : targets)
                {
                    // An earlier callback for this same message may have destroyed this port, so
                    // its pointer must be found in the live list before it is used.
                    if (std::find (inputs.begin(), inputs.end(), port) == inputs.end())
                        continue;
                    if (port->started && port->device == next.device)
                        port->callback->handleIncomingMidiMessage (port, next.message);
                }
            }
        }

        // Releases the devices held by the batch and leaves the container empty for the next swap.
        taken.clear();

        {
            std::lock_guard<std::mutex> lock (queueMutex);
            delivering = false;
        }
        queueDelivered.notify_all();
    }
}

//==============================================================================
class VirtualOutputPort final : public MidiOutputPort
{
public:
    explicit VirtualOutputPort (std::shared_ptr<VirtualMidiDevice> d) : device (std::move (d))
    {
        // Counted for the lifetime of the port, so the number stays right even after the device is
        // unplugged.
        ++device->openOutputs;
    }

    ~VirtualOutputPort() override
    {
        --device->openOutputs;
    }

    juce::String getName() const override { return device->getName(); }

    void sendMessageNow (const juce::MidiMessage& message) override
    {
        emit ({ message });
    }

    void sendBlockOfMessagesNow (const juce::MidiBuffer& buffer) override
    {
        for (const auto metadata : buffer)
        {
            auto message = metadata.getMessage();
            // A message taken from a buffer carries its sample position as time stamp; 0 is what
            // marks it as sent at once.
            message.setTimeStamp (0.0);
            emit ({ message });
        }
    }

private:
    void emit (const VirtualMidiEvent& event)
    {
        // An unplugged device swallows the message silently; the port's own reference keeps the
        // object valid.
        if (device->isPlugged())
            device->receiveFromEditor (event);
    }

    std::shared_ptr<VirtualMidiDevice> device;
};

//==============================================================================
static juce::uint64 nextSerial()
{
    // Shared by all port systems in the process. fetch_add returns the old value, so the first
    // device gets 1 and the next 2, whichever threads create them.
    static std::atomic<juce::uint64> next { 1 };
    return next.fetch_add (1);
}

VirtualMidiDevice::VirtualMidiDevice (std::weak_ptr<Core> c, const juce::String& n, bool in, bool out)
    : core (std::move (c)), name (n), withInput (in), withOutput (out), serial (nextSerial())
{
}

VirtualMidiDevice::~VirtualMidiDevice() = default;

void VirtualMidiDevice::sendToEditor (const juce::MidiMessage& message)
{
    if (! withInput || ! isPlugged())
        return;

    // The lock fails once the system and its input ports are gone; the message is then dropped.
    if (auto c = core.lock())
    {
        {
            std::lock_guard<std::mutex> lock (c->queueMutex);
            // shared_from_this() needs a device owned by a shared_ptr, which is how plugIn()
            // creates it.
            c->queue.push_back ({ shared_from_this(), message });
        }
        c->queueFilled.notify_one();
    }
}

void VirtualMidiDevice::sendToEditor (const std::vector<juce::MidiMessage>& messages)
{
    if (! withInput || ! isPlugged() || messages.empty())
        return;

    if (auto c = core.lock())
    {
        {
            // One lock for the whole group: no other sender's message can land inside it, and the
            // input thread cannot wake to a part of it.
            std::lock_guard<std::mutex> lock (c->queueMutex);
            auto self = shared_from_this();

            for (const auto& message : messages)
                c->queue.push_back ({ self, message });
        }
        c->queueFilled.notify_one();
    }
}

void VirtualMidiDevice::setReceiver (Receiver newReceiver)
{
    // The owner of a receiver being replaced may go away as soon as this returns.
    std::lock_guard<std::mutex> callLock (receiverCallMutex);
    // The same order as in receiveFromEditor(), call mutex first; the reverse order in either
    // place could deadlock.
    std::lock_guard<std::mutex> lock (receiveMutex);
    receiver = std::move (newReceiver);
}

void VirtualMidiDevice::receiveFromEditor (const VirtualMidiEvent& event)
{
    // Held until the receiver returns, which is what makes setReceiver() wait and keeps two
    // sending threads apart.
    std::lock_guard<std::mutex> callLock (receiverCallMutex);

    Receiver target;
    {
        std::lock_guard<std::mutex> lock (receiveMutex);
        // Copied so that receiveMutex is free during the call: a receiver may itself read or clear
        // the collected messages.
        target = receiver;
        if (! target)
        {
            received.push_back (event);
            receivedChanged.notify_all();
            return;
        }
    }

    target (event);
}

std::vector<VirtualMidiEvent> VirtualMidiDevice::getReceived() const
{
    std::lock_guard<std::mutex> lock (receiveMutex);
    return received;
}

size_t VirtualMidiDevice::getNumReceived() const
{
    std::lock_guard<std::mutex> lock (receiveMutex);
    return received.size();
}

void VirtualMidiDevice::clearReceived()
{
    std::lock_guard<std::mutex> lock (receiveMutex);
    received.clear();
}

// The count is measured against what is collected now, so clearReceived() starts it again from
// zero; a count of 0 succeeds at once.
bool VirtualMidiDevice::waitForReceived (size_t count, int timeoutMilliseconds) const
{
    std::unique_lock<std::mutex> lock (receiveMutex);
    return receivedChanged.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds),
                                     [&] { return received.size() >= count; });
}

int VirtualMidiDevice::getNumOpenInputs() const
{
    auto c = core.lock();
    if (c == nullptr)
        return 0;

    // Waits for a callback running on another thread. Ports that are open but not started count
    // too.
    std::lock_guard<std::recursive_mutex> lock (c->deliveryMutex);
    return (int) std::count_if (c->inputs.begin(), c->inputs.end(),
                                [this] (VirtualInputPort* p) { return p->device.get() == this; });
}

int VirtualMidiDevice::getNumOpenOutputs() const
{
    return openOutputs.load();
}

//==============================================================================
VirtualMidiPortSystem::VirtualMidiPortSystem()
    : core (std::make_shared<VirtualMidiDevice::Core>())
{
    // A plain pointer is enough, since the destructor joins the thread before it lets go of the
    // core.
    auto* c = core.get();
    core->thread = std::thread ([c] { c->run(); });
}

VirtualMidiPortSystem::~VirtualMidiPortSystem()
{
    {
        // Setting quit under the queue's mutex prevents a lost wake-up: the thread cannot test its
        // condition, miss the change and then go to sleep.
        std::lock_guard<std::mutex> lock (core->queueMutex);
        core->quit = true;
        core->queue.clear();
    }
    core->queueFilled.notify_all();
    // Waits for a callback in progress to return, so the system must not be destroyed from inside
    // one.
    core->thread.join();

    // Devices and ports may be held elsewhere beyond this point; clearing the flag makes them
    // ignore further traffic.
    std::lock_guard<std::mutex> lock (core->devicesMutex);
    for (auto& d : core->devices)
        d->plugged = false;
    core->devices.clear();
}

std::shared_ptr<VirtualMidiDevice> VirtualMidiPortSystem::plugIn (const juce::String& name, bool withInput, bool withOutput)
{
    auto device = std::make_shared<VirtualMidiDevice> (core, name, withInput, withOutput);
    std::lock_guard<std::mutex> lock (core->devicesMutex);
    core->devices.push_back (device);
    return device;
}

void VirtualMidiPortSystem::unplug (const std::shared_ptr<VirtualMidiDevice>& device)
{
    if (device == nullptr)
        return;

    std::lock_guard<std::mutex> lock (core->devicesMutex);
    auto& v = core->devices;
    // Later devices move down one index. Ports already open are unaffected, as they hold the
    // device and not its position.
    v.erase (std::remove (v.begin(), v.end(), device), v.end());
    device->plugged = false;
}

bool VirtualMidiPortSystem::waitUntilInputsDelivered (int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock (core->queueMutex);
    // Both conditions are needed, as a taken batch leaves the queue empty. Called from inside an
    // input callback this can only time out, because that batch is not finished until the callback
    // returns.
    return core->queueDelivered.wait_for (lock, std::chrono::milliseconds (timeoutMilliseconds),
                                        [this] { return core->queue.empty() && ! core->delivering; });
}

juce::StringArray VirtualMidiPortSystem::getInputNames()
{
    juce::StringArray names;
    for (auto& d : core->devicesWith (true))
        names.add (d->getName());
    return names;
}

juce::StringArray VirtualMidiPortSystem::getOutputNames()
{
    juce::StringArray names;
    for (auto& d : core->devicesWith (false))
        names.add (d->getName());
    return names;
}

// The serial keeps equal names apart: two devices called "Synth" with serials 3 and 4 get the
// identifiers "Synth #3" and "Synth #4".
juce::Array<juce::MidiDeviceInfo> VirtualMidiPortSystem::portsWith (bool input) const
{
    juce::Array<juce::MidiDeviceInfo> ports;
    for (auto& d : core->devicesWith (input))
        ports.add ({ d->getName(), d->getName() + " #" + juce::String (d->serial) });
    return ports;
}

juce::Array<juce::MidiDeviceInfo> VirtualMidiPortSystem::getInputPorts()    { return portsWith (true); }
juce::Array<juce::MidiDeviceInfo> VirtualMidiPortSystem::getOutputPorts()   { return portsWith (false); }

std::unique_ptr<MidiInputPort> VirtualMidiPortSystem::openInput (int index, MidiInputPortCallback* callback)
{
    // The index is looked up in the list as it is now, so a device unplugged since the names were
    // read may have shifted it.
    auto devices = core->devicesWith (true);
    if (callback == nullptr || ! juce::isPositiveAndBelow (index, (int) devices.size()))
        return nullptr;

    return std::make_unique<VirtualInputPort> (core, devices[(size_t) index], callback);
}

std::unique_ptr<MidiOutputPort> VirtualMidiPortSystem::openOutput (int index)
{
    auto devices = core->devicesWith (false);
    if (! juce::isPositiveAndBelow (index, (int) devices.size()))
        return nullptr;

    // Holds only the device, not the core, because sending needs neither the queue nor the input
    // thread.
    return std::make_unique<VirtualOutputPort> (devices[(size_t) index]);
}
