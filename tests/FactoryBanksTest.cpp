/*
 * Rebuilds the factory banks from their text descriptions and checks them at three levels: as
 * whole images, patch by patch, and as single control values. The build runs once and its results
 * are shared by the tests that need them. One test holds those results against the committed files
 * and the embedded resources. Another reads the embedded banks and gathers range and playability
 * problems as lists of text, so one run reports every fault of a patch. The last feeds small
 * made-up descriptions to the same builder to see which it refuses.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tools/factory/FactoryBankBuilder.h"
#include "model/PatchLayout.h"
#include "model/ParameterDisplay.h"
#include "model/RecordName.h"
#include "TemporaryFolder.h"

#include <set>
#include <string>
#include <vector>

namespace
{
    // Descriptions and committed images are read from the source tree at run time, so the tests
    // need that tree where it was when they were built.
    const juce::File sourceDir (VAREK_SOURCE_DIR);
    const juce::File descriptions = sourceDir.getChildFile ("tools/factory");

    // An unknown resource name gives an empty block rather than a crash, so callers must check the
    // size before they read patches out of it.
    juce::MemoryBlock embedded (const char* resourceName)
    {
        int size = 0;
        const char* data = VarekEditResources::getNamedResource (resourceName, size);
        return data == nullptr ? juce::MemoryBlock() : juce::MemoryBlock (data, (size_t) size);
    }

    // Returns a view into the bank's own memory, without a bounds check: the block must outlive
    // the reference, and the slot must lie within the bank. Patches sit back to back, so slot 2
    // starts at 2 * PATCH_SIZE.
    const tAllParams& patchAt (const juce::MemoryBlock& bank, int slot)
    {
        return *reinterpret_cast<const tAllParams*> (static_cast<const uint8_t*> (bank.getData()) + slot * PATCH_SIZE);
    }

    // Built once for the whole suite: every test reads the same results.
    const std::vector<FactoryBankBuilder::Result>& builtBanks()
    {
        // The static is filled on the first call. A failed build is stored like any other, so a
        // test must assert ok() before it uses the bank or the names.
        static const auto results = []
        {
            std::vector<FactoryBankBuilder::Result> r;
            // Results keep the order of FactoryBankBuilder::banks. The tests rely on that when
            // they pair a result with its source by index.
            for (const auto& source : FactoryBankBuilder::banks)
                r.push_back (FactoryBankBuilder::buildBank (descriptions.getChildFile (source.descriptionFile)));
            return r;
        }();
        return results;
    }

    // A type other than u8 and int16 counts as four bytes. A new type of another width needs its
    // own case here, or the stray-byte scan in problemsOf marks the wrong bytes.
    int width (PatchFieldType t)    { return t == PatchFieldType::u8 ? 1 : t == PatchFieldType::int16 ? 2 : 4; }

    // The page a block is shown as on the panel (the first page that selects it).
    int pageOfBlock (int block)
    {
        // Several pages can share one block, and counting upwards gives the lowest of them.
        for (int page = 1; page <= 35; ++page)
            if (PatchLayout::blockIndex (page) == block)
                return page;

        // problemsOf uses the result as a page number without testing it, so each block up to
        // blockIndex (35) needs a page that selects it.
        return -1;
    }

    /** Every problem found in one patch: fields outside their ranges and stray bytes. */
    std::vector<std::string> problemsOf (const tAllParams& p)
    {
        std::vector<std::string> problems;
        // One flag for each byte of the patch, set as the fields are visited. What is still unset
        // at the end belongs to no known field and has to be zero.
        std::vector<bool> interpreted (PATCH_SIZE, false);

        // Offsets count from the start of the patch, and the vector is indexed unchecked, so a
        // field must lie wholly within PATCH_SIZE.
        auto mark = [&] (int offset, int size) { for (int i = 0; i < size; ++i) interpreted[(size_t) (offset + i)] = true; };
        auto check = [&] (const PatchField& f, int offset, const std::string& where)
        {
            mark (offset, width (f.type));
            const int v = p.read (offset, f.type);
            // Envelope times are stored converted, and the conversion falls as the control value
            // rises. Control 4095 therefore gives the lower bound and control 0 the upper one;
            // swapping them would reject every time.
            const bool ok = f.form == PatchFieldForm::egTime ? (v >= ParameterDisplay::convertEGValueToTime (4095) && v <= ParameterDisplay::convertEGValueToTime (0))
                                                             : (v >= f.minValue && v <= f.maxValue);
            if (! ok)
                problems.push_back (where + "." + f.name + " = " + std::to_string (v));
        };

        // The header is only marked here, so that it does not count as stray bytes. Its validity
        // and the name are checked by the test that calls this.
        mark (0, PatchLayout::headerSize);

        for (int l = 0; l < PatchLayout::globalLfoCount; ++l)
            for (int i = 0; i < PatchLayout::numGlobalLfoFields; ++i)
                check (PatchLayout::globalLfoFields[i], PatchLayout::globalLfoOffset (l) + PatchLayout::globalLfoFields[i].offset, "lfo" + std::to_string (l + 1));

        for (int e = 0; e < PatchLayout::globalEgCount; ++e)
            for (int i = 0; i < PatchLayout::numGlobalEgFields; ++i)
                check (PatchLayout::globalEgFields[i], PatchLayout::globalEgOffset (e) + PatchLayout::globalEgFields[i].offset, "eg" + std::to_string (e + 1));

        // Global fields carry offsets from the start of the patch, so no base is added, unlike the
        // LFO and envelope fields above.
        for (int i = 0; i < PatchLayout::numGlobalFields; ++i)
            check (PatchLayout::globalFields[i], PatchLayout::globalFields[i].offset, "global");

        // Goes by block and not by page, so a block shared by several pages is checked and
        // reported once.
        for (int block = 0; block <= PatchLayout::blockIndex (35); ++block)
        {
            const int page = pageOfBlock (block);
            const int base = PatchLayout::pageBlockOffset (page);
            const std::string where = "page" + std::to_string (page);

            for (int i = 0; i < PatchLayout::numPageFields; ++i)
            {
                const auto& f = PatchLayout::pageFields[i];

                // The main value's range depends on the page, so it can't be checked against the
                // limits in the field table like the other fields.
                if (f.form != PatchFieldForm::mainValue)
                {
                    check (f, base + f.offset, where);
                    continue;
                }

                // Skipping check also skips its marking, so it is done here; otherwise a non-zero
                // main value would be reported as uninterpreted bytes.
                mark (base + f.offset, width (f.type));
                const int v = p.getMainValue (page);
                // Pitch pages run from 0 to 12000, with the centre at 6000. Page 1 alone may go
                // negative, down to -4095, and other pages run from 0 to 4095.
                const int low = PatchLayout::isPitchPage (page) ? 0 : page == 1 ? -4095 : 0;
                const int high = PatchLayout::isPitchPage (page) ? 12000 : 4095;

                if (v < low || v > high)
                    problems.push_back (where + ".value = " + std::to_string (v));
            }

            if (p.readInt16 (base + PatchLayout::pageValueOffset) != 0)
                problems.push_back (where + ".valueOffset not zero");
        }

        // A non-zero byte here means that either the builder wrote to a wrong place or the layout
        // tables lack a field.
        for (int i = 0; i < PATCH_SIZE; ++i)
            if (! interpreted[(size_t) i] && p.bytes[i] != 0)
                problems.push_back ("uninterpreted byte " + std::to_string (i) + " not zero");

        return problems;
    }

    /** What would make a patch silent or half built: an oscillator turned up with no
        waveform, phase modulation of an oscillator nobody hears, no source or no path to
        the output, or an amplifier that never opens (or never closes between notes). */
    std::vector<std::string> soundProblemsOf (const tAllParams& p)
    {
        std::vector<std::string> problems;
        auto level = [&p] (int page) { return p.getMainValue (page); };

        // The numbers are panel pages. A phaseModPage of -1 means that the oscillator has no such
        // page.
        struct Oscillator { const char* name; int levelPage; std::vector<int> waveformPages; int phaseModPage; };
        const Oscillator oscillators[] =
        {
            { "osc1", 2,  { 4, 5, 7, 13, 14 }, -1 },
            { "osc2", 9,  { 11, 12 },          8 },
            { "osc3", 16, { 18, 19, 21 },      15 },
        };

        // Noise counts as a source by its level alone, because it needs no waveform.
        bool anySource = level (22) > 0;   // noise

        for (const auto& o : oscillators)
        {
            bool anyWaveform = false;
            for (int page : o.waveformPages)
                anyWaveform = anyWaveform || level (page) > 0;

            if (level (o.levelPage) > 0 && ! anyWaveform)
                problems.push_back (std::string (o.name) + " is turned up but has no waveform");

            // The test for a positive page comes first, so that osc1's -1 never reaches
            // getMainValue.
            if (o.phaseModPage > 0 && level (o.phaseModPage) > 0 && level (o.levelPage) == 0)
                problems.push_back (std::string (o.name) + " is phase modulated but silent");

            // An oscillator is a source only with both a level and a waveform. With osc2 at 2000
            // and pages 11 and 12 at 0, it is reported as having no waveform, and if noise and the
            // other oscillators are off too, "no sound source" follows.
            anySource = anySource || (level (o.levelPage) > 0 && anyWaveform);
        }

        if (! anySource)
            problems.push_back ("no sound source");

        // Page 23 counts only together with page 26, while page 28 or page 33 is enough by itself.
        const bool path = (level (23) > 0 && level (26) > 0) || level (28) > 0 || level (33) > 0;
        if (! path)
            problems.push_back ("no filter output reaches the amplifier");

        // The field is looked up by name and the result used at once, so "egDepth" must stay in
        // the page field table.
        const int egDepth = p.readInt16 (PatchLayout::pageBlockOffset (35) + PatchLayout::findPageField ("egDepth")->offset);
        // The amplifier's own value has to be exactly 0, which leaves the envelope as the thing
        // that opens it; hence the demand for a positive depth below.
        if (level (35) != 0)
            problems.push_back ("the amplifier is open between notes");
        if (egDepth <= 0)
            problems.push_back ("the amplifier never opens");

        return problems;
    }
}

TEST (FactoryBanks, GeneratorReproducesTheCommittedImages)
{
    for (int b = 0; b < 4; ++b)
    {
        const auto& source = FactoryBankBuilder::banks[b];
        const auto& result = builtBanks()[(size_t) b];
        // Stops at a failed build, so that the image comparisons don't bury the builder's own
        // error message.
        ASSERT_TRUE (result.ok()) << result.error;

        const auto image = FactoryBankBuilder::toResourceImage (result.bank);
        juce::MemoryBlock committed;
        ASSERT_TRUE (sourceDir.getChildFile ("binaryResources").getChildFile (source.resourceFile).loadFileAsData (committed))
            << source.resourceFile;

        // The two comparisons tell apart a description edited without regenerating the file and a
        // resource in the program that no longer matches the descriptions.
        EXPECT_TRUE (image == committed) << source.resourceFile << " differs from what " << source.descriptionFile
                                         << " builds: run makeFactoryBanks from the repository root";
        EXPECT_TRUE (image == embedded (source.resourceName)) << source.resourceName << " is not the committed image";
    }
}

TEST (FactoryBanks, EveryPatchIsValidInRangePlayableAndDistinct)
{
    // Kept across all the banks, while names below need to be unique only within one bank. Each
    // entry is built with an explicit length, so zero bytes inside a patch don't cut it short.
    std::set<std::string> sounds;

    for (const auto& source : FactoryBankBuilder::banks)
    {
        const auto bank = embedded (source.resourceName);
        // This has to be an assertion that stops the test, because patchAt would otherwise read
        // past the end of a short or missing resource.
        ASSERT_EQ ((int) bank.getSize(), FactoryBankBuilder::resourceSize) << source.resourceName;
        EXPECT_EQ (bank[PATCH_BANK_SIZE], 0);
        EXPECT_EQ (bank[PATCH_BANK_SIZE + 1], 0);

        std::set<juce::String> names;

        for (int slot = 0; slot < PATCHES_PER_BANK; ++slot)
        {
            const auto& patch = patchAt (bank, slot);
            // Trailing spaces are dropped, so a name made only of spaces counts as empty, and two
            // names that differ only in padding count as the same.
            const auto name = RecordName::getName (patch.bytes).trimEnd();
            const auto where = std::string (source.resourceName) + " slot " + std::to_string (slot) + " " + name.toStdString();

            EXPECT_TRUE (patch.isValid()) << where;
            EXPECT_TRUE (name.isNotEmpty()) << where;
            EXPECT_TRUE (names.insert (name).second) << "name repeated in its bank: " << where;

            for (const auto& problem : problemsOf (patch))
                ADD_FAILURE() << where << ": " << problem;

            for (const auto& problem : soundProblemsOf (patch))
                ADD_FAILURE() << where << ": " << problem;

            // Two patches that differ only in name would be one sound twice.
            EXPECT_TRUE (sounds.emplace (reinterpret_cast<const char*> (patch.bytes + PatchLayout::headerSize),
                                         (size_t) (PATCH_SIZE - PatchLayout::headerSize)).second)
                << "same sound as an earlier patch: " << where;
        }
    }

    // Four banks of 50 patches; a repeated sound would not be inserted and would lower the count.
    EXPECT_EQ (sounds.size(), 200u);
}

TEST (FactoryBanks, DescriptionUnitsBecomeTheControlValuesThePanelShows)
{
    // Expected values worked out by hand from the panel's display formulas:
    // filter f = k * e^(v * 0.0020815232), envelope time e^(v / 394.76) ms,
    // delays v / 1.68 ms, 75 steps per semitone on pitch amounts, 333 per octave
    // on filter amounts, 100 cents per semitone around the pitch centre 6000.
    struct Case { int bank; const char* patch; int page; const char* field; int control; };
    // Percentages are of 4095: 82 % is 3357.9, kept as 3358, and 18 % is 737.1, kept as 737. The
    // other units round to the nearest step too: 60 ms * 1.68 = 100.8 gives 101, 4.5 octaves * 333
    // = 1498.5 gives 1499, and 394.76 * ln (260) = 2195.1 gives 2195.
    const Case cases[] =
    {
        { 0, "Rubber Bass",   24, "value",         1113 },   // 260 Hz
        { 0, "Rubber Bass",   24, "egDecay",       2195 },   // 260 ms
        { 0, "Rubber Bass",   24, "egAttack",      0 },      // 1 ms
        { 0, "Rubber Bass",   24, "egChoice",      255 },    // the page's own envelope
        { 0, "Rubber Bass",   35, "egSustain",     3358 },   // 82 %
        { 0, "Rubber Bass",   26, "optionA",       4 },      // POLE-4
        { 0, "Rubber Bass",   1,  "lfoFrequency",  853 },    // the rate nearest 5.4 Hz
        { 0, "Octave Bass",   10, "value",         4800 },   // -12 semitones
        { 0, "Acid Line",     24, "egDepth",       1499 },   // +4.5 octaves
        { 0, "Acid Line",     35, "optionA",       1 },      // SOFT_CLIP
        { 0, "Sync Growl",    10, "egDepth",       900 },    // +12 semitones
        { 0, "Sync Growl",    10, "optionA",       1 },      // S:1
        { 0, "Brass Section", 24, "egChoice",      0 },      // eg1
        { 0, "Soft Horns",    24, "egDelay",       101 },    // 60 ms
        { 0, "Seq Pulse",     24, "lfoxAmount",    737 },    // 18 %
        { 0, "Snare Drum",    27, "value",         894 },    // 250 Hz on the high-pass scale
        { 1, "Clap",          35, "egFlags",       2 },      // repeat
    };

    std::vector<juce::MemoryBlock> banks;
    std::vector<juce::StringArray> names;

    for (const auto& result : builtBanks())
    {
        ASSERT_TRUE (result.ok()) << result.error;
        banks.push_back (result.bank);
        names.push_back (result.names);
    }

    for (const auto& c : cases)
    {
        // Patches are found by name, so reordering a description doesn't disturb this table. An
        // unknown name gives -1, which must not reach patchAt.
        const int slot = names[(size_t) c.bank].indexOf (c.patch);
        ASSERT_GE (slot, 0) << c.patch;
        const auto& p = patchAt (banks[(size_t) c.bank], slot);
        const auto* field = PatchLayout::findPageField (c.field);
        ASSERT_NE (field, nullptr) << c.field;

        const int offset = PatchLayout::pageBlockOffset (c.page) + field->offset;
        const int stored = p.read (offset, field->type);
        // The table holds control values as the panel counts them. Envelope times are stored
        // converted, so the expected value goes through the same conversion.
        const int expected = field->form == PatchFieldForm::egTime ? ParameterDisplay::convertEGValueToTime (c.control) : c.control;

        if (field->form == PatchFieldForm::mainValue)
            EXPECT_EQ (p.getMainValue (c.page), c.control) << c.patch << " page " << c.page;
        else
            EXPECT_EQ (stored, expected) << c.patch << " page " << c.page << " " << c.field;
    }

    // The global blocks: a clock division on LFO1 and the second envelope's sustain.
    const auto& seq = patchAt (banks[0], names[0].indexOf ("Seq Pulse"));
    // A clock division is stored as a negative number, so the read must be signed. The table above
    // has already asserted that "Seq Pulse" exists in bank 0, so the lookup can't have given -1.
    EXPECT_EQ (seq.readInt16 (PatchLayout::globalLfoOffset (0) + 2), -5);   // 1/16, the fifth division
    EXPECT_EQ (seq.readU8 (PatchLayout::globalLfoOffset (0) + 1), 46);      // SEQ1
}

TEST (FactoryBanks, FaultyDescriptionsAreRefusedWithTheirLine)
{
    TemporaryFolder folder;

    // Writes one template, the fillers and the extra text to the same file on each call. With 49
    // valid fillers, one extra patch makes a full bank of 50, so a refusal comes from the extra
    // patch and not from the count.
    auto bankWith = [&] (const juce::String& extra, int fillers = 49)
    {
        juce::String text = "template base\n  osc1 50%\nend\n";
        for (int i = 0; i < fillers; ++i)
            text << "patch \"Filler " << i << "\" : base\n  osc1.saw " << i << "\nend\n";
        text << extra;
        auto file = folder.getChildFile ("bank.txt");
        file.replaceWithText (text);
        return FactoryBankBuilder::buildBank (file);
    };

    // expectedError is only a part of the message, so its wording around that part may change. In
    // "Too Low", 20 Hz lies about 3.6 octaves below 250 Hz, which is 894 on the high-pass scale;
    // at 333 steps per octave that lands near -320, below the range.
    struct Case { const char* extra; const char* expectedError; };
    const Case cases[] =
    {
        { "patch \"Bad Range\"\n  lpf1 5000\nend\n",                "outside 0..4095" },
        { "patch \"Too Low\"\n  hpf 20Hz\nend\n",                   "outside 0..4095" },
        { "patch \"Bad Field\"\n  lpf1 wobble=3\nend\n",            "'wobble' is no field" },
        { "patch \"Bad Target\"\n  osc9 50%\nend\n",                "unknown target 'osc9'" },
        { "patch \"Bad Choice\"\n  lpf1.out tap=POLE-9\nend\n",     "neither a number nor a choice" },
        { "patch \"Bad Unit\"\n  lpf1 egDepth=+2st\nend\n",         "pitch units fit only" },
        { "patch \"Seventeen chars!!\"\nend\n",                     "1 to 16 printable ASCII" },
        { "patch \"Filler 3\"\nend\n",                              "used twice in this bank" },
        { "patch \"No Base\" : missing\nend\n",                     "unknown template 'missing'" },
        { "patch \"Unclosed\"\n  osc1 50%\n",                       "without 'end'" },
    };

    for (const auto& c : cases)
    {
        const auto result = bankWith (c.extra);
        EXPECT_FALSE (result.ok()) << c.extra;
        EXPECT_TRUE (result.error.contains (c.expectedError)) << result.error << "\nexpected: " << c.expectedError;
        EXPECT_TRUE (result.error.startsWith ("bank.txt:") || result.error.contains ("bank.txt:")) << result.error;
    }

    // Nothing is wrong with the patches here; the bank is refused only because it is one short.
    const auto short49 = bankWith ("", 49);
    EXPECT_TRUE (short49.error.contains ("49 patches described")) << short49.error;

    // The counterpart to the faulty cases: the same fillers with a sound fiftieth patch must
    // build, or the refusals above would prove nothing.
    const auto good = bankWith ("patch \"Fiftieth\" : base\n  lpf1 1kHz\nend\n");
    EXPECT_TRUE (good.ok()) << good.error;
    // The builder's bank holds the patches alone; the resource image is longer and has two zero
    // bytes after them.
    EXPECT_EQ ((int) good.bank.getSize(), PATCH_BANK_SIZE);
    EXPECT_EQ (good.names[49], juce::String ("Fiftieth"));
}
