#pragma once

#include <JuceHeader.h>
#include "model/PatchValues.h"

/**
    One undoable change of the active patch: the parameters it changed, each with the message
    that set it before and the one that sets it after.

    A single control gives one change; a step that changes the whole patch (discarding edits,
    resetting a page, a mutation) gives one change per parameter that differs. Undo and redo
    touch only the parameters of the step, so changes made meanwhile by the synthesizer or a
    DAW to other parameters stay.

    The step does not send anything itself: its target applies the values to the active patch
    and sends them to the synthesizer.
*/
class PatchEditStep : public juce::UndoableAction
{
public:
    /** Where a step's values go. */
    class Target
    {
    public:
        virtual ~Target() = default;
        /** Applies the messages, in order, to the active patch and sends them; with
            redraw the panel shows the result at once (undo and redo). */
        virtual void applyStepValues (const juce::Array<NRPNmessage_t>& values, bool redraw) = 0;
    };

    struct Change
    {
        NRPNmessage_t before, after;
    };

    /** A step of the given changes. When alreadyDone, the change has been made by other means and
        the first perform() only records it. */
    PatchEditStep (Target& target, juce::Array<Change> changes, bool alreadyDone = false);

    /** The changes that turn one image of the patch into the other. */
    static juce::Array<Change> changesBetween (const tAllParams& before, const tAllParams& after);

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override;

    /** A following step of the same single parameter joins this one: the value before the first
        and the value after the last (a knob drag, a burst of wheel notches). */
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    const juce::Array<Change>& getChanges() const noexcept      { return changes; }

private:
    bool isSingleParameter() const noexcept                     { return changes.size() == 1; }

    Target& target;
    juce::Array<Change> changes;
    bool skipNextPerform;
    bool performedOnce = false;

    JUCE_DECLARE_NON_COPYABLE (PatchEditStep)
};
