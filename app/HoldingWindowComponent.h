#pragma once

#include <JuceHeader.h>
#include "app/ApplicationCommon.h"
#include "app/CustomLook.h"
#include "app/LinkCheckPanel.h"
#include "app/PageContext.h"
#include "app/QuitQuestions.h"
#include "app/WindowZoom.h"
#include "midi/OutputScheduler.h"
#include "midi/TransferStatus.h"
#include "model/EditedSound.h"
#include "model/PresetRecovery.h"
#include "protocol/EngineListener.h"
#include <atomic>
#include <functional>
#include <memory>

class Dialogs;
class MidiMonitorWindow;
class MidiPortSystem;
class MIDIProcessor;
class MIDIComms;
class MainComponent;
class PatchPatternSequence;
class Firmware;
class TransferProgressPanel;
class FirstStartBanner;
class ConnectingHelp;
class LinkCheck;
class FocusRing;

/**
    The main window's content, owner of every long-lived object: the settings and
    patch store, the look, the protocol engine and the four tab pages. It shows the
    tab bar and, along the bottom edge, the status strip of four message lines and
    five activity LEDs. It is the engine's listener: what the engine's 40 ms timer
    reports, it passes to the status strip and the pages, and it tells the engine which
    tab is shown.

    It builds the pages' context (PageContext: the stores, the engine, the sound being
    edited, the dialogs and a few callbacks into this window) and hands it to each page;
    the pages never see the window. Checks reach the shared objects through its public
    members. Destruction writes
    the settings, stops the engine's thread and timer, and only then lets the pages go.
*/
class HoldingWindowComponent : public juce::Component,
                               public juce::ComponentListener,
                               public LinkCheckPanel::Host,
                               private EngineListener
{
public:
    //==============================================================================
    // "Check the link" (Settings tab): the check runs here, where the engine's replies arrive.

    /** Starts a check with the settings in use; the one running, or null when it could not
        start (its report says why). */
    LinkCheck* startLinkCheck() override;
    /** The check running or last run, or null. */
    LinkCheck* getLinkCheck() override                       { return linkCheck.get(); }
    /** Makes the send rate the one the editor sends at, as choosing it on the Settings tab does. */
    void useSendRate (int choice) override;

    /** What the program runs on: the settings folder (none: ~/.VarekEdit), the dialogs
        (none: real modal windows) and the MIDI ports (none: the machine's ports through
        the framework). Whatever is given must outlive the component. */
    struct Environment
    {
        juce::File settingsFolder;
        Dialogs* dialogs = nullptr;
        MidiPortSystem* midiPorts = nullptr;
        /** The engine's millisecond counter (none: juce::Time::getMillisecondCounter). */
        std::function<juce::uint32()> engineClock;
        /** The clock and thread of paced sending (none: the high-resolution counter, real time). */
        OutputScheduler::Options scheduling;
        /** Where lines for the terminal go when no one can be asked (a signal quits the
            program); none: the standard error. */
        std::function<void (const juce::String&)> standardError;
        /** What a first start (no settings file yet) begins with instead of the defaults, given
            the store before anything reads it: the demo shows the synthesizer's display. */
        std::function<void (SettingsStore&)> firstStartSettings;

        /** This is the demo with its simulated synthesizer. */
        bool isDemo = false;
        /** Where a zoom shows: the application's window on the screen (none: every zoom is
            kept and nothing on a screen changes, as when the window is drawn into files). */
        WindowZoom::Screen* zoomScreen = nullptr;
        /** What "Try the demo" does (none: the button is not offered): the application starts
            itself again in demo mode. */
        std::function<void()> restartInDemo;

        /** The demo's: the simulated synthesizer's ports, the demo's own settings folder, and
            a first start that shows the synthesizer's display. */
        static Environment demo (MidiPortSystem& simulatedPorts, const juce::File& demoSettingsFolder);
    };

    HoldingWindowComponent();
    explicit HoldingWindowComponent (const Environment& environment);
    ~HoldingWindowComponent() override;

    //==============================================================================
    /** Shows the kind's prefix and the text on that kind's line for 20 ticks; kinds other than 0..3 are ignored. */
    void newMessage (const juce::String& text, int kind);
    void newMessageUpper (const juce::String& text);        ///< kind 0, Varek input
    void newMessage (const juce::String& text);             ///< kind 2, ext/DAW input
    void newMessageRight (const juce::String& text);        ///< kind 3, DAW output
    void newMessageRightUpper (const juce::String& text);   ///< kind 1, Varek output

    /** Shows the outcome of something the user did ("Memory restore cancelled: 0.0 of 3.1 MB
        sent") on that kind's line, whole: the line takes the room the text needs, and the
        full text is its tool tip. It stays at least outcomeHoldMs and after that until the
        user next clicks or types in the window; meanwhile only another outcome replaces it,
        never a text of the editor's own (a timed request). Each is kept for
        getRecentOutcomes, and a click on the strip lists them again. */
    void showOutcome (const juce::String& text, int kind);
    /** The last outcomes shown, newest first, each as "12:04:31  <text>". */
    juce::StringArray getRecentOutcomes() const             { return recentOutcomes; }
    /** A click or a key in the window: an outcome shown long enough may go. */
    void userActed();

    /** How long an outcome stays at least, in ms of the window's clock. */
    static constexpr int outcomeHoldMs = 10000;
    /** How many outcomes getRecentOutcomes keeps. */
    static constexpr int recentOutcomesKept = 8;

    /** Light one activity LED for two ticks. */
    void indicateMidiInFromVarek();
    void indicateMidiOutToVarek();
    void indicateMidiOutSysExToVarek();
    void indicateMidiInSysExToVarek();
    /** Orange while a request is pending, green otherwise. */
    void indicateMessageIsPending (bool pending);

    /** The engine's transfers and waiting request, once per engine timer tick: the progress
        band between the page and the status strip, and the pending LED's tool tip naming the request that waits. */
    void showTransferStatus (const TransferStatus& status);

    /** What Escape does: stops the running transfer (a firmware upload only once the user
        confirms), else withdraws the waiting request. False when there was nothing to stop. */
    bool cancelFromUser();

    /** The same for the transfer and request `meant` names (the band's Cancel stops what the
        band shows): only that transfer is stopped, only that request withdrawn - if it has
        ended meanwhile (while the firmware question was open, say), nothing else is. */
    bool cancelFromUser (const TransferStatus& meant);

    /** How a page places one request: the engine's call for its kind, with where the reply goes. */
    using PlaceRequest = PageContext::PlaceRequest;

    /** Places a request the user asked for (a page's button) and says on the status strip what
        became of it: with no synthesizer connected, that it waits until one is; refused as
        another request waits, why. A send that would overwrite the synthesizer's memory,
        setup or firmware (isAskedAgainAfterWaiting) is not left to go by itself when a
        synthesizer appears later: the window keeps it and asks again then. False when it was
        refused. `number` (MIDIProcessor::Request) names the request on the strip; `place` places it. */
    bool placeUserRequest (int number, PlaceRequest place);

    /** The sends asked about again when they waited for a synthesizer. */
    static bool isAskedAgainAfterWaiting (int number);

    /** The send the window keeps until a synthesizer is connected (0: none). */
    int getSendWaitingForSynth() const noexcept             { return waitingSend.number; }

    /** Withdraws the waiting request (a click on the pending LED); false when none waits.
        The request waiting now is the one the LED shows: withdrawing takes no time to ask. */
    bool cancelPendingRequestFromUser();

    /** The line that offers the demo and the connecting help, under the Edit tab at a first
        start that found no synthesizer (hidden otherwise, and for good once one connects). */
    FirstStartBanner* getFirstStartBanner() const noexcept  { return firstStartBanner.get(); }
    /** The help page on connecting a synthesizer (hidden until asked for). */
    ConnectingHelp* getConnectingHelp() const noexcept      { return connectingHelp.get(); }
    /** Shows the help page on connecting a synthesizer over the pages. */
    void showConnectingHelp();

    /** The progress band (hidden while no transfer shows). */
    TransferProgressPanel* getTransferPanel() const noexcept   { return transferPanel.get(); }

    /** One tick of the status strip: counts down and blanks message lines and LEDs. */
    void updateLEDs();

    /** Applies the background colour and the screenshot style everywhere. */
    void setColours (const juce::Colour& background, int screenshotStyle);
    /** Re-reads the user-interface settings and applies them. */
    void updateGUISettings();

    /** The full path of the file last chosen; where the next file chooser starts. */
    juce::String getDefaultPath() const;
    /** Remembers a chosen file's full path, also in the settings. */
    void updatePath (juce::String path);

    //==============================================================================
    // Keeping the musician's work

    /** Offers back the edits a crash or a kill left in the recovery file, then starts keeping
        that file in step with the presets. The application calls it once its window shows;
        until then nothing touches the file. */
    void offerToBringBackEdits();

    /** Asks, in order, everything that must be settled before the program quits from the
        window (see getQuitQuestions): what was typed in the sound library is kept first; then
        a transfer to the synthesizer still running ("Stop and quit" / "Keep running");
        presets with edits not stored ("Store", "Discard", "Cancel"); and, when the bank could
        not be written to its file, "Save elsewhere...", "Quit anyway" (what the file lacks
        stays in the recovery file) or "Cancel". True when the program may quit; false to
        stay open. */
    bool confirmQuit();

    /** What a signal's quit does instead of asking: every entry's withoutAsking, in order (a
        running transfer is stopped at a packet boundary, and the standard error says so). */
    void settleQuitWithoutAsking();

    /** The one list of what is settled before quitting, in the order it is asked. Pages and
        models that have something to ask add their entry here once, at start-up. */
    QuitQuestions& getQuitQuestions() noexcept              { return quitQuestions; }

    /** The keeper of the recovery file. */
    PresetRecovery& getPresetRecovery() noexcept            { return *presetRecovery; }

    /** Adds what the editor sees at start (the factory banks, the presets) to the sound
        library, and from then on every change of the presets. The application calls it once
        its window shows. */
    void startLibrary();

    /** Keeps what was typed and not yet confirmed in the sound library's fields (a name, tags,
        a comment): the first of the quit questions, settled on every way out of the program
        before anything else. */
    void keepLibraryDetails();

    /** Ctrl+L shows the sound library beside the librarian's lists; Ctrl+M opens the MIDI
        monitor; Ctrl+Q quits (asking first); Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y reach the Edit tab
        while it is shown; Ctrl+= / Ctrl+- / Ctrl+0 zoom the window (zoomKeyPressed); Escape stops
        the running transfer or withdraws the waiting request; Ctrl+1..4 show the tabs, Tab
        enters the page shown and Space presses the focused button or opens the focused choice
        box (handleNavigationKey). */
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    // Zoom: Ctrl+= / Ctrl+- / Ctrl+0 and the Settings tab's "Zoom" box.

    /** The zoom the window shows, in percent: one of WindowZoom::steps. */
    int getZoomPercent() const noexcept                     { return zoomPercent; }
    /** Shows the window at a zoom step (a percentage between steps takes the nearest) and keeps
        it in the settings. A step the screen cannot hold is refused and the zoom stays: false. */
    bool setZoomPercent (int percent);
    /** Whether the screen can hold the window at a zoom step. */
    bool zoomFits (int percent) const;
    /** Shows the window at the zoom kept in the settings or, on a screen too small for that, at
        the largest step it holds (the kept one stays for a larger screen). The application
        calls it once the window is on the screen. */
    void showKeptZoom();
    /** Ctrl+= / Ctrl+- / Ctrl+0 change the zoom; false for every other key. */
    bool zoomKeyPressed (const juce::KeyPress& key);

    /** Shows the Edit tab with a patch chosen as the second patch of its morph, which
        starts from the active patch. */
    void morphActivePatchWith (const tAllParams& patch, const juce::String& name);

    /** Opens the MIDI monitor's window (the Settings tab's "MIDI monitor..." button and
        Ctrl+M), or brings it to the front. */
    void openMidiMonitor();
    /** The MIDI monitor's window, or null before it was first opened. */
    MidiMonitorWindow* getMidiMonitorWindow() const noexcept    { return midiMonitorWindow.get(); }

    /** What the pages were given to work with. */
    const PageContext& getPageContext() const noexcept      { return *pageContext; }

    /** The keys that move around the window: Ctrl+1..4, Tab into the page, Space on a
        button or choice box (KeyboardNavigation). False for any other key. */
    bool handleNavigationKey (const juce::KeyPress& key);

    /** The ring round the control that has the keyboard. */
    FocusRing& getFocusRing() noexcept                     { return *focusRing; }

    /** Makes a tab current, with change notification. */
    void setActiveTab (int index);

    /** The program's millisecond counter (the environment's engine clock when one was given). */
    juce::uint32 now() const;
    /** The current tab, or -1 before the tab bar exists. Safe from any thread. */
    int getActiveTabIndex() const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // Read-only views of the status strip, for the pages and for checks.

    /** The text of a message kind's line. */
    juce::String getMessageLineText (int kind) const;
    /** The tool tip of a message kind's line: its full text. */
    juce::String getMessageLineTooltip (int kind) const;
    /** The bounds of a message kind's line within this component. */
    juce::Rectangle<int> getMessageLineBounds (int kind) const;

    enum class Led { midiIn, sysExIn, midiOut, sysExOut, pending };
    /** True while the LED shows its lit image (orange for pending, bright green otherwise). */
    bool isLedLit (Led led) const;
    juce::Rectangle<int> getLedBounds (Led led) const;
    juce::String getLedTooltip (Led led) const;
    /** True when further ticks would change nothing in the status strip: every message line
        blanked and every activity LED dark, with no countdown left. */
    bool isStatusStripAtRest() const;

    juce::TabbedComponent* getTabs() const noexcept;
    /** Tool tips were switched on at start-up; they change only at the next start. */
    bool showsTooltips() const noexcept                     { return tooltipsOn; }
    /** The tool-tip window exists: only while tool tips are on and the mouse is over the
        window, as it looks for a tip to show eight times a second. */
    bool hasTooltipWindow() const noexcept                  { return tooltipWindow != nullptr; }
    /** Where the mouse is, as the window's own mouse listener reports it. */
    void mouseOverWindowChanged (bool isOver);
    juce::Colour getBackgroundColour() const noexcept       { return bgColour; }

private:
    class MainTabs;

    std::unique_ptr<MidiPortSystem> ownedMidiPorts;   // the framework's ports, when none were given

public:
    std::unique_ptr<ApplicationCommon> applicationCommon;

private:
    std::unique_ptr<PresetRecovery> presetRecovery;

private:
    std::unique_ptr<juce::Drawable> orangeImage, brightGreenImage, greenImage;
    std::unique_ptr<juce::DrawableButton> pendingLed, midiInLed, midiOutLed, sysExOutLed, sysExInLed;

public:
    CustomLook customLook { 0 };
    std::unique_ptr<MIDIComms> midiComms;
    std::unique_ptr<MIDIProcessor> midiProcessor;
    /** The sound being edited: every change of the active preset's sound goes through it. */
    std::unique_ptr<EditedSound> editedSound;

private:
    class EngineHandOver;
    std::unique_ptr<EngineHandOver> engineHandOver;
    /** Tells the engine which controllers the controller map binds, after every change of it. */
    class BoundControllersFollower;
    std::unique_ptr<BoundControllersFollower> boundControllersFollower;
    std::unique_ptr<LinkCheck> linkCheck;

public:

private:
    std::unique_ptr<MainTabs> tabs;
    std::unique_ptr<PageContext> pageContext;

public:
    std::unique_ptr<MainComponent> mainComponent;
    std::unique_ptr<PatchPatternSequence> patchPatternSequence;
    std::unique_ptr<Firmware> firmware;

private:
    juce::Colour bgColour;
    int messageCountdown[4] {};   // Varek input, ext/DAW input, DAW output, Varek output
    int ledCountdown[4] {};       // MIDI in, MIDI out, SysEx out, SysEx in
    juce::String defaultPath;
    std::function<juce::uint32()> clock;
    juce::Label dawInputLine, dawOutputLine, varekInputLine, varekOutputLine;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    bool tooltipsOn = false;
    class HoverListener;
    std::unique_ptr<HoverListener> hoverListener;

    class LedClickListener;
    std::unique_ptr<TransferProgressPanel> transferPanel;
    std::unique_ptr<FirstStartBanner> firstStartBanner;
    std::unique_ptr<ConnectingHelp> connectingHelp;
    bool offerFirstStartHelp = false;
    void updateFirstStartBanner();
    std::unique_ptr<LedClickListener> pendingLedClicks, lineClicks;
    class ActionListener;
    std::unique_ptr<ActionListener> actionListener;

    /** An outcome held on a line (by kind): when it was shown, and whether the user acted since. */
    struct HeldOutcome
    {
        bool held = false, userActedSince = false;
        juce::uint32 shownAt = 0;
    };
    HeldOutcome heldOutcomes[4];

    /** A send that overwrites the synthesizer, kept until one is connected. */
    struct WaitingSend
    {
        int number = 0;
        PlaceRequest place;
    };
    WaitingSend waitingSend;
    void askAboutWaitingSend();
    bool withdrawWaitingSend();
    juce::StringArray recentOutcomes;
    std::unique_ptr<MidiMonitorWindow> midiMonitorWindow;
    TransferStatus shownTransferStatus;
    std::unique_ptr<FocusRing> focusRing;

    std::atomic<int> activeTabIndex { -1 };

    WindowZoom::Screen* zoomScreen = nullptr;
    int zoomPercent = WindowZoom::normalPercent;
    void showZoomOnSettingsTab();

    QuitQuestions quitQuestions;
    std::function<void (const juce::String&)> standardError;

    bool askToStopRunningSend();
    void stopRunningSendWithoutAsking();
    bool askToStoreEditedPresets();
    bool askWhereToKeepAnUnwrittenBank();

    // What the engine reports (EngineListener), on its timer.
    void panelRedraw (bool patchChanged) override;
    void statusText (const juce::String& text, int kind) override;
    void pendingState (bool requestPending) override;
    void transferProgress (const TransferStatus& status) override;
    void transferEnded (const TransferOutcome& outcome) override;
    void activity (const Activity& what) override;
    void dataReceived (ReplyDestination destination, int replyKind, const juce::uint8* data, int size) override;
    /** What a damaged transfer's line adds to point at "Check the link", or nothing. */
    juce::String linkCheckHint (const TransferOutcome& outcome) const;
    void screenshotReceived (const juce::uint8* image, int size) override;
    void controllerMoved (const ControllerMove& move) override;
    /** A memory backup that arrived damaged: offers to ask for it again. */
    void offerToAskForBackupAgain (const TransferOutcome& outcome);
    bool isAtRest() const override                         { return isStatusStripAtRest(); }

    void build (const Environment& environment);
    juce::Label* lineForKind (int kind) const;
    void setLineText (int kind, const juce::String& text);
    void layOutStrip();
    void showRecentOutcomes();
    juce::DrawableButton* buttonForLed (Led led) const;
    void lightLed (juce::DrawableButton& led, int countdownIndex);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HoldingWindowComponent)
};
