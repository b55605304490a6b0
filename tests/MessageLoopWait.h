#pragma once

#include <JuceHeader.h>

/** Runs the message loop until the condition holds; false when it never did. The timeout only
    bounds a failing run: a passing one ends as soon as the condition holds.
    Message thread only. */
template <typename Condition>
bool pumpUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}
