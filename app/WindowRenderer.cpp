/*
 * Draws the main window's tabs, or the MIDI monitor's content, into PNG files on request from the
 * command line. renderFromCommandLine turns the arguments into WindowRenderOptions and the outcome
 * into an exit code; renderMainWindow checks the options, builds the window on virtual ports and
 * scripted dialogs, brings it to the asked state and takes the pictures. The message loop is run
 * by hand in short stretches, so that timers and queued messages get their turn between steps. One
 * juce::Result is shared by the steps, and once it holds a failure no further picture is started.
 */
#include "app/WindowRenderer.h"
#include "app/PageRequests.h"
#include "sim/DemoSynth.h"
#include "app/HoldingWindowComponent.h"
#include "app/MidiMonitorComponent.h"
#include "app/LinkCheckPanel.h"
#include "app/MIDIComms.h"
#include "edit/MainComponent.h"
#include "model/PatchValues.h"
#include "protocol/LinkCheck.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include "app/ScriptedDialogs.h"
#include "app/WindowZoom.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "app/SharedColours.h"
#include "sim/VarekSimulator.h"
#include <iostream>

namespace
{
    /** Something of every kind for the monitor to show: a short transfer, the synthesizer's
        knobs (NRPN with and without repeats), and from the editor a note, a program change
        and a parameter change, besides the status requests and replies the engine exchanges
        anyway. */
    void playMonitorTraffic (DemoSynth& demo, MIDIProcessor& engine)
    {
        // The setup data: a short reply of five packets.
        engine.requestSetupData (ReplyDestination::maintenance);
        // Gives timers and queued messages 300 ms to run, so the request can proceed before the
        // knob turns and notes are added.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        auto& synth = demo.getSimulator();
        synth.turnKnob (3, 1, 6700, false);          // OSC1 Pitch
        synth.turnKnob (3, 1, 6750, true);
        // 8192 + 2048 is 10240, a quarter of the way up from the centre of the 14-bit range
        // 0..16383.
        synth.turnKnob (24, 1, 8192 + 2048, false);  // LPF1 Frequency

        const juce::uint8 noteOn[] = { 0x90, 60, 100 }, noteOff[] = { 0x80, 60, 0 };
        engine.playMessage (juce::MidiMessage (noteOn, 3));
        engine.playMessage (juce::MidiMessage (noteOff, 3));
        engine.queueParameterEdit (NRPNmessage_t { 2, 1, 0x5F, 0x7F });
        engine.changeProgram (4);
    }
}

// Options are checked before anything is created, so a refused call leaves no folder behind. Files
// are added to written as they succeed, so after a failure it still names the pictures finished
// before it. Must run on the message thread, because it builds components and runs the dispatch
// loop.
juce::Result renderMainWindow (const WindowRenderOptions& options, juce::Array<juce::File>& written)
{
    // -1 stands for all four tabs. The command line passes -2 for a tab that is not a number,
    // which is refused here.
    if (options.tab < -1 || options.tab > 3)
        return juce::Result::fail ("tab must be 0..3");

    // 0 means no size was asked for. The window takes a new size only when both values are above
    // 0, while the monitor replaces each 0 with its own default.
    if (options.width < 0 || options.height < 0 || options.width > 8192 || options.height > 8192)
        return juce::Result::fail ("size must be within 1..8192 in each direction");

    // 0 leaves the zoom as it is. Any other value must be its own nearest step: 110 passes, 112
    // does not.
    if (options.zoomPercent != 0 && WindowZoom::nearestStep (options.zoomPercent) != options.zoomPercent)
        return juce::Result::fail ("zoom must be one of 75, 90, 100, 110, 125, 150, 175, 200");

    if (! options.outputFolder.createDirectory())
        return juce::Result::fail ("cannot create " + options.outputFolder.getFullPathName());

    auto settingsFolder = options.settingsFolder;
    const bool temporarySettings = settingsFolder == juce::File();

    // Only a folder made here is deleted at the end; one the caller names is kept with whatever
    // the run wrote into it.
    if (temporarySettings)
    {
        settingsFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("varekRender", {}, false);
        settingsFolder.createDirectory();
    }

    juce::Result result = juce::Result::ok();

    // Reports through the captured result and written, so callers need not check a return value.
    auto writePng = [&result, &written] (const juce::Image& image, const juce::File& file)
    {
        // A FileOutputStream on an existing file starts at its end, so without this the new
        // picture would be appended to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (out.openedOk() && png.writeImageToStream (image, out))
            written.add (file);
        else
            result = juce::Result::fail ("cannot write " + file.getFullPathName());
    };

    {
        // Declared first in the block, so the dialogs and ports are destroyed after the window
        // that uses them. The block itself ends before the settings folder is deleted.
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        // Declared before the window, which closes its ports before the simulator goes.
        std::unique_ptr<DemoSynth> demo (options.demo ? new DemoSynth (options.lossyAbove) : nullptr);
        HoldingWindowComponent::Environment environment { settingsFolder, &dialogs,
                                                          demo != nullptr ? &demo->getPorts() : &ports, {} };
        environment.isDemo = demo != nullptr;

        // Drawn as the program offers it; nothing is clicked here.
        if (demo == nullptr)
            environment.restartInDemo = [] {};

        HoldingWindowComponent window (environment);

        // The display copy's screenshots would fill the monitor's lines on their own.
        if (demo != nullptr)
        {
            window.applicationCommon->saveAppPropertyBool (liveScreenshotId, ! options.monitor);
            window.updateGUISettings();
        }

        if (options.width > 0 && options.height > 0)
            window.setSize (options.width, options.height);

        // No screen here: every zoom is drawn, at the size asked for.
        if (options.zoomPercent != 0)
            window.setZoomPercent (options.zoomPercent);

        // Scales the snapshot's pixels: at 150 percent the factor is 1.5, so an area 1280 units
        // wide becomes 1920 pixels.
        const float drawingScale = (float) window.getZoomPercent() / 100.0f;

        std::unique_ptr<MidiMonitorComponent> monitor;

        if (options.monitor)
        {
            // The monitor's window content, coloured and drawn as the window would have it.
            monitor = std::make_unique<MidiMonitorComponent> (window.midiProcessor->monitorTap, dialogs);
            const auto shown = SharedColours::windowFillColour().overlaidWith (window.getBackgroundColour());
            // The look belongs to the window, which is declared before the monitor and so outlives
            // it.
            monitor->setLookAndFeel (&window.customLook);
            monitor->setColours (shown, SharedColours::contrastingTextColour (shown));
            monitor->setSize (options.width > 0 ? options.width : 1280, options.height > 0 ? options.height : 720);
            monitor->startMonitoring();
        }

        window.midiProcessor->doSlowerTasks();
        // A second tick shows what the first look at the ports found (a first start's line).
        window.midiProcessor->doSlowerTasks();

        if (options.request > 0)
        {
            // Placed as a page places it, once the request the first tick placed is out.
            const int parameter = options.requestParameter;   // -1: none, which a bank request refuses
            const auto deadline = juce::Time::getMillisecondCounter() + 5000;
            auto& engine = *window.midiProcessor;

            // A return of 0 means the request was not taken yet. It is tried again about every 20
            // ms while the message loop runs, for up to 5 seconds.
            while (PageRequests::place (engine, options.request, parameter) == 0)
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    // Setting the failure is enough to skip all pictures: the monitor branch and
                    // the tab loop both test the result.
                    result = juce::Result::fail ("request " + juce::String (options.request) + " was not taken");
                    break;
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }
        }

        // A monitor run writes monitor.png alone, because the tab loop below runs only without a
        // monitor.
        if (monitor != nullptr && result.wasOk())
        {
            if (demo != nullptr)
                playMonitorTraffic (*demo, *window.midiProcessor);

            if (options.afterMs > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (options.afterMs);

            monitor->drain();
            const auto image = monitor->createComponentSnapshot (monitor->getLocalBounds(), true, drawingScale);
            writePng (image, options.outputFolder.getChildFile ("monitor.png"));
            monitor->stopMonitoring();
            monitor->setLookAndFeel (nullptr);
        }

        // The result is tested before each tab, so the first picture that cannot be written ends
        // the loop.
        for (int tab = 0; tab < 4 && result.wasOk() && monitor == nullptr; ++tab)
        {
            if (options.tab >= 0 && tab != options.tab)
                continue;

            window.setActiveTab (tab);

            if (tab == 1 && options.checkLink)
            {
                // Calls the button's handler directly, which starts the check without a mouse
                // event.
                window.midiComms->linkCheckPanel->checkButton.onClick();
                const auto deadline = juce::Time::getMillisecondCounter() + 120000;

                // Ends when there is no check, when it has stopped running, or after 120000 ms
                // (two minutes). The picture is taken in each case, so a check still running at
                // the deadline is shown as it stands.
                while (window.getLinkCheck() != nullptr && window.getLinkCheck()->isRunning()
                       && juce::Time::getMillisecondCounter() < deadline)
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

                // Leaves time for updates still pending when the check ends to reach the panel
                // before it is drawn.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
            }

            if (tab == 0 && options.history)
            {
                auto& common = *window.applicationCommon;
                window.applicationCommon->awaitLibrary();

                // Two stores, each of an edit, as a musician's evening leaves them.
                for (int take = 0; take < 2; ++take)
                {
                    // Take 0 uses index 3 and take 1 index 10, so the two stores change different
                    // entries of the list.
                    const auto address = PatchValues::allParameters()[(size_t) (3 + 7 * take)];
                    // The value moves by one so that it really changes: 64 becomes 63, and 0
                    // becomes 1 because it must not go below zero.
                    const int value = PatchValues::controlValue (common.getActivePatch(), address);
                    window.editedSound->edit ("edit", PatchValues::messageWithValue (address, value > 0 ? value - 1 : value + 1),
                                              EditedSound::Gesture::single);
                    // Stored inside the loop, after each edit; storing once after both would leave
                    // a single store to show.
                    window.editedSound->storePreset (common.getPatchNumber());
                }

                window.mainComponent->toggleHistory();

                if (auto* panel = window.mainComponent->getHistoryPanel())
                    panel->list.selectRow (0);
            }

            if (tab == 2 && options.library)
            {
                window.startLibrary();
                window.applicationCommon->awaitLibrary();
                window.patchPatternSequence->showLibrary (true);

                if (auto* view = window.patchPatternSequence->getLibraryView())
                {
                    // The text is set without a change message, so refresh is called explicitly.
                    // The wait must come before the shown ids are read, or the selection would be
                    // decided on an unfinished search.
                    view->searchBox.setText (options.librarySearch, false);
                    view->refresh();
                    view->waitForSearch();

                    if (! view->getShownIds().isEmpty())
                        view->selectRow (0);
                }
            }

            // Applies to each tab drawn: 1500 ms with all four tabs adds about 6 seconds.
            if (options.afterMs > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (options.afterMs);

            const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, drawingScale);
            writePng (image, options.outputFolder.getChildFile ("tab" + juce::String (tab) + ".png"));
        }

        // The messages go to the standard error for information only and do not change the result.
        for (const auto& message : dialogs.getMessages())
            std::cerr << message.title << ": " << message.message << std::endl;
    }

    if (temporarySettings)
        settingsFolder.deleteRecursively();

    return result;
}

// Returns -1 when no rendering was asked for, so the caller can go on with a normal start; 0 on
// success, 1 when rendering failed and 2 when an argument was refused.
int renderFromCommandLine (const juce::StringArray& args)
{
    const int renderIndex = args.indexOf ("--render-png");

    if (renderIndex < 0)
        return -1;

    auto valueOf = [&args] (const juce::String& name) -> juce::String
    {
        const int i = args.indexOf (name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : juce::String();
    };

    WindowRenderOptions options;
    const auto folder = valueOf ("--render-png");

    if (folder.isEmpty())
    {
        std::cerr << "usage: VarekEdit --render-png DIR [--tab N] [--size WxH] [--zoom PERCENT] [--settings-dir DIR] [--demo] [--after-ms N]"
                     " [--request N[:P]] [--library [TEXT]] [--monitor] [--lossy-above RATE] [--check-link] [--history]" << std::endl;
        return 2;
    }

    // A relative folder is resolved against the working directory; getChildFile takes an absolute
    // path as it is.
    options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (folder);

    if (args.contains ("--tab"))
    {
        const auto tab = valueOf ("--tab");
        // Digits are checked first because getIntValue reads text such as "abc" as 0, which would
        // quietly draw tab 0.
        options.tab = tab.containsOnly ("0123456789") && tab.isNotEmpty() ? tab.getIntValue() : -2;
    }

    if (args.contains ("--size"))
    {
        const auto size = valueOf ("--size");
        // Upper and lower case x both separate the numbers. Without one, "1280" gives a width of
        // 1280 and an empty height, which is refused below.
        const auto w = size.upToFirstOccurrenceOf ("x", false, true);
        const auto h = size.fromFirstOccurrenceOf ("x", false, true);

        // containsOnly is true for an empty string, hence the separate isEmpty tests. The upper
        // limit of 8192 is left to renderMainWindow.
        if (! w.containsOnly ("0123456789") || ! h.containsOnly ("0123456789")
             || w.isEmpty() || h.isEmpty() || w.getIntValue() < 1 || h.getIntValue() < 1)
        {
            std::cerr << "--size needs WIDTHxHEIGHT, e.g. 1280x720" << std::endl;
            return 2;
        }

        options.width = w.getIntValue();
        options.height = h.getIntValue();
    }

    if (args.contains ("--zoom"))
    {
        // A trailing percent sign is accepted, so "150%" reads as 150.
        const auto zoom = valueOf ("--zoom").trimCharactersAtEnd ("%");

        if (zoom.isEmpty() || ! zoom.containsOnly ("0123456789") || zoom.length() > 3
             || WindowZoom::nearestStep (zoom.getIntValue()) != zoom.getIntValue())
        {
            std::cerr << "--zoom needs one of 75, 90, 100, 110, 125, 150, 175, 200" << std::endl;
            return 2;
        }

        options.zoomPercent = zoom.getIntValue();
    }

    options.demo = DemoSynth::isRequested (args);
    options.monitor = args.contains ("--monitor");

    if (args.contains ("--after-ms"))
    {
        const auto wait = valueOf ("--after-ms");

        // Seven digits at most keep the value at 9999999 ms, well within an int.
        if (wait.isEmpty() || ! wait.containsOnly ("0123456789") || wait.length() > 7)
        {
            std::cerr << "--after-ms needs a number of milliseconds, e.g. 1500" << std::endl;
            return 2;
        }

        options.afterMs = wait.getIntValue();
    }

    if (args.contains ("--request"))
    {
        const auto request = valueOf ("--request");
        // "9:3" gives request 9 with parameter 3. A plain "9" leaves the parameter empty, which
        // passes the checks and becomes -1 below.
        const auto number = request.upToFirstOccurrenceOf (":", false, false);
        const auto parameter = request.fromFirstOccurrenceOf (":", false, false);

        if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 2
             || ! parameter.containsOnly ("0123456789") || parameter.length() > 3
             || (parameter.isNotEmpty() && parameter.getIntValue() > 127))
        {
            std::cerr << "--request needs a request number and an optional parameter 0..127, e.g. 9:3" << std::endl;
            return 2;
        }

        options.request = number.getIntValue();
        options.requestParameter = parameter.isNotEmpty() ? parameter.getIntValue() : -1;
    }

    if (args.contains ("--library"))
    {
        options.library = true;
        const auto text = valueOf ("--library");
        // The search text is optional, so a following option is not taken for it: "--library
        // --demo" opens the library with an empty search.
        options.librarySearch = text.startsWith ("--") ? juce::String() : text;
    }

    options.checkLink = args.contains ("--check-link");
    options.history = args.contains ("--history");
    options.lossyAbove = DemoSynth::lossyAboveFrom (args);

    if (args.contains ("--settings-dir"))
        options.settingsFolder = juce::File::getCurrentWorkingDirectory().getChildFile (valueOf ("--settings-dir"));

    juce::Array<juce::File> written;
    const auto result = renderMainWindow (options, written);

    // Printed before the result is looked at, so pictures finished before a failure are still
    // listed. Paths go to the standard output and errors to the standard error, which lets a
    // script read the list alone.
    for (const auto& file : written)
        std::cout << file.getFullPathName() << std::endl;

    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}
