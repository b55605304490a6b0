/*
 * Builds and lays out two components: a one-line strip with two buttons, and a page of fixed help
 * text with a Close button. Both constructors leave their component hidden, so the owner decides
 * when each appears and gives it bounds, from which resized() places the children. The strip's
 * buttons only call the std::function members the owner fills in, while the page closes by hiding
 * itself.
 */
#include "app/FirstStartHelp.h"

namespace
{
    const juce::Colour bannerFill (0xFF2A3640);
    // One character in three UTF-8 bytes; the wrapper is needed because juce::String expects plain
    // ASCII from a bare char pointer.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
}

FirstStartBanner::FirstStartBanner()
{
    line.setText (lineText(), juce::dontSendNotification);
    line.setColour (juce::Label::textColourId, juce::Colours::white);
    // A scale of 1 keeps the letters at full width, so a line that doesn't fit is cut short
    // instead of squeezed.
    line.setMinimumHorizontalScale (1.0f);
    helpButton.setButtonText ("Connecting a synthesizer" + ellipsis);

    demoButton.setTooltip ("Start again with a simulated Varek-6 to try everything out");
    helpButton.setTooltip ("How to connect the Varek-6: ports, THRU, the send rate, checking the link");
    // The callbacks are looked up at each click, so the owner may set them after construction; the
    // test matters because calling an empty std::function throws.
    demoButton.onClick = [this] { if (onTryDemo) onTryDemo(); };
    helpButton.onClick = [this] { if (onHelp) onHelp(); };

    for (auto* c : { (juce::Component*) &line, (juce::Component*) &demoButton, (juce::Component*) &helpButton })
        addAndMakeVisible (c);

    setVisible (false);
}

juce::String FirstStartBanner::lineText()
{
    return "No Varek-6 found. New to VarekEdit?";
}

void FirstStartBanner::paint (juce::Graphics& g)
{
    g.fillAll (bannerFill);
}

void FirstStartBanner::resized()
{
    auto area = getLocalBounds().reduced (3);
    const auto font = juce::Font (15.0f);
    // Each button takes its text plus 30 pixels, up to a share of the full inner width. At 606
    // wide the inner width is 600, so the caps are 200 and 150, and the line keeps at least 238
    // after two gaps of 6.
    const int helpWidth = juce::jmin (area.getWidth() / 3, font.getStringWidth (helpButton.getButtonText()) + 30);
    const int demoWidth = juce::jmin (area.getWidth() / 4, font.getStringWidth (demoButton.getButtonText()) + 30);

    helpButton.setBounds (area.removeFromRight (helpWidth));
    area.removeFromRight (6);
    demoButton.setBounds (area.removeFromRight (demoWidth));
    area.removeFromRight (6);
    line.setBounds (area);
}

//==============================================================================
ConnectingHelp::ConnectingHelp()
{
    text.setMultiLine (true, true);
    text.setReadOnly (true);
    text.setCaretVisible (false);
    text.setScrollbarsShown (true);
    // Set before the text, because the font applies to text inserted afterwards.
    text.setFont (juce::Font (15.0f));
    text.setText (helpText(), false);
    closeButton.setTooltip ("Back to the editor (Escape)");
    closeButton.onClick = [this] { setVisible (false); };

    addAndMakeVisible (text);
    addAndMakeVisible (closeButton);
    setVisible (false);
    // Lets the page take the keyboard when brought to the front; Escape then passes up to the
    // window, which hides the page.
    setWantsKeyboardFocus (true);
}

juce::String ConnectingHelp::helpText()
{
    return "Connecting a synthesizer\n"
           "\n"
           "Ports. Plug the Varek-6 in over USB, or connect its MIDI DIN ports through a MIDI interface "
           "(its MIDI OUT to the interface's IN, and the interface's OUT to its MIDI IN). The editor looks "
           "for ports about once a second. On the Settings tab, ports whose names contain \"Varek\" are listed "
           "as the synthesizer's ports; with \"Auto-connect Varek\" on, the first ones named \"Varek-6\" are "
           "opened by themselves, and the status strip says \"Opened device.\" for each. Otherwise select "
           "them in the two upper lists. \"Only 'Varek' devices\" off lists every port in every list, for an "
           "interface whose ports carry its own name.\n"
           "\n"
           "THRU. To play the synthesizer from a DAW or a keyboard through the editor, select their ports in "
           "the lower lists and switch on \"THRU\". \"Include SysEx\" also passes the synthesizer's SysEx on to "
           "the DAW.\n"
           "\n"
           "Send rate. \"MIDI SysEx send rate to Varek\" sets how fast banks, backups and firmware go out. "
           "Over USB, \"fast\" (the default) or faster works; through DIN ports and an interface, choose "
           "\"slow\" or slower, as the faster rates lose data on a 31250 baud cable.\n"
           "\n"
           "Checking the link. On the Firmware/Backup/Info tab press \"Get Varek info\": the synthesizer answers "
           "with its device information, shown on that tab, and the green lights at the bottom right blink for "
           "MIDI out and in. No answer: check that both directions are connected and selected, and that the "
           "synthesizer is switched on. The Settings tab's \"MIDI monitor\" button (Ctrl+M) shows every message "
           "that passes.\n"
           "\n"
           "No synthesizer at hand? Start the demo (scripts/run.sh --demo, or \"Try the demo\"): a simulated "
           "Varek-6 that answers everything the real one does.";
}

void ConnectingHelp::paint (juce::Graphics& g)
{
    g.fillAll (bannerFill);
}

void ConnectingHelp::resized()
{
    auto area = getLocalBounds().reduced (10);
    // The button's whole row is cut off first, so text never runs beside it. At 400 by 300 the
    // text gets 380 by 246.
    closeButton.setBounds (area.removeFromBottom (28).removeFromRight (100));
    area.removeFromBottom (6);
    text.setBounds (area);
}
