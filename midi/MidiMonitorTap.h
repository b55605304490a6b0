#pragma once

#include "midi/MidiMonitorEvent.h"

#include <atomic>
#include <functional>
#include <memory>

/**
    Where the engine hands the MIDI monitor every message that passes a port, in and out.

    While no monitor listens, a port's send or receive path pays one atomic load (acquire)
    of the listening flag and nothing else. While one listens, a message is copied into a
    fixed-size record and pushed onto a lock-free queue (juce::AbstractFifo over a ring of
    preallocated records); the monitor's window takes the records off on its timer. A full
    queue never makes a port wait: the record is dropped and counted.

    There is one queue (lane) per producer, so that each has a single writer:
    - inputLane: every open input, which all deliver on the one input thread of the port
      system (the engine's byte queues rely on the same);
    - synthOutputLane: every send to a synthesizer output, immediate or paced, which is made
      under the synth output list's lock;
    - dawOutputLane: every send to a DAW output, made under the DAW output list's lock.
    Writers that take turns under a lock are one producer for the queue: the lock orders
    each writer's commit before the next one's start.

    Only one reader: the monitor, on the message thread.
*/
class MidiMonitorTap
{
public:
    enum Lane { inputLane = 0, synthOutputLane, dawOutputLane, numLanes };

    /** Milliseconds on a steady clock. */
    using Clock = std::function<double()>;

    static constexpr int defaultEventsPerLane = 2048;

    /** Each lane holds eventsPerLane - 1 records. Their memory is taken when listening first
        starts, once: an editor whose monitor is never opened does not carry it. */
    explicit MidiMonitorTap (int eventsPerLane = defaultEventsPerLane);
    ~MidiMonitorTap();

    /** True while a monitor listens: the one check on a port's path. */
    bool isListening() const noexcept   { return listening.load (std::memory_order_acquire); }

    //==============================================================================
    // Producers (each lane's single writer), only after isListening() said true.

    /** Records one message passing a port now. Never blocks; drops and counts when the lane is full. */
    void record (Lane lane, MidiMonitorEvent::Direction direction, bool synthPort,
                 const juce::String& portName, const juce::MidiMessage& message) noexcept;

    /** Records every message of a buffer sent to one port. */
    void record (Lane lane, MidiMonitorEvent::Direction direction, bool synthPort,
                 const juce::String& portName, const juce::MidiBuffer& buffer) noexcept;

    /** Records raw message bytes. */
    void record (Lane lane, MidiMonitorEvent::Direction direction, bool synthPort,
                 const juce::String& portName, const uint8_t* data, int size) noexcept;

    //==============================================================================
    // The reader.

    /** Starts listening; records left from an earlier listening are thrown away first. */
    void startListening();
    /** Stops listening; a record under way may still land and is thrown away by the next start. */
    void stopListening();

    /** Takes up to maxEvents records, in the order they were recorded across the lanes;
        returns how many. */
    int read (MidiMonitorEvent* destination, int maxEvents) noexcept;

    /** Records dropped because their lane was full, since construction. */
    juce::uint64 getNumDropped() const noexcept     { return dropped.load (std::memory_order_relaxed); }

    /** Records waiting to be read. */
    int getNumReady() const noexcept;

    /** The clock records are stamped with; by default the high-resolution millisecond
        counter. Set it before listening starts (tests give their own). */
    void setClock (Clock newClock);
    double now() const;

    /** Capacity of one lane, in records. */
    int getLaneCapacity() const noexcept            { return capacity - 1; }

private:
    struct LaneQueue
    {
        explicit LaneQueue (int size) : fifo (size), events (new MidiMonitorEvent[(size_t) size]) {}
        juce::AbstractFifo fifo;
        std::unique_ptr<MidiMonitorEvent[]> events;
    };

    MidiMonitorEvent* beginWrite (Lane lane, int& index) noexcept;
    void discardPending() noexcept;

    const int capacity;
    std::unique_ptr<LaneQueue> lanes[numLanes];
    std::atomic<bool> listening { false };
    std::atomic<juce::uint64> dropped { 0 };
    // Orders the records of different lanes: two ports can pass messages within the same
    // microsecond, which the clock cannot tell apart.
    std::atomic<juce::uint64> nextSequence { 0 };
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (MidiMonitorTap)
};
