/*
 * Exercises what makes a patch silent, then the ways of making new sounds: mutation, morphing and
 * random draws, with the pacing of outgoing edits in between. Most tests start from a factory
 * patch, change parameters through the helpers below, run one of the makers and read the result
 * back by control value or by stored bytes. The silence check is the common yardstick: it is
 * tested first, and the tests of mutating, morphing and random sounds then rely on its verdict.
 * Seeds are fixed, so a failure repeats.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "model/EditPacer.h"
#include "tools/factory/FactoryBankBuilder.h"
#include "model/ParameterTable.h"
#include "model/PatchMorph.h"
#include "model/PatchMutator.h"
#include "model/PatchParameterWriter.h"
#include "model/RandomPatch.h"
#include "model/SilenceCheck.h"
#include "model/ParameterDisplay.h"
#include "model/RecordName.h"

#include <cstring>
#include <set>

// Mutate, morph and random: new sounds from old ones, and what makes a patch silent.

namespace
{
    using P = SoundParameters;

    /** Patch slot of one of the built-in banks. */
    tAllParams factoryPatch (int bank, int slot)
    {
        int size = 0;
        // The bank number indexes the table of banks directly, so it has to be a bank that exists;
        // the slot is checked against the data's size below.
        const char* data = VarekEditResources::getNamedResource (FactoryBankBuilder::banks[bank].resourceName, size);
        tAllParams p {};

        // A missing resource, or one too short for the slot, leaves the patch all zero bytes
        // instead of stopping here. Slot 49 needs 50 whole patches, hence slot + 1. Several tests
        // first assert that their base patch sounds, before they draw conclusions from it.
        if (data != nullptr && size >= (slot + 1) * PATCH_SIZE)
            std::memcpy (p.bytes, data + slot * PATCH_SIZE, PATCH_SIZE);

        return p;
    }

    int widthOf (ParameterAddress a)
    {
        // The lookup is dereferenced at once, so the address has to be one the parameter table
        // knows. Whatever is neither u8 nor int16 counts as four bytes wide.
        auto t = ParameterTable::find (a.page, a.parameter)->field->type;
        return t == PatchFieldType::u8 ? 1 : t == PatchFieldType::int16 ? 2 : 4;
    }

    bool sameField (const tAllParams& x, const tAllParams& y, ParameterAddress a)
    {
        // Compares the stored bytes, not the control values: two envelope times that read as the
        // same knob value still count as different if their stored numbers differ.
        const int offset = ParameterTable::recordOffset (a.page, a.parameter);
        return std::memcmp (x.bytes + offset, y.bytes + offset, (size_t) widthOf (a)) == 0;
    }

    int value (const tAllParams& p, ParameterAddress a)     { return PatchValues::controlValue (p, a); }

    void set (tAllParams& p, ParameterAddress a, int v)
    {
        // The change goes through a parameter message, so a patch built here holds values a
        // message can set. Stored numbers between two knob steps have to be written raw, as the
        // morph test does.
        PatchParameterWriter::applyParameterChange (p, PatchValues::messageWithValue (a, v));
    }

    /** Which bytes of a patch belong to a parameter field. */
    std::vector<bool> parameterBytes()
    {
        // One flag per byte of the patch, indexed by record offset. Bytes left false belong to no
        // parameter, and the tests use them to show that a new sound leaves the name and structure
        // alone.
        std::vector<bool> covered (PATCH_SIZE, false);

        for (auto& p : SoundParameters::all())
        {
            const int offset = ParameterTable::recordOffset (p.address.page, p.address.parameter);
            for (int i = 0; i < widthOf (p.address); ++i)
                covered[(size_t) (offset + i)] = true;
        }

        return covered;
    }

    bool isEgTime (ParameterAddress a)
    {
        // The form is asked, not the width, because these fields hold a converted time rather than
        // the knob value and need other bounds when compared.
        return ParameterTable::find (a.page, a.parameter)->field->form == PatchFieldForm::egTime;
    }
}

//==============================================================================
TEST (Silence, FactorySoundsAllSound)
{
    // The definition must not call a real sound silent.
    for (int bank = 0; bank < 4; ++bank)
        for (int slot = 0; slot < PATCHES_PER_BANK; ++slot)
            EXPECT_EQ (SilenceCheck::whySilent (factoryPatch (bank, slot)), SilenceCheck::Reason::none)
                << "bank " << bank << " slot " << slot << " " << RecordName::getName (factoryPatch (bank, slot).bytes);
}

TEST (Silence, EachWayOfMakingNoSoundIsFound)
{
    using R = SilenceCheck::Reason;
    // The base has to sound, or a case could pass for a reason that its own changes did not cause.
    const auto base = factoryPatch (0, 0);
    ASSERT_EQ (SilenceCheck::whySilent (base), R::none);

    struct Case
    {
        const char* what;
        // Applied in list order to a copy of the base patch. What a case does not list keeps its
        // factory value.
        std::vector<std::pair<ParameterAddress, int>> changes;
        R expected;
    };

    // Spells out the pair type, so that single envelope parameters can stand in the same list as
    // the braced pairs.
    const auto ownEnvelope = [] (int page, int parameter, int v) { return std::make_pair (ParameterAddress { page, parameter }, v); };

    // Most output cases put 35.1 at 0 so that the sound rests on the envelope alone: with the
    // level held at 3000 the envelope's depth may be 0 and the patch still sounds. In the last
    // case 35.70 = 1 hands the output to EG2, whose attack is 0.21 on page 0, so the page's own
    // attack no longer decides.
    const Case cases[] = {
        { "all oscillator levels at 0", { { { 2, 1 }, 0 }, { { 9, 1 }, 0 }, { { 16, 1 }, 0 }, { { 22, 1 }, 0 } }, R::noSource },
        { "every waveform of every oscillator at 0",
          { { { 4, 1 }, 0 }, { { 5, 1 }, 0 }, { { 7, 1 }, 0 }, { { 13, 1 }, 0 }, { { 14, 1 }, 0 }, { { 11, 1 }, 0 }, { { 12, 1 }, 0 },
            { { 18, 1 }, 0 }, { { 19, 1 }, 0 }, { { 21, 1 }, 0 }, { { 22, 1 }, 0 } }, R::noSource },
        { "levels just below audible", { { { 2, 1 }, 127 }, { { 9, 1 }, 0 }, { { 16, 1 }, 127 }, { { 22, 1 }, 100 } }, R::noSource },
        { "mixer at 0", { { { 23, 1 }, 0 } }, R::mixerShut },
        { "every filter output at 0", { { { 26, 1 }, 0 }, { { 28, 1 }, 0 }, { { 33, 1 }, 0 } }, R::noWayOut },
        { "LPF1 closed with no resonance, the others shut",
          { { { 24, 1 }, 0 }, { { 24, 5 }, 0 }, { { 25, 1 }, 0 }, { { 26, 64 }, 4 }, { { 28, 1 }, 0 }, { { 33, 1 }, 0 } }, R::noWayOut },
        { "output level and its envelope depth at 0", { { { 35, 1 }, 0 }, { { 35, 5 }, 0 } }, R::outputShut },
        { "output envelope attack of 34 seconds", { { { 35, 1 }, 0 }, ownEnvelope (35, 11, 4095) }, R::outputShut },
        { "output envelope delayed 2.4 s with a 3 s attack", { { { 35, 1 }, 0 }, ownEnvelope (35, 10, 4095), ownEnvelope (35, 11, 3160) }, R::outputShut },
        { "output envelope that only clicks", { { { 35, 1 }, 0 }, ownEnvelope (35, 11, 0), ownEnvelope (35, 12, 0), ownEnvelope (35, 13, 0) }, R::outputShut },
        { "output on global EG2 that never opens", { { { 35, 1 }, 0 }, { { 35, 70 }, 1 }, { { 0, 21 }, 4095 } }, R::outputShut },
    };

    for (auto& c : cases)
    {
        // A fresh copy for each case keeps changes from adding up, so one reason for silence
        // cannot hide another.
        auto patch = base;
        for (auto& [address, v] : c.changes)
            set (patch, address, v);

        EXPECT_EQ (SilenceCheck::whySilent (patch), c.expected) << c.what;
    }

    // And what still sounds, near each of those edges.
    const Case sounding[] = {
        { "one oscillator with one waveform", { { { 9, 1 }, 0 }, { { 16, 1 }, 0 }, { { 22, 1 }, 0 }, { { 4, 1 }, 0 }, { { 7, 1 }, 0 },
                                                 { { 13, 1 }, 0 }, { { 14, 1 }, 0 }, { { 5, 1 }, 200 } }, R::none },
        { "noise alone", { { { 2, 1 }, 0 }, { { 9, 1 }, 0 }, { { 16, 1 }, 0 }, { { 22, 1 }, 2000 } }, R::none },
        { "LPF1 closed but resonating", { { { 24, 1 }, 0 }, { { 24, 5 }, 0 }, { { 25, 1 }, 3000 }, { { 26, 64 }, 4 } }, R::none },
        { "LPF1 closed but bypassed", { { { 24, 1 }, 0 }, { { 24, 5 }, 0 }, { { 25, 1 }, 0 }, { { 26, 64 }, 0 } }, R::none },
        { "output level held without an envelope", { { { 35, 1 }, 3000 }, { { 35, 5 }, 0 } }, R::none },
        { "a clap: 1 ms up, 12 ms down", { { { 35, 1 }, 0 }, ownEnvelope (35, 11, 0), ownEnvelope (35, 12, 981), ownEnvelope (35, 13, 0) }, R::none },
        { "output envelope with no sustain but a long decay", { { { 35, 1 }, 0 }, ownEnvelope (35, 11, 0), ownEnvelope (35, 12, 2000), ownEnvelope (35, 13, 0) }, R::none },
    };

    for (auto& c : sounding)
    {
        auto patch = base;
        for (auto& [address, v] : c.changes)
            set (patch, address, v);

        EXPECT_EQ (SilenceCheck::whySilent (patch), c.expected) << c.what;
    }
}

namespace
{
    // The filters' input choices, as their option boxes list them.
    constexpr int lpf1FromMix = 0, lpf1FromLpf2 = 1, lpf1FromHpf = 2, lpf1FromNoise = 3, lpf1FromSaw2 = 5;
    // The same number means another source depending on the filter: 3 is the noise for LPF1 but
    // LPF1's pole 4 for the HPF and LPF2. The lpf1 names therefore belong in a routing's first
    // field and these in the next two. 7 makes the HPF hear LPF2 and LPF2 hear the HPF, so setting
    // it on both makes a loop.
    constexpr int fromMix = 0, fromPole4 = 3, fromNoise = 6, fromOther = 7;   // HPF and LPF2: the other one is LPF2 / HPF

    struct Routing
    {
        // Filled by position in the tests: the three inputs first, then the three outputs, each in
        // the order LPF1, HPF, LPF2. All are plain ints, so the compiler does not notice two
        // swapped values.
        int lpf1Input, hpfInput, lpf2Input;
        int lpf1Out, hpfOut, lpf2Out;     // output levels
    };

    /** A real patch with its filters' inputs and output levels set (LPF1 filtering on pole 4,
        every filter open, no resonance from the HPF). */
    tAllParams routed (const tAllParams& base, Routing r)
    {
        auto patch = base;
        // The frequencies and LPF1's mode are fixed first, so that a silent verdict comes from the
        // routing and not from a filter that the base patch happens to keep closed.
        set (patch, { P::lpf1Frequency, 1 }, 3000);
        set (patch, { P::hpfFrequency, 1 }, 200);
        set (patch, { P::lpf2Frequency, 1 }, 3000);
        set (patch, { P::lpf1Output, P::optionA }, 4);
        // With 0 here LPF1's resonance does not bring in the HPF. Otherwise a base patch that uses
        // that path could feed a loop which the cases expect to be dead.
        set (patch, { P::lpf1Resonance, P::optionA }, 0);
        set (patch, { P::lpf1Frequency, P::optionA }, r.lpf1Input);
        set (patch, { P::hpfFrequency, P::optionA }, r.hpfInput);
        set (patch, { P::lpf2Frequency, P::optionA }, r.lpf2Input);
        set (patch, { P::lpf1Output, 1 }, r.lpf1Out);
        set (patch, { P::hpfOutput, 1 }, r.hpfOut);
        set (patch, { P::lpf2Output, 1 }, r.lpf2Out);
        patch.reseal();
        return patch;
    }
}

TEST (Silence, FilterInputsDecideWhichFiltersCarrySound)
{
    using R = SilenceCheck::Reason;
    // Far from the audible edge on both sides, so these cases turn on the connections and not on
    // the level threshold.
    constexpr int on = 3000, off = 0;

    struct Case { const char* what; Routing routing; R expected; };

    const Case cases[] = {
        { "LPF1 hears LPF2, which hears the HPF, which hears LPF2: a loop with no source",
          { lpf1FromLpf2, fromOther, fromOther, on, off, off }, R::noWayOut },
        { "the loop itself is the only way out",
          { lpf1FromMix, fromOther, fromOther, off, on, on }, R::noWayOut },
        { "LPF1 hears the HPF inside the loop",
          { lpf1FromHpf, fromOther, fromOther, on, off, off }, R::noWayOut },
        { "the HPF hears LPF1's pole, LPF1 hears the HPF: a loop through the poles",
          { lpf1FromHpf, fromPole4, fromMix, on, on, off }, R::noWayOut },

        { "the loop fed by the mixer through LPF1's pole",
          { lpf1FromMix, fromPole4, fromOther, off, off, on }, R::none },
        { "LPF1 hears LPF2, which hears the mixer",
          { lpf1FromLpf2, fromOther, fromMix, on, off, off }, R::none },
        { "the HPF hears the noise straight, LPF2 the HPF",
          { lpf1FromLpf2, fromNoise, fromOther, on, off, off }, R::none },
        { "LPF1 hears oscillator 2's sawtooth straight",
          { lpf1FromSaw2, fromOther, fromOther, on, off, off }, R::none },
    };

    // Two base patches, so that the verdict is shown to follow the routing and not the rest of one
    // particular sound.
    for (const int slot : { 0, 21 })
    {
        const auto base = factoryPatch (1, slot);
        ASSERT_EQ (SilenceCheck::whySilent (base), R::none);

        for (const auto& c : cases)
            EXPECT_EQ (SilenceCheck::whySilent (routed (base, c.routing)), c.expected) << c.what << ", slot " << slot;
    }

    // A filter that hears a generator straight sounds with the mixer shut or with nothing in it.
    auto noiseOnly = routed (factoryPatch (0, 0), { lpf1FromNoise, fromOther, fromOther, on, off, off });
    // LPF1 is the only filter with its output up and it hears the noise directly, so closing the
    // mixer takes nothing from it. The HPF and LPF2 hear just each other and play no part.
    set (noiseOnly, { P::mixLevel, 1 }, 0);
    EXPECT_EQ (SilenceCheck::whySilent (noiseOnly), R::none);
    set (noiseOnly, { P::lpf1Frequency, P::optionA }, lpf1FromMix);
    // Now LPF1 hears the shut mixer. The reason is mixerShut and not noWayOut, because the filter
    // path itself is open and the break lies before it.
    EXPECT_EQ (SilenceCheck::whySilent (noiseOnly), R::mixerShut);

    // LPF1 and LPF2 hear each other; the HPF hears the mixer but its output is shut. LPF1's
    // resonance fed from the HPF brings the HPF's sound into the loop.
    auto resonance = routed (factoryPatch (0, 0), { lpf1FromLpf2, fromMix, fromPole4, 3000, 0, 0 });
    EXPECT_EQ (SilenceCheck::whySilent (resonance), R::noWayOut);
    // Option 2 makes the HPF the source of LPF1's resonance. It carries sound only with an amount
    // above 0, so the verdict changes with the option and the amount together, and changes back
    // when the amount returns to 0.
    set (resonance, { P::lpf1Resonance, P::optionA }, 2);
    set (resonance, { P::lpf1Resonance, 1 }, 2000);
    EXPECT_EQ (SilenceCheck::whySilent (resonance), R::none);
    set (resonance, { P::lpf1Resonance, 1 }, 0);
    EXPECT_EQ (SilenceCheck::whySilent (resonance), R::noWayOut) << "no resonance, nothing carried";
}

TEST (Silence, MutateAndMorphNeverCloseALoopOfFilters)
{
    // The only way out is LPF2, which hears the HPF, which hears the mixer. Mutating the HPF's
    // input to LPF2 closes a loop that nothing feeds.
    const auto sounding = routed (factoryPatch (1, 4), { lpf1FromMix, fromMix, fromOther, 0, 0, 3000 });
    ASSERT_FALSE (SilenceCheck::isSilent (sounding));

    // Everything that mutation may touch is locked except one choice, so any silence found below
    // comes from the HPF's input alone. Global settings need no lock, since mutation leaves them
    // as they are.
    ParameterLocks onlyTheHpfInput;
    for (auto& p : SoundParameters::all())
        if (p.isSoundParameter() && ! (p.address == ParameterAddress { P::hpfFrequency, P::optionA }))
            onlyTheHpfInput.setLocked (p.address, true);

    std::set<int> inputsReached;

    for (int seed = 1; seed <= 300; ++seed)
    {
        PatchMutator mutator (seed);
        // At 100 % the whole list of inputs is within reach, including the forbidden one. A
        // smaller amount could miss it simply by not reaching that far, and the test would then
        // show nothing.
        const auto mutated = mutator.mutate (sounding, 100, onlyTheHpfInput);
        const int input = value (mutated, { P::hpfFrequency, P::optionA });
        // A seed that leaves the input at the mixer counts here too. The check on the set's size
        // keeps the loop from passing merely because nothing was mutated.
        inputsReached.insert (input);
        ASSERT_NE (input, fromOther) << "seed " << seed << ": the HPF hears LPF2, which hears only the HPF";
        ASSERT_FALSE (SilenceCheck::isSilent (mutated)) << "seed " << seed;
    }

    EXPECT_GE (inputsReached.size(), 6u) << "the input was mutated, to every other choice";

    // Morph between two routings that each sound, one through a chain the other breaks: at
    // every step the routing is one end's whole, and the way out stays open.
    const auto chain = routed (factoryPatch (1, 4), { lpf1FromLpf2, fromOther, fromMix, 3000, 0, 0 });
    // Here LPF1 hears the mixer, while the HPF and LPF2 hear each other with their outputs shut.
    // Taking LPF1's input from the first patch and LPF2's from this one would put LPF1 on the dead
    // loop. So the inputs must not change over one by one, even though each end sounds.
    const auto loopAside = routed (factoryPatch (2, 9), { lpf1FromMix, fromOther, fromOther, 3000, 0, 0 });
    ASSERT_FALSE (SilenceCheck::isSilent (chain));
    ASSERT_FALSE (SilenceCheck::isSilent (loopAside));

    for (int step = 0; step <= 20; ++step)
    {
        const auto blended = PatchMorph::blend (chain, loopAside, step / 20.0);
        EXPECT_FALSE (SilenceCheck::isSilent (blended)) << "morph at " << step * 5 << " %";
        const int lpf1Input = value (blended, { P::lpf1Frequency, P::optionA });
        const int lpf2Input = value (blended, { P::lpf2Frequency, P::optionA });
        EXPECT_FALSE (lpf1Input == lpf1FromLpf2 && lpf2Input == fromOther) << "LPF1 on a loop at " << step * 5 << " %";
    }
}

//==============================================================================
TEST (Mutate, ChangesASubsetWithinTheAmountAndNeverLockedNameOrGlobalSettings)
{
    ParameterLocks locks;
    // Picks from several pages, with global envelope and LFO settings among them, so that locking
    // is shown to go by address and not by page or kind.
    for (auto a : { ParameterAddress { 3, 1 }, { 24, 1 }, { 24, 64 }, { 0, 21 }, { 0, 80 }, { 35, 11 }, { 5, 30 } })
        locks.setLocked (a, true);

    const auto covered = parameterBytes();
    const struct { int bank, slot; } sources[] = { { 0, 0 }, { 1, 17 }, { 2, 33 }, { 3, 49 } };

    for (int amount : { 1, 5, 25, 60, 100 })
    {
        for (auto source : sources)
        {
            SCOPED_TRACE ("amount " + std::to_string (amount) + "%, bank " + std::to_string (source.bank)
                          + " slot " + std::to_string (source.slot));
            const auto before = factoryPatch (source.bank, source.slot);
            // The seed differs for each pair of amount and slot, such as 25017 for 25 % on slot
            // 17, and is the same on every run.
            PatchMutator mutator (amount * 1000 + source.slot);
            const auto after = mutator.mutate (before, amount, locks);

            EXPECT_TRUE (after.isValid());
            EXPECT_FALSE (SilenceCheck::isSilent (after)) << "a sounding patch stays sounding";

            for (int i = 8; i < PATCH_SIZE; ++i)
                if (! covered[(size_t) i])
                {
                    ASSERT_EQ (before.bytes[i], after.bytes[i]) << "byte " << i << " is no parameter's (the name, offsets...)";
                }

            int changed = 0, changeable = 0;

            for (auto& p : SoundParameters::all())
            {
                if (! p.isSoundParameter() || locks.isLocked (p.address))
                {
                    // Locked parameters and global settings have to match byte for byte. Comparing
                    // control values would let a rewritten envelope time pass as long as it
                    // rounded to the same knob position.
                    EXPECT_TRUE (sameField (before, after, p.address))
                        << "parameter " << p.address.page << "." << p.address.parameter << " must stay";
                    continue;
                }

                ++changeable;

                if (sameField (before, after, p.address))
                    continue;

                ++changed;
                const int was = value (before, p.address), is = value (after, p.address);
                int range = p.range();

                if (p.kind == SoundParameter::Kind::envelopeChoice)
                {
                    range = 4;   // EG1..EG4 and the page's own
                    // The page's own envelope is stored far from the other choices, as 255, so
                    // distance is counted in places in the list. Going from 255 to EG4 (3) is one
                    // step and not 252. At 25 % one step is allowed, 4 * 25 / 100; at 5 % the
                    // division gives 0 and no move is allowed.
                    auto index = [] (int v) { return v <= 3 ? v : 4; };
                    EXPECT_LE (std::abs (index (is) - index (was)), range * amount / 100);
                    continue;
                }

                if (p.kind == SoundParameter::Kind::lfoRate)
                {
                    // The sign tells the two meanings apart: negative values are clock divisions,
                    // the others free rates. Each side has its own range, so 5 % allows 32 * 5 /
                    // 100 = 1 division but 4095 * 5 / 100 = 204 steps of free rate.
                    EXPECT_EQ (was < 0, is < 0) << "a clock-synchronised LFO stays synchronised";
                    range = was < 0 ? 32 : 4095;
                }

                // Rounds down, so a parameter with a range below 100 may not move at all at 1 %.
                const int largest = range * amount / 100;
                EXPECT_GE (is, p.minValue);
                EXPECT_LE (is, p.maxValue);

                if (isEgTime (p.address))
                {
                    // Stored as a time: within the times of the two knob values at the bounds.
                    const int offset = ParameterTable::recordOffset (p.address.page, p.address.parameter);
                    const int time = after.readInt32 (offset);
                    // The stored number falls as the knob value rises, so the upper knob bound
                    // gives the lower limit here and the lower bound the upper one. The knob is
                    // held to 0..4095 before converting, because was + largest can go past the
                    // end.
                    EXPECT_GE (time, ParameterDisplay::convertEGValueToTime (juce::jmin (4095, was + largest)));
                    EXPECT_LE (time, ParameterDisplay::convertEGValueToTime (juce::jmax (0, was - largest)));
                }
                else
                {
                    EXPECT_LE (std::abs (is - was), largest)
                        << "parameter " << p.address.page << "." << p.address.parameter << ": " << was << " -> " << is;
                }
            }

            // A random subset: some parameters, never nearly all of them.
            if (amount >= 25)
            {
                // The lower bound is asked from 25 % up, because at small amounts many steps round
                // to nothing and few parameters change. The upper bound below holds at every
                // amount.
                EXPECT_GT (changed, changeable / 10);
            }
            EXPECT_LT (changed, changeable / 2);
        }
    }
}

TEST (Mutate, TheSameSeedGivesTheSameMutation)
{
    const auto patch = factoryPatch (0, 5);
    const ParameterLocks none;
    // Three separate mutators, each used once: two with one seed have to agree on every byte, and
    // the third shows that the seed matters at all.
    PatchMutator a (42), b (42), c (43);
    const auto first = a.mutate (patch, 30, none);
    EXPECT_EQ (std::memcmp (first.bytes, b.mutate (patch, 30, none).bytes, PATCH_SIZE), 0);
    EXPECT_NE (std::memcmp (first.bytes, c.mutate (patch, 30, none).bytes, PATCH_SIZE), 0);
}

TEST (Mutate, LocksAreKeptAsSettingsText)
{
    ParameterLocks locks;
    EXPECT_TRUE (locks.toggle ({ 3, 1 }));
    EXPECT_TRUE (locks.toggle ({ 0, 21 }));
    EXPECT_TRUE (locks.toggle ({ 35, 115 }));
    EXPECT_TRUE (locks.toggle ({ 24, 11 }));
    // toggle returns the new state, so the second call on 24.11 gives false and the address is
    // missing from the text below.
    EXPECT_FALSE (locks.toggle ({ 24, 11 }));

    const auto text = locks.toString();
    // Ordered by page and then parameter as numbers, not in the order they were toggled, so equal
    // sets of locks give equal text.
    EXPECT_EQ (text, juce::String ("0.21 3.1 35.115"));
    EXPECT_TRUE (ParameterLocks::fromString (text) == locks);

    // What no patch has is not read: page 30 shares its block, 99 is no parameter, junk is junk.
    const auto read = ParameterLocks::fromString ("3.1 30.1 5.99 x.y 7. .4 -1.1 36.1 9.1000 0.21");
    EXPECT_EQ (read.toString(), juce::String ("0.21 3.1"));
}

//==============================================================================
TEST (Morph, EndsAreThePatchesByteForByteInEveryParameterField)
{
    // Pairs far apart: factory sounds of different banks, and a random sound with envelope
    // times no knob value gives (no NRPN message could set them).
    auto odd = RandomPatch (7).make (factoryPatch (0, 3));
    // Written straight into the record, past the message path, since a message would give the
    // nearest time a knob can set. The ends of a morph have to return such a number exactly, not
    // converted to a knob value and back.
    for (auto offset : { ParameterTable::recordOffset (24, 11), ParameterTable::recordOffset (0, 22), ParameterTable::recordOffset (35, 14) })
        odd.writeInt32 (offset, 123457);
    odd.reseal();

    const std::pair<tAllParams, tAllParams> pairs[] = {
        { factoryPatch (0, 0), factoryPatch (1, 10) },
        { factoryPatch (2, 40), factoryPatch (3, 2) },
        { factoryPatch (1, 1), odd },
        { odd, factoryPatch (0, 49) },
    };

    for (auto& [a, b] : pairs)
    {
        // Positions 0 and 1 are compared field by field. Global settings are included, so a morph
        // carries them across too, where Mutate and Random keep the first patch's.
        const auto start = PatchMorph::blend (a, b, 0.0);
        const auto end = PatchMorph::blend (a, b, 1.0);
        int differing = 0;

        for (auto& p : SoundParameters::all())
        {
            differing += sameField (a, b, p.address) ? 0 : 1;
            EXPECT_TRUE (sameField (start, a, p.address)) << "0%: " << p.address.page << "." << p.address.parameter;
            EXPECT_TRUE (sameField (end, b, p.address)) << "100%: " << p.address.page << "." << p.address.parameter;
        }

        // Two nearly equal patches would pass the checks above without showing anything.
        EXPECT_GT (differing, 20) << "the pair tells something";
        EXPECT_EQ (RecordName::getName (end.bytes), RecordName::getName (a.bytes)) << "the name stays the active patch's";
        EXPECT_TRUE (end.isValid());
        // Positions outside 0..1 are held at the nearer end: -0.5 gives the patch at 0 and 7.0 the
        // patch at 1, without running on past the second sound.
        EXPECT_EQ (std::memcmp (PatchMorph::blend (a, b, -0.5).bytes, start.bytes, PATCH_SIZE), 0);
        EXPECT_EQ (std::memcmp (PatchMorph::blend (a, b, 7.0).bytes, end.bytes, PATCH_SIZE), 0);
    }
}

TEST (Morph, InBetweenContinuousValuesMeetAndChoicesJumpAtTheMiddle)
{
    // Both start as the same patch, so the parameters set below are the only ones that differ.
    auto a = factoryPatch (0, 0), b = a;

    set (a, { 24, 1 }, 1000);   set (b, { 24, 1 }, 3000);       // LPF1 frequency
    set (a, { 3, 1 }, 6000);    set (b, { 3, 1 }, 7200);        // OSC1 pitch, stored times 3
    set (a, { 5, 30 }, -4000);  set (b, { 5, 30 }, 4000);       // a bipolar amount
    set (a, { 0, 20 }, 0);      set (b, { 0, 20 }, 2000);       // EG1 attack, stored as a time
    set (a, { 5, 85 }, 2);      set (b, { 5, 85 }, 40);         // a waveform
    set (a, { 9, 70 }, 255);    set (b, { 9, 70 }, 1);          // own envelope or EG2
    set (a, { 0, 4 }, -5);      set (b, { 0, 4 }, 1000);        // clock division or free rate

    const auto half = PatchMorph::blend (a, b, 0.5);
    EXPECT_EQ (value (half, { 24, 1 }), 2000);
    EXPECT_EQ (value (half, { 3, 1 }), 6600);
    EXPECT_EQ (value (half, { 5, 30 }), 0);
    // The middle itself already belongs to the second patch: at 0.5 the waveform is 40, while at
    // 0.49 it is still 2.
    EXPECT_EQ (value (half, { 5, 85 }), 40);
    EXPECT_EQ (value (half, { 9, 70 }), 1);
    // Halfway between -5 and 1000 would be about 497, a free rate that belongs to neither end.
    // When the two sides differ in meaning the value jumps like a choice.
    EXPECT_EQ (value (half, { 0, 4 }), 1000);

    // The envelope time is halfway in stored units, as near as a knob value gets.
    const int attackOffset = ParameterTable::recordOffset (0, 20);
    const int midTime = (a.readInt32 (attackOffset) + b.readInt32 (attackOffset)) / 2;
    const int time = half.readInt32 (attackOffset);
    const int knob = value (half, { 0, 20 });
    EXPECT_EQ (time, ParameterDisplay::convertEGValueToTime (knob)) << "a time an NRPN message can set";
    // Times fall as the knob rises, so the next knob value gives the lower neighbour and the one
    // before gives the upper. The exact middle has to lie between these two, which pins the knob
    // to within one step.
    EXPECT_GE (midTime, ParameterDisplay::convertEGValueToTime (knob + 1));
    EXPECT_LE (midTime, ParameterDisplay::convertEGValueToTime (knob - 1));

    const auto quarter = PatchMorph::blend (a, b, 0.25), justBefore = PatchMorph::blend (a, b, 0.49);
    EXPECT_EQ (value (quarter, { 24, 1 }), 1500);
    EXPECT_EQ (value (quarter, { 3, 1 }), 6300);
    EXPECT_EQ (value (justBefore, { 5, 85 }), 2);
    EXPECT_EQ (value (justBefore, { 9, 70 }), 255);
    EXPECT_EQ (value (justBefore, { 0, 4 }), -5);

    // A sweep moves every continuous value one way only.
    int last = value (a, { 5, 30 });
    for (int percent = 1; percent <= 100; ++percent)
    {
        // The value climbs from -4000 to 4000, about 80 per percent. Equal neighbours are allowed,
        // a step back is not.
        const int v = value (PatchMorph::blend (a, b, percent / 100.0), { 5, 30 });
        EXPECT_GE (v, last);
        last = v;
    }
}

//==============================================================================
TEST (EditPacing, OnlyTheLatestValueOfEachParameterWaitsAndTheRateHolds)
{
    juce::uint32 t = 1000;
    // The clock is the test's own variable, so time moves only where t is changed. At 100 messages
    // a second one message is earned every 10 ms, and at most 4 can be saved up for a burst.
    EditPacer pacer ([&t] { return t; }, 100, 4);

    auto edit = [] (int page, int parameter, int v)
    {
        return PatchValues::messageWithValue ({ page, parameter }, v);
    };

    // Ten parameters moved five times each while nothing could leave.
    for (int round = 0; round < 5; ++round)
        for (int page = 1; page <= 10; ++page)
            pacer.push (edit (page, 5, round * 100 + page));

    // Fifty edits went in, but each parameter has a single place in the queue, so ten are left.
    EXPECT_EQ (pacer.getNumWaiting(), 10);

    auto due = pacer.takeDue();
    ASSERT_EQ (due.size(), 4u) << "a burst at once";
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (due[(size_t) i].page, i + 1) << "in the order first moved";
        // The value travels offset by 8192. Page 3 was last pushed in round 4 with 4 * 100 + 3, so
        // 403 is expected.
        EXPECT_EQ (due[(size_t) i].value14() - 8192, 400 + i + 1) << "the latest value";
    }

    EXPECT_TRUE (pacer.takeDue().empty()) << "no time has passed";
    t += 9;
    // Asking too early must not use up the 0.9 already earned, or the one millisecond that follows
    // could not complete a message.
    EXPECT_TRUE (pacer.takeDue().empty()) << "0.9 of a message";
    t += 1;
    EXPECT_EQ (pacer.takeDue().size(), 1u);

    // A newer value of a waiting parameter keeps its place.
    pacer.push (edit (8, 5, 7777));
    t += 20;
    due = pacer.takeDue();
    ASSERT_EQ (due.size(), 2u);
    EXPECT_EQ (due[0].page, 6);
    EXPECT_EQ (due[1].page, 7);
    t += 10;
    due = pacer.takeDue();
    ASSERT_EQ (due.size(), 1u);
    EXPECT_EQ (due[0].value14() - 8192, 7777);

    // Over a long drag the average stays at the rate.
    int sent = 0;
    for (int ms = 0; ms < 2000; ++ms)
    {
        ++t;
        // Thirty parameters in turn, one edit per millisecond, fill the queue faster than it
        // empties, so the rate sets the count and not a lack of edits. 2000 ms at 100 a second
        // make 200 messages; the bounds leave room for a fraction at the start and for one burst.
        pacer.push (edit (1 + ms % 30, 5, ms));
        sent += (int) pacer.takeDue().size();
    }
    EXPECT_GE (sent, 199);
    EXPECT_LE (sent, 200 + 4);

    // Moving on sends what waits at once, and nothing is left.
    const int left = pacer.getNumWaiting();
    EXPECT_EQ ((int) pacer.takeAll().size(), left);
    EXPECT_TRUE (pacer.isEmpty());
}

//==============================================================================
TEST (Random, TenThousandSoundsAllSoundAndStayWithinMusicalLimits)
{
    const auto base = factoryPatch (0, 7);
    const auto covered = parameterBytes();
    std::set<int> waveformsSeen, pitchesSeen;
    int hpfJoined = 0;

    for (int seed = 1; seed <= 10000; ++seed)
    {
        // A new generator for each seed, so the seed in a failure message is enough to make that
        // sound again by itself.
        RandomPatch random (seed);
        const auto patch = random.make (base);

        const auto reason = SilenceCheck::whySilent (patch);
        ASSERT_EQ (reason, SilenceCheck::Reason::none) << "seed " << seed << " is silent (" << (int) reason << ")";
        ASSERT_TRUE (patch.isValid());

        for (auto& p : SoundParameters::all())
        {
            const int v = value (patch, p.address);

            if (! p.isSoundParameter())
            {
                ASSERT_TRUE (sameField (patch, base, p.address)) << "global settings stay";
                continue;
            }

            // The musical limits and the parameter's own range are checked separately, since
            // limits set too wide would otherwise let an impossible value through.
            const auto limits = RandomPatch::limitsFor (p.address);
            ASSERT_TRUE (limits.contains (v)) << "seed " << seed << " parameter " << p.address.page << "." << p.address.parameter
                                              << " = " << v << " outside " << limits.low << ".." << limits.high;
            ASSERT_GE (v, p.minValue);
            ASSERT_LE (v, p.maxValue);
        }

        if (seed <= 100)
            for (int i = 8; i < PATCH_SIZE; ++i)
                if (! covered[(size_t) i])
                {
                    ASSERT_EQ (patch.bytes[i], base.bytes[i]) << "the name and bytes no parameter covers stay";
                }

        waveformsSeen.insert (value (patch, { 5, 85 }));
        pitchesSeen.insert (value (patch, { 10, 1 }));
        hpfJoined += value (patch, { 28, 1 }) > 0 ? 1 : 0;
    }

    // Random, not one sound: the draws spread over what the limits allow.
    EXPECT_EQ (waveformsSeen.size(), 50u);
    EXPECT_GT (pitchesSeen.size(), 100u);
    // The HPF's output is above 0 in between 20 % and 60 % of the sounds: it joins often, but is
    // no fixed part of each one.
    EXPECT_GT (hpfJoined, 2000);
    EXPECT_LT (hpfJoined, 6000);
}

TEST (Random, LimitsPerClassAreMusical)
{
    // What each class of parameter is held to, in the synthesizer's units.
    auto ms = [] (int knob) { return SilenceCheck::egTimeMs (knob); };

    for (int page : { 0, 3, 24, 35 })
    {
        // Serves as a switch and not as a number to add: 0 selects the second argument of limit,
        // -1 the first. So the attack is looked up as 0.20 on page 0, and under P::egAttack on the
        // other pages.
        const int base = page == 0 ? 0 : -1;   // page 0 numbers its four EGs from 20, 28, 44, 12
        auto limit = [&] (int pageParameter, int globalParameter)
        {
            return RandomPatch::limitsFor ({ page, base < 0 ? pageParameter : globalParameter });
        };

        EXPECT_LE (ms (limit (P::egAttack, 20).high), 2100.0) << "attack at most about 2 s, page " << page;
        EXPECT_LE (ms (limit (P::egDecay, 28).high), 4500.0) << "decay, page " << page;
        EXPECT_LE (ms (limit (P::egRelease, 44).high), 3500.0) << "release, page " << page;
        EXPECT_LE (SilenceCheck::egDelayMs (limit (P::egDelay, 12).high), 110.0) << "delay, page " << page;
    }

    // Oscillators within two octaves of the centre (100 per semitone).
    for (int page : { 3, 10, 17 })
    {
        // Two octaves are 24 semitones of 100 units, which gives 3600 to 8400 around the centre of
        // 6000.
        EXPECT_GE (RandomPatch::limitsFor ({ page, 1 }).low, 6000 - 2400);
        EXPECT_LE (RandomPatch::limitsFor ({ page, 1 }).high, 6000 + 2400);
        EXPECT_LE (std::abs (RandomPatch::limitsFor ({ page, P::lfoAmount }).high), 37) << "vibrato under half a semitone";
    }

    // The way through is always open: mixer, LPF1 output well above the audible edge, LPF1 never closed.
    for (int page : { (int) P::mixLevel, (int) P::lpf1Output })
        EXPECT_GE (RandomPatch::limitsFor ({ page, 1 }).low, 16 * SilenceCheck::audibleLevel);
    // Frequency and envelope depth add up, so the lowest draw of both together is the worst case,
    // and even that has to stay above the point where the low pass counts as closed.
    EXPECT_GT (RandomPatch::limitsFor ({ P::lpf1Frequency, 1 }).low + RandomPatch::limitsFor ({ P::lpf1Frequency, P::egDepth }).low,
               SilenceCheck::closedLowPass);
    // The output's sound is carried by its envelope, so the limits have to hold together: enough
    // depth, an attack short enough to open within a note, and a sustain that keeps it open.
    // Loosening one could let silent sounds through even if the others stayed.
    EXPECT_GE (RandomPatch::limitsFor ({ P::outputLevel, P::egDepth }).low, 16 * SilenceCheck::audibleLevel);
    EXPECT_LE (ms (RandomPatch::limitsFor ({ P::outputLevel, P::egAttack }).high), 400.0) << "the output opens within a note";
    EXPECT_GE (RandomPatch::limitsFor ({ P::outputLevel, P::egSustain }).low, 1500);
    EXPECT_EQ (RandomPatch::limitsFor ({ P::masterPitch, 1 }).high, 0);

    // Global settings have no musical limits of Random's: their whole range, and Random leaves them.
    auto* global = SoundParameters::find ({ 0, 64 });
    ASSERT_NE (global, nullptr);
    EXPECT_FALSE (global->isSoundParameter());
}

TEST (Random, TheSameSeedGivesTheSameSound)
{
    const auto base = factoryPatch (1, 0);
    RandomPatch a (99), b (99), c (100);
    const auto first = a.make (base);
    EXPECT_EQ (std::memcmp (first.bytes, b.make (base).bytes, PATCH_SIZE), 0);
    EXPECT_NE (std::memcmp (first.bytes, c.make (base).bytes, PATCH_SIZE), 0);
    // The generator moves on with each call, so one object gives a row of different sounds and the
    // seed fixes the whole row.
    EXPECT_NE (std::memcmp (first.bytes, a.make (base).bytes, PATCH_SIZE), 0) << "the next draw is another sound";
}

TEST (Morph, AtTheEndEveryMainValueSoundsAsTheSecondPatchsEvenWhereThePageOffsetsDiffer)
{
    // The factory banks all use offset 0; a patch from elsewhere need not. Offsets on pitch and
    // other pages, of both signs, on either side.
    auto a = factoryPatch (0, 4), b = factoryPatch (1, 12);
    const struct { int page, offsetA, offsetB; } offsets[] = { { 3, 0, -378 }, { 10, 240, 0 }, { 9, -50, 75 }, { 24, 100, -100 } };

    for (auto& o : offsets)
    {
        const int block = PatchLayout::pageBlockOffset (o.page);
        // Both main values are read before the offsets change and set again afterwards. Each patch
        // thus sounds as before, while its stored value and offset are split differently. Writing
        // the offsets alone would shift the pitch or level that the test compares with.
        const int soundA = a.getMainValue (o.page), soundB = b.getMainValue (o.page);
        a.writeInt16 (block + PatchLayout::pageValueOffset, o.offsetA);
        b.writeInt16 (block + PatchLayout::pageValueOffset, o.offsetB);
        a.setMainValue (o.page, soundA);
        b.setMainValue (o.page, soundB);
    }

    a.reseal();
    b.reseal();

    for (double t : { 1.0, 0.5, 0.0 })
    {
        const auto blend = PatchMorph::blend (a, b, t);

        for (auto& o : offsets)
        {
            const int block = PatchLayout::pageBlockOffset (o.page);
            // Since the offset stays the first patch's even at 1.0, copying the second patch's
            // stored value would miss its sound wherever the offsets differ, as on page 3 with 0
            // and -378. The blend has to work on the main value and fit the stored one to the
            // offset it keeps.
            EXPECT_EQ (blend.readInt16 (block + PatchLayout::pageValueOffset), o.offsetA) << "the offset stays the first patch's";

            const int from = a.getMainValue (o.page), to = b.getMainValue (o.page);
            // The ends are known exactly and allow no error. At 0.5 the integer division drops a
            // half when the sum is odd, hence the tolerance of 1 there.
            const int expected = t == 1.0 ? to : (t == 0.0 ? from : (from + to) / 2);
            EXPECT_NEAR (blend.getMainValue (o.page), expected, t == 0.5 ? 1 : 0) << "page " << o.page << " at " << t;
        }
    }
}
