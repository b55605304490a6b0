#include "app/VarekEditApplication.h"
#include "app/HoldingWindowComponent.h"

namespace
{
    /** The value after a "--name" option, or an empty string. */
    juce::String optionValue (const juce::StringArray& args, const juce::String& name)
    {
        const int index = args.indexOf (name);
        return index >= 0 && index + 1 < args.size() ? args[index + 1] : juce::String();
    }
}

void VarekEditApplication::initialise (const juce::String& commandLine)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    juce::StringArray args;
    args.addTokens (commandLine, true);
    args.trim();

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
}

void VarekEditApplication::systemRequestedQuit()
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
VarekEditApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel()
                                .findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    setIcon (createApplicationIcon (256));
    setContentOwned (new HoldingWindowComponent(), true);
    centreWithSize (getWidth(), getHeight());
    setResizable (true, true);
    setVisible (true);
}

void VarekEditApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
