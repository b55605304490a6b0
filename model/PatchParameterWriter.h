#pragma once

#include "midi/NRPNmessage.h"
#include "model/PatchRecord.h"

class PatchStore;

/**
    Applies NRPN parameter changes and page resets to a patch record.

    Every NRPN message that reaches or leaves the synthesizer is also applied to
    the editor's copy of the active patch, so that copy always equals the sound
    that is playing. These functions hold no state: the engine's worker thread
    calls them on the active patch, the simulated synthesizer on its own.
*/
class PatchParameterWriter
{
public:
    PatchParameterWriter() = delete;

    /** What applying a message did. */
    enum class Outcome
    {
        ignored,        ///< the page and parameter name no field; nothing but the checksum changed
        written,        ///< one field was written
        choiceWritten   ///< the page's EG or LFO choice was written: the panel must be redrawn
    };

    /**
        Writes one change into its field: the value is limited to the field's range and stored in
        the field's width (envelope times as EG times, a page's main value minus its valueOffset,
        times 3 on the pitch pages). The record is resealed (magic and checksum) whatever the
        outcome, so it is valid afterwards even if it was damaged before.
    */
    static Outcome applyParameterChange (tAllParams& patch, const NRPNmessage_t& message) noexcept;

    /**
        Sets every NRPN field of the block the message's page selects to its reset value and
        reseals the record; valueOffset and the bytes the editor does not interpret stay as they
        are. Page 0 has no block: nothing changes and false is returned.
    */
    static bool resetParameterInPatch (tAllParams& patch, const NRPNmessage_t& message) noexcept;

    /** applyParameterChange on the store's active preset, under the store's lock (the store
        reseals). This is what the engine's worker thread calls for every change. */
    static Outcome applyToActivePatch (PatchStore& store, const NRPNmessage_t& message);

    /** resetParameterInPatch on the store's active preset, under the store's lock. */
    static bool resetPageOfActivePatch (PatchStore& store, const NRPNmessage_t& message);

    /** applyParameterChange without the reseal, for a caller that writes many parameters and
        then reseals once. */
    static Outcome write (tAllParams& patch, const NRPNmessage_t& message) noexcept;

private:
    static bool reset (tAllParams& patch, int page) noexcept;
};
