#pragma once

#include <JuceHeader.h>
#include "midi/TransferStatus.h"
#include <functional>

/**
    The band the window shows between the page and the status strip while a transfer runs longer
    than about a second: what is moving, percent, bytes done of total and time left on a
    progress bar, and a Cancel button.

    It only shows what it is given (update, on the window's 40 ms timer) and reports the
    button through onCancel; what cancelling means is the window's business.
*/
class TransferProgressPanel : public juce::Component
{
public:
    /** A transfer is shown once it has run this long, so short ones never flash by. */
    static constexpr double showAfterSeconds = 1.0;
    /** Height of the band. */
    static constexpr int preferredHeight = 26;

    TransferProgressPanel();
    ~TransferProgressPanel() override;

    /** Shows the transfer, or hides the band when none runs or it has only just begun. */
    void update (const TransferStatus& status);

    /** The line on the bar (empty while hidden). */
    juce::String getText() const        { return text; }
    /** The bar's fill, 0..1. */
    double getProgress() const noexcept { return progress; }

    /** The Cancel button was pressed. */
    std::function<void()> onCancel;

    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    /** The bar's look: the usual rounded bar, with its line in plain white over the fill. */
    struct BarLook : public juce::LookAndFeel_V4
    {
        void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                              double progress, const juce::String& text) override;
    };

    BarLook barLook;
    double progress = 0.0;
    juce::String text;
    juce::ProgressBar bar { progress };
    juce::TextButton cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferProgressPanel)
};
