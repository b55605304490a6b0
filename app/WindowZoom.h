#pragma once

#include <JuceHeader.h>
#include <array>
#include <optional>

/**
    The window's zoom: the steps a musician picks from, the keys that move between them,
    and the size the window's content takes at a zoom on a given screen.

    A zoom draws everything larger (or smaller) at the same layout: the content keeps its
    size in the window's own units and the window grows on the screen, so a knob at 150 %
    is half as large again. Where the screen cannot hold that, the content gets fewer units
    instead, but never fewer than minimumContentSize, the smallest size every tab is laid
    out for; a zoom at which even that would not fit is not offered on that screen.

    Plain arithmetic, no state: the window keeps the zoom (in the settings) and applies it.
*/
struct WindowZoom
{
    /** The zoom steps in percent, smallest first. */
    static constexpr std::array<int, 8> steps { 75, 90, 100, 110, 125, 150, 175, 200 };
    static constexpr int normalPercent = 100;

    /** The smallest content size, in the window's own units, that every tab is laid out for. */
    static constexpr int minimumWidth = 800, minimumHeight = 600;

    /** The step nearest to a percentage (a hand-edited settings file may hold any number). */
    static int nearestStep (int percent);
    /** The next step up or down from a step; the largest and the smallest stay where they are. */
    static int stepAbove (int percent);
    static int stepBelow (int percent);

    /** The step a key asks for when the zoom is `current`: Ctrl+= (or Ctrl++) larger, Ctrl+-
        smaller, Ctrl+0 back to 100 %, on the main keys or the number pad; nothing for any
        other key. */
    static std::optional<int> stepForKey (const juce::KeyPress& key, int current);

    /** The text the Settings tab shows for a step: "125 %". */
    static juce::String describe (int percent);

    /** The part of a screen a window's content may take: all of its width, and its height
        less room for a title bar and a desktop panel. In physical pixels. */
    static juce::Rectangle<int> usableArea (juce::Rectangle<int> screenPixels);

    /** The content size for showing `wanted` (in the window's own units) drawn `scale` times
        (the desktop's scale times the zoom) on a screen of `screenPixels` physical pixels:
        `wanted` as far as the usable area holds it, never below the minimum; nothing when even
        the minimum does not fit. */
    static std::optional<juce::Point<int>> contentSizeFor (juce::Point<int> wanted, double scale,
                                                            juce::Rectangle<int> screenPixels);

    /** Where a zoom shows: the window on the screen, which grows or shrinks with it. */
    class Screen
    {
    public:
        virtual ~Screen() = default;
        /** Whether the window fits the screen at a zoom step. */
        virtual bool fits (int percent) const = 0;
        /** Draws the window at a zoom step that fits, resized to keep its layout. */
        virtual void show (int percent) = 0;
    };
};
