#pragma once

#include <JuceHeader.h>

/**
    Draws the main window's content into PNG files without showing anything on
    screen, so the look can be checked on a machine with no display at all.

    The window is built as in a normal start, on in-process MIDI ports with no
    devices and with scripted dialogs, lets its engine run one timer tick (so the
    status strip shows its resting state), then draws each requested tab.
*/
struct WindowRenderOptions
{
    /** Where tab0.png ... tab3.png are written; created when missing. */
    juce::File outputFolder;
    /** The one tab to draw, or -1 for all four. */
    int tab = -1;
    /** Content size; 0 keeps the size the window would open with. */
    int width = 0, height = 0;
    /** Settings folder to start from; none means a fresh temporary one (every setting at
        its default), which is removed afterwards. A given folder may receive writes. */
    juce::File settingsFolder;
};

/** Renders as asked; returns the files written, or a failure with its reason. */
juce::Result renderMainWindow (const WindowRenderOptions& options, juce::Array<juce::File>& written);

/** Handles "--render-png DIR [--tab N] [--size WxH] [--settings-dir DIR]". Returns the
    process exit code, or -1 when the arguments ask for no rendering at all. */
int renderFromCommandLine (const juce::StringArray& args);
