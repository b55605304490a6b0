#pragma once

#include <JuceHeader.h>
#include "model/SoundParameters.h"

/**
    "Random": a sound from scratch. Every sound parameter is drawn within musical limits -
    oscillators within two octaves of their centre, filters that let sound through, envelope
    times a player can wait for, gentle modulation - and the patch is built so that it always
    sounds: one oscillator with one of its waveforms well open, the mixer, the first low-pass
    filter's output and the output envelope always open (see SilenceCheck).

    The name, the global settings and every byte no sound parameter covers come from the base
    patch. The random source is seeded by the caller, so the same seed gives the same sound.
*/
class RandomPatch
{
public:
    explicit RandomPatch (juce::int64 seed);

    /** A new sound on the bytes of base, resealed. */
    tAllParams make (const tAllParams& base);

    /** The lowest and highest control value a parameter is drawn from. */
    struct Limits
    {
        int low, high;
        bool contains (int v) const noexcept    { return v >= low && v <= high; }
    };

    /** The limits of a sound parameter (for any other parameter, its whole range). */
    static Limits limitsFor (ParameterAddress address);

    /** Envelope time knob values that Random stays below: about 2 s attack, 4.3 s decay,
        3.3 s release, 100 ms delay. */
    static constexpr int longestAttack = 3000, longestDecay = 3300, longestRelease = 3200, longestDelay = 170;

private:
    int draw (Limits limits)                            { return limits.low + random.nextInt (limits.high - limits.low + 1); }
    int draw (ParameterAddress address)                 { return draw (limitsFor (address)); }

    juce::Random random;
};
