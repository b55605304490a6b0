#pragma once

#include <JuceHeader.h>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/SimCable.h"
#include "sim/SimClock.h"
#include "sim/SimDevice.h"
#include "sim/SimLossyLink.h"

class VirtualMidiDevice;
class VirtualMidiPortSystem;

/**
    A simulated Varek-6 serving MIDI ports on threads of its own: the peer the
    demo mode plugs in, that end-to-end tests talk to, and that the standalone
    simulator program puts on the machine's ALSA ports.

    Messages from the editor are queued by whatever thread delivers them and
    handled one by one on the simulator's device thread; what it sends goes
    through a cable of a chosen byte rate, emitted in order by its cable thread
    at the moments the cable's pace allows. The clock is injectable, so tests
    see realistic transfer times without waiting for them.

    The cable hands messages over in small batches, as a USB port hands over what
    came in one transfer: never before a message's last byte is through, and never
    more than batchMs after it. A whole short reply arrives with its last packet, in
    one wake-up of the threads that carry it instead of one per packet.

    Every public function may be called from any thread.
*/
class VarekSimulator
{
public:
    /** The name of the device it plugs into virtual ports; contains "Varek-6" so the editor
        connects to it on its own. */
    static constexpr const char* defaultPortName = "Varek-6 MIDI 1";

    /** The longest a message is held back to travel with those behind it, in ms. */
    static constexpr double batchMs = 10.0;
    /** The most bytes handed over at once: well below what the editor's input queue holds. */
    static constexpr int batchBytes = 4096;

    /** Uses the given clock (not owned; must outlive the simulator), or wall time when null. */
    explicit VarekSimulator (SimClock* clock = nullptr);
    ~VarekSimulator();

    //==============================================================================
    /** Plugs a device with an input and an output port of this name into the virtual ports
        and serves it. An earlier attachment is undone first. */
    void plugInto (VirtualMidiPortSystem& ports, const juce::String& name = defaultPortName);

    /** Sends to this function instead (the standalone program's ALSA output). */
    void setOutput (std::function<void (const juce::MidiMessage&)> output);

    /** Unplugs from the virtual ports (or drops the output function); what is still queued for
        the editor is dropped. */
    void detach();

    /** A message from the editor; queued for the device thread. */
    void postFromEditor (const juce::MidiMessage& message);

    //==============================================================================
    /** See SimDevice::turnKnob. */
    void turnKnob (int page, int parameter, int value14, bool leaveOutRepeats);

    /** See SimDevice::injectFault. */
    void injectFault (SimFault fault, int replies = 1, int onlyCommand = 0);

    void setScreenshotCompressed (bool compressed);

    /** Paces everything sent at this many bytes per second (0: no limit). */
    void setByteRate (double bytesPerSecond);

    /** Makes the cable from the editor lose a byte now and then from SysEx sent faster than
        send-rate choice `rateChoice` (see SimLossyLink); 0 makes it whole again. */
    void setLossyAbove (int rateChoice);

    /** Bytes the lossy cable has lost so far. */
    int getBytesDropped() const;

    /** Runs a function on the device while nothing else touches it; returns its result. */
    template <typename Function>
    auto withDevice (Function&& function)
    {
        const std::lock_guard<std::mutex> lock (deviceMutex);
        const SentFlusher flusher { *this };   // what the function made the device send goes after it returns
        return function (device);
    }

    /** Waits until everything received has been handled and everything to send has been
        emitted; false when the timeout (which only bounds a failing run) passed first. */
    bool waitUntilIdle (int timeoutMilliseconds);

    /** Moments (on the simulator's clock) at which the messages sent so far were emitted, for
        checking the pace; the list keeps the last 100000. */
    std::vector<double> getEmissionTimes() const;

private:
    struct SentFlusher
    {
        VarekSimulator& owner;
        ~SentFlusher() { owner.flushSentByDevice(); }
    };

    void deviceLoop();
    void cableLoop();
    /** The device's sender: collects what one call of the device sends (deviceMutex held). */
    void collectFromDevice (const juce::MidiMessage& message);
    /** Queues what the device sent for the cable, all at once (deviceMutex held). */
    void flushSentByDevice();
    void emit (const std::vector<juce::MidiMessage>& messages);

    std::unique_ptr<SimClock> ownClock;
    SimClock& clock;

    std::mutex deviceMutex;
    SimDevice device;
    std::vector<juce::MidiMessage> sentByDevice;   // guarded by deviceMutex

    // Each thread waits on its own condition, so a message for one wakes no other.
    mutable std::mutex queueMutex;
    std::condition_variable fromEditorChanged, toEditorChanged;
    mutable std::condition_variable idleChanged;
    std::deque<juce::MidiMessage> fromEditor;
    SimLossyLink lossyLink;
    std::deque<juce::MidiMessage> toEditor;
    int busyThreads = 0;
    bool stopping = false;
    SimCable cable;
    std::vector<double> emissionTimes;

    std::mutex outputMutex;
    std::shared_ptr<VirtualMidiDevice> portDevice;
    VirtualMidiPortSystem* portSystem = nullptr;
    std::function<void (const juce::MidiMessage&)> output;

    juce::WaitableEvent stopEvent { true };
    std::thread deviceThread, cableThread;

    JUCE_DECLARE_NON_COPYABLE (VarekSimulator)
};
