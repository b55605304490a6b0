#include "tests/MIDIProcessorProbe.h"
#include "tests/SimEndToEndFixture.h"
#include "edit/MainComponent.h"
#include "sim/VarekSimulator.h"
#include <gtest/gtest.h>

/**
    The Edit tab driving the simulated Varek-6 over virtual ports, the engine's worker thread
    running. Time on the engine's clock moves only when the test moves it.
*/
class EditTabEndToEnd : public SimEndToEnd
{
protected:
    MainComponent* tab = nullptr;

    void SetUp() override
    {
        SimEndToEnd::SetUp();
        tab = h.window->mainComponent.get();
        tab->setSize (1280, 680);
    }

    int synthMainValue (int page)
    {
        return sim.withDevice ([page] (SimDevice& d)
        {
            return reinterpret_cast<const tAllParams*> (d.getMemory().currentPatch())->getMainValue (page);
        });
    }

    std::array<uint8_t, 4096> synthDisplay()
    {
        return sim.withDevice ([] (SimDevice& d) { return d.getDisplay().getImage(); });
    }
};

TEST_F (EditTabEndToEnd, TurningAKnobChangesTheSynthsPatchAndWhatItsDisplayShows)
{
    connect();

    // The synthesizer's display follows changes from outside once the status request says so,
    // which the tab's "Auto page change" sets.
    tab->autoPageChangeToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (probe (h.engine()).autoPageChange.load());
    h.secondTick();
    settle();
    ASSERT_TRUE (sim.withDevice ([] (SimDevice& d) { return d.isExternalPageChangeOn(); }));
    h.now += 300;

    // The live copy of the display, switched on from the tab as a user does.
    tab->screenCaptureToggle.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (probe (h.engine()).liveScreenshot.load());
    const auto idle = synthDisplay();
    ASSERT_TRUE (h.waitUntil ([&] { return std::memcmp (tab->displayCopy.getShownPicture(), idle.data(), 4096) == 0; }));

    ASSERT_NE (synthMainValue (24), 3000);
    tab->getPanel (24).getMainSlider()->setValue (3000.0, juce::sendNotificationSync);

    ASSERT_TRUE (h.waitUntil ([&] { return synthMainValue (24) == 3000; }));
    // The worker applies an edit to the editor's copy just after sending it.
    EXPECT_TRUE (h.waitUntil ([&] { return h.common().getActivePatch().getMainValue (24) == 3000; }, 10000, false))
        << "the editor's copy follows";

    const auto changed = synthDisplay();
    EXPECT_NE (0, std::memcmp (changed.data(), idle.data(), 4096)) << "the synthesizer shows the change";
    // The copy asks for pictures at a pace of the clock's: time passes while it is awaited.
    ASSERT_TRUE (h.waitUntil ([&] { h.now += 40; return std::memcmp (tab->displayCopy.getShownPicture(), changed.data(), 4096) == 0; }))
        << "and the tab's copy of its display follows";

    // The knob kept the value it sent.
    EXPECT_EQ (tab->getPanel (24).getMainSlider()->getValue(), 3000.0);
}

TEST_F (EditTabEndToEnd, TheSynthTurningItsKnobMovesTheKnobOnScreenAtTheNextTick)
{
    connect();

    struct Turn { int page, parameter, value14, panel; double shown; };
    const Turn turns[] =
    {
        { 27, 1, 8192 + 1234, 27, 1234.0 },   // HPF Frequency
        { 10, 1, 7200, 10, 7200.0 },          // OSC2 Pitch, raw
        { 1, 1, 8192 - 300, 1, -300.0 },      // MASTER Pitch
    };

    for (const auto& t : turns)
    {
        auto* knob = tab->getPanel (t.panel).getMainSlider();
        ASSERT_NE (knob->getValue(), t.shown);

        sim.turnKnob (t.page, t.parameter, t.value14, false);

        // Once the worker has the change in the snapshot and asks for a redraw, the next
        // tick of the timer moves the knob.
        ASSERT_TRUE (h.waitUntil ([&] { return probe (h.engine()).panelUpdatePending.load(); }, 10000, false)) << t.panel;
        EXPECT_NE (knob->getValue(), t.shown) << "not before the tick";
        h.tick();
        EXPECT_EQ (knob->getValue(), t.shown) << t.panel;
    }
}
