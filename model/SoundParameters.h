#pragma once

#include "model/PatchValues.h"

#include <vector>

/** One parameter of a patch as mutate, morph and random see it. */
struct SoundParameter
{
    /** How a parameter's values relate to each other. */
    enum class Kind
    {
        continuous,     ///< a level, amount, time, rate or pitch: values in between make sense
        choice,         ///< a switch or a list: only its own values make sense
        envelopeChoice, ///< a page's EG choice: EG1..EG4 (0..3) or the page's own envelope (any other)
        lfoRate         ///< a global LFO rate: free-running 0..4095, or a clock division -1..-33
    };

    ParameterAddress address;
    Kind kind;
    int minValue, maxValue;     ///< control values the Edit tab can give it
    bool globalSetting;         ///< one of the global settings with no control (not a sound parameter)
    bool hasControl;            ///< the Edit tab has a control for it (option boxes exist on some pages only)

    bool isContinuous() const noexcept      { return kind == Kind::continuous; }
    /** A parameter mutate and random may change: a controlled sound parameter. */
    bool isSoundParameter() const noexcept  { return hasControl && ! globalSetting; }
    int range() const noexcept              { return maxValue - minValue; }
};

/**
    Every parameter of a patch once (in the order PatchValues lists them) with the kind and
    the range of its control values: the global LFOs and envelopes, each page's main value,
    envelope, LFO, modulation routes and option boxes, and the global settings that no
    control reaches.
*/
class SoundParameters
{
public:
    SoundParameters() = delete;

    static const std::vector<SoundParameter>& all();

    /** The parameter at an address, or null. */
    static const SoundParameter* find (ParameterAddress address);

    /** Page numbers of the oscillator, mixer, filter and output sections. */
    enum Page
    {
        masterPitch = 1,
        osc1Level = 2, osc1Pitch = 3, osc1Triangle = 4, osc1Sawtooth = 5, osc1Pwm = 6, osc1PwmLevel = 7,
        osc2PhaseMod = 8, osc2Level = 9, osc2Pitch = 10, osc2Triangle = 11, osc2Sawtooth = 12,
        osc1Square = 13, osc1Sub = 14,
        osc3PhaseMod = 15, osc3Level = 16, osc3Pitch = 17, osc3Triangle = 18, osc3Sawtooth = 19, osc3Pwm = 20, osc3PwmLevel = 21,
        noiseLevel = 22, mixLevel = 23,
        lpf1Frequency = 24, lpf1Resonance = 25, lpf1Output = 26,
        hpfFrequency = 27, hpfOutput = 28, feedbackLevel = 29,
        lpf2Frequency = 31, lpf2Resonance = 32, lpf2Output = 33,
        outputLevel = 35
    };

    /** NRPN parameter numbers inside a page. */
    enum PageParameter
    {
        mainValue = 1, egDepth = 5, egDelay = 10, egAttack = 11, egDecay = 12, egSustain = 13, egRelease = 14,
        lfoxAmount = 20, lfoFrequency = 25, lfoAmount = 26, optionA = 64, optionB = 65,
        egChoice = 70, egTriggerMode = 71, egFlags = 72, egShape = 75, lfoChoice = 80,
        lfoWaveform = 85, lfoTrigger = 86, lfoSingleShot = 87, lfoCrossMod = 88
    };
};
