#pragma once

#include <JuceHeader.h>
#include "app/LinkCheckPanel.h"
#include "midi/TransferStatus.h"
#include "model/PatchRecord.h"
#include <functional>

class ControllerMap;
class Dialogs;
class EditedSound;
class LibraryHolder;
class MIDIProcessor;
class PatchStore;
class SettingsStore;

/**
    What a tab page works with, handed to it by the window that owns all of it: the stores,
    the engine, the sound being edited, the dialogs, the look, and the few things only the
    window can do for a page (place a request the user asked for and say on the status strip
    what became of it, remember the folder of the file last chosen, show the Edit tab with a
    morph, open the MIDI monitor, repaint everything in new colours).

    A page never sees the window itself. Everything referred to outlives every page, and
    every callback is set. Message thread only.
*/
struct PageContext
{
    /** The presets: working copies, stored versions, compare. */
    PatchStore& presets;
    /** The settings file's values. */
    SettingsStore& settings;
    /** The sound library, opened on first use. */
    LibraryHolder& library;
    /** Every message box and file chooser of a page. */
    Dialogs& dialogs;
    /** What sends to and asks the synthesizer. */
    MIDIProcessor& engine;
    /** The active preset's sound: every change of it goes through here. */
    EditedSound& editedSound;
    /** The look the pages' widgets are drawn with. */
    juce::LookAndFeel& look;
    /** Runs the link check that the Settings tab's panel shows. */
    LinkCheckPanel::Host& linkCheckHost;
    /** Which hardware controllers move which knobs (kept by the window between runs). */
    ControllerMap& controllerMap;

    /** How a page places one request: the engine's call for its kind, with where the reply goes. */
    using PlaceRequest = std::function<TransferId (MIDIProcessor&)>;

    /** Places a request the user asked for (a page's button) and says on the status strip
        what became of it; `request` (MIDIProcessor::Request) names it there. False when it
        was refused. */
    std::function<bool (int request, PlaceRequest place)> placeUserRequest;

    /** The full path of the file last chosen: where the next file chooser starts. */
    std::function<juce::String()> lastPath;
    /** Remembers a chosen file's full path, also in the settings. */
    std::function<void (const juce::String& path)> rememberPath;

    /** Shows the Edit tab with a patch chosen as the second patch of its morph, which starts
        from the active patch. */
    std::function<void (const tAllParams& patch, const juce::String& name)> morphOnEditTab;

    /** Opens the MIDI monitor's window, or brings it to the front. */
    std::function<void()> openMidiMonitor;

    /** Draws every page and the window in a background colour and a display style. */
    std::function<void (juce::Colour background, int screenshotStyle)> applyColours;

    /** The editor's millisecond clock (tests give the window their own). */
    std::function<juce::uint32()> now;

    /** Whether the screen holds the window at a zoom step (WindowZoom::steps). */
    std::function<bool (int percent)> zoomFits;
    /** Zooms the window to a step and keeps it; false when the screen cannot hold it. */
    std::function<bool (int percent)> setZoom;
};
