#include "app/VarekEditApplication.h"
#include "app/DataFileOpener.h"
#include "sim/DemoSynth.h"
#include "app/HoldingWindowComponent.h"
#include "app/DesktopScale.h"
#include "app/InstanceHandOver.h"
#include "app/QuitSignals.h"
#include <iostream>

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

    const bool demo = DemoSynth::isRequested (args);
    const auto files = DataFileOpener::filesIn (commandLine, juce::File::getCurrentWorkingDirectory());

    // One editor per settings folder: a second one would write the same settings and presets.
    const auto settingsFolder = demo ? DemoSynth::getSettingsFolder()
                                     : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".VarekEdit");
    juce::StringArray quoted;

    for (auto& file : files)
        quoted.add (file.getFullPathName().quoted());

    handOver = std::make_unique<InstanceHandOver> (settingsFolder);
    const auto role = handOver->start (quoted.joinIntoString (" "), [this] (const juce::String& line)
    {
        anotherInstanceStarted (line);
    });

    if (role == InstanceHandOver::Role::handedOver || role == InstanceHandOver::Role::unreachable)
    {
        if (role == InstanceHandOver::Role::unreachable)
            std::cerr << "VarekEdit is already running for " << settingsFolder.getFullPathName()
                      << " but does not answer." << std::endl;

        handOver.reset();
        setApplicationReturnValue (role == InstanceHandOver::Role::handedOver ? 0 : 1);
        quit();
        return;
    }

    quitSignals = std::make_unique<QuitSignals> ([this] (int) { quitWithoutAsking(); });

    if (demo)
    {
        demoSynth = std::make_unique<DemoSynth> (DemoSynth::lossyAboveFrom (args));
        const auto environment = HoldingWindowComponent::Environment::demo (demoSynth->getPorts(), DemoSynth::getSettingsFolder());
        mainWindow = std::make_unique<MainWindow> (getApplicationName() + " - demo with a simulated Varek-6", environment);
    }
    else
    {
        // "Try the demo" on a first start without a synthesizer: the demo starts as a program
        // of its own (with its own settings) once this one may quit.
        HoldingWindowComponent::Environment environment;
        environment.restartInDemo = [this]
        {
            if (auto* content = mainWindow != nullptr ? dynamic_cast<HoldingWindowComponent*> (mainWindow->getContentComponent()) : nullptr)
                if (! content->confirmQuit())
                    return;

            juce::File::getSpecialLocation (juce::File::currentExecutableFile).startAsProcess ("--demo");
            quit();
        };
        mainWindow = std::make_unique<MainWindow> (getApplicationName(), environment);
    }

    // Once the window shows, edits a crash left behind are offered back, and from then on the
    // recovery file follows the presets.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<MainWindow> (mainWindow.get())]
    {
        if (window != nullptr)
            if (auto* content = dynamic_cast<HoldingWindowComponent*> (window->getContentComponent()))
            {
                content->offerToBringBackEdits();
                content->startLibrary();
            }
    });

    // Opened once the window is up, so questions and notes appear over it.
    if (! files.isEmpty())
        juce::MessageManager::callAsync ([this, files] { openFiles (files); });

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
    // Only once the window has written everything may a new start take over the folder.
    handOver = nullptr;
    quitSignals = nullptr;
}

void VarekEditApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    if (mainWindow == nullptr)
        return;

    mainWindow->setMinimised (false);
    mainWindow->toFront (true);

    // The paths come absolute from the start that sent them.
    openFiles (DataFileOpener::filesIn (commandLine, juce::File::getCurrentWorkingDirectory()));
}

void VarekEditApplication::openFiles (const juce::Array<juce::File>& files)
{
    if (mainWindow == nullptr)
        return;

    if (auto* content = dynamic_cast<HoldingWindowComponent*> (mainWindow->getContentComponent()))
        for (auto& file : files)
            DataFileOpener::open (*content, file);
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
    // No one to answer: each question's safe course is taken instead (what was typed in the
    // library is kept, a running send stops at a packet boundary and says so on the standard
    // error).
    if (mainWindow != nullptr)
        if (auto* content = dynamic_cast<HoldingWindowComponent*> (mainWindow->getContentComponent()))
            content->settleQuitWithoutAsking();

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
    desktopExtraScale = DesktopScale::extraScale();

    auto zoomedEnvironment = environment;
    zoomedEnvironment.zoomScreen = this;
    auto* content = new HoldingWindowComponent (zoomedEnvironment);
    setContentOwned (content, true);
    wantedContentSize = { content->getWidth(), content->getHeight() };

    // Smaller than this, some tab would cut its controls.
    setResizeLimits (WindowZoom::minimumWidth, WindowZoom::minimumHeight, 16384, 16384);
    setResizable (true, true);
    // Sized to the screen at the desktop's scale and the kept zoom before it first shows.
    content->showKeptZoom();
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

const juce::Displays::Display* VarekEditApplication::MainWindow::screen() const
{
    auto& displays = juce::Desktop::getInstance().getDisplays();

    if (isOnDesktop())
        if (auto* display = displays.getDisplayForRect (getScreenBounds()))
            return display;

    return displays.getPrimaryDisplay();
}

bool VarekEditApplication::MainWindow::fits (int percent) const
{
    auto* display = screen();

    if (display == nullptr)
        return true;

    // The display's area is in the units of the scale drawn now; its pixels are what count.
    const auto pixels = (display->totalArea.toDouble() * display->scale).toNearestInt();
    const double scale = DesktopScale::frameworkScale() * desktopExtraScale * percent / 100.0;
    return WindowZoom::contentSizeFor (wantedContentSize, scale, pixels).has_value();
}

void VarekEditApplication::MainWindow::show (int percent)
{
    auto* content = getContentComponent();
    const juce::ScopedValueSetter<bool> ownResize (zooming, true);

    // The whole program draws larger, so its dialogs, menus and the MIDI monitor grow with it.
    juce::Desktop::getInstance().setGlobalScaleFactor ((float) (desktopExtraScale * percent / 100.0));

    if (auto* display = screen(); display != nullptr && content != nullptr)
    {
        const auto pixels = (display->totalArea.toDouble() * display->scale).toNearestInt();
        const double scale = display->scale;   // the framework's own scale times the one just set

        if (const auto size = WindowZoom::contentSizeFor (wantedContentSize, scale, pixels))
        {
            setContentComponentSize (size->x, size->y);

            // Grown past the screen's edge: moved back onto it.
            if (isOnDesktop() && ! display->userArea.contains (getBounds()))
                setBounds (getBounds().constrainedWithin (display->userArea));
        }
    }
}

void VarekEditApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();

    if (! zooming)
        if (auto* content = getContentComponent())
            wantedContentSize = { content->getWidth(), content->getHeight() };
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
