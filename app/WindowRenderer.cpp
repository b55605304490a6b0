#include "app/WindowRenderer.h"
#include "sim/DemoSynth.h"
#include "app/HoldingWindowComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include "app/ScriptedDialogs.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include <iostream>

juce::Result renderMainWindow (const WindowRenderOptions& options, juce::Array<juce::File>& written)
{
    if (options.tab < -1 || options.tab > 3)
        return juce::Result::fail ("tab must be 0..3");

    if (options.width < 0 || options.height < 0 || options.width > 8192 || options.height > 8192)
        return juce::Result::fail ("size must be within 1..8192 in each direction");

    if (! options.outputFolder.createDirectory())
        return juce::Result::fail ("cannot create " + options.outputFolder.getFullPathName());

    auto settingsFolder = options.settingsFolder;
    const bool temporarySettings = settingsFolder == juce::File();

    if (temporarySettings)
    {
        settingsFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("varekRender", {}, false);
        settingsFolder.createDirectory();
    }

    juce::Result result = juce::Result::ok();

    {
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        // Declared before the window, which closes its ports before the simulator goes.
        std::unique_ptr<DemoSynth> demo (options.demo ? new DemoSynth() : nullptr);
        HoldingWindowComponent window ({ settingsFolder, &dialogs,
                                         demo != nullptr ? &demo->getPorts() : &ports, {} });

        if (demo != nullptr)
            window.applicationCommon->saveAppPropertyBool (liveScreenshotId, true);

        if (options.width > 0 && options.height > 0)
            window.setSize (options.width, options.height);

        window.midiProcessor->doSlowerTasks();

        if (options.request > 0)
        {
            // Placed as a page places it, once the request the first tick placed is out.
            const juce::uint8 parameter = (juce::uint8) juce::jmax (0, options.requestParameter);
            const auto deadline = juce::Time::getMillisecondCounter() + 5000;
            auto& engine = *window.midiProcessor;

            while (! (options.requestParameter >= 0 ? engine.commandRequest (options.request, parameter)
                                                    : engine.commandRequest (options.request, nullptr, 0)))
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    result = juce::Result::fail ("request " + juce::String (options.request) + " was not taken");
                    break;
                }

                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }
        }

        for (int tab = 0; tab < 4 && result.wasOk(); ++tab)
        {
            if (options.tab >= 0 && tab != options.tab)
                continue;

            window.setActiveTab (tab);

            if (tab == 2 && options.library)
            {
                window.startLibrary();
                window.patchPatternSequence->showLibrary (true);

                if (auto* view = window.patchPatternSequence->getLibraryView())
                {
                    view->searchBox.setText (options.librarySearch, false);
                    view->refresh();

                    if (! view->getShownEntries().isEmpty())
                        view->selectRow (0);
                }
            }

            if (options.afterMs > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (options.afterMs);

            const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
            const auto file = options.outputFolder.getChildFile ("tab" + juce::String (tab) + ".png");

            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat png;

            if (out.openedOk() && png.writeImageToStream (image, out))
                written.add (file);
            else
                result = juce::Result::fail ("cannot write " + file.getFullPathName());
        }

        for (const auto& message : dialogs.getMessages())
            std::cerr << message.title << ": " << message.message << std::endl;
    }

    if (temporarySettings)
        settingsFolder.deleteRecursively();

    return result;
}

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
        std::cerr << "usage: VarekEdit --render-png DIR [--tab N] [--size WxH] [--settings-dir DIR] [--demo] [--after-ms N]"
                     " [--request N[:P]] [--library [TEXT]]" << std::endl;
        return 2;
    }

    options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (folder);

    if (args.contains ("--tab"))
    {
        const auto tab = valueOf ("--tab");
        options.tab = tab.containsOnly ("0123456789") && tab.isNotEmpty() ? tab.getIntValue() : -2;
    }

    if (args.contains ("--size"))
    {
        const auto size = valueOf ("--size");
        const auto w = size.upToFirstOccurrenceOf ("x", false, true);
        const auto h = size.fromFirstOccurrenceOf ("x", false, true);

        if (! w.containsOnly ("0123456789") || ! h.containsOnly ("0123456789")
             || w.isEmpty() || h.isEmpty() || w.getIntValue() < 1 || h.getIntValue() < 1)
        {
            std::cerr << "--size needs WIDTHxHEIGHT, e.g. 1280x720" << std::endl;
            return 2;
        }

        options.width = w.getIntValue();
        options.height = h.getIntValue();
    }

    options.demo = DemoSynth::isRequested (args);

    if (args.contains ("--after-ms"))
    {
        const auto wait = valueOf ("--after-ms");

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
        options.librarySearch = text.startsWith ("--") ? juce::String() : text;
    }

    if (args.contains ("--settings-dir"))
        options.settingsFolder = juce::File::getCurrentWorkingDirectory().getChildFile (valueOf ("--settings-dir"));

    juce::Array<juce::File> written;
    const auto result = renderMainWindow (options, written);

    for (const auto& file : written)
        std::cout << file.getFullPathName() << std::endl;

    if (result.failed())
    {
        std::cerr << result.getErrorMessage() << std::endl;
        return 1;
    }

    return 0;
}
