#pragma once

#include <JuceHeader.h>
#include "model/ParameterLocks.h"
#include "model/SoundParameters.h"

/**
    "Mutate": a variation of a patch. A random share of its sound parameters moves by up to
    the given share of each parameter's range, in either direction; the name, the global
    settings and the locked parameters are never touched, nor is any byte no parameter
    covers. A sounding patch is not mutated into silence: such a draw is drawn again.

    The random source is seeded by the caller, so the same seed gives the same mutation.
*/
class PatchMutator
{
public:
    explicit PatchMutator (juce::int64 seed);

    /** Amounts are whole percent. */
    static constexpr int minimumAmount = 1, maximumAmount = 100;

    /** About this share of the parameters that may change is picked on each mutation. */
    static constexpr double shareOfParametersPicked = 0.3;

    /** The mutated patch, resealed; amount is limited to 1..100 %. */
    tAllParams mutate (const tAllParams& patch, int amountPercent, const ParameterLocks& locks);

    /** The largest change a parameter may get at an amount, in its control units (for an
        envelope choice, steps through EG1..EG4 and the page's own; for a clock-synchronised
        LFO rate, steps through the divisions). */
    static int largestChange (const SoundParameter& parameter, int controlValue, int amountPercent);

private:
    tAllParams drawMutation (const tAllParams& patch, int amountPercent, const ParameterLocks& locks);
    int mutateValue (const SoundParameter& parameter, int value, int amountPercent);

    juce::Random random;
};
