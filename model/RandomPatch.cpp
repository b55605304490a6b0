#include "model/RandomPatch.h"
#include "model/PatchLayout.h"
#include "model/PatchParameterWriter.h"

namespace
{
    using P = SoundParameters;

    bool isOneOf (int page, std::initializer_list<int> pages)
    {
        for (int p : pages)
            if (p == page)
                return true;
        return false;
    }

    const std::initializer_list<int> osc1Waves { P::osc1Triangle, P::osc1Sawtooth, P::osc1PwmLevel, P::osc1Square, P::osc1Sub };
    const std::initializer_list<int> osc2Waves { P::osc2Triangle, P::osc2Sawtooth };
    const std::initializer_list<int> osc3Waves { P::osc3Triangle, P::osc3Sawtooth, P::osc3PwmLevel };

    /** Limits of a page's main value. */
    RandomPatch::Limits mainLimits (int page)
    {
        switch (page)
        {
            case P::masterPitch:    return { 0, 0 };
            case P::osc1Pitch:
            case P::osc2Pitch:
            case P::osc3Pitch:      return { 3600, 8400 };      // two octaves either way of the centre (6000)
            case P::osc1Pwm:
            case P::osc3Pwm:        return { 600, 3500 };       // a pulse that never thins away
            case P::osc2PhaseMod:
            case P::osc3PhaseMod:   return { 0, 1500 };
            case P::noiseLevel:     return { 0, 1200 };
            case P::mixLevel:       return { 2200, 3800 };
            case P::lpf1Frequency:
            case P::lpf2Frequency:  return { 1200, 4095 };      // from about 310 Hz up
            case P::lpf1Resonance:
            case P::lpf2Resonance:  return { 0, 3000 };
            case P::hpfFrequency:   return { 0, 1400 };         // up to about 700 Hz
            case P::feedbackLevel:  return { 0, 600 };
            case P::lpf1Output:     return { 2600, 3800 };      // the way out that is always open
            case P::outputLevel:    return { 0, 600 };          // the envelope opens it
            default:                return { 0, 4095 };         // oscillator and waveform levels, HPF and LPF2 outputs
        }
    }

    RandomPatch::Limits envelopeDepthLimits (int page)
    {
        if (page == P::outputLevel)
            return { 2800, 4095 };
        if (isOneOf (page, { P::lpf1Frequency, P::hpfFrequency, P::lpf2Frequency }))
            return { -600, 2500 };                              // never closes the filter
        return { 0, 0 };
    }

    RandomPatch::Limits lfoAmountLimits (int page)
    {
        if (PatchLayout::isPitchPage (page))
            return { -25, 25 };                                  // vibrato within a third of a semitone
        if (isOneOf (page, { P::lpf1Frequency, P::lpf2Frequency, P::osc1Pwm, P::osc3Pwm }))
            return { -800, 800 };
        return { 0, 0 };
    }

    RandomPatch::Limits optionLimits (int page, int parameter)
    {
        if (parameter == P::optionB)
            return { 0, 0 };                                     // note tracking: the last note

        switch (page)
        {
            case P::lpf1Frequency:  return { 0, 0 };             // LPF1 hears the mixer
            case P::hpfFrequency:
            case P::lpf2Frequency:  return { 0, 5 };             // the mixer or a pole of LPF1
            default:                break;
        }

        auto* p = SoundParameters::find ({ page, parameter });
        return { 0, p != nullptr ? p->maxValue : 0 };
    }

    bool isEnvelopeTime (int parameter, int& longest)
    {
        switch (parameter)
        {
            case P::egAttack:   longest = RandomPatch::longestAttack;  return true;
            case P::egDecay:    longest = RandomPatch::longestDecay;   return true;
            case P::egRelease:  longest = RandomPatch::longestRelease; return true;
            case P::egDelay:    longest = RandomPatch::longestDelay;   return true;
            default:            return false;
        }
    }
}

RandomPatch::RandomPatch (juce::int64 seed) : random (seed)
{
}

RandomPatch::Limits RandomPatch::limitsFor (ParameterAddress address)
{
    auto* p = SoundParameters::find (address);

    if (p == nullptr)
        return { 0, 0 };

    if (! p->isSoundParameter())
        return { p->minValue, p->maxValue };

    const int page = address.page, n = address.parameter;
    int longest = 0;

    if (page == 0)
    {
        // Global LFOs and envelopes, numbered from those of block 1.
        if (n >= 4 && n <= 7)       return { 60, 1400 };        // free-running, about 0.1 to 20 Hz
        if (n >= 12 && n <= 15)     return { 0, longestDelay };
        if (n >= 20 && n <= 23)     return { 0, longestAttack };
        if (n >= 28 && n <= 31)     return { 0, longestDecay };
        if (n >= 36 && n <= 39)     return { 0, 4095 };
        if (n >= 44 && n <= 47)     return { 0, longestRelease };
        if (n >= 80 && n <= 83)     return { 0, 49 };           // any waveform
        if (n >= 72 && n <= 75)     return { 0, 2 };
        if (n >= 104 && n <= 107)   return { 0, 2 };
        return { 0, 0 };                                        // single shot, trigger mode, repeat and restart off
    }

    if (n == P::mainValue)
        return mainLimits (page);

    if (isEnvelopeTime (n, longest))
    {
        // The output's own envelope opens within a third of a second and holds.
        if (page == P::outputLevel)
        {
            if (n == P::egAttack)   return { 0, 2300 };
            if (n == P::egDelay)    return { 0, 0 };
            if (n == P::egDecay)    return { 300, longestDecay };
        }
        return { 0, longest };
    }

    switch (n)
    {
        case P::egSustain:      return page == P::outputLevel ? Limits { 1500, 4095 } : Limits { 0, 4095 };
        case P::egDepth:        return envelopeDepthLimits (page);
        case P::egChoice:       return { 255, 255 };                // every page its own envelope
        case P::egShape:        return { 0, 2 };
        case P::lfoChoice:      return { 0, 3 };
        case P::lfoWaveform:    return { 0, 49 };
        case P::lfoTrigger:     return { 0, 2 };
        case P::lfoFrequency:   return { 60, 1400 };
        case P::lfoAmount:      return lfoAmountLimits (page);
        case P::optionA:
        case P::optionB:        return optionLimits (page, n);
        default:                return { 0, 0 };                    // LFOx, cross modulation, routes, triggers, flags
    }
}

tAllParams RandomPatch::make (const tAllParams& base)
{
    auto result = base;

    auto set = [&result] (ParameterAddress address, int value)
    {
        PatchParameterWriter::write (result, PatchValues::messageWithValue (address, value));
    };

    for (auto& p : SoundParameters::all())
        if (p.isSoundParameter())
            set (p.address, draw (p.address));

    // Oscillator pitches: octaves, fifths and fourths above the first, slightly detuned.
    static const int intervals[] = { -1200, -500, 0, 0, 0, 700, 1200, 1900, 2400 };
    set ({ P::osc1Pitch, 1 }, 6000 + 1200 * (random.nextInt (3) - 1));

    for (int page : { (int) P::osc2Pitch, (int) P::osc3Pitch })
        set ({ page, 1 }, juce::jlimit (3600, 8400, 6000 + intervals[random.nextInt ((int) std::size (intervals))] + random.nextInt (25) - 12));

    // Each oscillator is off half of the time, each waveform of a sounding one a third of the
    // time; one oscillator always sounds, with one of its waveforms well open.
    struct Oscillator { int level; std::initializer_list<int> waves; };
    const Oscillator oscillators[] = { { P::osc1Level, osc1Waves }, { P::osc2Level, osc2Waves }, { P::osc3Level, osc3Waves } };
    const int lead = random.nextInt (3);

    for (int i = 0; i < 3; ++i)
    {
        auto& osc = oscillators[i];

        if (i == lead)
        {
            set ({ osc.level, 1 }, draw (Limits { 2600, 4095 }));
            const int wave = *(osc.waves.begin() + random.nextInt ((int) osc.waves.size()));
            set ({ wave, 1 }, draw (Limits { 2000, 4095 }));
        }
        else if (random.nextBool())
        {
            set ({ osc.level, 1 }, 0);
        }

        for (int wave : osc.waves)
            if (random.nextInt (3) == 0 && PatchValues::controlValue (result, { wave, 1 }) < 2000)
                set ({ wave, 1 }, 0);
    }

    // The high-pass filter and the second low-pass filter join in now and then.
    for (int output : { (int) P::hpfOutput, (int) P::lpf2Output })
        if (random.nextInt (5) < 3)
            set ({ output, 1 }, 0);

    result.reseal();
    return result;
}
