#pragma once

#include <JuceHeader.h>

class LinkCheck;

/**
    The Settings tab's "Check the link": the button, then while the check runs a progress bar
    with what it does and "Cancel", and at the end its report - which can be selected and
    copied, or copied whole - with an offer to use the rate it found.

    The check itself belongs to whoever listens to the engine (it must hand the check the
    engine's replies), reached through Host. Message thread only.
*/
class LinkCheckPanel : public juce::Component,
                       private juce::Timer
{
public:
    /** Where the check lives. */
    class Host
    {
    public:
        virtual ~Host() = default;
        /** Starts a check; the one running, or null when it could not start (it finished at
            once: its report says why). */
        virtual LinkCheck* startLinkCheck() = 0;
        /** The check running or last run, or null. */
        virtual LinkCheck* getLinkCheck() = 0;
        /** Makes send-rate choice 1..7 the one the editor sends at (stored as the setting). */
        virtual void useSendRate (int choice) = 0;
    };

    explicit LinkCheckPanel (Host& host);
    ~LinkCheckPanel() override;

    /** Shows the check as it stands now (the Settings tab calls it when shown). */
    void refresh();

    /** True while it shows more than its button: the progress, or a report. */
    bool isShowingMore() const noexcept          { return shown != Shown::button; }

    void resized() override;

    /** Called when it starts or stops showing more than its button. */
    std::function<void()> onLayoutChanged;

    juce::TextButton checkButton { "Check the link" };
    juce::TextButton cancelButton { "Cancel" };
    juce::TextButton useRateButton, copyButton { "Copy report" }, closeButton { "Close" };
    juce::TextEditor reportText;

private:
    enum class Shown { button, progress, report };

    void timerCallback() override;
    void show (Shown what);
    void start();

    Host& host;
    Shown shown = Shown::button;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkCheckPanel)
};
