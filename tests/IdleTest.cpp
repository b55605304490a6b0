#include "tests/MIDIProcessorProbe.h"
#include "tests/EngineTestSupport.h"
#include "edit/MainComponent.h"
#include "app/DesktopMousePoll.h"
#include "app/QuietTextEditor.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include <gtest/gtest.h>
#include <functional>
#include <thread>

// With nothing changing, the engine's 40 ms tick must not make anything paint: repaint
// requests that reach the window are what would wake the screen.

namespace
{
    /** Stands in for the window's screen: records every area the window is asked to repaint. */
    class RepaintRecorder : public juce::CachedComponentImage
    {
    public:
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override                             { areas.add ({ 0, 0, 1 << 20, 1 << 20 }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override  { areas.add (area); return false; }
        void releaseResources() override {}

        juce::Array<juce::Rectangle<int>> areas;
    };

    std::string describe (const juce::Array<juce::Rectangle<int>>& areas)
    {
        juce::StringArray s;

        for (auto& a : areas)
            s.add (a.toString());

        return s.joinIntoString ("; ").toStdString();
    }
}

class Idle : public ::testing::Test
{
protected:
    EngineHarness h;
    RepaintRecorder* recorder = nullptr;

    void SetUp() override
    {
        auto& w = h.open();
        w.setSize (1280, 720);
        w.setVisible (true);
        auto r = std::make_unique<RepaintRecorder>();
        recorder = r.get();
        w.setCachedComponentImage (r.release());
    }

    void TearDown() override
    {
        h.window->setCachedComponentImage (nullptr);
    }

    /** Quiet 40 ms ticks until the engine's timer rests (or 200 ticks have passed). */
    bool restTheTimer()
    {
        for (int t = 0; t < 200 && ! h.engine().isTimerResting(); ++t)
        {
            h.now += 40;
            h.tick();
        }

        return h.engine().isTimerResting();
    }

    /** Ticks for a few seconds of the engine's clock: the once-a-second work included. */
    void runSeconds (int seconds)
    {
        for (int s = 0; s < seconds; ++s)
        {
            for (int t = 0; t < 25; ++t)
            {
                h.now += 40;
                h.tick();
            }
        }
    }
};

TEST_F (Idle, WithNoSynthesizerAndNothingChangingTicksPaintNothing)
{
    for (int tab : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE ("tab " + std::to_string (tab));
        h.window->setActiveTab (tab);

        // The first second shows the resting state: the status request waiting for a synth.
        runSeconds (2);
        recorder->areas.clearQuick();

        runSeconds (3);
        EXPECT_TRUE (recorder->areas.isEmpty()) << describe (recorder->areas);
    }
}

TEST_F (Idle, ALedAndAMessageLineRepaintWhenTheyChangeAndNotOnTheTicksBetween)
{
    h.window->setActiveTab (1);
    runSeconds (2);
    recorder->areas.clearQuick();

    const auto led = h.window->getLedBounds (HoldingWindowComponent::Led::midiIn);
    auto ledRepaints = [&]
    {
        int n = 0;

        for (auto& a : recorder->areas)
            if (a.intersects (led))
                ++n;

        return n;
    };

    // Lit: it repaints. The two ticks it stays lit: nothing. Then dark: it repaints once
    // more, and not again.
    h.window->indicateMidiInFromVarek();
    EXPECT_GT (ledRepaints(), 0);

    const bool expectRepaint[] = { false, false, true, false, false, false };

    for (bool expected : expectRepaint)
    {
        recorder->areas.clearQuick();
        h.window->updateLEDs();
        EXPECT_EQ (ledRepaints() > 0, expected);
    }

    EXPECT_FALSE (h.window->isLedLit (HoldingWindowComponent::Led::midiIn));

    // A message: shown once, blanked once, twenty ticks apart.
    recorder->areas.clearQuick();
    const auto line = h.window->getMessageLineBounds (2);
    h.window->newMessage ("hello", 2);
    const int afterShow = recorder->areas.size();
    EXPECT_GE (afterShow, 1);

    for (int t = 0; t < 19; ++t)
        h.window->updateLEDs();

    EXPECT_EQ (recorder->areas.size(), afterShow) << "no repaint while the text stays";

    for (int t = 0; t < 5; ++t)
        h.window->updateLEDs();

    EXPECT_GT (recorder->areas.size(), afterShow);
    EXPECT_TRUE (recorder->areas.getLast().intersects (line));
    EXPECT_EQ (h.window->getMessageLineText (2), juce::String());
}

TEST_F (Idle, TheKeyboardPollsNothingAndRepaintsAKeyAsItsNoteStartsAndStops)
{
    h.window->setActiveTab (0);
    runSeconds (2);
    auto& tab = *h.window->mainComponent;
    auto& keyboard = tab.keyboard;
    EXPECT_FALSE (keyboard.isPolling());

    const auto key = h.window->getLocalArea (&keyboard, keyboard.getRectangleForKey (60).getSmallestIntegerContainer());
    auto keyRepainted = [&]
    {
        for (auto& a : recorder->areas)
            if (a.intersects (key))
                return true;

        return false;
    };

    // Drawn down and up at once, as the mouse plays it, with no poll to wait for.
    for (bool on : { true, false })
    {
        SCOPED_TRACE (on ? "note on" : "note off");
        recorder->areas.clearQuick();

        if (on)
            tab.keyboardState.noteOn (1, 60, 1.0f);
        else
            tab.keyboardState.noteOff (1, 60, 0.0f);

        EXPECT_TRUE (keyRepainted()) << describe (recorder->areas);
    }
}

TEST_F (Idle, TheSameDisplayPictureAgainIsNotDrawnAgain)
{
    h.window->setActiveTab (0);
    runSeconds (1);
    auto& edit = *h.window->mainComponent;

    std::vector<uint8_t> picture (4096);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = (uint8_t) (i * 7);

    recorder->areas.clearQuick();
    edit.displayCopy.show (picture.data(), (int) picture.size());
    EXPECT_FALSE (recorder->areas.isEmpty()) << "a new picture is painted";

    recorder->areas.clearQuick();
    edit.displayCopy.show (picture.data(), (int) picture.size());
    EXPECT_TRUE (recorder->areas.isEmpty()) << describe (recorder->areas);

    picture[100] ^= 0x11;
    edit.displayCopy.show (picture.data(), (int) picture.size());
    EXPECT_FALSE (recorder->areas.isEmpty()) << "a changed picture is painted";
    EXPECT_EQ (std::memcmp (edit.displayCopy.getShownPicture(), picture.data(), picture.size()), 0);
}

TEST_F (Idle, TheFrameworksMousePollRestsWhileNothingMayWantItAndRunsWhileAMenuIsUp)
{
    // The window's text fields keep the desktop's poll started; a tick rests it.
    auto startThePoll = [&]
    {
        juce::TextEditor field;
        EXPECT_TRUE (DesktopMousePoll::isRunning());
    };

    for (int tab : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE ("tab " + std::to_string (tab));
        h.window->setActiveTab (tab);
        startThePoll();
        h.now += 40;
        h.tick();
        EXPECT_FALSE (DesktopMousePoll::isRunning());
    }

    // A modal component (a menu is one) may want the made-up moves: the poll runs on.
    juce::Component modal;
    modal.setSize (100, 100);
    modal.addToDesktop (0);
    modal.setVisible (true);
    modal.enterModalState (false);
    startThePoll();
    runSeconds (2);
    EXPECT_TRUE (DesktopMousePoll::isRunning());

    // Once it is gone, the next tick rests the poll again.
    modal.exitModalState (0);
    modal.removeFromDesktop();
    startThePoll();
    h.now += 40;
    h.tick();
    EXPECT_FALSE (DesktopMousePoll::isRunning());
}

TEST_F (Idle, WithNothingConnectedTheTimerRestsAndWhateverGivesItWorkWakesItAtOnce)
{
    auto& engine = h.engine();
    h.window->setActiveTab (0);

    // Quiet ticks: the strip blanks, and a second later the timer rests.
    ASSERT_TRUE (restTheTimer());
    EXPECT_EQ (engine.getTimerInterval(), MIDIProcessor::restingIntervalMs);

    // Its own ticks, the port refresh once a second and the worker's naps leave it resting.
    runSeconds (3);
    EXPECT_TRUE (engine.isTimerResting());

    const juce::uint8 noteOn[] = { 0x90, 60, 100 };

    struct Case
    {
        const char* what;
        std::function<void()> act;
        bool keepsItAwake;   // something stays under way or open afterwards
    };

    const Case cases[] = {
        { "a preset chosen",                      [&] { engine.selectPreset (3); },                 false },
        { "a knob turned on the Edit tab",        [&] { engine.queueParameterEdit (NRPNmessage_t { 24, 1, 70, 0 }); }, false },
        { "a program change",                     [&] { engine.changeProgram (5); },                false },
        { "a key of the on-screen keyboard",      [&] { engine.playMessage (juce::MidiMessage (noteOn, 3)); },                      false },
        { "a status text from another thread",    [&] { std::thread ([&] { engine.sendMessageToHw ("hello", 2); }).join(); },                   false },
        { "a request placed with no synthesizer", [&] { EXPECT_TRUE (engine.requestPatch (ReplyDestination::librarian)); },     true },
        // Found within a few looks: while nothing changes, the ports are looked at less often.
        { "a synthesizer plugged in",             [&] { h.ports.plugIn ("Varek-6 MIDI 1");
                                                        for (int i = 0; i < MIDIConnection::slowScanEvery; ++i) h.secondTick(); },           true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (restTheTimer());

        c.act();

        // Awake by the time the worker has done what was asked: the next tick is 40 ms away,
        // as it always was.
        EXPECT_TRUE (h.waitUntil ([&] { return ! engine.isTimerResting(); }, 10000, false));

        if (c.keepsItAwake)
        {
            runSeconds (3);
            EXPECT_FALSE (engine.isTimerResting());
        }

        // The request waits for a synthesizer that never comes; withdrawn, the timer can rest.
        // With one plugged in, the status request may be on its way out meanwhile.
        if (probe (engine).requestInFlight.load())
        {
            const bool withdrawn = engine.cancelPendingRequest (engine.getTransferStatus().pendingId);

            if (! probe (engine).synthOutputOpen.load())
            {
                EXPECT_TRUE (withdrawn);
            }
        }
    }

    EXPECT_TRUE (probe (engine).synthOutputOpen.load());
}

TEST_F (Idle, EachRestingTickLooksAtThePortsEvenWhenItComesAFewMillisecondsEarly)
{
    auto& engine = h.engine();
    h.window->setActiveTab (0);
    ASSERT_TRUE (restTheTimer());

    // A timer's tick may come a little before its interval is up. Enough looks for the
    // port scan to slow down first, so the plug-in below meets the slowest pace.
    auto earlyRestingTick = [&]
    {
        h.now += (juce::uint32) MIDIProcessor::restingIntervalMs - 3;
        h.tick();
    };

    for (int i = 0; i < 4 * MIDIConnection::quietScansBeforeSlowing; ++i)
        earlyRestingTick();

    ASSERT_TRUE (engine.isTimerResting());
    h.ports.plugIn ("Varek-6 MIDI 1");

    // One look in slowScanEvery finds it; a tick that skipped its look would double that.
    for (int i = 0; i < MIDIConnection::slowScanEvery && ! probe (engine).synthOutputOpen.load(); ++i)
        earlyRestingTick();

    EXPECT_TRUE (probe (engine).synthOutputOpen.load());
    EXPECT_FALSE (engine.isTimerResting());
}

TEST_F (Idle, NoTextFieldKeepsACaretBlinkingWhileItDoesNotHaveTheFocus)
{
    // A caret blinks on a timer of its own for as long as it exists.
    auto caretsIn = [] (juce::Component& root)
    {
        int n = 0;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (dynamic_cast<juce::CaretComponent*> (&c) != nullptr)
                ++n;

            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (root);
        return n;
    };

    h.common().awaitLibrary();
    h.window->patchPatternSequence->showLibrary (true);
    ASSERT_NE (h.window->patchPatternSequence->getLibraryView(), nullptr);

    for (int tab : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE ("tab " + std::to_string (tab));
        h.window->setActiveTab (tab);
        runSeconds (1);
        EXPECT_EQ (caretsIn (*h.window), 0);
    }

    // A field with the focus blinks as fields always did; once the focus goes, so does the caret.
    QuietTextEditor field;
    field.setSize (200, 24);
    field.setText ("Warm Pad");
    EXPECT_EQ (caretsIn (field), 0);
    field.focusGained (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (caretsIn (field), 1);
    field.focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (caretsIn (field), 0);
}
