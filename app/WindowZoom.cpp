#include "app/WindowZoom.h"
#include <cmath>
#include <cstdlib>

int WindowZoom::nearestStep (int percent)
{
    int nearest = normalPercent;

    for (int step : steps)
        if (std::abs (step - percent) < std::abs (nearest - percent))
            nearest = step;

    return nearest;
}

int WindowZoom::stepAbove (int percent)
{
    for (int step : steps)
        if (step > percent)
            return step;

    return steps.back();
}

int WindowZoom::stepBelow (int percent)
{
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < percent)
            return *it;

    return steps.front();
}

std::optional<int> WindowZoom::stepForKey (const juce::KeyPress& key, int current)
{
    const auto mods = key.getModifiers();

    // Shift is allowed: on most layouts "+" is Shift+"=", and a musician reaching for
    // "larger" presses whichever of the two the key shows.
    if (! mods.isCommandDown() || mods.isAltDown())
        return std::nullopt;

    const int code = key.getKeyCode();
    const auto typed = key.getTextCharacter();

    if (code == '=' || code == '+' || typed == '+' || code == juce::KeyPress::numberPadAdd)
        return stepAbove (nearestStep (current));

    if (code == '-' || typed == '-' || code == juce::KeyPress::numberPadSubtract)
        return stepBelow (nearestStep (current));

    if ((code == '0' || code == juce::KeyPress::numberPad0) && ! mods.isShiftDown())
        return normalPercent;

    return std::nullopt;
}

juce::String WindowZoom::describe (int percent)
{
    return juce::String (percent) + " %";
}

juce::Rectangle<int> WindowZoom::usableArea (juce::Rectangle<int> screenPixels)
{
    // A title bar and a panel take roughly this much of an ordinary desktop's height.
    return screenPixels.withHeight (screenPixels.getHeight() * 92 / 100);
}

std::optional<juce::Point<int>> WindowZoom::contentSizeFor (juce::Point<int> wanted, double scale,
                                                            juce::Rectangle<int> screenPixels)
{
    if (scale <= 0.0)
        return std::nullopt;

    const auto usable = usableArea (screenPixels);
    // Whole units that still fit once drawn at the scale.
    const int mostWide = (int) std::floor ((double) usable.getWidth() / scale);
    const int mostHigh = (int) std::floor ((double) usable.getHeight() / scale);

    if (mostWide < minimumWidth || mostHigh < minimumHeight)
        return std::nullopt;

    return juce::Point<int> (juce::jlimit (minimumWidth, mostWide, wanted.x),
                             juce::jlimit (minimumHeight, mostHigh, wanted.y));
}
