/*
 * Supplies the fixed appearance of the panels by type number: icon and button names, tooltips and
 * a cell on the layout grid. One table, indexed by type minus 1, is filled in blocks for types
 * 1-33, 34-38, 39-44 and 45-56. PanelFace::get builds it on first use and returns references into
 * it, which PanelControl keeps. The radio group and own-look choices do not use the table; they
 * follow from the PanelSpec alone.
 */
#include "edit/PanelFace.h"

#include <vector>

namespace
{
    // The front panel is laid out on cells of a 10000 x 10000 grid over the tab.
    juce::Rectangle<int> gridCell (int k)
    {
        const int column = k % 7, row = k / 7;
        // Column 0 starts at -415 because PanelControl::setLocation centres fixedPage and level
        // widgets on the cell's right edge: for type 1 that is -415 + 830 = 415.
        return { 830 * column - 415, 1730 * row + 1135, 830, 1730 };
    }

    juce::Rectangle<int> rightCell (int index, int y)
    {
        // Only the centre is truncated: index 1 gives 6909.75, so 6909 - 342 = 6567, exactly where
        // cell 0 (5883 + 684) ends.
        return { (int) (6225 + 684.75 * index) - 342, y, 684, 1686 };
    }

    std::vector<PanelFace> buildFaces()
    {
        // Sized up front because the blocks below write by index without a range check; they reach
        // index 55.
        std::vector<PanelFace> t ((size_t) PanelTable::numPanels);

        auto fixed = [&] (int type, const char* icon, const char* comboTip = "", const char* secondTip = "")
        {
            auto& f = t[(size_t) type - 1];
            f.icon = icon;
            f.comboTooltip = comboTip;
            f.secondComboTooltip = secondTip;
            // Two cells of the grid stay empty, before panels 30 and 33.
            const int k = type - 1 + (type >= 30 ? 1 : 0) + (type >= 33 ? 1 : 0);
            // Type 29 gets k = 28, type 30 gets 30 and type 33 gets 34, so cells 29 and 33 are
            // skipped.
            f.location = gridCell (k);
        };

        fixed (1,  "masterPitch");
        fixed (2,  "level");
        fixed (3,  "pitch", "Set OSC1 hard-sync", "Set OSC1 note tracking");
        fixed (4,  "triangle");
        fixed (5,  "sawtooth");
        fixed (6,  "pwmText");
        fixed (7,  "pwm");
        fixed (8,  "phaseMod");
        fixed (9,  "level");
        fixed (10, "pitch", "Set OSC2 hard-sync", "Set OSC2 note tracking");
        fixed (11, "triangle");
        fixed (12, "sawtooth");
        fixed (13, "square");
        fixed (14, "sub");
        fixed (15, "phaseMod", "Set OSC2 phase modulation source");
        fixed (16, "level");
        // The empty string holds the first box's place, so the tip goes to the second box.
        fixed (17, "pitch", "", "Set OSC3 note tracking");
        fixed (18, "triangle");
        fixed (19, "sawtooth");
        fixed (20, "pwmText");
        fixed (21, "pwm");
        fixed (22, "noise", "Set noise character");
        fixed (23, "level", "Set mixer gain");
        fixed (24, "lpf", "Set input source for Low-pass filter 1");
        fixed (25, "resonance", "Set resonance feedback source for Low-pass filter 1");
        fixed (26, "level", "Set output for Low-pass filter 1");
        fixed (27, "hpf", "Set input source for High-pass filter");
        fixed (28, "level");
        fixed (29, "extern");
        fixed (30, "lpf", "Set input source for Low-pass filter 2");
        fixed (31, "resonance");
        fixed (32, "level");
        fixed (33, "level", "Set output clipping options");

        for (int r = 0; r < 5; ++r)
        {
            auto& f = t[(size_t) (33 + r)];
            f.icon = "number" + juce::String (r + 1);
            // These cells overlap, being 684 wide at steps of 622.5, but a preset button takes at
            // most half the width. Its height on screen ignores this y.
            f.location = { (int) (2905 + 622.5 * r) - 342, 90, 684, 1686 };
        }

        const char* const routeIcons[] = { "note", "velocity", "m1", "m2", "m3", "m4" };

        for (int r = 0; r < 6; ++r)
        {
            auto& f = t[(size_t) (38 + r)];
            f.icon = routeIcons[r];
            f.comboTooltip = "Alternate Modulation Destination";
            f.location = rightCell (r, 3043);
        }

        auto dependent = [&] (int type, const char* icon, int row, const char* comboTip = "", const char* secondTip = "")
        {
            auto& f = t[(size_t) type - 1];
            f.icon = icon;
            f.comboTooltip = comboTip;
            f.secondComboTooltip = secondTip;
            // Here row is the position from left to right; the type picks the line, 4730 up to
            // type 50 and 6417 from 51.
            f.location = rightCell (row, type <= 50 ? 4730 : 6417);
        };

        auto toggle = [&] (int type, const char* tooltip, const char* icon, const char* buttonName)
        {
            auto& f = t[(size_t) type - 1];
            f.toggleTooltip = tooltip;
            f.toggleIcon = icon;
            f.toggleButtonName = buttonName;
        };

        dependent (45, "lfo", 0, "LFO waveform");
        toggle (45, "LFOx single-shot on/off", "s", "s");
        dependent (46, "frequency", 1, "LFOx clock sync. option", "LFOx reset on keypress option");
        dependent (47, "level", 2, "LFOx choice");
        dependent (48, "lfo", 3, "LFO waveform");
        toggle (48, "LFO single-shot on/off", "s", "s");
        dependent (49, "frequency", 4, "LFO reset on keypress option");
        dependent (50, "level", 5, "LFO output modulation");
        dependent (51, "delay", 0, "EG trigger mode");
        dependent (52, "attack", 1, "EG shape");
        dependent (53, "decay", 2);
        toggle (53, "EG repeat on/off", "restart", "restart");
        dependent (54, "sustain", 3);
        toggle (54, "EG restart from zero with keypress on/off", "smalldownarrow", "s");
        dependent (55, "release", 4);
        dependent (56, "level", 5, "EG choice (independent EG or global EG1-EG4)");

        return t;
    }
}

int PanelFace::radioGroup (const PanelSpec& spec) noexcept
{
    // PanelControl::mainButtonClicked switches on these numbers, so both must change together.
    if (spec.kind == PanelKind::preset)
        return 3;

    return spec.isFixedPage() ? 1 : 2;
}

bool PanelFace::usesOwnLook (const PanelSpec& spec) noexcept
{
    return spec.kind == PanelKind::level || spec.kind == PanelKind::modRoute || spec.kind == PanelKind::amount;
}

const PanelFace& PanelFace::get (int type)
{
    // Never resized after it is built, so references handed out stay valid.
    static const auto faces = buildFaces();
    jassert (type >= 1 && type <= PanelTable::numPanels);
    // An out-of-range type stops a debug build at the assertion; otherwise it is clamped, so 0
    // gives panel 1.
    return faces[(size_t) juce::jlimit (1, PanelTable::numPanels, type) - 1];
}
