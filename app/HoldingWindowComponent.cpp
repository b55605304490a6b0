#include "app/HoldingWindowComponent.h"
#include "app/DesktopMousePoll.h"
#include "app/FirstStartHelp.h"
#include "app/MidiMonitorWindow.h"
#include "app/MIDIComms.h"
#include "app/StatusStripLayout.h"
#include "app/TransferProgressPanel.h"
#include "edit/MainComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "maintenance/Firmware.h"
#include "midi/JuceMidiPorts.h"
#include "protocol/LinkCheck.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "app/KeyboardNavigation.h"
#include "app/FocusRing.h"
#include "edit/ScreenshotColours.h"
#include "app/SharedColours.h"

#include <iostream>

namespace
{
    // Short, so that what follows them fits the strip at the window's first size.
    const char* const messagePrefixes[4] = { "VAREK IN: ", "VAREK OUT: ", "DAW IN: ", "DAW OUT: " };

    // Where each message kind's countdown lives: the strip counts down its lines
    // left to right (Varek input, ext/DAW input, DAW output, Varek output).
    constexpr int countdownIndexOfKind[4] = { 0, 3, 1, 2 };

    enum LedCountdown { midiInCountdown = 0, midiOutCountdown, sysExOutCountdown, sysExInCountdown };

    // The tabs in the order they are added: 0 is the Edit tab.
    constexpr int editTabIndex = 0;

    constexpr int messageTicks = 20;
    constexpr int ledTicks = 2;
    constexpr int stripHeight = 16;
    constexpr int ledCellWidth = 16;

    std::unique_ptr<juce::Drawable> parseResource (const char* resourceName)
    {
        int size = 0;

        if (auto* data = VarekEditResources::getNamedResource (resourceName, size))
            return juce::Drawable::createFromImageData (data, (size_t) size);

        return {};
    }
}

//==============================================================================
/** The tab bar; it publishes the current index for the engine's worker thread,
    which must not read the framework's own (unguarded) copy. */
class HoldingWindowComponent::MainTabs : public juce::TabbedComponent
{
public:
    MainTabs (std::atomic<int>& indexToPublish, MIDIProcessor& engineToTell)
        : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), published (indexToPublish), engine (engineToTell) {}

    void currentTabChanged (int newIndex, const juce::String&) override
    {
        published.store (newIndex);
        // The display copy lives on the Edit tab; which tab is shown steers nothing else.
        engine.setDisplayCopyShown (newIndex == editTabIndex);

        if (onChange)
            onChange (newIndex);
    }

    std::function<void (int)> onChange;

private:
    std::atomic<int>& published;
    MIDIProcessor& engine;
};

//==============================================================================
/** What the sound being edited hands to the engine, as command requests. */
class HoldingWindowComponent::EngineHandOver : public EditedSound::Engine
{
public:
    explicit EngineHandOver (MIDIProcessor& e) : engine (e) {}

    bool queueEdit (int preset, const NRPNmessage_t& edit) override   { return engine.queueParameterEdit (edit, preset); }
    bool sendActivePatch() override                                   { return engine.resendActivePatch(); }
    bool selectPreset (int n) override                                { return engine.selectPreset (n); }

private:
    MIDIProcessor& engine;
};

//==============================================================================
/** Clicks on the pending LED, which as a disabled button takes none itself. */
class HoldingWindowComponent::LedClickListener : public juce::MouseListener
{
public:
    explicit LedClickListener (std::function<void()> action) : onClick (std::move (action)) {}

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (e.mouseWasClicked() && onClick)
            onClick();
    }

private:
    std::function<void()> onClick;
};

/** Tells the window of every click in it, from the events of every component in it. */
class HoldingWindowComponent::ActionListener : public juce::MouseListener
{
public:
    explicit ActionListener (HoldingWindowComponent& w) : window (w) {}
    void mouseDown (const juce::MouseEvent&) override      { window.userActed(); }

private:
    HoldingWindowComponent& window;
};

/** Tells the window when the mouse comes over it or leaves it, from the events of every
    component in it. */
class HoldingWindowComponent::HoverListener : public juce::MouseListener
{
public:
    explicit HoverListener (HoldingWindowComponent& w) : window (w) {}

    void mouseEnter (const juce::MouseEvent&) override      { window.mouseOverWindowChanged (true); }

    void mouseExit (const juce::MouseEvent& e) override
    {
        // Leaving one control for the next is not leaving the window.
        const auto at = e.getEventRelativeTo (&window).position;
        window.mouseOverWindowChanged (window.getLocalBounds().toFloat().contains (at));
    }

private:
    HoldingWindowComponent& window;
};

//==============================================================================
HoldingWindowComponent::Environment HoldingWindowComponent::Environment::demo (MidiPortSystem& simulatedPorts,
                                                                                  const juce::File& demoSettingsFolder)
{
    Environment environment;
    environment.settingsFolder = demoSettingsFolder;
    environment.midiPorts = &simulatedPorts;
    environment.isDemo = true;
    // The demo shows the synthesizer's display from the start; a later choice of the user's is kept.
    environment.firstStartSettings = [] (SettingsStore& settings) { settings.saveAppPropertyBool (liveScreenshotId, true); };
    return environment;
}

class HoldingWindowComponent::BoundControllersFollower : private ControllerMap::Listener
{
public:
    BoundControllersFollower (ControllerMap& m, MIDIProcessor& e) : map (m), engine (e)
    {
        engine.setBoundControllers (map.controllers());
        map.addListener (this);
    }

    ~BoundControllersFollower() override     { map.removeListener (this); }

private:
    void controllerMapChanged (const ControllerMap& changed) override   { engine.setBoundControllers (changed.controllers()); }

    ControllerMap& map;
    MIDIProcessor& engine;
};

HoldingWindowComponent::HoldingWindowComponent()
{
    build ({});
}

HoldingWindowComponent::HoldingWindowComponent (const Environment& environment)
{
    build (environment);
}

void HoldingWindowComponent::build (const Environment& environment)
{
    clock = environment.engineClock;
    zoomScreen = environment.zoomScreen;

    // 1. Settings and patch store first: everything below reads them.
    applicationCommon = std::make_unique<ApplicationCommon> (environment.settingsFolder, environment.dialogs);
    presetRecovery = std::make_unique<PresetRecovery> (*applicationCommon, applicationCommon->getRecoveryFile());

    // Before the engine and the pages read the settings: what they show from the first start
    // is then what runs.
    if (applicationCommon->isFirstStart() && environment.firstStartSettings)
        environment.firstStartSettings (*applicationCommon);

    // 2.-3. The look (theme 0) and the message lines are members, already built.

    // 4. The engine; its timer and worker thread start in its constructor.
    auto* ports = environment.midiPorts;

    if (ports == nullptr)
    {
        ownedMidiPorts = std::make_unique<JuceMidiPortSystem>();
        ports = ownedMidiPorts.get();
    }

    midiProcessor = std::make_unique<MIDIProcessor> (applicationCommon.get(), *ports, environment.engineClock, environment.scheduling);
    applicationCommon->setMIDIProcessor (midiProcessor.get());
    applicationCommon->notifyEngine();

    engineHandOver = std::make_unique<EngineHandOver> (*midiProcessor);
    boundControllersFollower = std::make_unique<BoundControllersFollower> (applicationCommon->getControllerMap(), *midiProcessor);
    editedSound = std::make_unique<EditedSound> (*applicationCommon, *engineHandOver, [this] { return now(); },
        [this] (const juce::String& title, const juce::String& message, const juce::StringArray& answers, int dismiss)
        {
            const int answer = applicationCommon->getDialogs().askQuestion (juce::MessageBoxIconType::QuestionIcon,
                                                                            title, message, answers, dismiss);
            repaint();
            return answer;
        });

    // 5. LED images.
    orangeImage      = parseResource ("orangeCircle_svg");
    brightGreenImage = parseResource ("brightgreenCircle_svg");
    greenImage       = parseResource ("greenCircle_svg");

    // 6. LEDs, each disabled: toggle off shows the lit image, toggle on the dark green one.
    auto makeLed = [this] (const juce::Drawable* lit, const juce::String& tip)
    {
        auto led = std::make_unique<juce::DrawableButton> ("button", juce::DrawableButton::ImageFitted);
        led->setImages (lit, nullptr, nullptr, lit, nullptr, nullptr, nullptr, greenImage.get());
        addAndMakeVisible (*led);
        led->setTooltip (tip);
        led->setEnabled (false);
        return led;
    };

    pendingLed  = makeLed (orangeImage.get(),      "Message pending status to Varek");
    midiInLed   = makeLed (brightGreenImage.get(), "MIDI in activity from Varek");
    midiOutLed  = makeLed (brightGreenImage.get(), "MIDI out activity to Varek");
    sysExOutLed = makeLed (brightGreenImage.get(), "MIDI SysEx out activity to Varek");
    sysExInLed  = makeLed (brightGreenImage.get(), "MIDI SysEx in activity from Varek");

    // 7. Countdowns start at zero (member initialisers).

    // 8. Message lines.
    for (auto* line : { &dawInputLine, &dawOutputLine, &varekInputLine, &varekOutputLine })
    {
        // Goldenrod reads on the window's dark fill (4.9:1); a darker gold would not.
        line->setColour (juce::Label::textColourId, juce::Colours::goldenrod);
        // A narrow border leaves the strip's room to the texts.
        line->setBorderSize ({ 1, 3, 1, 3 });
        addAndMakeVisible (*line);
    }

    // 9. Tab bar and pages.
    tabs = std::make_unique<MainTabs> (activeTabIndex, *midiProcessor);

    // Back on the Edit tab after an audition, the synthesizer plays what the tab shows again.
    tabs->onChange = [this] (int index)
    {
        if (index == 0 && editedSound != nullptr)
            editedSound->playActiveSoundAgain();

        if (firstStartBanner != nullptr)
            updateFirstStartBanner();
    };
    // What the pages work with; they never see this window.
    pageContext = std::make_unique<PageContext> (PageContext {
        *applicationCommon, *applicationCommon, *applicationCommon, applicationCommon->getDialogs(),
        *midiProcessor, *editedSound, customLook, *this, applicationCommon->getControllerMap(),
        [this] (int request, PlaceRequest place) { return placeUserRequest (request, std::move (place)); },
        [this] { return getDefaultPath(); },
        [this] (const juce::String& path) { updatePath (path); },
        [this] (const tAllParams& patch, const juce::String& name) { morphActivePatchWith (patch, name); },
        [this] { openMidiMonitor(); },
        [this] (juce::Colour background, int screenshotStyle) { setColours (background, screenshotStyle); },
        [this] { return now(); },
        [this] (int percent) { return zoomFits (percent); },
        [this] (int percent) { return setZoomPercent (percent); } });

    midiComms            = std::make_unique<MIDIComms> (*pageContext);
    mainComponent        = std::make_unique<MainComponent> (*pageContext);
    patchPatternSequence = std::make_unique<PatchPatternSequence> (*pageContext);
    firmware             = std::make_unique<Firmware> (*pageContext);

    // The Edit tab's chooser and the librarian's list show the same presets: each follows
    // the other's changes.
    mainComponent->onPresetListChanged = [this]
    {
        if (patchPatternSequence != nullptr)
            patchPatternSequence->updatePresetsDisplay();
    };
    patchPatternSequence->onPresetsChanged = [this] { mainComponent->updatePresetComboBox (false); };

    // 10. Tool tips only exist when enabled at start-up, and their window only while the
    // mouse is over ours.
    if (applicationCommon->loadAppPropertyBool (toolTipsId))
    {
        tooltipsOn = true;
        hoverListener = std::make_unique<HoverListener> (*this);
        addMouseListener (hoverListener.get(), true);
        midiComms->tooltipsToggle.setToggleState (true, juce::dontSendNotification);
    }

    // 11.-14. Settings, look, tabs (indices 0..3 are fixed by this order), settings again
    // so the tabs receive their colour.
    updateGUISettings();
    tabs->setLookAndFeel (&customLook);
    tabs->addTab ("Edit",                   bgColour, mainComponent.get(),        false);
    tabs->addTab ("Settings",               bgColour, midiComms.get(),            false);
    tabs->addTab ("Patch/Pattern/Sequence", bgColour, patchPatternSequence.get(), false);
    tabs->addTab ("Firmware/Backup/Info",   bgColour, firmware.get(),             false);
    updateGUISettings();

    // Tab and Shift+Tab go round the controls of the page shown, and a ring marks the one
    // that has the keyboard.
    for (auto* page : { (juce::Component*) midiComms.get(), (juce::Component*) patchPatternSequence.get(),
                        (juce::Component*) firmware.get() })
        page->setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    focusRing = std::make_unique<FocusRing> (*this);

    // 15. Size: the stored one when plausible, else a safe default.
    const int width  = applicationCommon->loadAppPropertyInteger (windowWidthId);
    const int height = applicationCommon->loadAppPropertyInteger (windowHeightId);
    const bool plausible = width >= 201 && width <= 1919 && height >= 201 && height <= 1079;
    setSize (plausible ? width : 1280, plausible ? height : 720);

    // Until the application shows it on the screen, the zoom is the kept one.
    zoomPercent = WindowZoom::nearestStep (applicationCommon->loadAppPropertyInteger (zoomPercentId));
    showZoomOnSettingsTab();

    // 16.-17.
    for (auto* line : { &dawInputLine, &dawOutputLine, &varekInputLine, &varekOutputLine })
        line->setFont (juce::Font (10.0f, juce::Font::plain));

    addAndMakeVisible (*tabs);

    // Over the page while a transfer runs; a click on the pending LED withdraws the request.
    transferPanel = std::make_unique<TransferProgressPanel>();
    transferPanel->onCancel = [this] { cancelFromUser (shownTransferStatus); };
    addChildComponent (*transferPanel);

    // A first start with no synthesizer says where to begin, once the ports have been looked at.
    firstStartBanner = std::make_unique<FirstStartBanner>();
    connectingHelp = std::make_unique<ConnectingHelp>();
    offerFirstStartHelp = applicationCommon->isFirstStart() && ! environment.isDemo;
    firstStartBanner->onHelp = [this] { showConnectingHelp(); };

    if (environment.restartInDemo)
        firstStartBanner->onTryDemo = environment.restartInDemo;
    else
        firstStartBanner->demoButton.setVisible (false);

    addChildComponent (*firstStartBanner);
    addChildComponent (*connectingHelp);

    pendingLedClicks = std::make_unique<LedClickListener> ([this] { cancelPendingRequestFromUser(); });
    pendingLed->addMouseListener (pendingLedClicks.get(), false);

    // A click on a message line lists the last outcomes again; any click is an action of the
    // user's, after which an outcome shown long enough may go.
    lineClicks = std::make_unique<LedClickListener> ([this] { showRecentOutcomes(); });
    for (auto* line : { &dawInputLine, &dawOutputLine, &varekInputLine, &varekOutputLine })
        line->addMouseListener (lineClicks.get(), false);

    actionListener = std::make_unique<ActionListener> (*this);
    addMouseListener (actionListener.get(), true);

    // The band was not there when the size was set.
    resized();

    // Every page exists: the engine's results have somewhere to go.
    midiProcessor->setListener (this);
    midiProcessor->onMidiSystemProblemChanged = [this] (const juce::String& problem) { midiComms->showMidiSystemProblem (problem); };

    standardError = environment.standardError;

    // What is settled before quitting, most pressing first. What was typed in the library
    // is kept before anything is asked, whatever the answers; a send that would leave the
    // synthesizer half-written is asked about before the edits, which the recovery file
    // keeps whatever the answer; the bank file is written last, once the edits are settled.
    quitQuestions.add ({ "library details", [this] { keepLibraryDetails(); return true; },
                         [this] { keepLibraryDetails(); } });
    quitQuestions.add ({ "running send", [this] { return askToStopRunningSend(); },
                         [this] { stopRunningSendWithoutAsking(); } });
    quitQuestions.add ({ "edited presets", [this] { return askToStoreEditedPresets(); }, {} });
    quitQuestions.add ({ "preset bank not written", [this] { return askWhereToKeepAnUnwrittenBank(); }, {} });
}

HoldingWindowComponent::~HoldingWindowComponent()
{
    // The ring lies over a page's control; it goes before any page does.
    focusRing.reset();

    // A morph still pacing out its edits, and a compare, are settled into the active preset
    // while the engine still runs: the working copy then holds what the user heard last.
    editedSound->settle();

    applicationCommon->saveSettings();

    // Its timer reads the engine's monitor queues.
    midiMonitorWindow.reset();

    // The timer reports to this window and its pages.
    midiProcessor->stopThread (2000);
    midiProcessor->stopTicking();
    midiProcessor->setListener (nullptr);
    midiProcessor->onMidiSystemProblemChanged = nullptr;

    // The presets are still now: the bank file gets any change not yet written, and the
    // recovery file the edits that were neither stored nor discarded (after a signal, which
    // asks nothing, that is every edit).
    applicationCommon->savePresetsIfChanged();

    if (presetRecovery->isKeeping())
    {
        presetRecovery->stop();
        presetRecovery->writeNow();
    }

    if (hoverListener != nullptr)
        removeMouseListener (hoverListener.get());

    hoverListener.reset();
    tooltipWindow.reset();
    pendingLed->removeMouseListener (pendingLedClicks.get());
    pendingLedClicks.reset();
    for (auto* line : { &dawInputLine, &dawOutputLine, &varekInputLine, &varekOutputLine })
        line->removeMouseListener (lineClicks.get());
    lineClicks.reset();
    removeMouseListener (actionListener.get());
    actionListener.reset();
    transferPanel.reset();
    firstStartBanner.reset();
    connectingHelp.reset();
    firmware.reset();
    patchPatternSequence.reset();
    mainComponent.reset();
    tabs->setLookAndFeel (nullptr);
    tabs.reset();
    // The Settings tab's port lists detach from the engine's connection as they go.
    midiComms.reset();
    editedSound.reset();
    engineHandOver.reset();
    boundControllersFollower.reset();
    midiProcessor.reset();
    pageContext.reset();
    presetRecovery.reset();
    sysExInLed.reset();
    sysExOutLed.reset();
    midiOutLed.reset();
    midiInLed.reset();
    pendingLed.reset();
    greenImage.reset();
    brightGreenImage.reset();
    orangeImage.reset();
    applicationCommon.reset();
    ownedMidiPorts.reset();
}

//==============================================================================
void HoldingWindowComponent::startLibrary()
{
    if (applicationCommon != nullptr)
        applicationCommon->addStartingPatchesToLibrary();
}

void HoldingWindowComponent::keepLibraryDetails()
{
    if (patchPatternSequence != nullptr)
        patchPatternSequence->keepLibraryDetails();
}

void HoldingWindowComponent::offerToBringBackEdits()
{
    if (presetRecovery->isKeeping())
        return;

    const auto leftOver = presetRecovery->findLeftOverEdits();

    if (! leftOver.empty())
    {
        juce::Array<int> indices;
        for (const auto& e : leftOver)
            indices.add (e.index);

        enum { bringBack = 0, discard = 1 };
        const int answer = applicationCommon->getDialogs().askQuestion (
            juce::MessageBoxIconType::QuestionIcon, "Edits not stored",
            "When VarekEdit last stopped, " + EditedSound::presetNumbers (indices) + " had edits that were not stored.\n"
            "Bring them back? They will be marked \"*\" until you store or restore them.",
            { "Bring back", "Discard" }, bringBack);

        if (answer == bringBack)
            editedSound->bringBackEdits (leftOver);

        // Some window systems leave the question's picture behind until the next repaint.
        repaint();
    }

    // From here the file follows the presets; with nothing brought back it goes at once.
    presetRecovery->start();
    presetRecovery->writeNow();
}

namespace
{
    juce::String withArticle (const juce::String& noun)
    {
        return (juce::String ("aeiou").containsChar (noun[0]) ? "An " : "A ") + noun;
    }
}

bool HoldingWindowComponent::confirmQuit()
{
    return quitQuestions.askAll();
}

void HoldingWindowComponent::settleQuitWithoutAsking()
{
    quitQuestions.settleWithoutAsking();
}

bool HoldingWindowComponent::askToStopRunningSend()
{
    if (midiProcessor == nullptr)
        return true;

    const auto status = midiProcessor->getTransferStatus();

    if (! status.running || ! status.sending)
        return true;

    enum { stopAndQuit = 0, keepRunning = 1 };
    const int answer = applicationCommon->getDialogs().askQuestion (
        juce::MessageBoxIconType::WarningIcon, "Quit VarekEdit?",
        withArticle (status.noun()) + " is running (" + status.percentText() + "). Stop it and quit?",
        { "Stop and quit", "Keep running" }, keepRunning);

    if (answer != stopAndQuit)
        return false;

    // The send may have ended while the question was open; only the one asked about is
    // stopped, never one that began after it.
    midiProcessor->cancelTransfer (status.id);

    return true;
}

void HoldingWindowComponent::stopRunningSendWithoutAsking()
{
    if (midiProcessor == nullptr)
        return;

    const auto status = midiProcessor->getTransferStatus();

    if (! status.running || ! status.sending || ! midiProcessor->cancelTransfer (status.id))
        return;

    // The packet on its way finishes whole; the synthesizer holds only what came before it.
    const auto line = "VarekEdit: stopped the " + status.noun() + " at " + status.percentText()
                      + " to quit; the Varek-6 has received only part of it.";

    if (standardError)
        standardError (line);
    else
        std::cerr << line << std::endl;
}

bool HoldingWindowComponent::askToStoreEditedPresets()
{
    // What is still pending (a morph pacing out, a compare) belongs to the edits asked about.
    editedSound->settle();

    const auto edited = applicationCommon->getEditedPresetNumbers();
    auto& dialogs = applicationCommon->getDialogs();

    if (! edited.isEmpty())
    {
        enum { store = 0, discard = 1, cancel = 2 };
        const int answer = dialogs.askQuestion (juce::MessageBoxIconType::QuestionIcon, "VarekEdit",
                                                "Store the edited " + EditedSound::presetNumbers (edited) + "?",
                                                { "Store", "Discard", "Cancel" }, cancel);
        repaint();

        if (answer == cancel)
            return false;

        if (answer == store)
            applicationCommon->storeAllEditedPatches();
        else
            applicationCommon->restoreAllEditedPatches();
    }

    return true;
}

bool HoldingWindowComponent::askWhereToKeepAnUnwrittenBank()
{
    auto& dialogs = applicationCommon->getDialogs();

    // The stored presets must reach the bank file; when they cannot, the user chooses.
    while (! applicationCommon->savePresetsIfChanged())
    {
        enum { saveElsewhere = 0, quitAnyway = 1, cancel = 2 };
        const int answer = dialogs.askQuestion (juce::MessageBoxIconType::WarningIcon, "VarekEdit",
            "The preset bank could not be written to " + applicationCommon->getPresetFile().getFullPathName() + ".\n"
            "Save it elsewhere? If you quit anyway, the presets the file lacks are kept in the recovery file "
            "and offered back at the next start.",
            { juce::String (juce::CharPointer_UTF8 ("Save elsewhere\xe2\x80\xa6")), "Quit anyway", "Cancel" }, cancel);
        repaint();

        if (answer == quitAnyway)
        {
            // The recovery file is written as the window closes; it must say what the bank
            // file lacks before the program goes.
            presetRecovery->writeNow();
            return true;
        }

        if (answer != saveElsewhere)
            return false;

        Dialogs::FileRequest request;
        request.save = true;
        request.title = "Save the preset bank";
        request.instructions = "Choose where to keep the preset bank";
        request.wildcard = "*.bpatch";
        request.description = "Bank of patches file";
        request.startLocation = applicationCommon->getPresetFile().getParentDirectory()
                                    .getChildFile ("presetPatches-saved.bpatch");
        const auto chosen = dialogs.chooseFile (request);

        if (chosen == juce::File())
            continue;   // asked again: nothing has been kept yet

        if (applicationCommon->savePresetsTo (chosen.withFileExtension ("bpatch")))
            return true;

        dialogs.showError ("Problem opening file");
    }

    return true;
}

juce::uint32 HoldingWindowComponent::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

bool HoldingWindowComponent::keyPressed (const juce::KeyPress& key)
{
    userActed();

    const auto mods = key.getModifiers();
    const int code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (mods.isCommandDown() && code == 'q')
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
        return true;
    }

    if (mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown() && code == 'm')
    {
        openMidiMonitor();
        return true;
    }

    if (mods.isCommandDown() && ! mods.isShiftDown() && code == 'l' && patchPatternSequence != nullptr)
    {
        setActiveTab (2);   // the librarian
        patchPatternSequence->showLibrary (true);
        return true;
    }

    if (zoomKeyPressed (key))
        return true;

    if (mainComponent != nullptr && getActiveTabIndex() == 0 && mainComponent->keyPressed (key))
        return true;

    if (handleNavigationKey (key))
        return true;

    if (key == juce::KeyPress::escapeKey && ! mods.isAnyModifierKeyDown())
    {
        // The help page closes first; what runs is stopped by the next Escape.
        if (connectingHelp != nullptr && connectingHelp->isVisible())
        {
            connectingHelp->setVisible (false);
            return true;
        }

        return cancelFromUser();
    }

    return false;
}

//==============================================================================
bool HoldingWindowComponent::zoomKeyPressed (const juce::KeyPress& key)
{
    if (const auto step = WindowZoom::stepForKey (key, zoomPercent))
    {
        // At the largest step the screen holds, "larger" does nothing, as at the last step.
        setZoomPercent (*step);
        return true;
    }

    return false;
}

bool HoldingWindowComponent::zoomFits (int percent) const
{
    return zoomScreen == nullptr || zoomScreen->fits (WindowZoom::nearestStep (percent));
}

bool HoldingWindowComponent::setZoomPercent (int percent)
{
    percent = WindowZoom::nearestStep (percent);

    if (! zoomFits (percent))
    {
        showZoomOnSettingsTab();
        return false;
    }

    zoomPercent = percent;
    applicationCommon->saveAppPropertyInteger (zoomPercentId, percent);

    if (zoomScreen != nullptr)
        zoomScreen->show (percent);

    showZoomOnSettingsTab();
    return true;
}

void HoldingWindowComponent::showKeptZoom()
{
    int percent = WindowZoom::nearestStep (applicationCommon->loadAppPropertyInteger (zoomPercentId));

    while (percent > WindowZoom::steps.front() && ! zoomFits (percent))
        percent = WindowZoom::stepBelow (percent);

    zoomPercent = percent;

    if (zoomScreen != nullptr)
        zoomScreen->show (percent);

    showZoomOnSettingsTab();
}

void HoldingWindowComponent::showZoomOnSettingsTab()
{
    if (midiComms != nullptr)
        midiComms->showZoom (zoomPercent);
}

//==============================================================================
juce::Label* HoldingWindowComponent::lineForKind (int kind) const
{
    auto* self = const_cast<HoldingWindowComponent*> (this);

    switch (kind)
    {
        case 0:  return &self->varekInputLine;
        case 1:  return &self->varekOutputLine;
        case 2:  return &self->dawInputLine;
        case 3:  return &self->dawOutputLine;
        default: return nullptr;
    }
}

void HoldingWindowComponent::setLineText (int kind, const juce::String& text)
{
    if (auto* line = lineForKind (kind))
    {
        if (line->getText() == text)
            return;

        line->setText (text, juce::dontSendNotification);
        // Whatever the strip cannot show of a line, its tool tip does.
        line->setTooltip (text.isEmpty() ? juce::String() : text + "\n(click: the last outcomes)");
        layOutStrip();
    }
}

void HoldingWindowComponent::newMessage (const juce::String& text, int kind)
{
    if (! juce::isPositiveAndBelow (kind, 4))
        return;

    // The outcome of something the user did is not overwritten by the editor's own texts.
    if (heldOutcomes[kind].held)
        return;

    setLineText (kind, messagePrefixes[kind] + text);
    messageCountdown[countdownIndexOfKind[kind]] = messageTicks;
}

void HoldingWindowComponent::showOutcome (const juce::String& text, int kind)
{
    if (! juce::isPositiveAndBelow (kind, 4) || text.isEmpty())
        return;

    heldOutcomes[kind] = { true, false, now() };
    setLineText (kind, messagePrefixes[kind] + text);
    messageCountdown[countdownIndexOfKind[kind]] = messageTicks;

    recentOutcomes.insert (0, juce::Time::getCurrentTime().toString (false, true, true, true) + "  " + text);
    recentOutcomes.removeRange (recentOutcomesKept, recentOutcomes.size());
}

void HoldingWindowComponent::userActed()
{
    bool any = false;

    for (auto& h : heldOutcomes)
        if (h.held && ! h.userActedSince)
            h.userActedSince = any = true;

    // A held outcome that has stayed long enough goes on the next tick.
    if (any && midiProcessor != nullptr)
        midiProcessor->wakeTimer();
}

void HoldingWindowComponent::showRecentOutcomes()
{
    juce::PopupMenu menu;
    menu.addSectionHeader (recentOutcomes.isEmpty() ? "No outcomes yet" : "Last outcomes, newest first");

    for (auto& line : recentOutcomes)
        menu.addItem (line, true, false, nullptr);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&varekInputLine));
}

void HoldingWindowComponent::layOutStrip()
{
    // The lines left to right, and the room they share left of the LED cells.
    juce::Label* lines[4] = { &varekInputLine, &dawInputLine, &varekOutputLine, &dawOutputLine };
    const int kinds[4] = { 0, 2, 1, 3 };
    const int ledsWidth = 5 * ledCellWidth;
    auto strip = getLocalBounds().removeFromBottom (stripHeight);
    strip.removeFromRight (juce::jmin (strip.getWidth(), ledsWidth));

    juce::Array<int> needs;
    int first = -1;

    for (int i = 0; i < 4; ++i)
    {
        const auto text = lines[i]->getText();
        const auto border = lines[i]->getBorderSize().getLeftAndRight();
        needs.add (text.isEmpty() ? 0 : (int) std::ceil (lines[i]->getFont().getStringWidthFloat (text)) + border + 1);

        if (heldOutcomes[kinds[i]].held && (first < 0 || heldOutcomes[kinds[i]].shownAt > heldOutcomes[kinds[first]].shownAt))
            first = i;
    }

    const auto widths = StatusStripLayout::share (strip.getWidth(), needs, first);

    for (int i = 0; i < 4; ++i)
        lines[i]->setBounds (strip.removeFromLeft (widths[i]));
}

void HoldingWindowComponent::newMessageUpper (const juce::String& text)       { newMessage (text, 0); }
void HoldingWindowComponent::newMessage (const juce::String& text)            { newMessage (text, 2); }
void HoldingWindowComponent::newMessageRight (const juce::String& text)       { newMessage (text, 3); }
void HoldingWindowComponent::newMessageRightUpper (const juce::String& text)  { newMessage (text, 1); }

void HoldingWindowComponent::lightLed (juce::DrawableButton& led, int countdownIndex)
{
    led.setToggleState (false, juce::dontSendNotification);
    ledCountdown[countdownIndex] = ledTicks;
}

void HoldingWindowComponent::indicateMidiInFromVarek()      { lightLed (*midiInLed,   midiInCountdown); }
void HoldingWindowComponent::indicateMidiOutToVarek()       { lightLed (*midiOutLed,  midiOutCountdown); }
void HoldingWindowComponent::indicateMidiOutSysExToVarek()  { lightLed (*sysExOutLed, sysExOutCountdown); }
void HoldingWindowComponent::indicateMidiInSysExToVarek()   { lightLed (*sysExInLed,  sysExInCountdown); }

void HoldingWindowComponent::indicateMessageIsPending (bool pending)
{
    pendingLed->setToggleState (! pending, juce::dontSendNotification);
}

void HoldingWindowComponent::showTransferStatus (const TransferStatus& status)
{
    shownTransferStatus = status;
    const bool wasShown = transferPanel->isVisible();
    transferPanel->update (status);

    // The band takes its own room above the strip: the page shrinks while it shows.
    if (transferPanel->isVisible() != wasShown)
        resized();

    const auto tip = status.pendingRequest.isEmpty()
                         ? juce::String ("Message pending status to Varek")
                         : "Waiting to send: " + status.pendingRequest + " (click or press Escape to cancel)";

    if (pendingLed->getTooltip() != tip)
        pendingLed->setTooltip (tip);
}

bool HoldingWindowComponent::cancelFromUser()
{
    if (midiProcessor == nullptr)
        return false;

    if (withdrawWaitingSend())
        return true;

    // Asked afresh: the last tick's snapshot may be 40 ms old.
    return cancelFromUser (midiProcessor->getTransferStatus());
}

bool HoldingWindowComponent::cancelFromUser (const TransferStatus& meant)
{
    if (midiProcessor == nullptr)
        return false;

    if (meant.running)
    {
        if (meant.confirmCancel)
        {
            const int answer = applicationCommon->getDialogs().askQuestion (
                juce::MessageBoxIconType::WarningIcon,
                "Stop the firmware upload?",
                "A firmware upload stopped part-way leaves the Varek without complete firmware "
                "until an upload is completed.\n\nStop it anyway?",
                { "Stop upload", "Continue upload" }, 1);

            if (answer != 0)
                return true;
        }

        // The answer was about that transfer: if it has ended while the question was open,
        // whatever runs now, or waits, is left alone.
        midiProcessor->cancelTransfer (meant.id);
        return true;
    }

    return midiProcessor->cancelPendingRequest (meant.pendingId);
}

bool HoldingWindowComponent::isAskedAgainAfterWaiting (int number)
{
    return number == MIDIProcessor::firmwareUpload || number == MIDIProcessor::memoryRestore
            || number == MIDIProcessor::loadSetupData;
}

namespace
{
    juce::String waitsForSynthText (const juce::String& name)
    {
        return "No Varek connected: " + name + " waits until one is (Escape withdraws it)";
    }
}

bool HoldingWindowComponent::placeUserRequest (int number, PlaceRequest place)
{
    if (midiProcessor == nullptr || ! place)
        return false;

    userActed();
    const auto name = MIDIProcessor::requestName (number);
    const bool connected = midiProcessor->isSynthOutputOpen();
    const auto before = midiProcessor->getTransferStatus();

    if (waitingSend.number != 0 || (! connected && isAskedAgainAfterWaiting (number) && before.pendingId != 0))
    {
        showOutcome (name + " not placed: "
                       + (waitingSend.number != 0 ? MIDIProcessor::requestName (waitingSend.number) : before.pendingRequest)
                       + " still waits (Escape withdraws it)", synthOutputMessage);
        return false;
    }

    if (! connected && isAskedAgainAfterWaiting (number))
    {
        waitingSend.number = number;
        waitingSend.place = std::move (place);
        showOutcome (waitsForSynthText (name), synthOutputMessage);
        return true;
    }

    if (place (*midiProcessor) == 0)
    {
        if (before.pendingRequest.isNotEmpty())
            showOutcome (name + " not placed: " + before.pendingRequest + " still waits (Escape withdraws it)", synthOutputMessage);

        return false;
    }

    if (! connected)
        showOutcome (waitsForSynthText (name), synthOutputMessage);

    return true;
}

void HoldingWindowComponent::askAboutWaitingSend()
{
    if (waitingSend.number == 0 || midiProcessor == nullptr || ! midiProcessor->isSynthOutputOpen())
        return;

    // Taken first: the question's own message loop keeps the ticks coming.
    auto send = std::move (waitingSend);
    waitingSend = {};
    const auto name = MIDIProcessor::requestName (send.number);

    enum { sendNow = 0, dontSend = 1 };
    const int answer = applicationCommon->getDialogs().askQuestion (
        juce::MessageBoxIconType::WarningIcon, "Varek connected",
        "A Varek is connected now. Send the " + name.toLowerCase() + " you chose while none was? "
        "It overwrites what the synthesizer holds.",
        { "Send now", "Don't send" }, dontSend);
    repaint();

    if (answer != sendNow)
    {
        showOutcome (name + " not sent", synthOutputMessage);
        return;
    }

    if (send.place (*midiProcessor) == 0)
        showOutcome (name + " not placed: another request waits (Escape withdraws it)", synthOutputMessage);
}

bool HoldingWindowComponent::withdrawWaitingSend()
{
    if (waitingSend.number == 0)
        return false;

    showOutcome (MIDIProcessor::requestName (waitingSend.number) + " withdrawn: nothing sent", synthOutputMessage);
    waitingSend = {};
    return true;
}

bool HoldingWindowComponent::cancelPendingRequestFromUser()
{
    return midiProcessor != nullptr && midiProcessor->cancelPendingRequest (midiProcessor->getTransferStatus().pendingId);
}

void HoldingWindowComponent::updateLEDs()
{
    const int kinds[4] = { 0, 2, 3, 1 };

    for (int i = 0; i < 4; ++i)
    {
        auto& held = heldOutcomes[kinds[i]];

        if (held.held)
        {
            // Stays its time, and then until the user does something.
            if (! held.userActedSince || now() - held.shownAt < (juce::uint32) outcomeHoldMs)
                continue;

            held.held = false;
            layOutStrip();
        }

        if (messageCountdown[i] != 0)
            --messageCountdown[i];
        else
            setLineText (kinds[i], {});
    }

    juce::DrawableButton* leds[4] = { midiInLed.get(), midiOutLed.get(), sysExOutLed.get(), sysExInLed.get() };

    for (int i = 0; i < 4; ++i)
    {
        if (ledCountdown[i] != 0)
            --ledCountdown[i];
        else
            leds[i]->setToggleState (true, juce::dontSendNotification);
    }
}

bool HoldingWindowComponent::isStatusStripAtRest() const
{
    for (int i = 0; i < 4; ++i)
    {
        // An outcome waiting for the user's next action changes nothing tick by tick.
        if (heldOutcomes[i].held && ! heldOutcomes[i].userActedSince)
        {
            if (ledCountdown[i] != 0)
                return false;

            continue;
        }

        if (messageCountdown[countdownIndexOfKind[i]] != 0 || ledCountdown[i] != 0 || getMessageLineText (i).isNotEmpty())
            return false;
    }

    for (auto led : { Led::midiIn, Led::sysExIn, Led::midiOut, Led::sysExOut })
        if (isLedLit (led))
            return false;

    return true;
}

//==============================================================================
LinkCheck* HoldingWindowComponent::startLinkCheck()
{
    if (linkCheck != nullptr && linkCheck->isRunning())
        return linkCheck.get();

    LinkCheck::Options options;
    options.settings = applicationCommon->getEngineSettings();
    linkCheck = std::make_unique<LinkCheck> (*midiProcessor, options);
    linkCheck->onFinished = [this]
    {
        // Remembered, so a transfer damaged later at a faster rate can point at the check.
        if (linkCheck != nullptr && linkCheck->getReport().chosenChoice > 0)
            applicationCommon->saveAppPropertyInteger (linkCheckRateId, linkCheck->getReport().chosenChoice);
    };

    return linkCheck->start() ? linkCheck.get() : nullptr;
}

void HoldingWindowComponent::useSendRate (int choice)
{
    if (! juce::isPositiveAndNotGreaterThan (choice - 1, 6))
        return;

    applicationCommon->saveAppPropertyInteger (MIDIsendRateId, choice);
    midiComms->initPanelSettings();
}

void HoldingWindowComponent::panelRedraw (bool patchChanged)
{
    if (linkCheck != nullptr)
        linkCheck->tick();

    if (patchChanged)
        mainComponent->updatePanel();

    mainComponent->updatePatchComboText();
    mainComponent->updateParamText();
}

void HoldingWindowComponent::statusText (const juce::String& text, int kind)
{
    newMessage (text, kind);
}

void HoldingWindowComponent::pendingState (bool requestPending)
{
    indicateMessageIsPending (requestPending);
    updateFirstStartBanner();

    // Each engine tick, resting or not: the text fields would otherwise keep the framework
    // asking where the mouse is ten times a second while nobody touches the editor.
    DesktopMousePoll::restIfUnneeded();
}

void HoldingWindowComponent::updateFirstStartBanner()
{
    if (! offerFirstStartHelp)
        return;

    // Once a synthesizer has been connected the question of where to begin is settled.
    if (midiProcessor->isSynthOutputOpen())
        offerFirstStartHelp = false;

    const bool show = offerFirstStartHelp && midiProcessor->getNumPortScans() > 0 && getActiveTabIndex() == 0;

    if (show != firstStartBanner->isVisible())
    {
        firstStartBanner->setVisible (show);
        resized();
    }
}

void HoldingWindowComponent::showConnectingHelp()
{
    connectingHelp->setVisible (true);
    connectingHelp->toFront (true);
    resized();
}

void HoldingWindowComponent::transferProgress (const TransferStatus& status)
{
    showTransferStatus (status);
    askAboutWaitingSend();
}

juce::String HoldingWindowComponent::linkCheckHint (const TransferOutcome& outcome) const
{
    // Damaged twice in a row points at the link: bytes lost at a rate the cable cannot take.
    // Worth the check unless it has found the rate in use safe, or a slower one.
    if (outcome.result != TransferOutcome::Result::damaged || ! outcome.text.contains ("damaged twice")
         || (linkCheck != nullptr && linkCheck->isRunning()))
        return {};

    const int found = applicationCommon->loadAppPropertyInteger (linkCheckRateId);
    const int inUse = applicationCommon->loadAppPropertyInteger (MIDIsendRateId);

    if (found > 0 && inUse >= found)
        return {};

    return " - the link may be too fast: try \"Check the link\" (Settings)";
}

void HoldingWindowComponent::transferEnded (const TransferOutcome& outcome)
{
    if (linkCheck != nullptr)
        linkCheck->transferEnded (outcome);

    // What the user asked for, and whatever did not go through, stays on the strip to be
    // read; the editor's own sends that went well (the edited patch) come and go.
    using Result = TransferOutcome::Result;

    if (outcome.text.isEmpty() || (outcome.request == 0 && outcome.succeeded()))
        return;

    // On the line the engine reported it on: what never went out is told with the sends.
    const bool outgoing = outcome.sending || outcome.result == Result::withdrawn || outcome.result == Result::noOutput;
    showOutcome (outcome.text + linkCheckHint (outcome), outgoing ? synthOutputMessage : synthInputMessage);
    offerToAskForBackupAgain (outcome);
}

void HoldingWindowComponent::activity (const Activity& what)
{
    if (what.midiIn)    indicateMidiInFromVarek();
    if (what.midiOut)   indicateMidiOutToVarek();
    if (what.sysExOut)  indicateMidiOutSysExToVarek();
    if (what.sysExIn)   indicateMidiInSysExToVarek();

    updateLEDs();
}

void HoldingWindowComponent::dataReceived (ReplyDestination destination, int replyKind, const juce::uint8* data, int size)
{
    if (destination == ReplyDestination::linkCheck)
    {
        if (linkCheck != nullptr)
            linkCheck->dataReceived (destination, replyKind, data, size);

        return;
    }

    auto& librarian = *patchPatternSequence;

    // The page that asked gets it, whichever tab is shown now.
    if (destination == ReplyDestination::librarian)
    {
        switch (replyKind)
        {
            case MIDIProcessor::replyPatch:         librarian.populateCurrentPatch (data); break;
            case MIDIProcessor::replyPatchBank:     librarian.populateAllPatches (data); break;
            case MIDIProcessor::replySequence:      librarian.populateCurrentSequence (data); break;
            case MIDIProcessor::replyPattern:       librarian.populateCurrentPattern (data); break;
            case MIDIProcessor::replyPatternBank:   librarian.populateAllPatterns (data); break;
            case MIDIProcessor::replySequenceBank:  librarian.populateAllSequences (data); break;
            default:                                break;
        }
    }
    else if (destination == ReplyDestination::maintenance)
    {
        // What the maintenance page fetches is saved to a file the user chooses, through the
        // librarian's file saving; the device information is shown on the page.
        switch (replyKind)
        {
            case MIDIProcessor::replyDeviceInfo:    firmware->updateInfo (data); break;
            case MIDIProcessor::replySetupData:     librarian.saveData (SysExCommand::setupData, data); break;
            case MIDIProcessor::replyMemoryBackup:  librarian.saveData (SysExCommand::bulkFlash, data); break;
            default:                                break;
        }
    }
}

void HoldingWindowComponent::screenshotReceived (const juce::uint8* image, int size)
{
    mainComponent->displayCopy.show (image, size);
}

void HoldingWindowComponent::controllerMoved (const ControllerMove& move)
{
    mainComponent->getKnobControllers().controllerMoved (move);
}

void HoldingWindowComponent::offerToAskForBackupAgain (const TransferOutcome& outcome)
{
    // A short reply spoilt on its way is asked for again by itself; a memory backup takes
    // minutes, so the user chooses whether to wait for it once more.
    if (outcome.request != MIDIProcessor::memoryBackup || outcome.result != TransferOutcome::Result::damaged)
        return;

    auto& dialogs = applicationCommon->getDialogs();
    const int answer = dialogs.askQuestion (juce::MessageBoxIconType::WarningIcon, "Memory backup damaged",
                                            outcome.text + ".\n\nThe backup arrived damaged and was not saved. "
                                            "Ask the Varek for it again?",
                                            { "Ask again", "Cancel" }, 1);

    if (answer == 0 && midiProcessor->requestMemoryBackup (ReplyDestination::maintenance) == 0)
        dialogs.showSorry ("Already busy with another MIDI request");
}

//==============================================================================
void HoldingWindowComponent::setColours (const juce::Colour& background, int screenshotStyle)
{
    // Text is drawn on what shows, which is the window's own fill where the background
    // colour is not opaque.
    const auto contrast = SharedColours::contrastingTextColour (SharedColours::windowFillColour().overlaidWith (background));

    customLook.setColour (juce::Label::textColourId, contrast);
    customLook.setColour (juce::ToggleButton::textColourId, contrast);
    customLook.setColour (juce::ToggleButton::tickColourId, contrast);
    customLook.setColour (juce::ToggleButton::tickDisabledColourId, contrast);

    if (tabs != nullptr)
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            tabs->setTabBackgroundColour (i, background);

    if (mainComponent != nullptr)
        mainComponent->setColours (background, screenshotStyle);

    if (midiComms != nullptr)
        midiComms->setTextColour (contrast);

    if (midiMonitorWindow != nullptr)
        midiMonitorWindow->setColours (SharedColours::windowFillColour().overlaidWith (background), contrast);

    ScreenshotColours::setScreenShotColour (screenshotStyle);
}

void HoldingWindowComponent::openMidiMonitor()
{
    if (midiMonitorWindow == nullptr)
    {
        midiMonitorWindow = std::make_unique<MidiMonitorWindow> (midiProcessor->monitorTap, applicationCommon->getDialogs(), customLook);
        midiMonitorWindow->setColours (SharedColours::windowFillColour().overlaidWith (bgColour),
                                       SharedColours::contrastingTextColour (SharedColours::windowFillColour().overlaidWith (bgColour)));

        auto& monitor = midiMonitorWindow->getMonitor();
        monitor.getSaveLocation = [this]
        {
            const auto path = getDefaultPath();
            return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        };
        monitor.onSaved = [this] (const juce::File& file) { updatePath (file.getFullPathName()); };
    }

    midiMonitorWindow->open();
}

void HoldingWindowComponent::updateGUISettings()
{
    defaultPath = applicationCommon->loadAppPropertyString (defaultPathId);

    if (midiComms != nullptr)
        midiComms->initPanelSettings();

    if (mainComponent != nullptr)
        mainComponent->initPanelSettings();

    bgColour = SharedColours::colourFromSetting (applicationCommon->loadAppPropertyString (bgColourId));
    setColours (bgColour, applicationCommon->loadAppPropertyInteger (screenShotColourId));
}

juce::String HoldingWindowComponent::getDefaultPath() const
{
    return defaultPath;
}

void HoldingWindowComponent::updatePath (juce::String path)
{
    defaultPath = path;
    applicationCommon->saveAppPropertyString (defaultPathId, path);
}

void HoldingWindowComponent::morphActivePatchWith (const tAllParams& patch, const juce::String& name)
{
    if (mainComponent == nullptr)
        return;

    setActiveTab (0);
    mainComponent->morphWith (patch, name);
}

bool HoldingWindowComponent::handleNavigationKey (const juce::KeyPress& key)
{
    if (tabs == nullptr)
        return false;

    if (const int index = KeyboardNavigation::tabForKey (key, tabs->getNumTabs()); index >= 0)
    {
        setActiveTab (index);
        return true;
    }

    if (auto* page = tabs->getCurrentContentComponent(); page != nullptr && KeyboardNavigation::enterPage (*page, key))
        return true;

    return KeyboardNavigation::pressFocusedControl (*this, key);
}

void HoldingWindowComponent::setActiveTab (int index)
{
    if (tabs != nullptr)
        tabs->setCurrentTabIndex (index, true);
}

int HoldingWindowComponent::getActiveTabIndex() const
{
    return activeTabIndex.load();
}

//==============================================================================
void HoldingWindowComponent::paint (juce::Graphics& g)
{
    g.fillAll (SharedColours::windowFillColour());
}

void HoldingWindowComponent::resized()
{
    auto area = getLocalBounds();
    auto strip = area.removeFromBottom (stripHeight);

    // The progress band sits between the page and the status strip while it shows; a restore
    // runs for minutes, and nothing on the page may be out of reach meanwhile.
    if (transferPanel != nullptr && transferPanel->isVisible())
        transferPanel->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), TransferProgressPanel::preferredHeight)));

    // The first start's line is part of the Edit tab's room, under the page.
    if (firstStartBanner != nullptr && firstStartBanner->isVisible())
        firstStartBanner->setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), FirstStartBanner::preferredHeight)));

    if (tabs != nullptr)
        tabs->setBounds (area);

    if (connectingHelp != nullptr && connectingHelp->isVisible())
        connectingHelp->setBounds (area.withTrimmedTop (juce::jmin (area.getHeight(), 30)));

    // LED cells from the right edge, right to left; a narrow strip gives the last ones less.
    for (auto* led : { pendingLed.get(), sysExOutLed.get(), midiOutLed.get(), sysExInLed.get(), midiInLed.get() })
        if (led != nullptr)
            led->setBounds (strip.removeFromRight (ledCellWidth));

    layOutStrip();

    // Only sizes that fit ordinary screens are remembered, so a maximised window on a
    // large screen does not come back oversized.
    const int width = getWidth(), height = getHeight();

    if (applicationCommon != nullptr && width >= 201 && width <= 1919 && height >= 201 && height <= 1079)
    {
        applicationCommon->saveAppPropertyInteger (windowWidthId, width);
        applicationCommon->saveAppPropertyInteger (windowHeightId, height);
    }
}

//==============================================================================
juce::String HoldingWindowComponent::getMessageLineText (int kind) const
{
    if (auto* line = lineForKind (kind))
        return line->getText();

    return {};
}

juce::String HoldingWindowComponent::getMessageLineTooltip (int kind) const
{
    if (auto* line = lineForKind (kind))
        return line->getTooltip();

    return {};
}

juce::Rectangle<int> HoldingWindowComponent::getMessageLineBounds (int kind) const
{
    if (auto* line = lineForKind (kind))
        return line->getBounds();

    return {};
}

juce::DrawableButton* HoldingWindowComponent::buttonForLed (Led led) const
{
    switch (led)
    {
        case Led::midiIn:   return midiInLed.get();
        case Led::sysExIn:  return sysExInLed.get();
        case Led::midiOut:  return midiOutLed.get();
        case Led::sysExOut: return sysExOutLed.get();
        case Led::pending:  return pendingLed.get();
    }

    return nullptr;
}

void HoldingWindowComponent::mouseOverWindowChanged (bool isOver)
{
    if (isOver && tooltipsOn && tooltipWindow == nullptr)
    {
        tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 700);
        tooltipWindow->setMillisecondsBeforeTipAppears (1200);
    }
    else if (! isOver)
    {
        tooltipWindow.reset();
    }
}

juce::TabbedComponent* HoldingWindowComponent::getTabs() const noexcept
{
    return tabs.get();
}

bool HoldingWindowComponent::isLedLit (Led led) const
{
    auto* button = buttonForLed (led);
    return button != nullptr && ! button->getToggleState();
}

juce::Rectangle<int> HoldingWindowComponent::getLedBounds (Led led) const
{
    auto* button = buttonForLed (led);
    return button != nullptr ? button->getBounds() : juce::Rectangle<int>();
}

juce::String HoldingWindowComponent::getLedTooltip (Led led) const
{
    auto* button = buttonForLed (led);
    return button != nullptr ? button->getTooltip() : juce::String();
}
