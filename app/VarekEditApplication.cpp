#include "app/VarekEditApplication.h"
#include "app/DemoSynth.h"
#include "app/HoldingWindowComponent.h"
#include "app/QuitSignals.h"

namespace
{
    /** The value after a "--name" option, or an empty string. */
    juce::String optionValue (const juce::StringArray& args, const juce::String& name)
    {
        const int index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
    }
}

VarekEditApplication::VarekEditApplication() = default;
VarekEditApplication::~VarekEditApplication() = default;

void VarekEditApplication::initialise (const juce::String& commandLine)
{
    juce::StringArray args;
    args.addTokens (commandLine, true);
    args.trim();

    quitSignals = std::make_unique<QuitSignals> ([this] (int) { quitWithoutAsking(); });

    if (DemoSynth::isRequested (args))
    {
        demoSynth = std::make_unique<DemoSynth>();
        const auto folder = DemoSynth::getSettingsFolder();
        const bool firstDemo = ! folder.getChildFile ("VarekEdit.settings").existsAsFile();

        HoldingWindowComponent::Environment environment;
        environment.settingsFolder = folder;
        environment.midiPorts = &demoSynth->getPorts();
        mainWindow = std::make_unique<MainWindow> (getApplicationName() + " - demo with a simulated Varek-6", environment);

        // The demo shows the synthesizer's display from the start; a later choice of the
        // user's is kept.
        if (firstDemo)
            if (auto* content = dynamic_cast<HoldingWindowComponent*> (mainWindow->getContentComponent()))
                content->applicationCommon->saveAppPropertyBool (liveScreenshotId, true);
    }
    else
    {
        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    // Once the window shows, edits a crash left behind are offered back, and from then on the
    // recovery file follows the presets.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (mainWindow.get())]
    {
        if (window != nullptr)
            if (auto* content = dynamic_cast<HoldingWindowComponent*> (window->getContentComponent()))
                content->offerToBringBackEdits();
    });

    const auto quitAfter = optionValue (args, "--quit-after-ms");

    if (quitAfter.isNotEmpty())
        juce::Timer::callAfterDelay (juce::jmax (0, quitAfter.getIntValue()), []
        {
            if (auto* app = juce::JUCEApplication::getInstance())
                app->systemRequestedQuit();
        });
}

void VarekEditApplication::shutdown()
{
    mainWindow = nullptr;
    demoSynth = nullptr;
    quitSignals = nullptr;
}

void VarekEditApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* content = dynamic_cast<HoldingWindowComponent*> (mainWindow->getContentComponent()))
            if (! content->confirmQuit())
                return;

    quit();
}

void VarekEditApplication::quitWithoutAsking()
{
    quit();
}

juce::Image VarekEditApplication::createApplicationIcon (int size)
{
    int dataSize = 0;
    juce::Image icon (juce::Image::ARGB, size, size, true);

    if (auto* data = VarekEditResources::getNamedResource ("varekEditIcon_svg", dataSize))
        if (auto drawable = juce::Drawable::createFromImageData (data, (size_t) dataSize))
        {
            juce::Graphics g (icon);
            drawable->drawWithin (g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }

    return icon;
}

//==============================================================================
VarekEditApplication::MainWindow::MainWindow (const juce::String& name,
                                              const HoldingWindowComponent::Environment& environment)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setIcon (createApplicationIcon (256));
    setContentOwned (new HoldingWindowComponent (environment), true);
    centreWithSize (getWidth(), getHeight());
    setResizable (true, true);
    setVisible (true);
}

void VarekEditApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

bool VarekEditApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* content = getContentComponent())
        if (content->keyPressed (key))
            return true;

    return juce::DocumentWindow::keyPressed (key);
}
