#pragma once

#include "model/PatchRecord.h"

/**
    "Morph": a patch between two others. Continuous parameters (levels, amounts, pitches,
    rates, times) are interpolated in the units the record stores them in; switches and
    choices take the value of the nearer end (the second patch's from the midpoint on).
    Values in between are those an NRPN message can set, so what the Edit tab sends is what
    the synthesizer then holds.

    At 0 every parameter holds the first patch's value, at 1 the second's. Everything no
    parameter covers (the name, the per-page value offsets, uninterpreted bytes) is the first
    patch's: a page's main value is blended as the sound it makes (the stored value plus the
    page's offset), so at 1 it sounds as the second patch's does even where the offsets differ.
*/
class PatchMorph
{
public:
    PatchMorph() = delete;

    /** The patch at a position 0..1 between a and b (limited to that range), resealed. */
    static tAllParams blend (const tAllParams& a, const tAllParams& b, double position);
};
