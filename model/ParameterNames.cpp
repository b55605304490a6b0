/*
 * Gives parameters readable names and values without needing the controls of the Edit tab, and
 * lists how two patches differ. Names are derived from PanelTable: page 0 is resolved by number
 * ranges, other pages by searching the panels. displayValue settles choices and negative LFO rates
 * itself and hands the rest to ParameterDisplay through a temporary ParameterData.
 * describeDifferences joins both, writing one line per changed parameter with its value before and
 * after.
 */
#include "model/ParameterNames.h"
#include "model/PanelTable.h"
#include "model/ParameterData.h"
#include "model/ParameterTable.h"
#include "model/ParameterDisplay.h"

namespace
{
    constexpr int egChoiceParameter = 70;

    /** The name and the choice items of one parameter, as far as known. */
    struct Description
    {
        juce::String name;
        // Points at a list owned by PanelTable, not at a copy; null when no list of names is known
        // for the value.
        const juce::StringArray* items = nullptr;
    };

    juce::String pageName (int page)
    {
        // The first fixed-page panel with this page wins, so the order of the table decides the
        // name when several panels share a page.
        for (auto& spec : PanelTable::all())
            if (spec.isFixedPage() && spec.page == page)
                return spec.name;

        return "Page " + juce::String (page);
    }

    Description describeGlobal (int parameter)
    {
        struct Group { int first; const char* unit; const char* what; const juce::StringArray* items; };
        const Group groups[] =
        {
            { 4,   "LFO", "Frequency",      nullptr },
            { 72,  "LFO", "trigger",        &PanelTable::get (46).secondCombo.items },
            { 76,  "LFO", "single shot",    nullptr },
            { 80,  "LFO", "waveform",       &PanelTable::waveformNames() },
            { 12,  "EG",  "Delay",          nullptr },
            { 20,  "EG",  "Attack",         nullptr },
            { 28,  "EG",  "Decay",          nullptr },
            { 36,  "EG",  "Sustain",        nullptr },
            { 44,  "EG",  "Release",        nullptr },
            { 88,  "EG",  "trigger",        &PanelTable::get (51).combo.items },
            { 96,  "EG",  "repeat/restart", nullptr },
            { 104, "EG",  "shape",          &PanelTable::get (52).combo.items },
        };

        // Each group covers four consecutive numbers, one per LFO or EG: 14 lies in the group
        // starting at 12, so it is number 14 - 12 + 1, "EG3 Delay".
        for (auto& g : groups)
            if (parameter >= g.first && parameter < g.first + 4)
                return { juce::String (g.unit) + juce::String (parameter - g.first + 1) + " " + g.what, g.items };

        return { "Global " + juce::String (parameter), nullptr };
    }

    Description describePageParameter (int page, int parameter)
    {
        if (parameter == 1)
            return { pageName (page), nullptr };

        // The page's own boxes.
        if (parameter == 64 || parameter == 65)
        {
            // What these two parameters mean differs from page to page, so only panels of this
            // very page are searched; without a match the name falls back to option A or B.
            for (auto& spec : PanelTable::all())
                if (spec.isFixedPage() && spec.page == page)
                    for (auto* choice : { &spec.combo, &spec.secondCombo })
                        if (choice->isPresent() && choice->parameter == parameter)
                            return { choice->parameterName, &choice->items };

            return { pageName (page) + " - option " + juce::String (parameter == 64 ? "A" : "B"), nullptr };
        }

        // The repeat and restart toggles share their parameter.
        if (parameter == 72)
            return { pageName (page) + " - EG repeat/restart", nullptr };

        // The controls every page has; the LFOx waveform and frequency panels address the
        // global LFOs and are named there.
        for (auto& spec : PanelTable::all())
        {
            if (spec.isFixedPage() || spec.kind == PanelKind::preset || spec.type == 45 || spec.type == 46)
                continue;

            const auto prefix = pageName (page) + " - ";

            // A waveform panel is not matched by its main parameter, but its combo and toggle are
            // still tried below.
            if (spec.kind != PanelKind::lfoWaveform && spec.parameter == parameter)
                return { prefix + spec.name, nullptr };
            if (spec.hasSecondSlider() && spec.secondSliderParameter == parameter)
                return { prefix + spec.secondSliderName, nullptr };
            if (spec.combo.isPresent() && spec.combo.parameter == parameter)
                return { prefix + spec.combo.parameterName, &spec.combo.items };
            if (spec.toggle.isPresent() && spec.toggle.parameter == parameter)
                return { prefix + spec.toggle.parameterName, nullptr };
        }

        return { pageName (page) + " - parameter " + juce::String (parameter), nullptr };
    }

    Description describe (ParameterAddress a)
    {
        return a.page <= 0 ? describeGlobal (a.parameter) : describePageParameter (a.page, a.parameter);
    }
}

juce::String ParameterNames::nameOf (ParameterAddress address)
{
    return describe (address).name;
}

juce::String ParameterNames::displayValue (ParameterAddress address, int value)
{
    auto* row = ParameterTable::find (address.page, address.parameter);

    if (row == nullptr)
        return juce::String (value);

    if (row->display == DisplayKind::choice)
    {
        const auto d = describe (address);

        // The EG choice lists "EG" (the page's own envelope) first, then EG1..EG4 for 0..3.
        if (address.page > 0 && address.parameter == egChoiceParameter && d.items != nullptr)
            return (*d.items)[value >= 0 && value <= 3 ? value + 1 : 0];

        // A value outside the list falls through and is shown as a number, so an unexpected patch
        // value stays visible.
        if (d.items != nullptr && value >= 0 && value < d.items->size())
            return (*d.items)[value];

        return juce::String (value);
    }

    if (row->display == DisplayKind::lfoRate && value < 0)
        return PanelTable::clockDivisionNames()[juce::jmin (-value, 33) - 1];

    // No control is bound here, so a choice or a negative rate would come back as empty text; that
    // is why both return earlier. initialise must run before setValue because it sets the limits:
    // on a pitch page it raises the maximum to 12000, and without it a main value of 6000 would be
    // clamped to 4095.
    ParameterData data (ParameterData::mainControl);
    data.initialise (0, address.page, address.parameter, {});
    data.setValue (value);
    return ParameterDisplay::getParameterDisplay (&data);
}

juce::String ParameterNames::describeDifferences (const tAllParams& before, const tAllParams& after, int maxLines)
{
    const auto differences = PatchValues::differences (before, after);
    juce::StringArray lines;

    for (auto& address : differences)
    {
        // The summary line comes on top of maxLines: with maxLines 2 and five differences, two are
        // listed and the third line says 3 more. Equal patches give an empty string.
        if (lines.size() == maxLines)
        {
            // The escaped bytes are UTF-8 and need CharPointer_UTF8, since a juce::String built
            // from a plain char pointer expects ASCII.
            lines.add (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6 and ")) + juce::String ((int) differences.size() - maxLines) + " more");
            break;
        }

        lines.add (nameOf (address) + ": "
                   + displayValue (address, PatchValues::controlValue (before, address))
                   + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
                   + displayValue (address, PatchValues::controlValue (after, address)));
    }

    return lines.joinIntoString ("\n");
}
