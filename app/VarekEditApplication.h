#pragma once

#include <JuceHeader.h>

/**
    The application object: owns the one main window, whose content owns everything else.

    Command-line options it understands in a normal run:
      --quit-after-ms N   quits on its own N milliseconds after start-up, as if the
                          window had been closed (used to check a clean start and stop).
*/
class VarekEditApplication : public juce::JUCEApplication
{
public:
    VarekEditApplication() = default;

    const juce::String getApplicationName() override       { return "VarekEdit"; }
    const juce::String getApplicationVersion() override    { return "1.0.5"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String&) override {}

    /** The document window: native title bar, all three buttons, resizable with a corner resizer. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        /** Closing the window quits the application. */
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    /** The program's own icon, drawn from the embedded SVG at the given size. */
    static juce::Image createApplicationIcon (int size);

private:
    std::unique_ptr<MainWindow> mainWindow;
};
