// A window with nothing in it and nothing running: what the framework alone costs while
// idle on this machine. scripts/idle-cpu.sh measures it beside the editor, so the editor's
// own share can be told apart from the window system's (the framework's Linux windows
// wake at the display's refresh rate for their repaint pacing, whatever the program does).
#include <JuceHeader.h>

namespace
{
class BareWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "bareWindow"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("bareWindow", juce::Colours::lightgrey,
                                                          juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (1280, 720);
        window->setVisible (true);
    }

    void shutdown() override            { window = nullptr; }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};
}

START_JUCE_APPLICATION (BareWindowApplication)
