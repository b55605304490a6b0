#pragma once

#include <JuceHeader.h>
#include <vector>

/** Layout and behaviour class of a section panel. */
enum class PanelKind : int
{
    fixedPage = 0,      ///< knob, square page button, up to two combos
    level = 1,          ///< knob, bar-shaped page button, optional combo
    modRoute = 2,       ///< knob, second knob, destination combo
    lfoWaveform = 3,    ///< waveform combo, single-shot toggle
    unipolar = 4,       ///< knob 0..4095 with optional combos or toggle
    amount = 5,         ///< knob -4095..4095 with a combo
    preset = 10         ///< icon button only
};

/** One choice box of a panel: what it sets and what it offers. */
struct PanelChoice
{
    juce::StringArray items;
    juce::String parameterName;
    int parameter = 0;

    bool isPresent() const noexcept         { return items.size() > 0; }
};

/** The small toggle of a panel (single shot, repeat, restart). */
struct PanelToggle
{
    juce::String parameterName;
    int parameter = 0;

    bool isPresent() const noexcept         { return parameterName.isNotEmpty(); }
};

/**
    What one of the 56 section panels of the Edit tab edits: its name and kind, the
    page it edits (or none: page-dependent) and the parameter of each of its controls.
    How it looks and where it sits is the Edit tab's (PanelFace).
*/
struct PanelSpec
{
    int type = 0;                       ///< 1..56
    juce::String name;                  ///< name of the main parameter, and the knob's tooltip
    PanelKind kind = PanelKind::fixedPage;
    int page = 0;                       ///< own page of a fixed-page panel; -1 page-dependent; 0 presets
    int parameter = 0;                  ///< main parameter as created (program number of a preset button)
    juce::String secondSliderName;      ///< modulation routes only
    int secondSliderParameter = 0;
    PanelChoice combo, secondCombo;
    PanelToggle toggle;

    bool isFixedPage() const noexcept           { return page > 0; }
    bool hasSecondSlider() const noexcept       { return kind == PanelKind::modRoute; }
    bool isLevelPanel() const noexcept          { return kind == PanelKind::level; }
};

/** The table of the 56 section panels, in the order the Edit tab creates them. */
class PanelTable
{
public:
    PanelTable() = delete;

    static constexpr int numPanels = 56;

    /** All panels; element i is panel type i + 1. */
    static const std::vector<PanelSpec>& all();

    /** The panel of a type 1..56. */
    static const PanelSpec& get (int type);

    /** The waveform names of the LFO waveform choices (50 items, values 0..49). */
    static const juce::StringArray& waveformNames();

    /** The clock-sync choices of the LFOx frequency panel: "OFF" and 33 divisions. */
    static const juce::StringArray& clockDivisionNames();
};
