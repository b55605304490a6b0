#pragma once

#include <JuceHeader.h>

/**
    The keys that move around the window rather than play a control: Ctrl+1..4 choose a tab,
    Tab and Shift+Tab enter a page whose controls do not have the keyboard yet, and Space
    presses the focused button or opens the focused choice box (RETURN does both already).
    Walking from control to control is the framework's (each page is a keyboard focus
    container, so Tab goes round within the page shown). Message thread only.
*/
class KeyboardNavigation
{
public:
    KeyboardNavigation() = delete;

    /** The tab a key chooses: Ctrl+1 the first .. Ctrl+N the last of `numTabs`; -1 for any
        other key. */
    static int tabForKey (const juce::KeyPress& key, int numTabs);

    /** Tab or Shift+Tab while the keyboard is not on one of the page's controls (nothing has
        it, or the window or the page itself): the page's first control (last, going back)
        takes it. False when the key is another or the keyboard is already in the page. */
    static bool enterPage (juce::Component& page, const juce::KeyPress& key);

    /** Space on a focused button within `scope` clicks it; on a focused choice box opens its
        list. False for any other key or control. */
    static bool pressFocusedControl (juce::Component& scope, const juce::KeyPress& key);
};
