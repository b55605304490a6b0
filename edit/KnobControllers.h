#pragma once

#include <JuceHeader.h>
#include "midi/BoundControllers.h"
#include "model/ControllerMap.h"
#include "model/EditPacer.h"

#include <functional>
#include <memory>
#include <optional>

class CustomSlider;
class MainComponent;
class MIDIProcessor;

/**
    Hardware controllers turning the Edit tab's knobs: learning which controller turns a
    knob, and turning the knobs of the controller map as their controllers move.

    A knob turned by a controller does what it does when it is dragged - its parameter is
    sent to the synthesizer, written into the working copy and kept for undo (a sweep of the
    controller is one step while it goes on) - so it also works with no synthesizer, like any
    other edit. A controller that floods the input (a thousand values a second) cannot flood
    the synthesizer: only each knob's latest value waits, and the waiting knobs are turned at
    the pace of the editor's other bursts of edits (EditPacer).

    Message thread only; the engine's timer hands over what its thread caught.
*/
class KnobControllers : private juce::Timer
{
public:
    using Clock = std::function<juce::uint32()>;

    /** Clock: milliseconds (none: juce::Time::getMillisecondCounter). */
    KnobControllers (MainComponent& tab, ControllerMap& map, MIDIProcessor& engine, Clock clock = {});
    ~KnobControllers() override;

    /** The next controller to arrive turns this knob from now on; the status line says so. */
    void learnFor (const KnobId& knob);
    /** Stops waiting for a controller to learn. */
    void stopLearning();
    /** The knob waiting for its controller, if one is. */
    std::optional<KnobId> getLearningKnob() const noexcept      { return learning; }

    /** A controller of the map moved, or the one being learned arrived. */
    void controllerMoved (const ControllerMove& move);

    /** Turns the knobs whose turn has come; true while others still wait. */
    bool turnDueKnobs();

    /** Knobs waiting for their turn. */
    int getNumWaiting() const noexcept                          { return pacer->getNumWaiting(); }

    /** What the controllers did, for whoever checks the pacing. */
    struct Record
    {
        juce::uint64 movesReceived = 0;   ///< controller values handed over by the engine
        juce::uint64 knobsTurned = 0;     ///< knob turns made from them
        int mostInOneTurn = 0;            ///< the most knobs turned by one turnDueKnobs
    };
    const Record& getRecord() const noexcept                    { return record; }

    /** How often waiting knobs are looked at, in ms. */
    static constexpr int tickMs = 20;

    /** The panel's knob, or null. */
    static CustomSlider* knobOf (MainComponent& tab, const KnobId& knob);

private:
    void timerCallback() override;
    void bindLearned (const ControllerMove& move);

    MainComponent& tab;
    ControllerMap& map;
    MIDIProcessor& engine;
    std::unique_ptr<EditPacer> pacer;
    std::optional<KnobId> learning;
    Record record;

    JUCE_DECLARE_NON_COPYABLE (KnobControllers)
};
