#include "model/SilenceCheck.h"
#include "model/PatchValues.h"
#include "model/SoundParameters.h"
#include "protocol/Utilities.h"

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

    bool lowPassClosed (const tAllParams& patch, int frequencyPage, int resonancePage)
    {
        return SilenceCheck::peakValue (patch, frequencyPage) <= SilenceCheck::closedLowPass
            && SilenceCheck::peakValue (patch, resonancePage) < SilenceCheck::audibleLevel;
    }
}

double SilenceCheck::egTimeMs (int knobValue)
{
    // The stored time counts down from 312076 (1 ms) as the knob turns up.
    return 312076.0 / (double) juce::jmax (1, Utilities::convertEGValueToTime (knobValue));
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

    if (! (osc1 || osc2 || osc3 || open (patch, P::noiseLevel)))
        return Reason::noSource;

    if (! open (patch, P::mixLevel))
        return Reason::mixerShut;

    // LPF1's output choice 0 taps its input unfiltered.
    const bool lpf1Bypassed = value (patch, P::lpf1Output, P::optionA) == 0;
    const bool lpf1 = open (patch, P::lpf1Output) && (lpf1Bypassed || ! lowPassClosed (patch, P::lpf1Frequency, P::lpf1Resonance));
    const bool hpf = open (patch, P::hpfOutput) && lowestValue (patch, P::hpfFrequency) < closedHighPass;
    const bool lpf2 = open (patch, P::lpf2Output) && ! lowPassClosed (patch, P::lpf2Frequency, P::lpf2Resonance);

    if (! (lpf1 || hpf || lpf2))
        return Reason::noWayOut;

    if (! open (patch, P::outputLevel))
        return Reason::outputShut;

    return Reason::none;
}
