#pragma once

#include "model/PatchRecord.h"
#include <JuceHeader.h>

/**
    Whether a patch can make no sound at all, judged from its parameters alone.

    A patch is silent when one of these holds:
    - no source: no oscillator has both its level and one of its waveform levels open, and
      the noise level is shut;
    - the mixer level is shut;
    - no way out: every filter output level is shut, or every filter whose output is open is
      closed (a low-pass at its lowest frequency with no resonance, unless its output taps the
      input unfiltered; a high-pass at the top of the audible range);
    - the output level is shut.

    A level is open when it reaches audibleLevel during a held note: its knob value plus what
    its envelope adds at the envelope's peak. An envelope adds nothing when it never opens:
    when its delay and attack take longer than longestOpeningMs, or when it falls back to a
    sustain below audibleLevel within shortestSoundMs. Modulation by LFOs, controllers and
    velocity is not counted on: it may never come.
*/
class SilenceCheck
{
public:
    SilenceCheck() = delete;

    enum class Reason
    {
        none,           ///< the patch can sound
        noSource,
        mixerShut,
        noWayOut,
        outputShut
    };

    /** Why the patch is silent, or Reason::none. */
    static Reason whySilent (const tAllParams& patch);
    static bool isSilent (const tAllParams& patch)      { return whySilent (patch) != Reason::none; }

    /** A level below this (of 4095, about -30 dB) counts as shut. */
    static constexpr int audibleLevel = 128;
    /** An envelope that takes longer than this to reach its peak never opens within a note. */
    static constexpr double longestOpeningMs = 5000.0;
    /** An envelope that rises and falls back to a shut sustain within this makes only a click. */
    static constexpr double shortestSoundMs = 5.0;
    /** A low-pass filter at or below this knob value (about 31 Hz on LPF1) is closed. */
    static constexpr int closedLowPass = 100;
    /** A high-pass filter at or above this knob value (about 20 kHz) is closed. */
    static constexpr int closedHighPass = 3000;

    /** The highest value a page's main value reaches during a held note. */
    static int peakValue (const tAllParams& patch, int page);
    /** The lowest value a page's main value reaches during a held note. */
    static int lowestValue (const tAllParams& patch, int page);
    /** True when the envelope a page uses (its own or a global one) opens during a held note. */
    static bool envelopeOpens (const tAllParams& patch, int page);

    /** An envelope time knob value in milliseconds (1 ms at 0, 34.6 s at 4095). */
    static double egTimeMs (int knobValue);
    /** An envelope delay knob value in milliseconds (2.44 s at 4095). */
    static double egDelayMs (int knobValue);
};
