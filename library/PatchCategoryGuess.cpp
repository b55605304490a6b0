/*
 * Turns a patch's sound parameters into one category word. guess() reads the envelope that the
 * output page follows and the levels and pitches of three oscillators, then runs a chain of tests
 * in which the first match wins, so their order decides patches that fit several. "lead" is what
 * remains when no test matches.
 */
#include "library/PatchCategoryGuess.h"
#include "model/PatchValues.h"

namespace
{
    constexpr int outputPage = 35;
    constexpr int noisePage = 22;
    const int oscLevelPages[] = { 2, 9, 16 };
    const int oscPitchPages[] = { 3, 10, 17 };
    constexpr int pitchCentre = 6000;        // control units, 100 to the semitone
    constexpr int audibleLevel = 200;

    int value (const tAllParams& patch, int page, int parameter)
    {
        return PatchValues::controlValue (patch, { page, parameter });
    }

    struct Envelope { int attack, decay, sustain, release; bool repeats; };

    // The envelope the output page listens to: one of the four global ones, or its own.
    Envelope outputEnvelope (const tAllParams& patch)
    {
        const int choice = value (patch, outputPage, 70);

        // With choice 2 the five values come from page 0, parameters 22, 30, 38, 46 and 98. A
        // choice outside 0 to 3 selects the output page's own set.
        if (choice >= 0 && choice <= 3)
            return { value (patch, 0, 20 + choice), value (patch, 0, 28 + choice), value (patch, 0, 36 + choice),
                     value (patch, 0, 44 + choice), (value (patch, 0, 96 + choice) & 2) != 0 };

        return { value (patch, outputPage, 11), value (patch, outputPage, 12), value (patch, outputPage, 13),
                 value (patch, outputPage, 14), (value (patch, outputPage, 72) & 2) != 0 };
    }
}

juce::String PatchCategoryGuess::guess (const tAllParams& patch)
{
    const auto env = outputEnvelope (patch);

    int loudestOsc = 0, pitchSum = 0, sounding = 0;

    for (int i = 0; i < 3; ++i)
    {
        const int level = value (patch, oscLevelPages[i], 1);
        loudestOsc = juce::jmax (loudestOsc, level);

        if (level >= audibleLevel)
        {
            pitchSum += value (patch, oscPitchPages[i], 1);
            ++sounding;
        }
    }

    // Equal levels count as not noisy, and oscillators below audibleLevel still count towards
    // loudestOsc.
    const bool noisy = value (patch, noisePage, 1) > loudestOsc;
    const bool percussive = env.sustain < 800;

    if (noisy)
        return percussive && env.decay < 2000 ? "drum" : "fx";

    if (env.repeats)
        return "sequence";

    if (env.attack > 1800)
        return "pad";

    if (percussive)
        return "keys";

    // Oscillators at 6000 and 4800 average 5400, exactly 600 below the centre, which already gives
    // "bass". With none sounding the centre stands in, which avoids a division by zero.
    const int meanPitch = sounding > 0 ? pitchSum / sounding : pitchCentre;

    // Six semitones or more below the centre, or a snappy start with a short release.
    if (meanPitch <= pitchCentre - 600 || (env.attack < 300 && env.release < 1900 && env.sustain < 4000))
        return "bass";

    return "lead";
}

const juce::StringArray& PatchCategoryGuess::knownTags()
{
    static const juce::StringArray tags { "bass", "lead", "pad", "keys", "fx", "drum", "sequence" };
    return tags;
}
