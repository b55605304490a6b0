/*
 * Describes the editor's panels as data: for a panel type it gives the name, kind, page, parameter
 * numbers and the choices of its combo boxes. The table is built once, on first request, and later
 * calls share that read-only copy. Types count from 1 and sit at index type - 1, a rule that the
 * builder and the lookup must both keep. The builder fills the slots in four runs: fixed pages,
 * presets, modulation routes and dependent panels. The name lists are public because an item's
 * position in them matters as much as its text.
 */
#include "model/PanelTable.h"

namespace
{
    // Keeps the items in the order given, so an item's index is its place in the braces. Inserting
    // or sorting entries in any of the lists below shifts the indices after that point.
    juce::StringArray list (std::initializer_list<const char*> items)
    {
        juce::StringArray result;
        for (auto* item : items)
            result.add (item);
        return result;
    }

    // Shared by the three oscillator pitch panels. The function-local static is created on first
    // use, so it does not depend on the initialisation order of other globals.
    const juce::StringArray& noteTracking()   { static const auto l = list ({ "LST", "1", "2", "3", "HI", "MID", "LOW" }); return l; }
    const juce::StringArray& offFirstAll()    { static const auto l = list ({ "OFF", "FIRST", "ALL" }); return l; }

    // The six modulation routes offer this same list; a change here reaches every one of them.
    const juce::StringArray& destinations()
    {
        static const auto l = list ({ "1 LFOX AMOUNT", "2 LFO FREQ", "3 LFO AMOUNT", "4 EG RATE", "5 EG ATTACK",
                                      "6 EG DECAY", "7 EG SUSTAIN", "8 EG RELEASE", "9 EG AMOUNT" });
        return l;
    }

    // Bundles a combo box's items with its name and parameter number. Panels without a combo box
    // pass {} instead.
    PanelChoice choice (const juce::StringArray& items, const char* parameterName, int parameter)
    {
        return { items, parameterName, parameter };
    }

    std::vector<PanelSpec> buildTable()
    {
        // Sized up front because the steps below assign by index rather than append. The highest
        // type written is 56, so numPanels must be at least that or the writes run past the end.
        // Fields a step leaves alone, such as the toggle of a fixed panel, keep their defaults.
        std::vector<PanelSpec> t ((size_t) PanelTable::numPanels);

        // Fills the slot for one of types 1 to 33. The main parameter is 1 for each of them, so it
        // is the page that tells these panels apart. A repeated type would silently overwrite the
        // earlier entry.
        auto fixed = [&] (int type, const char* name, PanelKind kind, int page,
                          PanelChoice combo = {}, PanelChoice second = {})
        {
            auto& p = t[(size_t) type - 1];
            p.type = type;
            p.name = name;
            p.kind = kind;
            p.page = page;
            p.parameter = 1;
            p.combo = combo;
            p.secondCombo = second;
        };

        // The kind has to be stated per panel because the name does not decide it: "OSC1 Level" is
        // a level panel, while "OSC1 Triangle Level" is a fixedPage one.
        const auto K0 = PanelKind::fixedPage, K1 = PanelKind::level;

        fixed (1,  "MASTER Pitch", K0, 1);
        fixed (2,  "OSC1 Level", K1, 2);
        fixed (3,  "OSC1 Pitch", K0, 3,
               choice (list ({ "S:OFF", "S:2", "S:3", "S:2+3" }), "OSC1 pitch hard sync.", 64),
               choice (noteTracking(), "OSC1 pitch note track", 65));
        fixed (4,  "OSC1 Triangle Level", K0, 4);
        fixed (5,  "OSC1 Sawtooth Level", K0, 5);
        fixed (6,  "OSC1 PWM", K0, 6);
        fixed (7,  "OSC1 PWM Level", K0, 7);
        fixed (8,  "OSC2 Phase Modulation Depth", K0, 8);
        fixed (9,  "OSC2 Level", K1, 9);
        fixed (10, "OSC2 Pitch", K0, 10,
               choice (list ({ "S:OFF", "S:1", "S:3", "S:1+3" }), "OSC2 pitch hard sync.", 64),
               choice (noteTracking(), "OSC2 pitch note track", 65));
        fixed (11, "OSC2 Triangle Level", K0, 11);
        fixed (12, "OSC2 Sawtooth Level", K0, 12);
        fixed (13, "OSC1 Square Level", K0, 13);
        fixed (14, "OSC1 Sub Level", K0, 14);
        fixed (15, "OSC3 Phase Modulation Depth", K0, 15,
               choice (list ({ "OSC1", "OSC2" }), "OSC3 phase mod source", 64));
        fixed (16, "OSC3 Level", K1, 16);
        // The empty first choice keeps note tracking in the second combo box with parameter 65,
        // the same place it has for OSC1 and OSC2.
        fixed (17, "OSC3 Pitch", K0, 17, {},
               choice (noteTracking(), "OSC3 pitch note track.", 65));
        fixed (18, "OSC1 Triangle Level", K0, 18);
        fixed (19, "OSC3 Sawtooth Level", K0, 19);
        fixed (20, "OSC3 PWM", K0, 20);
        fixed (21, "OSC3 PWM Level", K0, 21);
        fixed (22, "NOISE Level", K0, 22,
               choice (list ({ "WHITE", "PINK" }), "NOISE option", 64));
        fixed (23, "MIX Level", K1, 23,
               choice (list ({ "NORMAL", "BOOST" }), "MIXER gain", 64));
        fixed (24, "LPF1 Frequency", K0, 24,
               choice (list ({ "MIX", "LPF2", "HPF", "NOISE", "PULS1", "SAW2", "TRI3", "SUB2" }), "LPF1 input source", 64));
        fixed (25, "LPF1 Resonance Amount", K0, 25,
               choice (list ({ "POLE-4", "POLE-6", "HPF" }), "LPF1 resonance source", 64));
        fixed (26, "LPF1 Output Level", K1, 26,
               choice (list ({ "BYPASS", "POLE-1", "POLE-2", "POLE-3", "POLE-4", "POLE-5", "POLE-6" }), "LPF1 output", 64));
        fixed (27, "HPF Frequency", K0, 27,
               choice (list ({ "MIX", "POLE-1", "POLE-2", "POLE-4", "POLE-5", "POLE-6", "NOISE", "LPF2" }), "HPF input", 64));
        fixed (28, "HPF Output Level", K1, 28);
        fixed (29, "FEEDBACK/EXTERN Input Level", K0, 29);
        // From here the page no longer equals the type: types 30, 31 and 32 use pages 31, 32 and
        // 33, and type 33 uses page 35. Don't derive one from the other.
        fixed (30, "LPF2 Frequency", K0, 31,
               choice (list ({ "MIX", "POLE-1", "POLE-2", "POLE-4", "POLE-5", "POLE-6", "NOISE", "HPF" }), "LPF2 input source", 64));
        fixed (31, "LPF2 Resonance", K0, 32);
        fixed (32, "LPF2 Output Level", K1, 33);
        fixed (33, "OUTPUT Level", K1, 35,
               choice (list ({ "DRY", "SOFT CLIP", "DRY+SOFT CLIP", "HARD CLIP", "DRY+HARD CLIP", "SOFT+HARD CLIP", "DRY+SOFT+HARD" }),
                       "OUTPUT clipping options", 64));

        // Presets follow directly after fixed type 33. With r = 0 the slot is 33, the type 34 and
        // the name "Preset 1", but the parameter is 0: the name counts from one and the parameter
        // from zero.
        for (int r = 0; r < 5; ++r)
        {
            auto& p = t[(size_t) (33 + r)];
            p.type = 34 + r;
            p.name = "Preset " + juce::String (r + 1);
            p.kind = PanelKind::preset;
            p.page = 0;
            p.parameter = r;
        }

        struct Route { const char* routeName; int amount, altAmount, altDest; };
        // Row order sets the panel type, not the parameter number: Note comes first and becomes
        // type 39 although its 55 is the highest amount. In each row the alternate amount is the
        // amount plus 1 and the alternate destination is the amount plus 60, as in 30, 31 and 90
        // for M1.
        const Route routes[] = { { "Note", 55, 56, 115 }, { "Velocity", 50, 51, 110 },
                                 { "M1", 30, 31, 90 }, { "M2", 35, 36, 95 },
                                 { "M3", 40, 41, 100 }, { "M4", 45, 46, 105 } };

        // Types 39 to 44, one per route. For Velocity, r = 1 gives slot 39 and type 40, with the
        // main slider on parameter 50, the second slider on 51 and the destination combo box on
        // 110.
        for (int r = 0; r < 6; ++r)
        {
            auto& p = t[(size_t) (38 + r)];
            const juce::String route (routes[r].routeName);
            p.type = 39 + r;
            p.name = route + " Modulation Amount";
            p.kind = PanelKind::modRoute;
            p.page = -1;
            p.parameter = routes[r].amount;
            p.secondSliderName = route + " Alternate Dest. Amount";
            p.secondSliderParameter = routes[r].altAmount;
            p.combo = { destinations(), route + " Alternate Dest.", routes[r].altDest };
        }

        // Differs from fixed in three ways: the page is -1, as for the modulation routes, the main
        // parameter is given per panel, and a toggle can be attached. The arguments are
        // positional, so a panel with a toggle but no second combo box must pass {} in between.
        auto dependent = [&] (int type, const char* name, PanelKind kind, int parameter,
                              PanelChoice combo = {}, PanelChoice second = {}, PanelToggle toggle = {})
        {
            auto& p = t[(size_t) type - 1];
            p.type = type;
            p.name = name;
            p.kind = kind;
            p.page = -1;
            p.parameter = parameter;
            p.combo = combo;
            p.secondCombo = second;
            p.toggle = toggle;
        };

        const auto K3 = PanelKind::lfoWaveform, K4 = PanelKind::unipolar, K5 = PanelKind::amount;

        // "OFF" takes index 0 and moves each division up by one: "1/4" is item 10 of
        // clockDivisionNames but item 11 here. Code that maps between the two lists has to allow
        // for that offset.
        juce::StringArray clockSync ("OFF");
        clockSync.addArray (PanelTable::clockDivisionNames());

        dependent (45, "LFOx Waveform", K3, 1,
                   choice (PanelTable::waveformNames(), "LFOx waveform", 80), {},
                   { "LFOx single shot", 76 });
        dependent (46, "LFOx Frequency", K4, 1,
                   choice (clockSync, "LFOx sync. to clock", 4),
                   choice (offFirstAll(), "LFOx trigger", 72));
        dependent (47, "LFOx Modulation Amount", K5, 20,
                   choice (list ({ "LFO1", "LFO2", "LFO3", "LFO4" }), "LFOx choice", 80));
        dependent (48, "LFO Waveform", K3, 85,
                   choice (PanelTable::waveformNames(), "LFO waveform", 85), {},
                   { "LFO single-shot", 87 });
        dependent (49, "LFO Frequency", K4, 25,
                   choice (offFirstAll(), "LFO trigger", 86));
        dependent (50, "LFO Modulation Amount", K5, 26,
                   choice (list ({ "OFF", "xEG", "xLFOx" }), "LFO cross modulation", 88));
        // The single space is a real item that holds index 0, so that "1" sits at index 1.
        // Dropping it would shift every trigger choice.
        dependent (51, "EG Delay", K4, 10,
                   choice (list ({ " ", "1", "2", "3", "EVERY", "HIGH", "MIDDLE", "LOW" }), "EG trigger", 71));
        dependent (52, "EG Attack", K4, 11,
                   choice (list ({ "LOG", "LINEAR", "EXP" }), "EG shape", 75));
        dependent (53, "EG Decay", K4, 12, {}, {},
                   { "EG repeat", 72 });
        dependent (54, "EG Sustain", K4, 13, {}, {},
                   { "EG restart", 72 });
        dependent (55, "EG Release", K4, 14);
        dependent (56, "EG Modulation Depth", K5, 5,
                   choice (list ({ "EG", "EG1", "EG2", "EG3", "EG4" }), "EG choice", 70));

        return t;
    }
}

// The reference stays valid until the program exits, so callers may hold on to it or to its
// entries. The static is initialised once even if several threads ask first at the same time.
const std::vector<PanelSpec>& PanelTable::all()
{
    static const auto table = buildTable();
    return table;
}

const PanelSpec& PanelTable::get (int type)
{
    // The assertion speaks up in debug builds only; elsewhere the clamp below takes over. Type 0
    // then gives the first panel and a type above numPanels the last, so the index stays inside
    // the table.
    jassert (type >= 1 && type <= numPanels);
    return all()[(size_t) juce::jlimit (1, numPanels, type) - 1];
}

// Fifty names, from "SIN" at 0 to "SEQ4" at 49. Identify a waveform by index, not by text:
// searching for "PULSE2" finds item 6 and never item 7.
const juce::StringArray& PanelTable::waveformNames()
{
    // Items seven and eight really are both "PULSE2".
    static const auto l = list ({ "SIN", "SIN-90", "TRI", "TRI-90", "SQUARE", "PULSE1", "PULSE2", "PULSE2", "RAMP",
                                  "RAMP90", "RMPHLD", "3-STEP", "4-STEP", "S+H", "NOISE", "RANTRI", "PLSE1R", "PLSE2R",
                                  "PLSE3R", "RMPH-R", "BOUNCE", "BOING", "RETARD", "SINDEC", "SININV", "BURST", "BURST2",
                                  "SIN+2", "SIN+3", "SINTRI", "TRI/2", "BEAT", "BEAT2", "CHROM", "MAJOR", "MINOR", "AUG",
                                  "DIM", "DIM7", "2DIM7", "MIN7", "MINMAJ", "DOM7", "MAJ7", "AUG7", "AMAJ7", "SEQ1",
                                  "SEQ2", "SEQ3", "SEQ4" });
    return l;
}

// Runs in groups of three, dotted, plain and "t", from 1/32 up to 32 with the length doubling per
// group. The index is therefore 3 * group + variant: "1/4" is group 3, variant 1, which gives 10.
// A new length needs its three entries together to keep this pattern.
const juce::StringArray& PanelTable::clockDivisionNames()
{
    static const auto l = list ({ "1/32.", "1/32", "1/32t", "1/16.", "1/16", "1/16t", "1/8.", "1/8", "1/8t", "1/4.",
                                  "1/4", "1/4t", "1/2.", "1/2", "1/2t", "1.", "1", "1t", "2.", "2", "2t", "4.", "4",
                                  "4t", "8.", "8", "8t", "16.", "16", "16t", "32.", "32", "32t" });
    return l;
}
