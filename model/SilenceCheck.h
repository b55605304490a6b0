#pragma once

#include "model/PatchRecord.h"
#include <JuceHeader.h>

/**
    Whether a patch can make no sound at all, judged from its parameters alone.

    Sound reaches the output stage only through a filter whose output level is open and which
    carries sound. A filter carries sound when what its input choice taps does and the filter
    is not closed (a low-pass at its lowest frequency with no resonance, a high-pass at the top
    of the audible range); LPF1's bypass output taps its input unfiltered. The inputs tap the
    mixer (which sounds when an oscillator with one of its waveform levels open, or the noise
    level, feeds an open mixer), another filter, LPF1's poles, or a generator straight (the
    noise, or one waveform of an oscillator, which run whenever a note plays). Filters feeding
    each other in a loop that nothing else feeds carry no sound: resonance does not make a
    source of its own here, but LPF1's resonance fed from the HPF carries the HPF's sound.

    A patch is silent when one of these holds:
    - no source: no filter reaches the output, and none would with an open mixer, and the
      mixer has nothing to mix (no oscillator has both its level and one of its waveform levels
      open, and the noise level is shut);
    - the mixer level is shut, and no filter reaches the output without the mixer;
    - no way out: no filter reaches the output, even with an open mixer - every filter output
      level is shut, every filter whose output is open is closed, or hears only a loop of
      filters with no source;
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

    /** True when sound reaches the output stage through at least one filter, given whether
        the mixer carries sound (the output level itself is not looked at). */
    static bool reachesOutput (const tAllParams& patch, bool mixerSounds);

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
