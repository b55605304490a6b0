#pragma once

#include <atomic>
#include <functional>

#include "model/PatchParameterWriter.h"

class FifoMidi;

/**
    The chain of flags by which a change of the active patch reaches the Edit tab:
    change applied -> snapshot pending -> snapshot copied and redraw pending ->
    panel redrawn on the next timer tick.

    The worker thread sets and takes the first two, the timer on the message
    thread takes the last. Each flag is a single atomic bit: a change that
    arrives while one is already pending only repeats a snapshot or a redraw,
    so a burst of changes costs at most one panel redraw per tick.
*/
class PatchRefreshSignals
{
public:
    /** The snapshot the Edit tab reads must be copied from the active patch. */
    std::atomic<bool> guiPatchPending { false };
    /** The Edit panel must be redrawn from the snapshot. */
    std::atomic<bool> guiUpdatePending { false };
    /** The timer must redraw the Edit panel on its next tick. */
    std::atomic<bool> panelUpdatePending { false };
    /** Set while the worker applies the editor's own edits: those need no redraw, the panel
        already shows the value it sent. */
    std::atomic<bool> drainingEdits { false };

    /** Wait of the worker thread while a redraw is pending, and otherwise. */
    static constexpr int shortWaitMs = 10;
    static constexpr int longWaitMs = 500;

    /** Worker thread, after a parameter change was applied to the active patch. The EG and LFO
        choices change which fields the panel's controls show, so they always ask for a redraw. */
    void parameterChangeApplied (PatchParameterWriter::Outcome outcome) noexcept;

    /** Worker thread, after the active patch changed as a whole (page reset, preset selection),
        and the Edit tab's own request for a refresh. */
    void patchReplaced() noexcept;

    /**
        The worker thread's step before it waits: unless a redraw is still pending, copies the
        snapshot (through `takeSnapshot`) when one is pending and turns a pending update into a
        pending redraw. Returns how long the worker should wait, in milliseconds.
    */
    int workerStep (const std::function<void()>& takeSnapshot);

    /** One queued edit: the 4-byte message, then the number of the preset it was made on. */
    static constexpr int editRecordSize = 5;

    /**
        Worker thread: takes every whole edit record the Edit tab has queued, in order, and hands
        each with its preset to `sendAndApply` (which applies it to that preset, if it is still
        the active one, and then sends it), with drainingEdits set throughout. `scratch` must
        hold the queue's capacity. Returns the number of edits taken.
    */
    int drainEdits (FifoMidi& editQueue, uint8_t* scratch,
                    const std::function<void (const NRPNmessage_t&, int preset)>& sendAndApply);

    /** Timer: true, once, when the panel must be redrawn now. */
    bool takePanelUpdate() noexcept { return panelUpdatePending.exchange (false); }
};
