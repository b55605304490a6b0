#include "model/SilenceCheck.h"
#include "model/PatchValues.h"
#include "model/SoundParameters.h"
#include "model/ParameterDisplay.h"

namespace
{
    using P = SoundParameters;

    int value (const tAllParams& patch, int page, int parameter)
    {
        return PatchValues::controlValue (patch, { page, parameter });
    }

    /** The envelope a page uses: its own (page, own parameter numbers) or global EG1..EG4. */
    struct Envelope
    {
        ParameterAddress delay, attack, decay, sustain;
    };

    Envelope envelopeOf (const tAllParams& patch, int page)
    {
        const int choice = value (patch, page, P::egChoice);

        if (choice >= 0 && choice <= 3)
            return { { 0, 12 + choice }, { 0, 20 + choice }, { 0, 28 + choice }, { 0, 36 + choice } };

        return { { page, P::egDelay }, { page, P::egAttack }, { page, P::egDecay }, { page, P::egSustain } };
    }

    bool open (const tAllParams& patch, int page)
    {
        return SilenceCheck::peakValue (patch, page) >= SilenceCheck::audibleLevel;
    }

    // LPF1's input choices: the mixer, LPF2, the HPF, then the noise and four oscillator
    // waveforms tapped straight.
    constexpr int lpf1FromMixer = 0, lpf1FromLpf2 = 1, lpf1FromHpf = 2, lpf1FromNoise = 3;
    // The HPF's and LPF2's input choices: the mixer, five of LPF1's poles, the noise, and
    // the other one of the two.
    constexpr int fromMixer = 0, lastPole = 5, fromNoise = 6;
    // LPF1's resonance feedback choices: pole 4, pole 6, the HPF.
    constexpr int resonanceSourceHpf = 2;

    bool lowPassClosed (const tAllParams& patch, int frequencyPage, int resonancePage)
    {
        return SilenceCheck::peakValue (patch, frequencyPage) <= SilenceCheck::closedLowPass
            && SilenceCheck::peakValue (patch, resonancePage) < SilenceCheck::audibleLevel;
    }
}

double SilenceCheck::egTimeMs (int knobValue)
{
    // The stored time counts down from 312076 (1 ms) as the knob turns up.
    return 312076.0 / (double) juce::jmax (1, ParameterDisplay::convertEGValueToTime (knobValue));
}

double SilenceCheck::egDelayMs (int knobValue)
{
    return juce::jmax (0, knobValue) * 1000.0 / 1680.0;
}

bool SilenceCheck::envelopeOpens (const tAllParams& patch, int page)
{
    const auto eg = envelopeOf (patch, page);
    const double opening = egDelayMs (PatchValues::controlValue (patch, eg.delay))
                         + egTimeMs (PatchValues::controlValue (patch, eg.attack));

    if (opening > longestOpeningMs)
        return false;

    if (PatchValues::controlValue (patch, eg.sustain) >= audibleLevel)
        return true;

    return egTimeMs (PatchValues::controlValue (patch, eg.attack))
         + egTimeMs (PatchValues::controlValue (patch, eg.decay)) >= shortestSoundMs;
}

int SilenceCheck::peakValue (const tAllParams& patch, int page)
{
    const int main = value (patch, page, P::mainValue);
    const int depth = value (patch, page, P::egDepth);
    return depth > 0 && envelopeOpens (patch, page) ? main + depth : main;
}

int SilenceCheck::lowestValue (const tAllParams& patch, int page)
{
    const int main = value (patch, page, P::mainValue);
    const int depth = value (patch, page, P::egDepth);
    return depth < 0 && envelopeOpens (patch, page) ? main + depth : main;
}

SilenceCheck::Reason SilenceCheck::whySilent (const tAllParams& patch)
{
    auto anyOpen = [&] (std::initializer_list<int> pages)
    {
        for (int page : pages)
            if (open (patch, page))
                return true;
        return false;
    };

    const bool osc1 = open (patch, P::osc1Level) && anyOpen ({ P::osc1Triangle, P::osc1Sawtooth, P::osc1PwmLevel, P::osc1Square, P::osc1Sub });
    const bool osc2 = open (patch, P::osc2Level) && anyOpen ({ P::osc2Triangle, P::osc2Sawtooth });
    const bool osc3 = open (patch, P::osc3Level) && anyOpen ({ P::osc3Triangle, P::osc3Sawtooth, P::osc3PwmLevel });
    const bool mixerFed = osc1 || osc2 || osc3 || open (patch, P::noiseLevel);
    const bool mixerOpen = open (patch, P::mixLevel);

    if (! reachesOutput (patch, mixerFed && mixerOpen))
    {
        if (! reachesOutput (patch, true))
            return Reason::noWayOut;

        return mixerFed ? Reason::mixerShut : Reason::noSource;
    }

    if (! open (patch, P::outputLevel))
        return Reason::outputShut;

    return Reason::none;
}

bool SilenceCheck::reachesOutput (const tAllParams& patch, bool mixerSounds)
{
    const int lpf1Input = value (patch, P::lpf1Frequency, P::optionA);
    const int hpfInput = value (patch, P::hpfFrequency, P::optionA);
    const int lpf2Input = value (patch, P::lpf2Frequency, P::optionA);
    const bool lpf1Open = ! lowPassClosed (patch, P::lpf1Frequency, P::lpf1Resonance);
    const bool hpfOpen = lowestValue (patch, P::hpfFrequency) < closedHighPass;
    const bool lpf2Open = ! lowPassClosed (patch, P::lpf2Frequency, P::lpf2Resonance);
    const bool resonanceFromHpf = value (patch, P::lpf1Resonance, P::optionA) == resonanceSourceHpf
                                && open (patch, P::lpf1Resonance);

    // What each filter carries grows from the sources along the input choices until nothing
    // changes; a loop of filters that no source reaches stays silent. Three filters: three
    // rounds reach every path, the fourth only confirms.
    bool lpf1In = false, lpf1Poles = false, hpf = false, lpf2 = false;

    for (int round = 0; round < 4; ++round)
    {
        lpf1In = (lpf1Input == lpf1FromMixer && mixerSounds)
              || (lpf1Input == lpf1FromLpf2 && lpf2)
              || (lpf1Input == lpf1FromHpf && hpf)
              || lpf1Input >= lpf1FromNoise
              || (resonanceFromHpf && hpf);
        lpf1Poles = lpf1In && lpf1Open;

        const auto heard = [&] (int input, bool otherFilter)
        {
            if (input == fromMixer)     return mixerSounds;
            if (input <= lastPole)      return lpf1Poles;
            if (input == fromNoise)     return true;
            return otherFilter;
        };

        hpf = heard (hpfInput, lpf2) && hpfOpen;
        lpf2 = heard (lpf2Input, hpf) && lpf2Open;
    }

    // LPF1's output choice 0 taps its input unfiltered.
    const bool lpf1Bypassed = value (patch, P::lpf1Output, P::optionA) == 0;

    return (open (patch, P::lpf1Output) && (lpf1Bypassed ? lpf1In : lpf1Poles))
        || (open (patch, P::hpfOutput) && hpf)
        || (open (patch, P::lpf2Output) && lpf2);
}
