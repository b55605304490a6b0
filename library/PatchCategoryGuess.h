#pragma once

#include <JuceHeader.h>
#include "model/PatchRecord.h"

/**
    A first category tag for a patch, guessed from its sound parameters: which sources
    are heard (oscillators or noise), the pitch they play at, and the shape of the
    envelope that shapes the output level (its attack, sustain, release and repeat).

    Only a guess, made once when a patch first enters the library; the user's tags
    replace it.
*/
class PatchCategoryGuess
{
public:
    PatchCategoryGuess() = delete;

    /** One of "bass", "lead", "pad", "keys", "fx", "drum", "sequence". */
    static juce::String guess (const tAllParams& patch);

    /** The tags the library offers to filter by, the guesses among them. */
    static const juce::StringArray& knownTags();
};
