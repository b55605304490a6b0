#pragma once

#include <JuceHeader.h>
#include "app/PageContext.h"
#include <vector>

class ControllerMapPanel;
class LinkCheckPanel;
class MIDIDeviceListBox;

/**
    The "Settings" tab: the four port lists (the synthesizer's ports above, every other
    port below; inputs left, outputs right), the routing diagram between them, the MIDI
    options, the SysEx send rate, the screenshot style and the background colour.

    Every change is stored at once; the settings store tells the engine to re-read the
    MIDI settings, and colour changes are applied to the whole window immediately.
*/
class MIDIComms : public juce::Component,
                  public juce::ComboBox::Listener,
                  public juce::ChangeListener
{
public:
    explicit MIDIComms (const PageContext& context);
    ~MIDIComms() override;

    /** Loads every control from the settings store without notifications. */
    void initPanelSettings();

    /** The colour the routing diagram is drawn in: black or white, whichever contrasts with the background. */
    void setTextColour (juce::Colour colour);

    /** Shows the window's zoom in the "Zoom" box, the steps the screen cannot hold greyed out. */
    void showZoom (int percent);

    /** Shows why the machine offers no MIDI ports (empty: it does, and nothing is shown). */
    void showMidiSystemProblem (const juce::String& problem);
    juce::Colour getTextColour() const noexcept     { return textColour; }

    void comboBoxChanged (juce::ComboBox*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** One drawn element of the routing diagram. */
    struct DiagramElement
    {
        enum Kind { arrow, line, dot };
        Kind kind;
        juce::Point<float> from, to;   ///< a dot uses only from
    };

    /** The routing diagram for column width c, inner height h and row height r, in drawing order. */
    static std::vector<DiagramElement> routingDiagram (float c, float h, float r);

    /** Row height for an inner area height: 6 % of it, or 30 when that would exceed 40. */
    static float rowHeightFor (int innerHeight) noexcept;

    /** The row height of the current layout. */
    float getRowHeight() const noexcept     { return rowHeight; }

    //==============================================================================
    juce::ToggleButton tooltipsToggle { "Show tooltips (close and re-open to apply)" };
    juce::ToggleButton synthOnlyToggle { "Only 'Varek' devices" };
    juce::ToggleButton includeSysExToggle { "Include SysEx" };

private:
    juce::Colour textColour { juce::Colours::black };
    PageContext context;

public:
    /** The four port lists, each the connection manager's view of its list. */
    std::unique_ptr<MIDIDeviceListBox> synthInputSelector, synthOutputSelector;
    std::unique_ptr<MIDIDeviceListBox> dawInputSelector, dawOutputSelector;

private:
    float rowHeight = 30.0f;
    juce::Rectangle<int> linkCheckButtonArea;
    int innerX = 0, innerY = 0, innerWidth = 0, remainingHeight = 0;
    float innerHeight = 0.0f;
    int halfWidth = 0, columnWidth = 0;
    int shownZoom = 0;

public:
    juce::ColourSelector colourSelector { juce::ColourSelector::showColourAtTop | juce::ColourSelector::showColourspace, 2, 8 };
    juce::Label themeLabel { "Overall colour theme", "Overall colour theme" };
    juce::ComboBox screenshotStyleBox;
    juce::ComboBox sendRateBox;
    juce::Label sendRateLabel { "Send rate Label", "MIDI SysEx send rate to Varek:" };
    juce::Label synthInputLabel { "Midi Input Varek Label", "MIDI input from Varek:" };
    juce::Label synthOutputLabel { "Midi Output Varek Label", "MIDI output to Varek:" };
    juce::ToggleButton autoConnectToggle { "Auto-connect Varek" };
    /** Why there are no ports at all (no MIDI system), beside the auto-connect box; hidden
        while the system works. */
    juce::Label midiSystemLabel { "MIDI system problem", {} };
    juce::Label dawInputLabel { "Midi Input Label", "MIDI input from controllers and DAW (use loopback/software thru):" };
    juce::Label dawOutputLabel { "Midi Output Label", "MIDI output to DAW (use loopback/software thru):" };
    juce::ToggleButton thruToggle { "THRU" };
    /** Opens the MIDI monitor's window. */
    juce::TextButton monitorButton;
    /** The window's zoom, with the keys that change it anywhere in the window. */
    juce::Label zoomLabel { "Zoom Label", "Zoom (Ctrl+= larger, Ctrl+- smaller, Ctrl+0 100 %):" };
    juce::ComboBox zoomBox { "Zoom" };
    std::unique_ptr<juce::DrawableButton> logoButton;
    /** "Check the link": its button beside the send rate; its progress and report below the
        tool-tip option while there is something to show. */
    std::unique_ptr<LinkCheckPanel> linkCheckPanel;
    /** "Controller map": the controllers that turn the Edit tab's knobs. */
    std::unique_ptr<ControllerMapPanel> controllerMapPanel;

private:
    std::unique_ptr<juce::Drawable> logoImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIComms)
};
