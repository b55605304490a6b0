/*
 * Builds a bank of patches from text descriptions. Parser reads a file and its includes into
 * templates and patches without judging what the statements mean; Evaluator then writes each
 * patch's templates and statements into a copy of initPatch(), turning texts such as "50%" or
 * "1kHz" into control values. buildBank() drives both, names and reseals each patch and copies it
 * into its slot. Errors travel up as an Outcome holding a message, and the first one ends the
 * build.
 */
#include "tools/factory/FactoryBankBuilder.h"
#include "model/PatchLayout.h"
#include "model/ParameterDisplay.h"
#include "model/RecordName.h"

#include <cmath>
#include <map>
#include <optional>
#include <vector>

// In each row the third string is the second with its dot turned into an underscore, so the two
// have to change together.
const FactoryBankBuilder::BankSource FactoryBankBuilder::banks[4] =
{
    { "bank0.txt", "FACTORY_BANK0_FINAL_rev1.bpatch",   "FACTORY_BANK0_FINAL_rev1_bpatch" },
    { "bank1.txt", "FACTORY_BANK1_FINAL_rev1.bpatch",   "FACTORY_BANK1_FINAL_rev1_bpatch" },
    { "bank2.txt", "VAREK_BANK_ORBIT_LANE.bpatch",      "VAREK_BANK_ORBIT_LANE_bpatch" },
    { "bank3.txt", "VAREK_BANK_ORBIT_LANE_NUM2.bpatch", "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" },
};

namespace
{
    //==============================================================================
    // Vocabulary of the description files

    struct PageName { const char* name; int page; };

    // Pages 30 and 34 have no name here; a description reaches them as "page30" and "page34",
    // which findTarget() accepts for each number from 1 to 35.
    const PageName pageNames[] =
    {
        { "master", 1 },       { "osc1", 2 },         { "osc1.pitch", 3 },   { "osc1.tri", 4 },
        { "osc1.saw", 5 },     { "osc1.pwm", 6 },     { "osc1.pulse", 7 },   { "osc2.pm", 8 },
        { "osc2", 9 },         { "osc2.pitch", 10 },  { "osc2.tri", 11 },    { "osc2.saw", 12 },
        { "osc1.square", 13 }, { "osc1.sub", 14 },    { "osc3.pm", 15 },     { "osc3", 16 },
        { "osc3.pitch", 17 },  { "osc3.tri", 18 },    { "osc3.saw", 19 },    { "osc3.pwm", 20 },
        { "osc3.pulse", 21 },  { "noise", 22 },       { "mix", 23 },         { "lpf1", 24 },
        { "lpf1.res", 25 },    { "lpf1.out", 26 },    { "hpf", 27 },         { "hpf.out", 28 },
        { "feedback", 29 },    { "lpf2", 31 },        { "lpf2.res", 32 },    { "lpf2.out", 33 },
        { "output", 35 },
    };

    // The position in the list is the value stored in the patch, here as in the choice lists
    // below: "TRI" is 2. Inserting or reordering entries would change what existing descriptions
    // build.
    const juce::StringArray waveformNames
    {
        "SIN", "SIN-90", "TRI", "TRI-90", "SQUARE", "PULSE1", "PULSE2", "PULSE2b", "RAMP", "RAMP90",
        "RMPHLD", "3-STEP", "4-STEP", "S+H", "NOISE", "RANTRI", "PLSE1R", "PLSE2R", "PLSE3R", "RMPH-R",
        "BOUNCE", "BOING", "RETARD", "SINDEC", "SININV", "BURST", "BURST2", "SIN+2", "SIN+3", "SINTRI",
        "TRI/2", "BEAT", "BEAT2", "CHROM", "MAJOR", "MINOR", "AUG", "DIM", "DIM7", "2DIM7",
        "MIN7", "MINMAJ", "DOM7", "MAJ7", "AUG7", "AMAJ7", "SEQ1", "SEQ2", "SEQ3", "SEQ4"
    };

    // Divisions are stored as negative numbers, -1 for the first entry down to -33 for the last,
    // which keeps them apart from the free-running rates from 0 up. "1/4" has index 10 and becomes
    // -11.
    const juce::StringArray clockDivisions
    {
        "1/32.", "1/32", "1/32t", "1/16.", "1/16", "1/16t", "1/8.", "1/8", "1/8t", "1/4.", "1/4",
        "1/4t", "1/2.", "1/2", "1/2t", "1.", "1", "1t", "2.", "2", "2t", "4.", "4", "4t", "8.", "8",
        "8t", "16.", "16", "16t", "32.", "32", "32t"
    };

    const juce::StringArray lfoTriggers { "OFF", "FIRST", "ALL" };
    const juce::StringArray egShapes { "LOG", "LINEAR", "EXP" };
    const juce::StringArray egTriggerModes { "NORMAL", "1", "2", "3", "EVERY", "HIGH", "MIDDLE", "LOW" };
    const juce::StringArray egFlagNames { "none", "restart", "repeat", "repeat+restart" };
    const juce::StringArray crossMods { "OFF", "xEG", "xLFOx" };
    const juce::StringArray egChoices { "eg1", "eg2", "eg3", "eg4" };
    const juce::StringArray lfoChoices { "lfo1", "lfo2", "lfo3", "lfo4" };
    const juce::StringArray destinations { "LFOX_AMOUNT", "LFO_FREQ", "LFO_AMOUNT", "EG_RATE", "EG_ATTACK",
                                           "EG_DECAY", "EG_SUSTAIN", "EG_RELEASE", "EG_AMOUNT" };
    const juce::StringArray onOff { "off", "on" };
    const juce::StringArray noteTracking { "LST", "1", "2", "3", "HI", "MID", "LOW" };

    /** The choice list of a page's optionA (false) or optionB (true); empty when it has none. */
    juce::StringArray optionChoices (int page, bool optionB)
    {
        if (optionB)
            return (page == 3 || page == 10 || page == 17) ? noteTracking : juce::StringArray();

        // A page without a list here still takes raw numbers for the field, since convert() goes
        // on to read a number when there is no choice to match. Page 17 is such a case: its
        // optionB has names, its optionA has none.
        switch (page)
        {
            case 3:  return { "S:OFF", "S:2", "S:3", "S:2+3" };
            case 10: return { "S:OFF", "S:1", "S:3", "S:1+3" };
            case 15: return { "OSC1", "OSC2" };
            case 22: return { "WHITE", "PINK" };
            case 23: return { "NORMAL", "BOOST" };
            case 24: return { "MIX", "LPF2", "HPF", "NOISE", "PULS1", "SAW2", "TRI3", "SUB2" };
            case 25: return { "POLE-4", "POLE-6", "HPF" };
            case 26: return { "BYPASS", "POLE-1", "POLE-2", "POLE-3", "POLE-4", "POLE-5", "POLE-6" };
            case 27: return { "MIX", "POLE-1", "POLE-2", "POLE-4", "POLE-5", "POLE-6", "NOISE", "LPF2" };
            case 31: return { "MIX", "POLE-1", "POLE-2", "POLE-4", "POLE-5", "POLE-6", "NOISE", "HPF" };
            case 35: return { "DRY", "SOFT_CLIP", "DRY+SOFT_CLIP", "HARD_CLIP", "DRY+HARD_CLIP",
                              "SOFT+HARD_CLIP", "DRY+SOFT+HARD" };
            default: return {};
        }
    }

    /** Readable names for a page's option fields. */
    const char* optionAlias (const juce::String& key)
    {
        // The aliases are not tied to a page: "sync" and "tap" both mean optionA wherever they
        // stand, and the page's own choice list then decides which values are known.
        static const std::map<juce::String, const char*> aliases
        {
            { "sync", "optionA" }, { "track", "optionB" }, { "input", "optionA" }, { "tap", "optionA" },
            { "colour", "optionA" }, { "gain", "optionA" }, { "clip", "optionA" }, { "pmsource", "optionA" },
        };
        const auto it = aliases.find (key);
        return it == aliases.end() ? nullptr : it->second;
    }

    // Filter frequency of a control value: k * e^(v * 0.0020815232) Hz.
    constexpr double filterExponent = 0.0020815232;
    // The frequency at control value 0: one figure for page 24, another for pages 27 and 31. Ask
    // only for pages that isFilterPage() accepts, as any other page would get the second figure.
    double filterBase (int page)   { return page == 24 ? 25.621048 : 38.850418; }
    bool isFilterPage (int page)   { return page == 24 || page == 27 || page == 31; }

    // The LFO rate a control value gives, in millihertz, as the panel works it out.
    uint32_t lfoRateMilliHertz (int v)
    {
        // The three branches apply one factor, 840000 / 2^19 or about 1.602, and differ only in
        // how many low bits they drop first. That keeps the product within 32 bits: 4095 * 840000
        // is 3439800000, still below 2^32, while 65535 * 840000 would wrap. A converted rate of
        // 1000 gives 1602 mHz.
        const auto x = (uint32_t) ParameterDisplay::convertLFOrate (v);

        if (x <= 4095)  return (x * 840000u) >> 19;
        if (x <= 65535) return ((x >> 2) * 210000u) >> 15;
        return ((x >> 8) * 210000u) >> 9;
    }

    //==============================================================================
    struct Statement
    {
        juce::String target;
        juce::StringArray assignments;   // "key=value" or a bare value
        juce::String where;              // "file:line"
    };

    // One template or patch as written, with its bases and statements in file order. Nothing is
    // resolved yet: bases are only names until Evaluator looks them up, so a template may stand
    // after the patch that uses it.
    struct Definition
    {
        juce::String name;
        juce::StringArray bases;
        std::vector<Statement> statements;
        juce::String where;
    };

    /** Where a statement writes: a page block, a global block, or the further global fields. */
    struct Target
    {
        enum Kind { page, lfo, eg, global } kind;
        int index;   // page number, LFO or EG number 0..3; unused for global
    };

    using Outcome = std::optional<juce::String>;   // an error message, or nothing on success

    //==============================================================================
    class Parser
    {
    public:
        std::map<juce::String, Definition> templates;
        std::vector<Definition> patches;

        // Reads one file line by line and adds to the shared templates and patches. An include is
        // read on the spot, so its patches take their place in the bank where the include line
        // stands. After an error both containers hold whatever was read before it.
        Outcome parseFile (const juce::File& file, int depth = 0)
        {
            // Stops a file that includes itself, directly or through others. The first file has
            // depth 0, so eight levels of includes below it are allowed.
            if (depth > 8)
                return file.getFileName() + ": includes nested too deeply";

            if (! file.existsAsFile())
                return file.getFullPathName() + ": description file not found";

            juce::StringArray lines;
            lines.addLines (file.loadFileAsString());

            // The definition that statements are added to, or null between definitions. It points
            // into the containers; that holds because a new definition or an include is refused
            // while one is open, so the patches vector cannot grow and move its elements under the
            // pointer.
            Definition* open = nullptr;
            bool openIsTemplate = false;
            juce::String openTemplateName;

            for (int i = 0; i < lines.size(); ++i)
            {
                const juce::String where = file.getFileName() + ":" + juce::String (i + 1);
                // The cut at "#" comes before the quotes are looked at, so a quoted name cannot
                // contain that character either.
                const juce::String line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

                if (line.isEmpty())
                    continue;

                juce::StringArray words;
                // Text in double quotes stays one word, quotes included, which lets a patch name
                // hold spaces; unquoted() takes the quotes off the name below.
                words.addTokens (line, " \t", "\"");
                words.removeEmptyStrings();
                const juce::String first = words[0];

                if (first == "include")
                {
                    if (open != nullptr)
                        return where + ": include inside a definition";

                    if (auto e = parseFile (file.getSiblingFile (words[1]), depth + 1))
                        return e;
                }
                else if (first == "template" || first == "patch")
                {
                    if (open != nullptr)
                        return where + ": '" + first + "' before the previous 'end'";

                    Definition d;
                    d.where = where;
                    d.name = words[1].unquoted();

                    if (d.name.isEmpty())
                        return where + ": " + first + " without a name";

                    if (words.size() > 2)
                    {
                        // The colon must be a word of its own: in 'patch "Bass" : base dark' the
                        // bases are "base" and "dark", while "Bass": without a space before the
                        // colon is not split there.
                        if (words[2] != ":")
                            return where + ": expected ':' before the templates a definition builds on";

                        for (int w = 3; w < words.size(); ++w)
                            d.bases.add (words[w]);
                    }

                    if (first == "template")
                    {
                        if (templates.count (d.name) != 0)
                            return where + ": template '" + d.name + "' defined twice";

                        openIsTemplate = true;
                        // The name is copied first because d is moved from on the next line, and
                        // the lookup after that still needs it.
                        openTemplateName = d.name;
                        templates[d.name] = std::move (d);
                        open = &templates[openTemplateName];
                    }
                    else
                    {
                        openIsTemplate = false;
                        patches.push_back (std::move (d));
                        open = &patches.back();
                    }
                }
                else if (first == "end")
                {
                    if (open == nullptr)
                        return where + ": 'end' without a definition";

                    open = nullptr;
                }
                else
                {
                    if (open == nullptr)
                        return where + ": statement outside a template or patch";

                    Statement s;
                    s.target = first;
                    s.where = where;

                    for (int w = 1; w < words.size(); ++w)
                        s.assignments.add (words[w]);

                    if (s.assignments.isEmpty())
                        return where + ": '" + first + "' sets nothing";

                    open->statements.push_back (std::move (s));
                }
            }

            juce::ignoreUnused (openIsTemplate);

            // Reported at the line that opened the definition, since the end of the file says
            // nothing about where the "end" was forgotten. The check is made per file, so a
            // definition cannot run on from an included file into the one that includes it.
            if (open != nullptr)
                return open->where + ": definition without 'end'";

            return {};
        }
    };

    //==============================================================================
    class Evaluator
    {
    public:
        explicit Evaluator (const std::map<juce::String, Definition>& t) : templates (t) {}

        // Applies the bases from left to right, each with its own bases first, and then the
        // definition's own statements. Later writes win, so a patch overrides its templates and
        // the last base overrides the earlier ones. A template reached by two routes is applied
        // twice, and its second pass overwrites what was set in between.
        Outcome apply (const Definition& d, tAllParams& patch, int depth = 0)
        {
            // A circle of templates would recurse without end. The limit also refuses an honest
            // chain that goes more than 16 levels below the patch.
            if (depth > 16)
                return d.where + ": templates build on each other in a circle";

            for (const auto& base : d.bases)
            {
                const auto it = templates.find (base);

                if (it == templates.end())
                    return d.where + ": unknown template '" + base + "'";

                if (auto e = apply (it->second, patch, depth + 1))
                    return e;
            }

            // Messages from a statement carry no place yet, so it is added here. Those from a base
            // come back with theirs and are passed on unchanged.
            for (const auto& s : d.statements)
                if (auto e = apply (s, patch))
                    return s.where + ": " + *e;

            return {};
        }

    private:
        // Only a reference: the Parser that owns the map has to outlive the Evaluator, as it does
        // in buildBank().
        const std::map<juce::String, Definition>& templates;

        // Turns the first word of a statement into a target. LFOs and EGs are numbered from 1 in
        // the text and from 0 in Target, so "lfo3" gives index 2, while pages keep their number.
        static std::optional<Target> findTarget (const juce::String& name)
        {
            for (const auto& p : pageNames)
                if (name == p.name)
                    return Target { Target::page, p.page };

            if (name.startsWith ("page") && name.substring (4).containsOnly ("0123456789") && name.length() > 4)
            {
                const int page = name.substring (4).getIntValue();

                if (page >= 1 && page <= 35)
                    return Target { Target::page, page };
            }

            for (int i = 0; i < 4; ++i)
            {
                if (name == "lfo" + juce::String (i + 1)) return Target { Target::lfo, i };
                if (name == "eg" + juce::String (i + 1))  return Target { Target::eg, i };
            }

            if (name == "global")
                return Target { Target::global, 0 };

            return {};
        }

        static const PatchField* findField (const Target& t, const juce::String& key)
        {
            auto search = [&key] (const PatchField* fields, int count) -> const PatchField*
            {
                for (int i = 0; i < count; ++i)
                    if (key == fields[i].name)
                        return fields + i;

                return nullptr;
            };

            switch (t.kind)
            {
                case Target::page:   return PatchLayout::findPageField (key.toRawUTF8());
                case Target::lfo:    return search (PatchLayout::globalLfoFields, PatchLayout::numGlobalLfoFields);
                case Target::eg:     return search (PatchLayout::globalEgFields, PatchLayout::numGlobalEgFields);
                case Target::global: return search (PatchLayout::globalFields, PatchLayout::numGlobalFields);
            }

            return nullptr;
        }

        // Block fields have offsets counted from the start of their block, so the block's own
        // offset is added; the global fields' offsets already count from the start of the patch.
        static int absoluteOffset (const Target& t, const PatchField& f)
        {
            switch (t.kind)
            {
                case Target::page:   return PatchLayout::pageBlockOffset (t.index) + f.offset;
                case Target::lfo:    return PatchLayout::globalLfoOffset (t.index) + f.offset;
                case Target::eg:     return PatchLayout::globalEgOffset (t.index) + f.offset;
                case Target::global: return f.offset;
            }

            return 0;
        }

        Outcome apply (const Statement& s, tAllParams& patch)
        {
            const auto target = findTarget (s.target);

            if (! target)
                return "unknown target '" + s.target + "'";

            for (int i = 0; i < s.assignments.size(); ++i)
            {
                const juce::String a = s.assignments[i];
                juce::String key = a.upToFirstOccurrenceOf ("=", false, false);
                juce::String value = a.fromFirstOccurrenceOf ("=", false, false);

                if (! a.contains ("="))
                {
                    // Only the first word after the target may leave out its key, and only on a
                    // page: "lpf1 1kHz" is read as "lpf1 value=1kHz". LFO, EG and global targets
                    // need a key for each value.
                    if (i != 0 || target->kind != Target::page)
                        return "'" + a + "' is not of the form key=value";

                    key = "value";
                    value = a;
                }

                if (auto e = assign (*target, key, value, patch))
                    return e;
            }

            return {};
        }

        // Sets one field: resolves aliases, finds the field, converts the text, checks the range
        // and only then writes. The order matters, since the conversion and the range both depend
        // on the field found. An error later in a patch leaves earlier writes in place;
        // buildBank() drops such a patch.
        Outcome assign (const Target& t, juce::String key, const juce::String& value, tAllParams& patch)
        {
            // A shorthand for four fields, each set through this same method with its own unit, as
            // in env=1ms/100ms/50%/1s. Pages and global EGs name these fields differently, hence
            // the two sets of keys.
            if (key == "env")
            {
                juce::StringArray parts;
                parts.addTokens (value, "/", "");

                if (parts.size() != 4)
                    return "env needs attack/decay/sustain/release";

                const bool page = t.kind == Target::page;
                const char* keys[4] = { page ? "egAttack" : "attack", page ? "egDecay" : "decay",
                                        page ? "egSustain" : "sustain", page ? "egRelease" : "release" };

                for (int i = 0; i < 4; ++i)
                    if (auto e = assign (t, keys[i], parts[i], patch))
                        return e;

                return {};
            }

            if (t.kind == Target::page)
                if (auto* alias = optionAlias (key))
                    key = alias;

            const PatchField* field = findField (t, key);

            if (field == nullptr)
                return "'" + s (key) + "' is no field of '" + targetName (t) + "'";

            int low = field->minValue, high = field->maxValue;

            if (field->form == PatchFieldForm::mainValue)
            {
                // The ranges the panel's controls work in.
                if (PatchLayout::isPitchPage (t.index))  { low = 0;     high = 12000; }
                else if (t.index == 1)                    { low = -4095; high = 4095; }
                else                                      { low = 0;     high = 4095; }
            }

            int v = 0;

            if (auto e = convert (t, *field, value, v))
                return key + "=" + value + ": " + *e;

            // convert() does not check ranges, so this is where a value that is well formed but
            // too large is caught: 120% on the main value of page 24 gives 4914, above 4095.
            if (v < low || v > high)
                return key + "=" + value + " gives " + juce::String (v) + ", outside "
                       + juce::String (low) + ".." + juce::String (high);

            // The value checked above is the control's value. An envelope time is stored in its
            // converted form instead, so it goes through convertEGValueToTime() first, as in
            // initPatch().
            switch (field->form)
            {
                case PatchFieldForm::mainValue:
                    patch.setMainValue (t.index, v);
                    break;
                case PatchFieldForm::egTime:
                    patch.write (absoluteOffset (t, *field), field->type, ParameterDisplay::convertEGValueToTime (v));
                    break;
                case PatchFieldForm::plain:
                    patch.write (absoluteOffset (t, *field), field->type, v);
                    break;
            }

            return {};
        }

        static juce::String s (const juce::String& x)   { return x; }

        static juce::String targetName (const Target& t)
        {
            switch (t.kind)
            {
                case Target::page:   return "page " + juce::String (t.index);
                case Target::lfo:    return "lfo" + juce::String (t.index + 1);
                case Target::eg:     return "eg" + juce::String (t.index + 1);
                case Target::global: return "global";
            }

            return {};
        }

        /** The choice list of a field, or empty when it takes numbers. */
        static juce::StringArray choicesFor (const Target& t, const PatchField& f)
        {
            // Page blocks and global blocks use different names for the same kind of field, and
            // both must lead to the same list. The index is taken as a page number for the option
            // fields only.
            const juce::String name (f.name);

            if (name == "waveform" || name == "lfoWaveform")         return waveformNames;
            if (name == "trigger" || name == "lfoTrigger")           return lfoTriggers;
            if (name == "shape" || name == "egShape")                return egShapes;
            if (name == "triggerMode" || name == "egTriggerMode")    return egTriggerModes;
            if (name == "egFlags")                                   return egFlagNames;
            if (name == "lfoCrossMod")                               return crossMods;
            if (name == "lfoChoice")                                 return lfoChoices;
            if (name == "singleShot" || name == "lfoSingleShot")     return onOff;
            if (name.endsWith (".altDest"))                          return destinations;
            if (name == "optionA")                                   return optionChoices (t.index, false);
            if (name == "optionB")                                   return optionChoices (t.index, true);
            return {};
        }

        // Tries the readings in turn: EG choice, clock division, named choice, then a number with
        // an optional unit. The result is written only on success, and its range is left to
        // assign().
        static Outcome convert (const Target& t, const PatchField& f, const juce::String& text, int& result)
        {
            const juce::String name (f.name);

            if (name == "egChoice")
            {
                // This field takes no raw numbers: eg1 to eg4 become 0 to 3, in lower case only,
                // and own becomes 255.
                if (text == "own")                     { result = 255; return {}; }
                if (egChoices.contains (text, false))  { result = egChoices.indexOf (text, true); return {}; }
                return juce::String ("egChoice takes own or eg1..eg4");
            }

            // Comes before the number reading, so for a global LFO the words 1, 2, 4, 8, 16 and 32
            // are divisions and not raw rates: "1" gives -17. A page's lfoFrequency has no
            // divisions.
            if (name == "frequency" && t.kind == Target::lfo && clockDivisions.contains (text))
            {
                result = -(clockDivisions.indexOf (text) + 1);
                return {};
            }

            const auto choices = choicesFor (t, f);

            if (! choices.isEmpty())
            {
                // Case does not matter here. Text that matches no choice is not yet an error,
                // since it may be the raw number: waveform=2 sets the same as waveform=TRI.
                const int index = choices.indexOf (text, true);

                if (index >= 0)
                {
                    result = index;
                    return {};
                }
            }

            // A number, possibly signed and fractional, with an optional unit.
            int end = 0;
            const auto chars = text.toRawUTF8();

            if (chars[end] == '+' || chars[end] == '-')
                ++end;

            while (juce::CharacterFunctions::isDigit (chars[end]) || chars[end] == '.')
                ++end;

            // The count was made in UTF-8 bytes but is used here as a number of characters. The
            // two agree because the loop passes only signs, digits and dots, which take one byte
            // each.
            const juce::String number = text.substring (0, end);
            const juce::String unit = text.substring (end);

            if (number.isEmpty() || ! number.containsAnyOf ("0123456789"))
                return juce::String ("neither a number nor a choice of this field");

            const double x = number.getDoubleValue();

            if (unit.isEmpty())
            {
                if (number.contains ("."))
                    return juce::String ("raw values are whole numbers");

                result = number.getIntValue();
                return {};
            }

            const bool main = f.form == PatchFieldForm::mainValue;
            // Amounts are recognised by their minimum of -4095 and not by name. Changing that
            // minimum in the field table would also take away their pitch and octave units.
            const bool amount = ! main && f.minValue == -4095;
            // The index is a page number only for page targets. Without this flag the second LFO
            // or EG, whose index is 1, would pass for the master page below.
            const bool page = t.kind == Target::page;

            if (unit == "%")
            {
                // 100% is 4095 whatever the field's own range is. Halves round away from zero: 50%
                // is 2047.5 and gives 2048, -50% gives -2048.
                result = (int) std::lround (x * 4095.0 / 100.0);
                return {};
            }

            if (unit == "ms" || unit == "s")
            {
                const double ms = unit == "s" ? x * 1000.0 : x;

                if (f.form == PatchFieldForm::egTime)
                {
                    // The panel shows e^(v / 394.76) milliseconds for an envelope value v.
                    if (ms < 1.0)
                        return juce::String ("envelope times start at 1 ms");

                    // The inverse of the panel's formula: 1 ms gives 0, 100 ms gives 1818 and 1 s
                    // gives 2727. Shorter times are refused above because their logarithm is
                    // negative, and that of 0 is not finite.
                    result = (int) std::lround (394.76 * std::log (ms));
                    return {};
                }

                if (name == "delay" || name == "egDelay")
                {
                    // Envelope delays step by 1/1.68 ms.
                    result = (int) std::lround (ms * 1.68);
                    return {};
                }

                return juce::String ("no time field");
            }

            if (unit == "Hz" || unit == "kHz")
            {
                const double hz = unit == "kHz" ? x * 1000.0 : x;

                if (main && page && isFilterPage (t.index))
                {
                    if (hz <= 0.0)
                        return juce::String ("frequencies are positive");

                    // Solves the filter formula for v. On page 24, 1kHz gives ln(1000 / 25.621048)
                    // / 0.0020815232, which rounds to 1760. A frequency below the base comes out
                    // negative and then fails the range check in assign().
                    result = (int) std::lround (std::log (hz / filterBase (t.index)) / filterExponent);
                    return {};
                }

                if (name == "frequency" || name == "lfoFrequency")
                {
                    // The nearest rate the control can show; ties go to the lower value.
                    const auto wanted = (int64_t) std::llround (hz * 1000.0);
                    int best = 0;
                    int64_t bestDistance = INT64_MAX;

                    // Tries each control value, since only the way from value to rate is available
                    // here. A rate beyond the control's reach gives the closest value and no
                    // error.
                    for (int v = 0; v <= 4095; ++v)
                    {
                        const auto d = std::llabs ((int64_t) lfoRateMilliHertz (v) - wanted);

                        if (d < bestDistance)
                        {
                            best = v;
                            bestDistance = d;
                        }
                    }

                    result = best;
                    return {};
                }

                return juce::String ("no frequency field");
            }

            if (unit == "st" || unit == "c")
            {
                const double cents = unit == "st" ? x * 100.0 : x;

                if (main && page && PatchLayout::isPitchPage (t.index))
                {
                    // Seven semitones up is 700 cents and gives 6700; an octave down gives 4800.
                    // The range of 0 to 12000 is thus five octaves either way.
                    result = 6000 + (int) std::lround (cents);   // one cent per step around the centre
                    return {};
                }

                if (page && (t.index == 1 || PatchLayout::isPitchPage (t.index)) && (main || amount))
                {
                    // Covers the amounts of the pitch pages and the master page's own value and
                    // amounts, which are offsets and so have no centre to add: 2st gives 150, 25c
                    // gives 18.75 and rounds to 19.
                    result = (int) std::lround (cents * 0.75);   // 75 steps per semitone
                    return {};
                }

                return juce::String ("pitch units fit only the pitch and master pages");
            }

            if (unit == "oct")
            {
                if (amount && page && isFilterPage (t.index))
                {
                    // The same scale as the filter frequency, where doubling takes ln(2) /
                    // 0.0020815232 = 333 steps. The main value is refused here because it is an
                    // absolute frequency and takes Hz.
                    result = (int) std::lround (x * 333.0);   // 333 steps per octave
                    return {};
                }

                return juce::String ("octaves fit only the amounts of the filter pages");
            }

            return "unknown unit '" + unit + "'";
        }
    };

    bool isPrintableName (const juce::String& name)
    {
        // The length is counted in characters, which equals bytes only because the loop below
        // admits nothing outside ASCII.
        if (name.isEmpty() || name.length() > PatchLayout::nameLength)
            return false;

        for (auto c : name)
            if (c < 32 || c > 126)
                return false;

        return true;
    }
}

//==============================================================================
tAllParams FactoryBankBuilder::initPatch()
{
    // The starting point of each patch: cleared bytes, then envelope times and page fields at
    // their reset values, then centred pitches, a name and the seal.
    tAllParams p;
    p.clear();

    // Envelope times are stored converted, so even control value 0 is written through the
    // conversion and not left as cleared bytes.
    for (int e = 0; e < PatchLayout::globalEgCount; ++e)
        for (int i = 0; i < PatchLayout::numGlobalEgFields; ++i)
            if (PatchLayout::globalEgFields[i].form == PatchFieldForm::egTime)
                p.write (PatchLayout::globalEgOffset (e) + PatchLayout::globalEgFields[i].offset,
                         PatchLayout::globalEgFields[i].type, ParameterDisplay::convertEGValueToTime (0));

    // Blocks past the one page 35 selects are never addressed: they stay zero
    // like every other byte the editor does not interpret.
    for (int block = 0; block <= PatchLayout::blockIndex (35); ++block)
    {
        const int base = PatchLayout::pageBlockBase + PatchLayout::pageBlockSize * block;

        for (int i = 0; i < PatchLayout::numPageFields; ++i)
        {
            const auto& f = PatchLayout::pageFields[i];
            const int value = f.form == PatchFieldForm::egTime ? ParameterDisplay::convertEGValueToTime (f.resetValue)
                                                                : f.resetValue;
            p.write (base + f.offset, f.type, value);
        }
    }

    // Has to follow the loop above, which writes the reset value into every page field and would
    // undo the centring. 6000 is the value convert() counts semitones and cents from.
    for (int page : { 3, 10, 17 })
        p.setMainValue (page, 6000);

    RecordName::setName (juce::String ("Init"), p.bytes);
    p.reseal();
    return p;
}

juce::MemoryBlock FactoryBankBuilder::toResourceImage (const juce::MemoryBlock& bank)
{
    juce::MemoryBlock image (bank);
    // The size is given because a length taken from the text would be 0. The bank passed in stays
    // as it is; the copy is two zero bytes longer.
    image.append ("\0\0", 2);
    return image;
}

FactoryBankBuilder::Result FactoryBankBuilder::buildBank (const juce::File& descriptionFile)
{
    Result result;
    Parser parser;

    if (auto e = parser.parseFile (descriptionFile))
    {
        result.error = *e;
        return result;
    }

    // Checked before anything is evaluated, because the loop below indexes exactly this many
    // patches. Patches from included files count too.
    if ((int) parser.patches.size() != PATCHES_PER_BANK)
    {
        result.error = descriptionFile.getFileName() + ": " + juce::String ((int) parser.patches.size())
                       + " patches described, a bank holds " + juce::String (PATCHES_PER_BANK);
        return result;
    }

    juce::MemoryBlock bank ((size_t) PATCH_BANK_SIZE, true);
    Evaluator evaluator (parser.templates);

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        const auto& d = parser.patches[(size_t) i];

        if (! isPrintableName (d.name))
        {
            result.error = d.where + ": a name is 1 to 16 printable ASCII characters";
            return result;
        }

        // The comparison is case-sensitive, so "Pad" and "PAD" may share a bank. Names are added
        // only once their patch is complete, so the list holds the earlier patches alone.
        if (result.names.contains (d.name))
        {
            result.error = d.where + ": the name '" + d.name + "' is used twice in this bank";
            return result;
        }

        tAllParams patch = initPatch();

        if (auto e = evaluator.apply (d, patch))
        {
            result.error = *e;
            return result;
        }

        // The name and the seal come after the statements, so that the seal is made over the
        // finished bytes. The copy into the bank must follow both.
        RecordName::setName (d.name, patch.bytes);
        patch.reseal();
        bank.copyFrom (patch.bytes, (size_t) i * PATCH_SIZE, PATCH_SIZE);
        result.names.add (d.name);
    }

    // The bank is handed over only when all patches succeeded. On an error the result has a
    // message and no bank, though it may already list the names of the patches before it.
    result.bank = std::move (bank);
    return result;
}
