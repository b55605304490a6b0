#pragma once

#include <JuceHeader.h>
#include "midi/FifoMidi.h"
#include "model/ControllerMap.h"

#include <atomic>
#include <vector>

/** A bound controller's new value, or the controller just learned, on its way to the knob. */
struct ControllerMove
{
    ControllerKey controller;
    int value = 0;          ///< 0..controller.maxValue()
    bool learned = false;   ///< the first controller to arrive after startLearning
};

/**
    Catches the controller messages of the controllers/DAW input that belong to the controller
    map, so that they move their knobs instead of passing through to the synthesizer.

    The message thread says which controllers are bound (setBound) and when the next one is to
    be learned (startLearning). The engine thread shows it every controller message from the
    controllers/DAW input (take): a bound one, or the first after startLearning, is queued for
    the message thread and is not passed on; everything else goes its usual way. The message
    thread takes the queued moves (takeMoves) and turns the knobs.

    The engine thread neither waits nor allocates here: the bound controllers are bits in
    arrays of atomics, the moves go through a lock-free FifoMidi (one writer: the engine
    thread; one reader: the message thread). When the message thread falls so far behind
    that the queue is full, further moves are dropped and counted; each move carries a
    controller's whole value, so the next one puts its knob right.

    An NRPN from a controller is followed per channel: 99 and 98 select its number (98 of a
    bound number is caught, so the synthesizer's own NRPN selection is left alone as far as
    it can be), 6 sets the upper seven bits of its value and 38 the lower; each of 6 and 38
    moves the knob. RPN selection (101, 100) ends an NRPN selection on that channel.
*/
class BoundControllers
{
public:
    BoundControllers();

    /** The controllers bound from now on. Message thread. */
    void setBound (const std::vector<ControllerKey>& controllers);

    /** True when the controller is bound. Any thread. */
    bool isBound (const ControllerKey& controller) const noexcept;

    /** The next controller to arrive is learned: handed over with `learned` set, and not passed
        on. Any thread. */
    void startLearning() noexcept           { learning.store (true); }
    /** Stops waiting for a controller to learn. Any thread. */
    void stopLearning() noexcept            { learning.store (false); }
    bool isLearning() const noexcept        { return learning.load(); }
    /** A controller learned but bound to nothing after all (the knob waiting for it went)
        passes through again. Message thread. */
    void forgetJustLearned() noexcept       { justLearned.store (0); }

    /** Looks at one controller message of the controllers/DAW input: true when it was the
        map's (queued for the message thread and not to be passed on). Engine thread only. */
    bool take (const juce::MidiMessage& message);

    /** The same, with the controller number, its value and the channel 1..16. */
    bool take (int channel, int controllerNumber, int value);

    /** Takes up to maxMoves queued moves, oldest first; returns how many. Message thread only. */
    int takeMoves (ControllerMove* moves, int maxMoves);

    /** Moves dropped because the message thread had not taken those before them. */
    juce::uint64 getNumDropped() const noexcept     { return dropped.load (std::memory_order_relaxed); }

    /** Forgets the NRPN selections half received. Engine thread (or with it stopped). */
    void resetReceiveState() noexcept;

    /** Room for this many moves waits in the queue: a second of a fast controller flood. */
    static constexpr int queueCapacity = 4096;
    static constexpr int recordSize = 5;

private:
    /** The controller's value goes to the knobs if learning waits for it or it is bound;
        false, and nothing queued, when it is neither. */
    bool catchMove (const ControllerKey& controller, int value);
    void hand (const ControllerKey& controller, int value, bool learned);
    /** The learning, if it was waiting for a controller: true once (it is then over). */
    bool claimLearning() noexcept;

    // One bit per controller: 16 channels of 128 control changes, and of 16384 NRPNs.
    static constexpr int ccWordsPerChannel = 128 / 32, nrpnWordsPerChannel = 16384 / 32;
    std::atomic<uint32_t> ccBits[16 * ccWordsPerChannel];
    std::atomic<uint32_t> nrpnBits[16 * nrpnWordsPerChannel];

    std::atomic<bool> learning { false };
    // The controller learned last, until the message thread binds the map again: its values
    // right after the learning ones must not slip through to the synthesizer before then.
    // 0 when none; else packed by packedKey.
    std::atomic<uint32_t> justLearned { 0 };
    static uint32_t packedKey (const ControllerKey& c) noexcept;
    bool isBoundOrJustLearned (const ControllerKey& c) const noexcept;
    std::atomic<juce::uint64> dropped { 0 };

    FifoMidi moves { queueCapacity * recordSize + 1 };

    // The NRPN each channel has selected, engine thread only.
    struct Selection
    {
        uint8_t numberMSB = 0, numberLSB = 0, valueMSB = 0;
        bool hasMSB = false, hasLSB = false;
        bool complete() const noexcept      { return hasMSB && hasLSB; }
    };
    Selection selections[16];

    JUCE_DECLARE_NON_COPYABLE (BoundControllers)
};
