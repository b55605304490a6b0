#pragma once

#include <JuceHeader.h>
#include "app/HoldingWindowComponent.h"

class DemoSynth;
class QuitSignals;
class InstanceHandOver;

/**
    The application object: owns the one main window, whose content owns everything else.

    Command-line options it understands in a normal run:
      --demo              runs on in-process MIDI ports with a simulated Varek-6 plugged
                          in (see DemoSynth), with settings of its own.
      --quit-after-ms N   quits on its own N milliseconds after start-up, as if the
                          window had been closed (used to check a clean start and stop).
      FILE ...            data files to open (DataFileOpener); when an editor already runs
                          with the same settings, they are handed to it.
*/
class VarekEditApplication : public juce::JUCEApplication
{
public:
    VarekEditApplication();
    ~VarekEditApplication() override;

    const juce::String getApplicationName() override       { return "VarekEdit"; }
    const juce::String getApplicationVersion() override    { return "1.0.5"; }
    /** Several editors may run, one per settings folder: a start for a folder already in use
        hands its files to the editor using it (InstanceHandOver) and ends. */
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** Asks what the window's quit questions ask (a running send, edits not stored), then
        quits unless one of them keeps the program open. */
    void systemRequestedQuit() override;

    /** Quits along the same path without asking: a signal (SIGTERM, SIGINT, SIGHUP) has no one
        to answer. A running send is stopped at a packet boundary, as the standard error says;
        edits not stored stay in the recovery file and are offered at the next start. */
    void quitWithoutAsking();

    /** A later start handed over its command line: its files are opened here and the
        window comes to the front. */
    void anotherInstanceStarted (const juce::String& commandLine) override;

    /** The document window: native title bar, all three buttons, resizable with a corner resizer.
        It draws at the desktop's scale (DesktopScale) times the content's zoom, growing on the
        screen as the zoom grows, and opens at a size that fits the screen. */
    class MainWindow : public juce::DocumentWindow,
                       private WindowZoom::Screen
    {
    public:
        /** The window with its content built on the given environment (none: the machine's
            ports and the user's settings). */
        explicit MainWindow (const juce::String& name,
                             const HoldingWindowComponent::Environment& environment = {});

        /** Closing the window quits the application. */
        void closeButtonPressed() override;

        /** Keys that reach the window itself (nothing inside has the focus) go to its content. */
        bool keyPressed (const juce::KeyPress& key) override;

        /** A size the user gives the window is the one zooming keeps. */
        void resized() override;

    private:
        /** What the desktop asks for beyond the framework's own scale (read once, at start). */
        double desktopExtraScale = 1.0;
        /** The content size the user chose, in the window's own units: each zoom shows it as far as
            the screen holds it. */
        juce::Point<int> wantedContentSize;
        bool zooming = false;

        bool fits (int percent) const override;
        void show (int percent) override;
        /** The screen the window is on, in physical pixels, and its area in the window's units. */
        const juce::Displays::Display* screen() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    /** The program's own icon, drawn from the embedded SVG at the given size. */
    static juce::Image createApplicationIcon (int size);

private:
    // Declared first so that it outlives the window, which closes its ports first.
    std::unique_ptr<DemoSynth> demoSynth;
    std::unique_ptr<MainWindow> mainWindow;
    // Outlives the window: a signal arriving while the window saves on its way out is caught.
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<InstanceHandOver> handOver;

    void openFiles (const juce::Array<juce::File>& files);
};
