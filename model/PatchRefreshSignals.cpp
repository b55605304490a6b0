/*
 * Passes changes of the active patch on to the panel through atomic flags, and empties the queue
 * of edits. Flags are taken with exchange, which reads and clears in one step.
 */
#include "model/PatchRefreshSignals.h"
#include "midi/FifoMidi.h"
#include "model/ParameterData.h"

void PatchRefreshSignals::parameterChangeApplied (PatchParameterWriter::Outcome outcome) noexcept
{
    if (outcome == PatchParameterWriter::Outcome::choiceWritten)
    {
        guiPatchPending = true;
        guiUpdatePending = true;
        return;
    }

    guiPatchPending = true;

    if (! drainingEdits)
        guiUpdatePending = true;
}

void PatchRefreshSignals::patchReplaced() noexcept
{
    guiPatchPending = true;
    guiUpdatePending = true;
}

int PatchRefreshSignals::workerStep (const std::function<void()>& takeSnapshot)
{
    // While the timer has not yet redrawn, the snapshot is left alone: the panel is about to
    // read it, and the worker only polls until it has.
    if (panelUpdatePending)
        return shortWaitMs;

    // Cleared before the copy is made, so a change arriving meanwhile sets it again and gets a
    // snapshot of its own.
    if (guiPatchPending.exchange (false) && takeSnapshot)
        takeSnapshot();

    if (guiUpdatePending.exchange (false))
        panelUpdatePending = true;

    return longWaitMs;
}

int PatchRefreshSignals::drainEdits (FifoMidi& editQueue, uint8_t* scratch,
                                     const std::function<void (const NRPNmessage_t&, int preset)>& sendAndApply)
{
    if (! editQueue.isAnyDataReady())
        return 0;

    drainingEdits = true;
    const int bytes = editQueue.readAllFromFifo (scratch, editRecordSize);

    // Bytes 0..3 are the message, byte 4 the preset. Twelve bytes would give records at 0 and 5;
    // the last two are not handed on.
    for (int at = 0; at + editRecordSize <= bytes; at += editRecordSize)
        sendAndApply (ParameterData::convertBufferToNRPN (scratch + at), scratch[at + 4]);

    drainingEdits = false;
    return bytes / editRecordSize;
}
