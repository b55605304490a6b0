#pragma once

#include <JuceHeader.h>

#include "model/PanelTable.h"

/**
    How one of the 56 section panels shows on the Edit tab: its icon, where it sits on the
    front panel, the tooltips of its boxes and the face of its small toggle. What the panel
    edits is its PanelSpec.
*/
struct PanelFace
{
    juce::String icon;                  ///< resource stem of the icon ("level" -> level_svg ...)
    juce::Rectangle<int> location;      ///< the cell, in panel units (10000 x 10000 over the tab)
    juce::String comboTooltip;          ///< the first box's tooltip
    juce::String secondComboTooltip;    ///< the second box's tooltip
    juce::String toggleTooltip;
    juce::String toggleIcon;            ///< resource stem of the toggle's icon
    juce::String toggleButtonName;

    /** Radio group of a panel's icon button: 1 page select, 2 page-dependent panels, 3 presets. */
    static int radioGroup (const PanelSpec& spec) noexcept;
    /** True for panels drawn with the Edit tab's own look rather than the application's. */
    static bool usesOwnLook (const PanelSpec& spec) noexcept;

    /** The face of a panel type 1..56. */
    static const PanelFace& get (int type);
};
