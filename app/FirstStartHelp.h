#pragma once

#include <JuceHeader.h>
#include <functional>

/**
    Where to begin, for someone who starts the editor for the first time with no synthesizer
    connected: one line under the page with two buttons, "Try the demo" and "Connecting a
    synthesizer...", which opens ConnectingHelp. The window decides when it shows and what
    the buttons do. Message thread.
*/
class FirstStartBanner : public juce::Component
{
public:
    FirstStartBanner();

    static constexpr int preferredHeight = 30;

    /** The line it shows. */
    static juce::String lineText();

    std::function<void()> onTryDemo, onHelp;

    juce::Label line;
    juce::TextButton demoButton { "Try the demo" }, helpButton;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirstStartBanner)
};

/**
    A short help page within the program on getting a synthesizer to talk to the editor: the
    ports, THRU, the send rate and how to check the link. It lies over the pages until
    closed. Message thread.
*/
class ConnectingHelp : public juce::Component
{
public:
    ConnectingHelp();

    /** The page's text. */
    static juce::String helpText();

    juce::TextEditor text;
    juce::TextButton closeButton { "Close" };

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConnectingHelp)
};
