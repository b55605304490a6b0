/*
 * Drives the settings tab inside a real HoldingWindowComponent, with scripted dialogs, virtual
 * MIDI ports and a temporary settings folder. The tests change a control and then follow the value
 * to the places it must reach: the stored property, the MIDI engine (seen through probe) and the
 * colours of the window or display. Others pin the layout and the routing diagram to exact
 * coordinates. Control changes are sent synchronously or dispatched by hand, because no message
 * loop runs between a change and its check.
 */
#include "tests/MIDIProcessorProbe.h"
#include "app/HoldingWindowComponent.h"
#include "app/MIDIComms.h"
#include "app/ScriptedDialogs.h"
#include "midi/MIDIDeviceListBox.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "edit/ScreenshotColours.h"
#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>

class SettingsTabTest : public ::testing::Test
{
protected:
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    VirtualMidiPortSystem ports;
    std::atomic<juce::uint32> now { 100000 };
    // The window is given pointers to dialogs and ports and a callback that reads now, so it has
    // to be destroyed before them. Members are destroyed in reverse order of declaration; add new
    // ones that the window uses above this line.
    std::unique_ptr<HoldingWindowComponent> window;   // last: goes first

    // Also called by a test body to build a second window over the same folder, so it must not
    // reset the folder or the ports.
    void SetUp() override
    {
        window = std::make_unique<HoldingWindowComponent> (
            HoldingWindowComponent::Environment { folder.get(), &dialogs, &ports, [this] { return now.load(); } });
    }

    void TearDown() override
    {
        window.reset();
        // The display style is a global that the window's settings change, so it would otherwise
        // leak into later tests.
        ScreenshotColours::setScreenShotColour (0);
    }

    MIDIComms& tab()                   { return *window->midiComms; }
    ApplicationCommon& settings()      { return *window->applicationCommon; }
    MIDIProcessor& engine()            { return *window->midiProcessor; }
};

//==============================================================================
TEST_F (SettingsTabTest, RowHeightIsSixPercentOfTheInnerHeightButThirtyWhenThatExceedsForty)
{
    struct Case { int innerHeight; float row; };
    // 1000 gives 60 and 700 gives 42, both above 40, so the row drops to 30. 600 gives 36 and
    // stays; 500 gives 30 by the percentage itself. Height 0 gives 0, as there is no lower limit.
    const Case cases[] = { { 1000, 30.0f }, { 600, 36.0f }, { 700, 30.0f }, { 500, 30.0f }, { 0, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.innerHeight);
        // The inner area is the tab less a 10 pixel margin on each side, hence the extra 20.
        tab().setSize (1020, c.innerHeight + 20);

        EXPECT_FLOAT_EQ (tab().getRowHeight(), c.row);
        EXPECT_EQ (tab().synthOnlyToggle.getHeight(), (int) c.row);
        EXPECT_EQ (tab().sendRateBox.getHeight(), (int) c.row);
    }
}

TEST_F (SettingsTabTest, ListsSitInTwoColumnsWithTheRoutingControlsBetweenThem)
{
    tab().setSize (1220, 620);   // inner 1200 x 600: row 36, column 400
    auto& t = tab();

    ASSERT_NE (t.synthInputSelector, nullptr);
    ASSERT_NE (t.dawInputSelector, nullptr);
    EXPECT_EQ (t.synthInputSelector->getParentComponent(), &t);

    EXPECT_EQ (t.synthInputSelector->getBounds(),  juce::Rectangle<int> (10, 10 + 72, 400, 75));
    // The right column starts at 10 + 2 * 400 = 810. Both synth lists start two rows of 36 below
    // the margin.
    EXPECT_EQ (t.synthOutputSelector->getBounds(), juce::Rectangle<int> (810, 10 + 72, 400, 75));
    EXPECT_EQ (t.dawInputSelector->getBounds(),    juce::Rectangle<int> (10, 10 + 72 + 75 + 36, 400, 150));
    EXPECT_EQ (t.dawOutputSelector->getBounds(),   juce::Rectangle<int> (810, 10 + 72 + 75 + 36, 400, 150));
    // Eight rows do not fit below at this height: the colour selector ends at the inner area's bottom.
    EXPECT_EQ (t.colourSelector.getBounds().getBottom(), 610);
    EXPECT_EQ (t.colourSelector.getY(), 10 + 72 + 75 + 36 + 150 + 72 + 36);

    // The middle column: SysEx level with the synth lists, THRU with the DAW lists.
    for (auto* c : { (juce::Component*) &t.includeSysExToggle, (juce::Component*) t.logoButton.get(),
                     (juce::Component*) &t.thruToggle })
    {
        EXPECT_EQ (c->getBounds().getCentreX(), 600);
        EXPECT_GT (c->getX(), t.synthInputSelector->getRight());
        EXPECT_LT (c->getRight(), t.synthOutputSelector->getX());
    }

    // Passing the list's own x makes the horizontal part of contains hold by itself, so only the
    // toggle's vertical centre is tested against the list.
    EXPECT_TRUE (t.synthInputSelector->getBounds().contains (t.synthInputSelector->getX(), t.includeSysExToggle.getBounds().getCentreY()));
    EXPECT_TRUE (t.dawInputSelector->getBounds().contains (t.dawInputSelector->getX(), t.thruToggle.getBounds().getCentreY()));
}

TEST_F (SettingsTabTest, RoutingDiagramConnectsTheListsThroughTheMiddleColumn)
{
    tab().setSize (1220, 620);
    auto& t = tab();
    // The diagram is computed from the inner size alone, here a column of 400 and a height of 600,
    // yet its points are compared directly with the bounds of the tab's child components. Both
    // must therefore use the tab's coordinates, and the row height must come from the same layout.
    const auto diagram = MIDIComms::routingDiagram (400.0f, 600.0f, t.getRowHeight());

    ASSERT_EQ (diagram.size(), 21u);

    int arrows = 0, dots = 0;

    for (const auto& e : diagram)
    {
        // Everything lies between the left and right lists and within the list rows.
        for (auto p : { e.from, e.to })
        {
            // A dot is located by its from point alone, so its to point carries no position to
            // check.
            if (e.kind == MIDIComms::DiagramElement::dot && p == e.to)
                continue;
            EXPECT_GE (p.x, (float) t.synthInputSelector->getRight());
            EXPECT_LE (p.x, (float) t.synthOutputSelector->getX());
            EXPECT_GE (p.y, (float) t.synthInputSelector->getY());
            EXPECT_LE (p.y, (float) t.dawInputSelector->getBottom());
        }

        if (e.kind == MIDIComms::DiagramElement::arrow) ++arrows;
        if (e.kind == MIDIComms::DiagramElement::dot)   ++dots;
    }

    EXPECT_EQ (arrows, 6);
    EXPECT_EQ (dots, 6);

    // Every line ends on another element or at one of the middle controls: no loose ends.
    auto touches = [&] (juce::Point<float> p, size_t self)
    {
        // Lines may stop a little short of a control, so a margin of 20 pixels around it still
        // counts as touching.
        for (auto* c : { (juce::Component*) &t.includeSysExToggle, (juce::Component*) t.logoButton.get(),
                         (juce::Component*) &t.thruToggle })
            if (c->getBounds().expanded (20).toFloat().contains (p))
                return true;

        for (size_t i = 0; i < diagram.size(); ++i)
        {
            // A line's end lies on the line itself, so without this skip each check would pass
            // trivially.
            if (i == self)
                continue;
            const auto& e = diagram[i];
            if (e.kind == MIDIComms::DiagramElement::dot)
            {
                if (e.from.getDistanceFrom (p) < 0.01f)
                    return true;
                continue;
            }
            // Lines and arrows are both taken as segments, so an end may meet another element
            // anywhere along its length and not just at its tips. The small tolerance absorbs
            // float rounding.
            juce::Line<float> l (e.from, e.to);
            juce::Point<float> nearest;
            if (l.getDistanceFromPoint (p, nearest) < 0.01f)
                return true;
        }
        return false;
    };

    // Only plain lines are held to this rule; arrows may end in the open next to a list.
    for (size_t i = 0; i < diagram.size(); ++i)
        if (diagram[i].kind == MIDIComms::DiagramElement::line)
        {
            EXPECT_TRUE (touches (diagram[i].from, i)) << "line " << i + 1 << " start";
            EXPECT_TRUE (touches (diagram[i].to, i)) << "line " << i + 1 << " end";
        }

    // The synth input arrow starts at the left list and the outputs' arrows end at the right list's edge zone.
    EXPECT_FLOAT_EQ (diagram[6].from.x, 1.03f * 400.0f);
    EXPECT_FLOAT_EQ (diagram[0].to.x, 2.0f * 400.0f);
    EXPECT_FLOAT_EQ (diagram[20].to.x, 2.0f * 400.0f);
}

TEST_F (SettingsTabTest, DiagramIsPaintedInTheContrastingTextColour)
{
    tab().setSize (1220, 620);

    for (auto background : { juce::Colours::white, juce::Colours::black })
    {
        window->setColours (background, 0);
        const auto wanted = background.contrasting (1.0f);
        // At scale 1.0 an image pixel matches a tab coordinate, so the dot's position can be used
        // directly below.
        auto image = tab().createComponentSnapshot (tab().getLocalBounds(), false, 1.0f);

        // A junction dot: (xB, y5) with c = 400, H = 600, r = 36.
        const float Y = 72.0f - 30.0f, xB = 1.03f * 400.0f + 7.0f * 0.97f * 400.0f / 9.0f, y5 = Y + 225.0f;
        EXPECT_EQ (image.getPixelAt ((int) xB, (int) y5).getARGB(), wanted.getARGB());
    }
}

//==============================================================================
TEST_F (SettingsTabTest, ScreenshotStyleIsStoredAndRecolorsTheDisplayAtOnce)
{
    struct Case { const char* text; int index; juce::Colour lit; };
    const Case cases[] = { { "white", 4, juce::Colours::white },
                           { "mono LCD", 6, juce::Colour (88, 91, 79) },
                           { "yellow", 0, juce::Colours::yellow } };

    auto& box = tab().screenshotStyleBox;
    ASSERT_EQ (box.getNumItems(), 7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // This box is stored by item index, counted from 0, unlike the send rate box, which is
        // stored by item id, counted from 1. Mixing the two up would shift the choice by one.
        box.setSelectedItemIndex (c.index, juce::sendNotificationSync);

        EXPECT_EQ (box.getText(), juce::String (c.text));
        EXPECT_EQ (settings().loadAppPropertyInteger (screenShotColourId), c.index);
        EXPECT_EQ (ScreenshotColours::screenshotColour, c.lit);
    }
}

TEST_F (SettingsTabTest, SendRateIsStoredByItemIdAndReachesTheEngine)
{
    struct Case { const char* text; int id; juce::uint32 rate; };
    const Case cases[] = { { "slowest", 7, 3044 }, { "fastest", 1, 110000 }, { "average", 4, 18301 } };

    auto& box = tab().sendRateBox;
    EXPECT_EQ (box.getText(), juce::String ("fast"));   // the stored default

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The synchronous notification runs the whole chain before returning: store the id, then
        // let the engine take over the matching rate. A higher id means a slower rate.
        box.setSelectedId (c.id, juce::sendNotificationSync);

        EXPECT_EQ (box.getText(), juce::String (c.text));
        EXPECT_EQ (settings().loadAppPropertyInteger (MIDIsendRateId), c.id);
        EXPECT_EQ (probe (engine()).sendRate.load(), c.rate);
    }
}

// Works without the fixture because the settings file has to exist before the window is built and
// reads it.
TEST (SendRateSetting, AStoredRateOutsideTheSevenChoicesReadsAsTheDefault)
{
    // 0 and 8 lie directly outside the valid ids 1 to 7. The valid 3 is the control case: it shows
    // that the hand-written file is well formed and gives the same result as the fallback.
    for (const char* stored : { "0", "8", "-1", "abc", "", "3" })
    {
        SCOPED_TRACE (stored);
        TemporaryFolder folder;
        folder.getChildFile ("VarekEdit.settings")
              .replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                              "<VALUE name=\"MIDIsendRate\" val=\"") + stored + "\"/>\n</PROPERTIES>\n");
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        // Declared after folder, dialogs and ports, so it is destroyed before them on each pass.
        HoldingWindowComponent window (HoldingWindowComponent::Environment { folder.get(), &dialogs, &ports, {} });

        EXPECT_EQ (window.applicationCommon->loadAppPropertyInteger (MIDIsendRateId), 3);
        EXPECT_EQ (window.midiComms->sendRateBox.getText(), juce::String ("fast"));
        // Box and engine must agree on the fallback; correcting only the displayed choice would
        // leave the engine at another rate.
        EXPECT_EQ (probe (*window.midiProcessor).sendRate.load(), MIDITransceiver::sendRateForChoice (3)) << "not faster than \"fastest\"";
    }
}

TEST_F (SettingsTabTest, PickedColourIsStoredAsOpaqueArgbAndRecoloursTheWindow)
{
    struct Case { juce::uint32 picked; const char* stored; juce::uint32 text; };
    // The text colour is the contrast to the background: white on the dark 102040, black on the
    // light f0e0d0.
    const Case cases[] = { { 0x40102040, "ff102040", 0xFFFFFFFF },    // alpha is dropped by the selector
                           { 0xFFF0E0D0, "fff0e0d0", 0xFF000000 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        tab().colourSelector.setCurrentColour (juce::Colour (c.picked), juce::sendNotification);
        // sendNotification only queues the change message. Dispatching it here delivers it at
        // once; otherwise the checks below would still see the old colour.
        tab().colourSelector.dispatchPendingMessages();

        EXPECT_EQ (settings().loadAppPropertyString (bgColourId), juce::String (c.stored));
        EXPECT_EQ (window->getTabs()->getTabBackgroundColour (2).toString(), juce::String (c.stored));
        EXPECT_EQ (tab().getTextColour().getARGB(), c.text);
        EXPECT_EQ (window->customLook.findColour (juce::Label::textColourId).getARGB(), c.text);
    }
}

TEST_F (SettingsTabTest, TogglesStoreTheirSettingAndOnlyMidiOnesMakeTheEngineReread)
{
    auto& t = tab();

    // Store "thruEnabled" behind the engine's back: only a re-read can bring it over.
    auto stale = [&]
    {
        settings().setMIDIProcessor (nullptr);
        settings().saveAppPropertyBool (thruEnabledId, ! probe (engine()).thruEnabled.load());
        settings().setMIDIProcessor (&engine());
        t.initPanelSettings();
    };

    stale();
    // Still the engine's old value, now the opposite of the stored one. If the tool tips toggle
    // caused a re-read, this would flip.
    const bool thruBefore = probe (engine()).thruEnabled.load();
    const bool tipsBefore = t.tooltipsToggle.getToggleState();
    t.tooltipsToggle.setToggleState (! tipsBefore, juce::sendNotificationSync);

    EXPECT_EQ (settings().loadAppPropertyBool (toolTipsId), ! tipsBefore);
    EXPECT_EQ (probe (engine()).thruEnabled.load(), thruBefore) << "the engine re-read its settings";
    EXPECT_TRUE (window->showsTooltips()) << "tool tips change only at the next start";

    struct Case { juce::ToggleButton* toggle; AppPropertyId id; };
    // THRU comes last on purpose: the toggle before it makes the engine re-read, so stored and
    // engine values agree again when its turn comes.
    const Case cases[] = { { &t.synthOnlyToggle, hideNonVarekId }, { &t.includeSysExToggle, forwardSysExToDAWId },
                           { &t.autoConnectToggle, autoConnectVarekId }, { &t.thruToggle, thruEnabledId } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.toggle->getButtonText());

        // stale() would spoil the THRU case. With the engine off it would store on, and flipping
        // the toggle would store off, which the engine already has, so the check would pass
        // without a re-read.
        if (c.id != thruEnabledId)
            stale();

        const bool wasOn = c.toggle->getToggleState();
        // For the other toggles this is the value planted by stale(), which the engine doesn't
        // have yet. It is found there after the click only if the engine re-read its settings.
        const bool engineThru = settings().loadAppPropertyBool (thruEnabledId);
        c.toggle->setToggleState (! wasOn, juce::sendNotificationSync);

        EXPECT_EQ (settings().loadAppPropertyBool (c.id), ! wasOn);
        EXPECT_EQ (probe (engine()).thruEnabled.load(), c.id == thruEnabledId ? ! wasOn : engineThru);
    }

    // The loop watches just the THRU flag, so these confirm that the re-read also brought over the
    // settings the other three toggles stand for.
    EXPECT_EQ (probe (engine()).filterDeviceNames, settings().loadAppPropertyBool (hideNonVarekId));
    EXPECT_EQ (probe (engine()).forwardSysExToDAW.load(), settings().loadAppPropertyBool (forwardSysExToDAWId));
    EXPECT_EQ (probe (engine()).autoConnectEnabled, settings().loadAppPropertyBool (autoConnectVarekId));
}

TEST_F (SettingsTabTest, ControlsShowTheStoredSettingsAfterARefresh)
{
    settings().saveAppPropertyString (bgColourId, "ff336699");
    settings().saveAppPropertyInteger (screenShotColourId, 5);
    settings().saveAppPropertyInteger (MIDIsendRateId, 6);
    // Turns on exactly THRU and SysEx forwarding and turns the other three off, so a toggle wired
    // to a setting from the other group shows the wrong state.
    for (auto id : { thruEnabledId, forwardSysExToDAWId, hideNonVarekId, autoConnectVarekId, toolTipsId })
        settings().saveAppPropertyBool (id, id == thruEnabledId || id == forwardSysExToDAWId);

    // The values were written straight to the store, so the controls are filled from it by this
    // call and not by their own change handlers.
    window->updateGUISettings();
    auto& t = tab();

    EXPECT_EQ (t.colourSelector.getCurrentColour().getARGB(), 0xFF336699u);
    EXPECT_EQ (t.screenshotStyleBox.getText(), juce::String ("blue LCD"));
    EXPECT_EQ (t.sendRateBox.getText(), juce::String ("very slow"));
    EXPECT_TRUE (t.thruToggle.getToggleState());
    EXPECT_TRUE (t.includeSysExToggle.getToggleState());
    EXPECT_FALSE (t.synthOnlyToggle.getToggleState());
    EXPECT_FALSE (t.autoConnectToggle.getToggleState());
    EXPECT_FALSE (t.tooltipsToggle.getToggleState());
}

TEST_F (SettingsTabTest, SelectingARowOfADawListOpensThatPortAndDeselectingClosesIt)
{
    auto loopback = ports.plugIn ("Loopback A");
    auto synth = ports.plugIn ("Varek-6 MIDI 1");

    // Connects the synth's ports and fills the lists. Two devices are plugged in but the DAW lists
    // have one row each, so row 0 is the loopback port.
    engine().autoConnectMIDI();
    auto& t = tab();

    ASSERT_EQ (t.dawInputSelector->getNumRows(), 1);
    ASSERT_EQ (t.dawOutputSelector->getNumRows(), 1);
    // The baseline: the loopback port is listed but not opened until its row is selected.
    EXPECT_EQ (loopback->getNumOpenInputs(), 0);

    t.dawInputSelector->selectRow (0);
    t.dawOutputSelector->selectRow (0);
    EXPECT_EQ (loopback->getNumOpenInputs(), 1);
    EXPECT_EQ (loopback->getNumOpenOutputs(), 1);
    EXPECT_EQ (synth->getNumOpenInputs(), 1) << "the synth's own ports were auto-connected";

    // Input and output are opened and closed separately, so the output stays open when the input's
    // row is deselected.
    t.dawInputSelector->deselectRow (0);
    EXPECT_EQ (loopback->getNumOpenInputs(), 0);
    EXPECT_EQ (loopback->getNumOpenOutputs(), 1);
}

TEST_F (SettingsTabTest, ChangesPersistIntoTheNextRun)
{
    tab().sendRateBox.setSelectedId (6, juce::sendNotificationSync);
    tab().screenshotStyleBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    tab().thruToggle.setToggleState (true, juce::sendNotificationSync);
    tab().colourSelector.setCurrentColour (juce::Colour (0xFF405060), juce::sendNotification);
    tab().colourSelector.dispatchPendingMessages();

    // The old window has to go first. SetUp alone would build the new window before the assignment
    // destroys the old one, so two windows would share the folder and the ports for a moment.
    window.reset();
    SetUp();

    EXPECT_EQ (tab().sendRateBox.getText(), juce::String ("very slow"));
    EXPECT_EQ (tab().screenshotStyleBox.getText(), juce::String ("green"));
    EXPECT_TRUE (tab().thruToggle.getToggleState());
    // The toggle shows what is stored; this checks that the new engine also took the setting over
    // while starting, with no click to prompt it.
    EXPECT_TRUE (probe (engine()).thruEnabled.load());
    EXPECT_EQ (tab().colourSelector.getCurrentColour().getARGB(), 0xFF405060u);
    EXPECT_EQ (window->getTabs()->getTabBackgroundColour (0).getARGB(), 0xFF405060u);
}
