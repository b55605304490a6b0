#pragma once

#include <JuceHeader.h>

/**
    Draws the main window's content into PNG files without showing anything on
    screen, so the look can be checked on a machine with no display at all.

    The window is built as in a normal start, on in-process MIDI ports with no
    devices and with scripted dialogs, lets its engine run two timer ticks (so the
    status strip shows its resting state), then draws each requested tab. In the demo
    mode the simulated Varek-6 is plugged into the ports and the display copy is on;
    with a wait, the program runs normally for that long after selecting each tab, so
    what the engine fetches in that time is drawn too.
*/
struct WindowRenderOptions
{
    /** Where tab0.png ... tab3.png are written; created when missing. */
    juce::File outputFolder;
    /** The one tab to draw, or -1 for all four. */
    int tab = -1;
    /** Content size, in the window's own units; 0 keeps the size the window would open with. */
    int width = 0, height = 0;
    /** The zoom in percent (one of WindowZoom::steps; 0: the one kept in the settings): the
        content is drawn that much larger, as the window shows it on a screen at that zoom. */
    int zoomPercent = 0;
    /** Settings folder to start from; none means a fresh temporary one (every setting at
        its default), which is removed afterwards. A given folder may receive writes. */
    juce::File settingsFolder;
    /** Plug the simulated synthesizer in (the demo mode). */
    bool demo = false;
    /** Milliseconds the program runs after selecting a tab before it is drawn. */
    int afterMs = 0;
    /** A request placed once the window is up (0: none; MIDIProcessor::Request, one that asks
        for data), with its bank number when requestParameter is 0..127: starts a transfer
        (9: a patch bank, 2: the memory backup) so the window is drawn with it under way. */
    int request = 0;
    int requestParameter = -1;
    /** The librarian tab is drawn with the sound library shown (holding what the editor sees at
        start), the search box holding this text (may be empty); none: the library is not shown. */
    bool library = false;
    juce::String librarySearch;
    /** Draw the MIDI monitor's window (monitor.png) instead of the tabs: it listens from the
        first tick on, and in the demo mode the simulated synthesizer's knobs are turned and
        the editor plays a note, changes the program and sends a parameter change, so that
        every kind of line shows. */
    bool monitor = false;
    /** With demo: the simulated cable loses bytes of SysEx sent faster than this send rate (0: none). */
    int lossyAbove = 0;
    /** The Settings tab is drawn once "Check the link" has run and shows its report. */
    bool checkLink = false;
    /** The Edit tab is drawn with "History" open, after the active preset was stored twice with
        an edit each time (so it has versions to list) and the newest version selected. */
    bool history = false;
};

/** Renders as asked; returns the files written, or a failure with its reason. */
juce::Result renderMainWindow (const WindowRenderOptions& options, juce::Array<juce::File>& written);

/** Handles "--render-png DIR [--tab N] [--size WxH] [--zoom PERCENT] [--settings-dir DIR] [--demo]
    [--after-ms N] [--request N[:P]] [--library [TEXT]] [--monitor] [--lossy-above RATE]
    [--check-link] [--history]". Returns the
    process exit code, or -1 when the arguments ask for no rendering at all. */
int renderFromCommandLine (const juce::StringArray& args);
