#include "model/PatchMutator.h"
#include "model/PatchParameterWriter.h"
#include "model/SilenceCheck.h"

namespace
{
    /** EG1..EG4 are choices 0..3, the page's own envelope (stored as any other value) is 4. */
    int envelopeIndex (int value) noexcept         { return value >= 0 && value <= 3 ? value : 4; }

    /** The range a value moves in: a clock-synchronised LFO stays among the divisions, a
        free-running one among the rates. */
    juce::Range<int> rangeAround (const SoundParameter& p, int value)
    {
        switch (p.kind)
        {
            case SoundParameter::Kind::envelopeChoice:
                return { 0, 4 };
            case SoundParameter::Kind::lfoRate:
                return value < 0 ? juce::Range<int> (p.minValue, -1) : juce::Range<int> (0, p.maxValue);
            case SoundParameter::Kind::continuous:
            case SoundParameter::Kind::choice:
                break;
        }

        return { p.minValue, p.maxValue };
    }
}

PatchMutator::PatchMutator (juce::int64 seed) : random (seed)
{
}

int PatchMutator::largestChange (const SoundParameter& parameter, int controlValue, int amountPercent)
{
    const int amount = juce::jlimit (minimumAmount, maximumAmount, amountPercent);
    // Rounded down: a change never exceeds the share asked for, so a small amount leaves a
    // short list (a waveform shape, a trigger mode) as it is.
    return (int) ((juce::int64) rangeAround (parameter, controlValue).getLength() * amount / 100);
}

int PatchMutator::mutateValue (const SoundParameter& p, int value, int amountPercent)
{
    const int largest = largestChange (p, value, amountPercent);

    if (largest <= 0)
        return value;

    const int delta = random.nextInt (2 * largest + 1) - largest;
    const auto range = rangeAround (p, value);

    if (p.kind == SoundParameter::Kind::envelopeChoice)
    {
        const int index = juce::jlimit (0, 4, envelopeIndex (value) + delta);

        if (index == envelopeIndex (value))
            return value;

        return index == 4 ? 255 : index;
    }

    return juce::jlimit (range.getStart(), range.getEnd(), juce::jlimit (range.getStart(), range.getEnd(), value) + delta);
}

tAllParams PatchMutator::drawMutation (const tAllParams& patch, int amountPercent, const ParameterLocks& locks)
{
    auto result = patch;

    for (auto& p : SoundParameters::all())
    {
        if (! p.isSoundParameter() || locks.isLocked (p.address))
            continue;

        if (random.nextDouble() >= shareOfParametersPicked)
            continue;

        const int before = PatchValues::controlValue (patch, p.address);
        const int after = mutateValue (p, before, amountPercent);

        // An unchanged value is not written again: its bytes stay exactly as they were.
        if (after != before)
            PatchParameterWriter::write (result, PatchValues::messageWithValue (p.address, after));
    }

    result.reseal();
    return result;
}

tAllParams PatchMutator::mutate (const tAllParams& patch, int amountPercent, const ParameterLocks& locks)
{
    const int amount = juce::jlimit (minimumAmount, maximumAmount, amountPercent);
    const bool sounding = ! SilenceCheck::isSilent (patch);

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        auto result = drawMutation (patch, amount, locks);

        if (! sounding || ! SilenceCheck::isSilent (result))
            return result;
    }

    // Every draw silenced it (a patch on the edge of silence, a large amount): no change beats
    // a patch that makes no sound.
    auto unchanged = patch;
    unchanged.reseal();
    return unchanged;
}
