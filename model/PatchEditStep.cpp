/*
 * Keeps an edit as pairs of NRPN messages and replays one side of them through the target: the
 * after values on perform, the before values on undo. Two flags tell the first perform from a redo
 * and let an edit already made pass without being applied again. Consecutive steps on one
 * parameter can merge into one.
 */
#include "model/PatchEditStep.h"

PatchEditStep::PatchEditStep (Target& t, juce::Array<Change> c, bool alreadyDone)
    : target (t), changes (std::move (c)), skipNextPerform (alreadyDone)
{
}

juce::Array<PatchEditStep::Change> PatchEditStep::changesBetween (const tAllParams& before, const tAllParams& after)
{
    juce::Array<Change> result;

    for (auto& address : PatchValues::differences (before, after))
        result.add ({ PatchValues::messageFor (before, address), PatchValues::messageFor (after, address) });

    return result;
}

bool PatchEditStep::perform()
{
    // The first perform is the edit itself, made as the user works; a redo shows its result.
    const bool redo = performedOnce;
    performedOnce = true;

    if (skipNextPerform)
    {
        skipNextPerform = false;
        return true;
    }

    juce::Array<NRPNmessage_t> values;
    for (auto& c : changes)
        values.add (c.after);

    target.applyStepValues (values, redo);
    return true;
}

bool PatchEditStep::undo()
{
    juce::Array<NRPNmessage_t> values;
    // Backwards, so that if a parameter occurs twice its earliest value is applied last.
    for (int i = changes.size(); --i >= 0;)
        values.add (changes.getReference (i).before);

    target.applyStepValues (values, true);
    return true;
}

int PatchEditStep::getSizeInUnits()
{
    // At least 1, so that an empty step still counts towards the undo manager's limit.
    return juce::jmax (1, changes.size());
}

juce::UndoableAction* PatchEditStep::createCoalescedAction (juce::UndoableAction* next)
{
    auto* other = dynamic_cast<PatchEditStep*> (next);

    if (other == nullptr || &other->target != &target || ! isSingleParameter() || ! other->isSingleParameter())
        return nullptr;

    const auto& mine = changes.getReference (0);
    const auto& theirs = other->changes.getReference (0);

    if (mine.after.page != theirs.after.page || mine.after.parameter != theirs.after.parameter)
        return nullptr;

    // Steps 10 to 20 and 20 to 35 join as 10 to 35.
    auto* joined = new PatchEditStep (target, { Change { mine.before, theirs.after } });
    // Both edits have already been made, so the next perform of the joined step is a redo and must
    // redraw.
    joined->performedOnce = true;
    return joined;
}
