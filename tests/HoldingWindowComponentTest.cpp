/*
 * Runs the application's main window, with the engine behind it, over a temporary settings folder,
 * scripted dialogs and simulated MIDI ports. What a window starts with comes from the settings
 * file found in the folder, so tests that need stored values write the file first and open the
 * window afterwards. In the fixture, time moves only when a test changes the fake clock. An engine
 * tick then scans ports, connects them and passes texts, activity and pending state on to the
 * window, whose getters are compared with expected values. Tests of the status strip alone skip
 * the engine and step the window's own update directly.
 */
#include "tests/MIDIProcessorProbe.h"
#include "app/HoldingWindowComponent.h"
#include "app/FirstStartHelp.h"
#include "app/MIDIComms.h"
#include "app/ScriptedDialogs.h"
#include "edit/MainComponent.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "sim/DemoSynth.h"
#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>
#include <thread>

namespace
{
    using Led = HoldingWindowComponent::Led;

    // Replaces the whole settings file, so values from an earlier call are gone. The second
    // argument must be complete VALUE elements, since it is pasted unescaped between the
    // PROPERTIES tags. Call it before the window is opened, as the values are expected to be in
    // force from the start.
    void writeSettings (const juce::File& folder, const juce::String& valuesXml)
    {
        folder.getChildFile ("VarekEdit.settings")
              .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                + valuesXml + "</PROPERTIES>\n");
    }

    // Takes strings rather than numbers so that a test can also store what a hand-edited file
    // might hold, such as "wide" or "-800".
    juce::String sizeValues (const juce::String& width, const juce::String& height)
    {
        return "<VALUE name=\"windowWidth\" val=\"" + width + "\"/>\n"
               "<VALUE name=\"windowHeight\" val=\"" + height + "\"/>\n";
    }
}

// Holds everything a window's environment points to. The members before the window must outlive
// it: the environment carries plain pointers to the dialogs and the ports, and its clock reads the
// fake time through this fixture.
class HoldingWindowTest : public ::testing::Test
{
protected:
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    VirtualMidiPortSystem ports;
    // Starting at 100000 makes the port test easy to follow: its first scan happens at 100000, so
    // 101000 is exactly 1000 ms later and 101001 the first moment past a second.
    std::atomic<juce::uint32> now { 100000 };   // read by the engine's worker thread too
    std::unique_ptr<HoldingWindowComponent> window;   // last: goes first

    // Opens a window on whatever the folder holds at that moment. The reference is good until the
    // window is reset or replaced. The new window is built before the assignment destroys an old
    // one, so a test that opens a second window resets the first itself; otherwise both would be
    // alive for a while on the same folder and ports.
    HoldingWindowComponent& open()
    {
        window = std::make_unique<HoldingWindowComponent> (
            HoldingWindowComponent::Environment { folder.get(), &dialogs, &ports, [this] { return now.load(); } });
        return *window;
    }

    /** One engine timer tick at the current fake time. */
    void tick()  { window->midiProcessor->doSlowerTasks(); }
};

// The temporary folder has no settings file yet, so everything seen here is a default. The size of
// 800 by 600 belongs to this case alone: a stored size that is refused gives 1280 by 720 instead.
TEST_F (HoldingWindowTest, FirstStartOpensAt800x600WithFourTabsTooltipsAndTheDefaultBackground)
{
    auto& w = open();

    EXPECT_EQ (w.getWidth(), 800);
    EXPECT_EQ (w.getHeight(), 600);
    EXPECT_TRUE (w.showsTooltips());
    EXPECT_TRUE (w.midiComms->tooltipsToggle.getToggleState());
    EXPECT_EQ (w.getBackgroundColour().getARGB(), 0xFFDDDDDDu) << "the default \"dddddd\" is an opaque light grey";

    auto* tabs = w.getTabs();
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getTabNames(), juce::StringArray ({ "Edit", "Settings", "Patch/Pattern/Sequence", "Firmware/Backup/Info" }));
    // Compares addresses, so each tab has to hold the very page object the window exposes, in the
    // same order as the names above.
    EXPECT_EQ (tabs->getTabContentComponent (0), (juce::Component*) w.mainComponent.get());
    EXPECT_EQ (tabs->getTabContentComponent (1), (juce::Component*) w.midiComms.get());
    EXPECT_EQ (tabs->getTabContentComponent (2), (juce::Component*) w.patchPatternSequence.get());
    EXPECT_EQ (tabs->getTabContentComponent (3), (juce::Component*) w.firmware.get());
    EXPECT_EQ (w.getActiveTabIndex(), 0);
    EXPECT_EQ (&tabs->getLookAndFeel(), (juce::LookAndFeel*) &w.customLook);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tabs->getTabBackgroundColour (i), w.getBackgroundColour());

    const std::pair<Led, const char*> tips[] =
    {
        { Led::midiIn,   "MIDI in activity from Varek" },
        { Led::sysExIn,  "MIDI SysEx in activity from Varek" },
        { Led::midiOut,  "MIDI out activity to Varek" },
        { Led::sysExOut, "MIDI SysEx out activity to Varek" },
        { Led::pending,  "Message pending status to Varek" },
    };

    for (const auto& [led, tip] : tips)
        EXPECT_EQ (w.getLedTooltip (led), juce::String (tip));
}

TEST_F (HoldingWindowTest, TheTooltipWindowLooksForTipsOnlyWhileTheMouseIsOverTheWindow)
{
    auto& w = open();
    ASSERT_TRUE (w.showsTooltips());
    EXPECT_FALSE (w.hasTooltipWindow()) << "no mouse over the window yet";

    // Over the window, and from one control to the next, the tool-tip window is there; once
    // the mouse has left, it is gone with its eight looks a second.
    const bool overWindow[] = { true, true, false, true, false };
    // The second true in a row stands for moving between two controls and must leave the tip
    // window in place. The later true after a false checks that it is created again once it has
    // been removed.
    for (bool over : overWindow)
    {
        w.mouseOverWindowChanged (over);
        EXPECT_EQ (w.hasTooltipWindow(), over);
    }
}

// Whether tips are shown is decided once, when the window is built. With "toolTips" stored as 0,
// even a mouse over the window brings up no tip window, and ticking the box later changes the
// stored value but not this decision.
TEST_F (HoldingWindowTest, TooltipWindowExistsOnlyWhenEnabledAtStartUp)
{
    writeSettings (folder.get(), "<VALUE name=\"toolTips\" val=\"0\"/>\n");
    auto& w = open();
    EXPECT_FALSE (w.showsTooltips());
    w.mouseOverWindowChanged (true);
    EXPECT_FALSE (w.hasTooltipWindow());
    EXPECT_FALSE (w.midiComms->tooltipsToggle.getToggleState());

    // Switching it on is stored, but takes effect only at the next start.
    w.midiComms->tooltipsToggle.triggerClick();
    // JUCE's triggerClick only posts the click, so the message loop has to run before the stored
    // value can have changed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (w.applicationCommon->loadAppPropertyBool (toolTipsId));
    EXPECT_FALSE (w.showsTooltips());
    EXPECT_FALSE (w.hasTooltipWindow());
}

// Width must lie in 201 to 1919 and height in 201 to 1079, both ends included. The two are judged
// together: 200 by 600 gives 1280 by 720, although 600 alone would do. Negative numbers and words
// that are no numbers end the same way.
TEST_F (HoldingWindowTest, StoredWindowSizeIsUsedOnlyWithinTheOrdinaryScreenRanges)
{
    struct Case { const char* width; const char* height; int expectedWidth, expectedHeight; };
    const Case cases[] =
    {
        { "1024", "700",  1024, 700 },
        { "201",  "201",  201,  201 },
        { "1919", "1079", 1919, 1079 },
        { "200",  "600",  1280, 720 },
        { "1920", "600",  1280, 720 },
        { "800",  "200",  1280, 720 },
        { "800",  "1080", 1280, 720 },
        { "-800", "600",  1280, 720 },
        { "wide", "tall", 1280, 720 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + c.height);
        writeSettings (folder.get(), sizeValues (c.width, c.height));
        auto& w = open();
        EXPECT_EQ (w.getWidth(), c.expectedWidth);
        EXPECT_EQ (w.getHeight(), c.expectedHeight);
        // Closing is a moment when settings may still be written, so this window has to be gone
        // before the next case replaces the file.
        window.reset();
    }
}

// The same limits as for reading apply to storing, again to the pair as a whole: 1200 by 1080
// stores neither number, although 1200 is a valid width. The rows share one window and build on
// each other, since the refused sizes must leave the 1000 by 700 of the first row standing.
TEST_F (HoldingWindowTest, OnlySizesWithinTheRangesAreRemembered)
{
    auto& w = open();
    auto& settings = *w.applicationCommon;

    struct Case { int width, height; int storedWidth, storedHeight; };
    const Case cases[] =
    {
        { 1000, 700,  1000, 700 },
        { 1920, 700,  1000, 700 },    // e.g. maximised on a large screen
        { 1200, 1080, 1000, 700 },
        { 200,  500,  1000, 700 },
        { 1919, 1079, 1919, 1079 },
        { 201,  201,  201,  201 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // A size change reaches the window's resized handler before setSize returns, so the stored
        // values can be read straight away.
        w.setSize (c.width, c.height);
        EXPECT_EQ (settings.loadAppPropertyInteger (windowWidthId), c.storedWidth);
        EXPECT_EQ (settings.loadAppPropertyInteger (windowHeightId), c.storedHeight);
    }
}

// The strip is at most 16 pixels high, and the tab bar gets what is left above it. Its five LED
// cells of up to 16 pixels are cut from the right edge first and the four text lines divide the
// rest. At 400 pixels that leaves 400 - 80 = 320, or 80 for each line.
TEST_F (HoldingWindowTest, StatusStripLaysOutLedsFromTheRightAndMessageLinesInQuarters)
{
    using R = juce::Rectangle<int>;

    struct Case
    {
        int width, height;
        R tabs, midiIn, sysExIn, midiOut, sysExOut, pending;
        // Listed in the order the lines stand from left to right, which is not the order of their
        // kind numbers.
        R varekInput, dawInput, varekOutput, dawOutput;   // kinds 0, 2, 1, 3
    };

    const Case cases[] =
    {
        // Wide enough for everything: with no text shown, the lines share the 720 pixels left
        // of the LEDs evenly.
        { 800, 600, { 0, 0, 800, 584 },
          { 720, 584, 16, 16 }, { 736, 584, 16, 16 }, { 752, 584, 16, 16 }, { 768, 584, 16, 16 }, { 784, 584, 16, 16 },
          { 0, 584, 180, 16 }, { 180, 584, 180, 16 }, { 360, 584, 180, 16 }, { 540, 584, 180, 16 } },
        // 60 pixels: the LED cells take 16, 16, 16, 12 and 0 from the right, the lines nothing.
        { 60, 300, { 0, 0, 60, 284 },
          { 0, 284, 0, 16 }, { 0, 284, 12, 16 }, { 12, 284, 16, 16 }, { 28, 284, 16, 16 }, { 44, 284, 16, 16 },
          { 0, 284, 0, 16 }, { 0, 284, 0, 16 }, { 0, 284, 0, 16 }, { 0, 284, 0, 16 } },
        // Lower than the strip: the strip takes all of it, the tab bar nothing.
        { 400, 10, { 0, 0, 400, 0 },
          { 320, 0, 16, 10 }, { 336, 0, 16, 10 }, { 352, 0, 16, 10 }, { 368, 0, 16, 10 }, { 384, 0, 16, 10 },
          { 0, 0, 80, 10 }, { 80, 0, 80, 10 }, { 160, 0, 80, 10 }, { 240, 0, 80, 10 } },
    };

    auto& w = open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // One window goes through all the sizes, so going from 60 pixels wide back to 400 also
        // shows that nothing of the squeezed layout is left behind.
        w.setSize (c.width, c.height);

        EXPECT_EQ (w.getTabs()->getBounds(), c.tabs);
        EXPECT_EQ (w.getLedBounds (Led::midiIn), c.midiIn);
        EXPECT_EQ (w.getLedBounds (Led::sysExIn), c.sysExIn);
        EXPECT_EQ (w.getLedBounds (Led::midiOut), c.midiOut);
        EXPECT_EQ (w.getLedBounds (Led::sysExOut), c.sysExOut);
        EXPECT_EQ (w.getLedBounds (Led::pending), c.pending);
        EXPECT_EQ (w.getMessageLineBounds (0), c.varekInput);
        EXPECT_EQ (w.getMessageLineBounds (2), c.dawInput);
        EXPECT_EQ (w.getMessageLineBounds (1), c.varekOutput);
        EXPECT_EQ (w.getMessageLineBounds (3), c.dawOutput);
    }
}

// Line widths here depend on the texts, unlike the even quarters of the empty strip. At 800 pixels
// the lines have 720 to share, and a long outcome must fit beside three ordinary texts without any
// of them being cut short.
TEST_F (HoldingWindowTest, TheStripsLinesShowWhatTheyAreGivenWholeAtTheFirstSizeWithTheFullLineAsTip)
{
    auto& w = open();
    ASSERT_EQ (w.getWidth(), 800);

    // Measures the text the line really shows, prefix included, in a 10 point font, and asks for 6
    // pixels to spare. A text shortened to fit would pass this, which is why the tip is compared
    // as well.
    auto shownWhole = [&] (int kind)
    {
        const auto text = w.getMessageLineText (kind);
        return juce::Font (10.0f).getStringWidthFloat (text) <= (float) w.getMessageLineBounds (kind).getWidth() - 6.0f;
    };

    // What the lines commonly say at the same moment, and a user's long outcome among them.
    struct Case { const char* texts[4]; int outcomeKind; };
    // The last number names the kind whose text is a user's outcome; -1 matches no kind, so all
    // four texts go in as ordinary messages.
    const Case cases[] =
    {
        { { "Received status", "SysEx: Status request", "Opened device.", "No DAW port open" }, -1 },
        { { "Received screenshot", "Memory restore cancelled: 0.0 of 3.1 MB sent", "Closing device", "No DAW port open" }, 1 },
        { { "Received patch bank", "SysEx: bitmap cmd", "SysEx in: 204812 bytes", "No DAW port open" }, -1 },
    };

    for (const auto& c : cases)
    {
        for (int kind = 0; kind < 4; ++kind)
        {
            if (kind == c.outcomeKind)
                w.showOutcome (c.texts[kind], kind);
            else
                w.newMessage (c.texts[kind], kind);
        }

        for (int kind = 0; kind < 4; ++kind)
        {
            EXPECT_TRUE (shownWhole (kind)) << w.getMessageLineText (kind);
            // The tip holds the full line, so a shown text that had been shortened, for example
            // with an ellipsis, would no longer be its beginning.
            EXPECT_TRUE (w.getMessageLineTooltip (kind).startsWith (w.getMessageLineText (kind))) << kind;
        }

        EXPECT_FALSE (w.getMessageLineBounds (1).intersects (w.getMessageLineBounds (3)));
        EXPECT_LE (w.getMessageLineBounds (3).getRight(), w.getLedBounds (Led::midiIn).getX());
    }
}

// An outcome leaves its line open to other texts only when two things have happened: ten seconds
// have passed and the user has acted. A newer outcome is not held back and takes the line at once.
TEST_F (HoldingWindowTest, AUsersOutcomeStaysTenSecondsAndThenUntilTheNextActionAndNoOtherTextReplacesIt)
{
    auto& w = open();
    // Moves the clock and the strip forward together in steps of 40 ms, so 60000 ms are 1500
    // updates. The division drops a remainder, so pass multiples of 40.
    auto ticksFor = [&] (int ms)
    {
        for (int t = 0; t < ms / 40; ++t)
        {
            now += 40;
            w.updateLEDs();
        }
    };

    const juce::String cancelled ("Memory restore cancelled: 0.0 of 3.1 MB sent");
    w.showOutcome (cancelled, 1);
    EXPECT_EQ (w.getMessageLineText (1), "VAREK OUT: " + cancelled);

    // The editor's own texts wait, however long the user leaves the window alone.
    w.newMessage ("SysEx: Status request", 1);
    ticksFor (60000);
    EXPECT_EQ (w.getMessageLineText (1), "VAREK OUT: " + cancelled);
    // With the ten seconds over and no action yet, only the user can change anything, so the strip
    // needs no further updates. Just after a new outcome it is not at rest, as its time is still
    // running.
    EXPECT_TRUE (w.isStatusStripAtRest()) << "nothing to count down while it waits for the user";

    // An action within the ten seconds does not cut them short.
    const juce::String sent ("Patch bank sent");
    w.showOutcome (sent, 1);
    // This action comes at once, but it is remembered: after 9800 ms the outcome still holds, and
    // after 400 more, 10200 in all, the next ordinary text gets through without a second action.
    w.userActed();
    EXPECT_FALSE (w.isStatusStripAtRest());
    ticksFor (9800);
    w.newMessage ("SysEx: Status request", 1);
    EXPECT_EQ (w.getMessageLineText (1), "VAREK OUT: " + sent);
    ticksFor (400);
    w.newMessage ("SysEx: Status request", 1);
    EXPECT_EQ (w.getMessageLineText (1), "VAREK OUT: SysEx: Status request") << "after its ten seconds and an action";

    // The last few outcomes, newest first.
    for (int i = 1; i <= 10; ++i)
        w.showOutcome ("Outcome " + juce::String (i), 0);

    const auto recent = w.getRecentOutcomes();
    // Ten outcomes were added and the oldest one left is number 3, so the list keeps eight. The
    // two from earlier in this test have been pushed out too.
    ASSERT_EQ (recent.size(), HoldingWindowComponent::recentOutcomesKept);
    EXPECT_TRUE (recent[0].endsWith ("  Outcome 10"));
    // Only the end of an entry is compared, because each has something in front of the outcome,
    // set off by two spaces.
    EXPECT_TRUE (recent[recent.size() - 1].endsWith ("  Outcome 3"));
}

// Each kind can be set in two ways, by number or by a method of its own, and both must end up on
// the same line with the same prefix. Ordinary messages are counted in updates here, not in time:
// the clock stands still throughout.
TEST_F (HoldingWindowTest, MessagesCarryTheirKindsPrefixAndAreBlanked20TicksAfterTheLastUpdate)
{
    auto& w = open();

    using Show = void (HoldingWindowComponent::*) (const juce::String&);
    // The member pointer's type picks the form that takes just a text, which matters for
    // newMessage, as it also exists with a kind.
    struct Case { int kind; Show fixedKindForm; const char* prefix; };
    const Case cases[] =
    {
        { 0, &HoldingWindowComponent::newMessageUpper,      "VAREK IN: " },
        { 1, &HoldingWindowComponent::newMessageRightUpper, "VAREK OUT: " },
        { 2, &HoldingWindowComponent::newMessage,           "DAW IN: " },
        { 3, &HoldingWindowComponent::newMessageRight,      "DAW OUT: " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);

        w.newMessage ("first", c.kind);
        EXPECT_EQ (w.getMessageLineText (c.kind), juce::String (c.prefix) + "first");

        for (int i = 0; i < 10; ++i)
            w.updateLEDs();

        // A second message restarts the count.
        (w.*c.fixedKindForm) ("second");
        EXPECT_EQ (w.getMessageLineText (c.kind), juce::String (c.prefix) + "second");

        // Ten updates had already passed under the first text. Had the second not restarted the
        // count, the line would go blank in the middle of this loop; instead it survives all 20
        // and is cleared by the 21st.
        for (int i = 0; i < 20; ++i)
            w.updateLEDs();

        EXPECT_EQ (w.getMessageLineText (c.kind), juce::String (c.prefix) + "second");
        w.updateLEDs();
        EXPECT_EQ (w.getMessageLineText (c.kind), juce::String());

        for (int other = 0; other < 4; ++other)
            EXPECT_EQ (w.getMessageLineText (other), juce::String()) << "kind " << other;
    }

    // Kinds outside 0 to 3 are dropped: no line may show the text, and the call must not fail.
    w.newMessage ("nowhere", 4);
    w.newMessage ("nowhere", -1);

    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ (w.getMessageLineText (kind), juce::String());
}

// An indication lights its LED at once, without waiting for an update. The LED then stays lit
// through two updates and goes dark on the third, so a short burst of traffic remains visible.
TEST_F (HoldingWindowTest, ActivityLedsStayLitForTwoTicksAfterTheirLastIndication)
{
    auto& w = open();

    using Indicate = void (HoldingWindowComponent::*)();
    const std::pair<Led, Indicate> cases[] =
    {
        { Led::midiIn,   &HoldingWindowComponent::indicateMidiInFromVarek },
        { Led::midiOut,  &HoldingWindowComponent::indicateMidiOutToVarek },
        { Led::sysExOut, &HoldingWindowComponent::indicateMidiOutSysExToVarek },
        { Led::sysExIn,  &HoldingWindowComponent::indicateMidiInSysExToVarek },
    };

    w.updateLEDs();   // the resting state: every activity LED dark

    for (const auto& [led, indicate] : cases)
    {
        EXPECT_FALSE (w.isLedLit (led));

        // One indication: lit for the tick that delivered it and the next.
        (w.*indicate)();
        EXPECT_TRUE (w.isLedLit (led));
        w.updateLEDs();  EXPECT_TRUE (w.isLedLit (led));
        w.updateLEDs();  EXPECT_TRUE (w.isLedLit (led));
        w.updateLEDs();  EXPECT_FALSE (w.isLedLit (led));

        // Indicated on every tick: lit throughout.
        for (int i = 0; i < 10; ++i)
        {
            (w.*indicate)();
            w.updateLEDs();
            EXPECT_TRUE (w.isLedLit (led));
        }

        // The last update in the loop above already was the first of the two lit ones, so the
        // first update here is the second and the next one darkens the LED.
        w.updateLEDs();
        w.updateLEDs();
        EXPECT_FALSE (w.isLedLit (led));

        for (const auto& other : cases)
            EXPECT_FALSE (w.isLedLit (other.first));
    }

    // This LED has no countdown. It is lit and darkened by the state passed in, so any number of
    // updates leaves it as it is.
    w.indicateMessageIsPending (true);
    EXPECT_TRUE (w.isLedLit (Led::pending));
    w.updateLEDs();
    EXPECT_TRUE (w.isLedLit (Led::pending)) << "the pending LED only follows the pending state";
    w.indicateMessageIsPending (false);
    EXPECT_FALSE (w.isLedLit (Led::pending));
}

TEST_F (HoldingWindowTest, ColoursGiveTextThatContrastsWithTheBackground)
{
    auto& w = open();

    // Black or white by which of them contrasts more with what shows: the colour over the
    // window's dark fill.
    struct Case { juce::uint32 background; juce::uint32 text; };
    // The change from black to white text falls between the greys 7F and 70, not at half
    // brightness, and colours are weighed by how bright they look: pure red still takes black,
    // pure blue takes white.
    const Case cases[] =
    {
        { 0xFFFFFFFF, 0xFF000000 },
        { 0xFFDDDDDD, 0xFF000000 },
        { 0x00DDDDDD, 0xFFFFFFFF },   // see-through: the dark fill shows
        { 0xFF808080, 0xFF000000 },
        { 0xFF7F7F7F, 0xFF000000 },   // black reads at 5.1:1 here, white only at 4.0:1
        { 0xFF707070, 0xFFFFFFFF },
        { 0xFF000000, 0xFFFFFFFF },
        { 0xFF0000FF, 0xFFFFFFFF },   // blue looks dark
        { 0xFFFFFF00, 0xFF000000 },   // yellow looks bright
        { 0xFFFF0000, 0xFF000000 },   // pure red: black 5.3:1, white 4.0:1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.background));
        const juce::Colour background (c.background);
        w.setColours (background, 0);

        for (int id : { (int) juce::Label::textColourId, (int) juce::ToggleButton::textColourId,
                        (int) juce::ToggleButton::tickColourId, (int) juce::ToggleButton::tickDisabledColourId })
            EXPECT_EQ (w.customLook.findColour (id).getARGB(), c.text);

        EXPECT_EQ (w.midiComms->getTextColour().getARGB(), c.text);

        // The tabs take the background exactly as given, alpha included. Only the choice of text
        // colour looks at the mix with the dark fill.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (w.getTabs()->getTabBackgroundColour (i), background);
    }
}

TEST_F (HoldingWindowTest, SettingsRefreshAndDefaultPathGoThroughTheStore)
{
    auto& w = open();

    w.updatePath ("/home/someone/banks/bank_3.bpatch");
    EXPECT_EQ (w.getDefaultPath(), juce::String ("/home/someone/banks/bank_3.bpatch"));
    EXPECT_EQ (w.applicationCommon->loadAppPropertyString (defaultPathId), w.getDefaultPath());

    w.applicationCommon->saveAppPropertyString (bgColourId, "ff102040");
    // Makes the window read the stored colour again. The eight digits are alpha first, so
    // "ff102040" is an opaque dark blue, which in turn must switch the Settings page to white
    // text.
    w.updateGUISettings();
    EXPECT_EQ (w.getBackgroundColour().getARGB(), 0xFF102040u);
    EXPECT_EQ (w.getTabs()->getTabBackgroundColour (3).getARGB(), 0xFF102040u);
    EXPECT_EQ (w.midiComms->getTextColour().getARGB(), 0xFFFFFFFFu);
}

// A store that steers MIDI makes the engine read all its settings again, not just the one that
// changed. That is what makes the test work: an unrelated, deliberately outdated value shows
// whether it happened.
TEST_F (HoldingWindowTest, OnlySettingsThatSteerMidiMakeTheEngineRereadThem)
{
    auto& w = open();
    auto& settings = *w.applicationCommon;
    auto& engine = *w.midiProcessor;

    // "liveScreenshot" changes behind the engine's back (no engine attached while it is
    // stored), so the engine's mirror shows whether a later store made it re-read.
    struct Case { int id; bool steers; std::function<void()> store; };
    const Case cases[] =
    {
        {  0, true,  [&] { settings.saveAppPropertyBool (0, false); } },
        {  1, true,  [&] { settings.saveAppPropertyBool (1, true); } },
        {  2, false, [&] { settings.saveAppPropertyInteger (2, 5); } },
        {  3, false, [&] { settings.saveAppPropertyInteger (3, 1000); } },
        {  4, false, [&] { settings.saveAppPropertyInteger (4, 700); } },
        {  5, false, [&] { settings.saveAppPropertyString (5, "ff000000"); } },
        {  6, false, [&] { settings.saveAppPropertyInteger (6, 2); } },
        {  7, false, [&] { settings.saveAppPropertyString (7, "/tmp/x.patch"); } },
        {  8, false, [&] { settings.saveAppPropertyBool (8, false); } },
        {  9, true,  [&] { settings.saveAppPropertyBool (9, true); } },
        { 10, true,  [&] { settings.saveAppPropertyInteger (10, 7); } },
        { 11, true,  [&] { settings.saveAppPropertyBool (11, false); } },
        { 13, true,  [&] { settings.saveAppPropertyBool (13, true); } },
        { 14, false, [&] { settings.saveAppPropertyInteger (14, 12); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Sets the trap in a fixed order: detach the engine, hand it false, store true without its
        // knowledge, then attach it again. The store now says true and the engine still false, so
        // only a new reading can bring them together.
        settings.setMIDIProcessor (nullptr);
        settings.saveAppPropertyBool (liveScreenshotId, false);
        engine.updateMIDISettings (settings.getEngineSettings());
        settings.saveAppPropertyBool (liveScreenshotId, true);
        settings.setMIDIProcessor (&engine);
        // Attaching must not itself make the engine read the settings, or every row would look as
        // if it steered MIDI.
        ASSERT_FALSE (probe (engine).liveScreenshot.load());

        c.store();
        EXPECT_EQ (probe (engine).liveScreenshot.load(), c.steers);
    }
}

// Checks both ways settings reach the engine: from the file when the window opens, and from each
// later save without a separate update call. Stored choice 7, for example, arrives as a rate of
// 3044.
TEST_F (HoldingWindowTest, EngineMirrorsTheMidiSettingsAndGuardsTheSendRate)
{
    writeSettings (folder.get(),
                   "<VALUE name=\"thruEnabled\" val=\"1\"/>\n"
                   "<VALUE name=\"autoConnectVarek\" val=\"0\"/>\n"
                   "<VALUE name=\"forwardSysExtoDAW\" val=\"1\"/>\n"
                   "<VALUE name=\"hideNonVarek\" val=\"0\"/>\n"
                   "<VALUE name=\"MIDIsendRate\" val=\"7\"/>\n"
                   "<VALUE name=\"autoPageChange\" val=\"1\"/>\n"
                   "<VALUE name=\"liveScreenshot\" val=\"1\"/>\n");
    auto& w = open();
    auto& engine = *w.midiProcessor;

    EXPECT_TRUE (probe (engine).thruEnabled.load());
    EXPECT_FALSE (probe (engine).autoConnectEnabled);
    EXPECT_TRUE (probe (engine).forwardSysExToDAW.load());
    EXPECT_FALSE (probe (engine).filterDeviceNames);
    EXPECT_EQ (probe (engine).sendRate.load(), 3044u);
    EXPECT_TRUE (probe (engine).autoPageChange.load());
    EXPECT_TRUE (probe (engine).liveScreenshot.load());

    // Every stored choice maps as the Settings tab lists it; anything else a hand-edited
    // file might hold falls back to the default, never to a rate of 0.
    const std::pair<int, juce::uint32> rates[] =
    {
        { 0, 33275 }, { 1, 110000 }, { 2, 60500 }, { 3, 33275 }, { 4, 18301 },
        { 5, 10065 }, { 6, 5536 }, { 7, 3044 }, { 8, 33275 }, { -1, 33275 }, { 1000, 33275 },
    };

    // From choice 1 to 7 each rate is 0.55 times the one before, with fractions dropped: 110000,
    // 60500, 33275, then 18301.25 kept as 18301. Choice 0 and all numbers outside the list give
    // the same 33275 as choice 3.
    for (const auto& [choice, rate] : rates)
    {
        w.applicationCommon->saveAppPropertyInteger (MIDIsendRateId, choice);
        EXPECT_EQ (probe (engine).sendRate.load(), rate) << "choice " << choice;
    }
}

TEST_F (HoldingWindowTest, EngineTickDeliversEachStatusTextOnceThenLightsAndDarkensLeds)
{
    auto& w = open();
    auto& engine = *w.midiProcessor;

    // Nothing has been reported yet, and that empty state counts as not yet shown:
    // the first tick puts up the bare prefixes, like every later text, for 20 ticks.
    tick();
    EXPECT_EQ (w.getMessageLineText (0), juce::String ("VAREK IN: "));
    EXPECT_EQ (w.getMessageLineText (3), juce::String ("DAW OUT: "));

    // The tick that put the prefixes up already counted as one update, so these 20 make 21, the
    // number after which a line is blank.
    for (int i = 0; i < 20; ++i)
    {
        now += 40;
        tick();
    }

    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ (w.getMessageLineText (kind), juce::String());

    // Only leaves the text with the engine under its kind; the strip changes when the next tick
    // collects it. The LED flags below are set directly, in place of real traffic.
    engine.sendMessageToHw ("Opened device.", synthOutputMessage);
    engine.sendMessageToHw ("Closing device", dawInputMessage);
    probe (engine).midiInActivity = true;
    probe (engine).sysExOutActivity = true;
    now += 40;
    tick();

    EXPECT_EQ (w.getMessageLineText (1), juce::String ("VAREK OUT: Opened device."));
    EXPECT_EQ (w.getMessageLineText (2), juce::String ("DAW IN: Closing device"));
    EXPECT_EQ (w.getMessageLineText (0), juce::String());
    EXPECT_TRUE (w.isLedLit (Led::midiIn));
    EXPECT_TRUE (w.isLedLit (Led::sysExOut));
    EXPECT_FALSE (w.isLedLit (Led::midiOut));
    EXPECT_FALSE (w.isLedLit (Led::sysExIn));
    EXPECT_FALSE (probe (engine).midiInActivity.load()) << "a flag is consumed by the tick that shows it";
    // With no synth output open, the first tick placed no status request: nothing waits.
    EXPECT_FALSE (w.isLedLit (Led::pending));

    // Shown once: the same stored text does not keep the line alive.
    for (int i = 0; i < 20; ++i)
    {
        now += 40;
        tick();
    }

    EXPECT_EQ (w.getMessageLineText (1), juce::String());
    EXPECT_FALSE (w.isLedLit (Led::midiIn));

    // The pending LED copies the engine's request flag on every tick, so the flag is set by hand
    // in both directions to see the LED follow.
    probe (engine).requestInFlight = false;
    tick();
    EXPECT_FALSE (w.isLedLit (Led::pending));
    probe (engine).requestInFlight = true;
    tick();
    EXPECT_TRUE (w.isLedLit (Led::pending));
}

// The scan needs more than 1000 ms since the last one, so a device plugged in just after a scan
// goes unnoticed until then. The scan that finds the synthesizer also opens it, all in one tick,
// but the strip learns of it one tick later.
TEST_F (HoldingWindowTest, PortsAreRefreshedAboutOnceASecondAndTheSynthIsConnectedOnTheTick)
{
    auto& w = open();
    auto& engine = *w.midiProcessor;

    tick();   // first tick: lists read (empty)
    EXPECT_EQ (engine.getNumMidiInputs (true), 0);

    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    now += 40;
    tick();
    EXPECT_EQ (engine.getNumMidiInputs (true), 0) << "not refreshed within the second";

    now = 101000;
    tick();
    EXPECT_EQ (engine.getNumMidiInputs (true), 0) << "1000 ms after the last refresh is not yet more than a second";

    now = 101001;
    tick();
    ASSERT_EQ (engine.getNumMidiInputs (true), 1);
    ASSERT_EQ (engine.getNumMidiOutputs (true), 1);
    EXPECT_EQ (synth->getNumOpenInputs(), 1);
    EXPECT_EQ (synth->getNumOpenOutputs(), 1);

    // The report of the opening reaches the strip on the next tick.
    now += 40;
    tick();
    EXPECT_EQ (w.getMessageLineText (0), juce::String ("VAREK IN: Opened device."));
    // The editor's patch goes to the output as soon as it is open, so the text of its
    // sending may already have followed the opening's.
    EXPECT_TRUE (w.getMessageLineText (1) == "VAREK OUT: Opened device."
                  || w.getMessageLineText (1) == "VAREK OUT: Sending SysEx data...") << w.getMessageLineText (1);

    // Once the patch and the status request placed with it are out, nothing else is on its
    // way to the synthesizer when it goes: a send caught between the unplugging and the
    // closing would report the missing device.
    for (int waited = 0; (probe (engine).requestInFlight.load() || engine.isSendTransferRunning()) && waited < 10000; ++waited)
        juce::Thread::sleep (1);
    // The wait above gives up after about ten seconds of real time, as the sending does not run on
    // the fake clock. Stopping here tells a send that never finished from a wrong closing text
    // further down.
    ASSERT_FALSE (probe (engine).requestInFlight.load());
    ASSERT_FALSE (engine.isSendTransferRunning());

    ports.unplug (synth);
    // One tick past the second notices the missing device and closes the ports; the tick 40 ms
    // later brings the reports of the closing to the strip.
    now += 1001;
    tick();
    now += 40;
    tick();
    EXPECT_EQ (engine.getNumMidiInputs (true), 0);
    EXPECT_EQ (w.getMessageLineText (0), juce::String ("VAREK IN: Closing device"));
    EXPECT_EQ (w.getMessageLineText (1), juce::String ("VAREK OUT: Closing device."));
}

// One thread keeps reading the index while this one changes tabs, so the reader must see a valid
// tab at every moment, also in the middle of a change. It counts bad values instead of asserting,
// and the count is checked once it has ended.
TEST_F (HoldingWindowTest, ActiveTabIndexIsReadableFromTheWorkerSideWhileTabsChange)
{
    auto& w = open();
    std::atomic<bool> stop { false };
    std::atomic<int> outOfRange { 0 };

    std::thread reader ([&]
    {
        while (! stop)
        {
            const int index = w.getActiveTabIndex();

            if (index < 0 || index > 3)
                ++outOfRange;
        }
    });

    for (int i = 0; i < 200; ++i)
        w.setActiveTab (i % 4);

    // The reader uses the window and these local variables by reference, so it has to be stopped
    // and joined before any of them goes.
    stop = true;
    reader.join();

    EXPECT_EQ (outOfRange.load(), 0);
    w.setActiveTab (2);
    EXPECT_EQ (w.getActiveTabIndex(), 2);
}

TEST_F (HoldingWindowTest, ClosingWritesPendingSettingsAndStopsTheEngineBeforeThePagesGo)
{
    auto& w = open();
    // Left for the closing to write: no test code saves the file after this, and the value is
    // looked for only once the window is gone.
    w.applicationCommon->saveAppPropertyInteger (screenShotColourId, 5);
    auto synth = ports.plugIn ("Varek-6 MIDI 1");
    tick();
    ASSERT_EQ (synth->getNumOpenInputs(), 1);

    // Input keeps arriving on the port's thread while the window goes away.
    for (int i = 0; i < 50; ++i)
        synth->sendToEditor (juce::MidiMessage::controllerEvent (1, 7, i));

    // Destroying the window must close the ports and stop the engine's work before the pages it
    // reports to are destroyed, even with fifty controller messages just delivered.
    window.reset();

    EXPECT_EQ (synth->getNumOpenInputs(), 0);
    EXPECT_EQ (synth->getNumOpenOutputs(), 0);

    // Reads the file itself rather than asking the store, so the value counts only if it really
    // reached the disk. The result is null if the file is missing, is not valid XML or has another
    // root element.
    auto xml = juce::parseXMLIfTagMatches (folder.getChildFile ("VarekEdit.settings"), "PROPERTIES");
    ASSERT_NE (xml, nullptr);
    bool found = false;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name") == "screenShotColour")
            found = e->getStringAttribute ("val") == "5";

    EXPECT_TRUE (found);
}

TEST (DemoFirstStart, TheScreenCaptureBoxShowsTheDisplayCopyThatRunsFromTheFirstStartOn)
{
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    // Declared before the windows because they use its ports and must be destroyed first.
    DemoSynth demo;

    auto environment = HoldingWindowComponent::Environment::demo (demo.getPorts(), folder.get());
    environment.dialogs = &dialogs;

    {
        // Lives in a block of its own so that it is closed, and its settings are written, before
        // the second window opens on the same folder.
        HoldingWindowComponent window (environment);
        auto& box = window.mainComponent->screenCaptureToggle;

        EXPECT_TRUE (probe (*window.midiProcessor).liveScreenshot.load()) << "the demo mirrors the display at once";
        EXPECT_TRUE (box.getToggleState()) << "and the box says so";

        // Clicking it turns the copy off, as its tick says.
        box.setToggleState (false, juce::sendNotificationSync);
        EXPECT_FALSE (probe (*window.midiProcessor).liveScreenshot.load());
    }

    // A later start keeps what the user chose.
    HoldingWindowComponent again (environment);
    EXPECT_FALSE (again.mainComponent->screenCaptureToggle.getToggleState());
    EXPECT_FALSE (probe (*again.midiProcessor).liveScreenshot.load());
}

TEST_F (HoldingWindowTest, AFirstStartWithoutASynthesizerOffersTheDemoAndTheConnectingHelpUnderTheEditTab)
{
    int demoStarts = 0;
    // Built by hand instead of through open(), because the callback for the demo has to be in
    // place when the window is created. The test's callback only counts, so no restart takes
    // place.
    HoldingWindowComponent::Environment environment { folder.get(), &dialogs, &ports, [this] { return now.load(); } };
    environment.restartInDemo = [&] { ++demoStarts; };
    window = std::make_unique<HoldingWindowComponent> (environment);
    auto& w = *window;
    auto& banner = *w.getFirstStartBanner();
    auto& help = *w.getConnectingHelp();

    // Not before the ports have been looked at; on the tick after.
    EXPECT_FALSE (banner.isVisible());
    // The offer depends on a finished scan that found nothing: the first tick scans, and the
    // second brings the banner up.
    now += 1001;
    tick();
    now += 40;
    tick();
    ASSERT_TRUE (banner.isVisible());
    EXPECT_EQ (banner.line.getText(), juce::String ("No Varek-6 found. New to VarekEdit?"));
    EXPECT_EQ (banner.demoButton.getButtonText(), juce::String ("Try the demo"));
    EXPECT_EQ (banner.helpButton.getButtonText(), juce::String::fromUTF8 ("Connecting a synthesizer\xe2\x80\xa6"));

    // One line of its own under the page, whole, at both sizes.
    for (auto size : { juce::Point<int> (800, 600), juce::Point<int> (1280, 720) })
    {
        w.setSize (size.x, size.y);
        // The banner sits between the tabs and the 16 pixel strip, so at 800 by 600 it ends at 584
        // and the tabs end where it begins.
        EXPECT_EQ (banner.getBottom(), w.getHeight() - 16);
        EXPECT_EQ (w.getTabs()->getBottom(), banner.getY());
        // A JUCE label by default keeps a border of 5 pixels on either side of its text, so the
        // line needs 10 more than the text to show it whole.
        EXPECT_GE (banner.line.getWidth(), banner.line.getFont().getStringWidth (banner.line.getText()) + 10);
        EXPECT_LE (banner.demoButton.getRight(), banner.helpButton.getX());
    }

    // The help page: the ports, THRU, the send rate and the link check; Escape closes it.
    banner.helpButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (help.isVisible());
    for (auto words : { "Auto-connect Varek", "THRU", "send rate", "Checking the link", "Get Varek info" })
        EXPECT_TRUE (help.text.getText().contains (words)) << words;
    EXPECT_TRUE (w.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (help.isVisible());

    banner.demoButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (demoStarts, 1);

    // Only with the Edit tab, and gone for good once a synthesizer is connected.
    w.setActiveTab (1);
    EXPECT_FALSE (banner.isVisible());
    w.setActiveTab (0);
    EXPECT_TRUE (banner.isVisible());
    ports.plugIn ("Varek-6 MIDI 1");
    now += 1001;
    tick();
    now += 40;
    tick();
    EXPECT_FALSE (banner.isVisible());
    // With the banner gone the tabs take its room back. The window is still 1280 by 720 from the
    // loop above, so they reach down to 704 again.
    EXPECT_EQ (w.getTabs()->getBottom(), w.getHeight() - 16);
}

TEST_F (HoldingWindowTest, NoFirstStartLineOnALaterStartOrInTheDemo)
{
    open();
    window.reset();   // the settings file is written

    auto& w = open();
    // No synthesizer is plugged in and the ticks are the same as in the test above, so the only
    // thing that can keep the banner away is the settings file left by the first window.
    now += 1001;
    tick();
    now += 40;
    tick();
    EXPECT_FALSE (w.getFirstStartBanner()->isVisible()) << "not the first start";

    // The demo's first start, even before its synthesizer is found.
    TemporaryFolder demoFolder;
    VirtualMidiPortSystem noSynth;
    auto environment = HoldingWindowComponent::Environment::demo (noSynth, demoFolder.get());
    environment.dialogs = &dialogs;
    environment.engineClock = [this] { return now.load(); };
    HoldingWindowComponent demoWindow (environment);
    now += 1001;
    // The fixture's tick() drives only its own window, so this one's engine is ticked directly.
    demoWindow.midiProcessor->doSlowerTasks();
    now += 40;
    demoWindow.midiProcessor->doSlowerTasks();
    // Makes sure the hidden banner means something: the engine has looked at the ports and, as the
    // next check shows, has no synthesizer connected, so it is the demo environment that keeps the
    // banner away.
    ASSERT_GT (demoWindow.midiProcessor->getNumPortScans(), 0);
    EXPECT_FALSE (probe (*demoWindow.midiProcessor).synthOutputOpen.load());
    EXPECT_FALSE (demoWindow.getFirstStartBanner()->isVisible());
}
