#include "tests/EditTabTestSupport.h"
#include "tests/SimEndToEndFixture.h"
#include "app/ControllerMapPanel.h"
#include "app/MIDIComms.h"
#include "model/PatchValues.h"

// MIDI learn: a knob's menu learns the next controller of the controllers/DAW input, which
// then turns the knob - sent, kept for undo and paced like the editor's other bursts of edits -
// instead of passing through; the Settings tab lists, removes, saves and loads the bindings.

namespace
{
    constexpr int lpf1 = 24;   // "LPF1 Frequency", page 24, 0..4095
    constexpr int noteRoute = 39;

    juce::MidiMessage cc (int channel, int number, int value)
    {
        return juce::MidiMessage::controllerEvent (channel, number, value);
    }
}

/** The Edit tab with the engine's worker stopped: the test plays the controllers/DAW input's
    bytes into its queue, runs the worker's and the timer's passes, and moves the clock. */
class MidiLearn : public EditTab
{
protected:
    KnobControllers& knobs()            { return tab->getKnobControllers(); }
    ControllerMap& map()                { return h.common().getControllerMap(); }

    /** One message from a controller, as the input thread queues it and the worker takes it. */
    void play (const juce::MidiMessage& m)
    {
        ASSERT_TRUE (probe (engine()).dawInputFifo.addToFifo (m.getRawData(), m.getRawDataSize()));
        engine().doTasks();
    }

    /** Messages from a controller, then the timer's pass that hands the knobs their moves. */
    void playAndTick (std::initializer_list<juce::MidiMessage> messages)
    {
        for (auto& m : messages)
            play (m);
        h.tick();
    }

    /** Moves the clock on and lets the waiting knobs turn, until none waits. */
    void drain()
    {
        for (int i = 0; i < 1000 && knobs().getNumWaiting() > 0; ++i)
        {
            h.now += KnobControllers::tickMs;
            knobs().turnDueKnobs();
        }
    }

    juce::String dawLine()              { return h.window->getMessageLineText (dawInputMessage); }
};

TEST_F (MidiLearn, AKnobsMenuLearnsTheNextControllerWhichThenTurnsTheKnobAndIsSent)
{
    auto& knob = *panel (lpf1).getMainSlider();

    // Right-click and Ctrl+click open the same menu; it neither selects nor turns the knob.
    EXPECT_EQ (chooseFromKnobMenu (knob, "none"), juce::StringArray ({ "Lock for mutate", "Learn controller" }));
    EXPECT_EQ (chooseFromKnobMenu (knob, "none", true), juce::StringArray ({ "Lock for mutate", "Learn controller" }));
    EXPECT_TRUE (takeEdits().empty());
    EXPECT_FALSE (engine().isLearningController());

    chooseFromKnobMenu (knob, "Learn controller");
    EXPECT_TRUE (engine().isLearningController());
    EXPECT_EQ (knobs().getLearningKnob(), (KnobId { lpf1, 0 }));
    EXPECT_TRUE (knob.isLearningShown());
    h.tick();
    EXPECT_TRUE (dawLine().endsWith ("Move a controller for LPF1 Frequency")) << dawLine();
    EXPECT_EQ (chooseFromKnobMenu (knob, "none"), juce::StringArray ({ "Lock for mutate", "Learn controller", "Stop learning" }));

    // A note played meanwhile is no controller; the first controller is learned, on its channel.
    playAndTick ({ juce::MidiMessage::noteOn (3, 60, (juce::uint8) 90), cc (3, 74, 127) });
    EXPECT_FALSE (engine().isLearningController());
    EXPECT_FALSE (knobs().getLearningKnob().has_value());
    EXPECT_FALSE (knob.isLearningShown());
    ASSERT_EQ (map().size(), 1);
    EXPECT_EQ (map()[0].controller, (ControllerKey { ControllerKey::Kind::controlChange, 3, 74 }));
    EXPECT_EQ (map()[0].knob, (KnobId { lpf1, 0 }));
    EXPECT_EQ (map()[0].parameterName, juce::String ("LPF1 Frequency"));
    EXPECT_EQ (map()[0].describeRange(), juce::String ("0..4095"));
    h.tick();
    EXPECT_TRUE (dawLine().endsWith ("CC 74 ch 3 turns LPF1 Frequency")) << dawLine();

    // The knob went where the controller stands, and sent it as a turn of it does.
    EXPECT_EQ (knob.getValue(), 4095.0);
    EXPECT_EQ (takeEdits(), one (24, 1, 4095 + 8192));

    // Moving it turns the knob; the same controller on another channel is not it.
    playAndTick ({ cc (3, 74, 64), cc (4, 74, 0) });
    drain();
    EXPECT_EQ (knob.getValue(), 2064.0);
    EXPECT_EQ (takeEdits(), one (24, 1, 2064 + 8192));
    EXPECT_EQ (h.common().getActivePatch().getMainValue (24), 2064) << "the working copy holds it";

    // "Forget" in the knob's menu unbinds it.
    EXPECT_EQ (chooseFromKnobMenu (knob, "Forget CC 74 (channel 3)").size(), 3);
    EXPECT_TRUE (map().isEmpty());
    playAndTick ({ cc (3, 74, 0) });
    drain();
    EXPECT_EQ (knob.getValue(), 2064.0);
    EXPECT_TRUE (takeEdits().empty());
}

TEST_F (MidiLearn, AControllersNRPNTurnsASecondKnobOverItsWholeRangeAndASweepIsOneUndoStep)
{
    auto& second = *panel (noteRoute).getSecondSlider();
    chooseFromKnobMenu (second, "Learn controller");

    // NRPN 1/5 on channel 2, 14 bits: its value spans the knob's -4095..4095.
    const int number = (1 << 7) | 5;
    playAndTick ({ cc (2, 99, 1), cc (2, 98, 5), cc (2, 6, 0), cc (2, 38, 0) });
    ASSERT_EQ (map().size(), 1);
    EXPECT_EQ (map()[0].controller, (ControllerKey { ControllerKey::Kind::nrpn, 2, number }));
    EXPECT_EQ (map()[0].knob, (KnobId { noteRoute, 1 }));
    EXPECT_EQ (map()[0].describeRange(), juce::String ("-4095..4095"));
    drain();
    EXPECT_EQ (second.getValue(), -4095.0);

    const auto before = h.common().getActivePatch();
    takeEdits();
    h.now += 1000;

    // A sweep to the top, its values following quickly: one step for undo.
    for (int v = 0; v <= 127; v += 8)
    {
        playAndTick ({ cc (2, 6, v), cc (2, 38, 127) });
        h.now += 30;
        knobs().turnDueKnobs();
    }
    playAndTick ({ cc (2, 6, 127), cc (2, 38, 127) });
    drain();

    EXPECT_EQ (second.getValue(), 4095.0);
    const auto edits = takeEdits();
    ASSERT_FALSE (edits.empty());
    EXPECT_EQ (edits.back().value14, 4095 + 8192);
    EXPECT_EQ (tab->undoButton.getTooltip(), juce::String ("Undo Note Alternate Dest. Amount"));
    click (tab->undoButton);
    EXPECT_EQ (PatchValues::controlValue (h.common().getActivePatch(), tab->addressOf (panel (noteRoute).getParameter (ParameterData::secondSlider))),
               PatchValues::controlValue (before, tab->addressOf (panel (noteRoute).getParameter (ParameterData::secondSlider))))
        << "the whole sweep went back in one step";
}

TEST_F (MidiLearn, AFloodOfAThousandValuesASecondIsPacedAndTheTabsWorkStaysBounded)
{
    map().bind ({ { ControllerKey::Kind::controlChange, 1, 1 }, { lpf1, 0 }, "LPF1 Frequency", 0, 4095 });
    map().bind ({ { ControllerKey::Kind::controlChange, 1, 2 }, { 27, 0 }, "HPF Frequency", 0, 4095 });

    // One second of the clock: every millisecond a value of each of two controllers (two
    // thousand messages), the timer's pass every 40 ms and the knobs' every 20.
    int edits = 0, mostEditsInATick = 0, mostWaiting = 0;

    for (int ms = 1; ms <= 1000; ++ms)
    {
        h.now += 1;
        play (cc (1, 1, ms * 127 / 1000));
        play (cc (1, 2, 127 - ms * 127 / 1000));

        if (ms % 40 == 0)
            h.tick();

        if (ms % KnobControllers::tickMs == 0)
        {
            knobs().turnDueKnobs();
            const int n = (int) takeEdits().size();
            edits += n;
            mostEditsInATick = juce::jmax (mostEditsInATick, n);
        }

        mostWaiting = juce::jmax (mostWaiting, knobs().getNumWaiting());
    }

    h.tick();
    drain();
    edits += (int) takeEdits().size();

    const auto& record = knobs().getRecord();
    EXPECT_EQ (record.movesReceived, 2000u) << "every value reached the tab";
    EXPECT_EQ (engine().getNumControllerMovesDropped(), 0u);

    // Only each knob's latest value waits, and the pacer lets out no more than the editor's
    // other bursts: at most a burst at once, 150 a second on average.
    EXPECT_LE (mostWaiting, 2);
    EXPECT_LE (record.mostInOneTurn, EditPacer::defaultBurst);
    EXPECT_LE (mostEditsInATick, EditPacer::defaultBurst);
    EXPECT_LE (edits, EditPacer::defaultRate + EditPacer::defaultBurst + 2);
    EXPECT_EQ ((juce::uint64) edits, record.knobsTurned);
    // And still the knobs follow the sweep tick by tick, ending where the controllers stopped.
    EXPECT_GE (edits, 2 * 25);
    EXPECT_EQ (panel (lpf1).getMainSlider()->getValue(), 4095.0);
    EXPECT_EQ (panel (27).getMainSlider()->getValue(), 0.0);
}

TEST_F (MidiLearn, TheSettingsTabListsRemovesSavesAndLoadsTheMap)
{
    auto& list = *h.window->midiComms->controllerMapPanel;
    EXPECT_TRUE (list.isShowingEmptyHint());
    EXPECT_FALSE (list.saveButton.isEnabled());

    map().bind ({ { ControllerKey::Kind::controlChange, 1, 74 }, { lpf1, 0 }, "LPF1 Frequency", 0, 4095 });
    map().bind ({ { ControllerKey::Kind::nrpn, 16, (3 << 7) | 1 }, { 3, 0 }, "OSC1 Pitch", 0, 12000 });

    ASSERT_EQ (list.list.getNumRows(), 2);
    EXPECT_FALSE (list.isShowingEmptyHint());
    const juce::StringArray row0 { list.cellText (0, ControllerMapPanel::controllerColumn), list.cellText (0, ControllerMapPanel::channelColumn),
                                   list.cellText (0, ControllerMapPanel::parameterColumn), list.cellText (0, ControllerMapPanel::rangeColumn) };
    EXPECT_EQ (row0, juce::StringArray ({ "CC 74", "1", "LPF1 Frequency", "0..4095" }));
    EXPECT_EQ (list.cellText (1, ControllerMapPanel::controllerColumn), juce::String ("NRPN 3/1"));
    EXPECT_EQ (list.cellText (1, ControllerMapPanel::channelColumn), juce::String ("16"));

    // Saved, then changed, then loaded back.
    const auto file = h.folder.getChildFile ("mine.vctlmap");
    h.dialogs.answerNextFileRequest (file);
    list.saveButton.onClick();
    ASSERT_TRUE (file.existsAsFile());

    list.list.selectRow (0);
    EXPECT_TRUE (list.removeButton.isEnabled());
    list.removeButton.onClick();
    ASSERT_EQ (map().size(), 1);
    EXPECT_EQ (map()[0].parameterName, juce::String ("OSC1 Pitch"));
    EXPECT_EQ (list.list.getNumRows(), 1);
    EXPECT_FALSE (engine().isControllerBound ({ ControllerKey::Kind::controlChange, 1, 74 }))
        << "the engine lets it through again";

    h.dialogs.answerNextFileRequest (file);
    list.loadButton.onClick();
    EXPECT_EQ (map().size(), 2);
    EXPECT_EQ (list.list.getNumRows(), 2);
    EXPECT_TRUE (engine().isControllerBound ({ ControllerKey::Kind::controlChange, 1, 74 }));

    // A file that is no map is refused with a reason, and the map stays.
    const auto junk = h.folder.getChildFile ("junk.vctlmap");
    junk.replaceWithText ("hello");
    h.dialogs.answerNextFileRequest (junk);
    list.loadButton.onClick();
    EXPECT_EQ (map().size(), 2);
    ASSERT_FALSE (h.dialogs.getMessages().empty());
    EXPECT_EQ (h.dialogs.getMessages().back().message, juce::String ("Could not load junk.vctlmap: not a controller map"));
}

//==============================================================================
/** MIDI learn against the simulated Varek-6, a controller plugged into a virtual port, the
    engine's worker running. */
class MidiLearnEndToEnd : public SimEndToEnd
{
protected:
    std::shared_ptr<VirtualMidiDevice> knobBox;

    void SetUp() override
    {
        knobBox = h.ports.plugIn ("Knob Box", true, false);
        SimEndToEnd::SetUp();
    }

    void openKnobBox()
    {
        auto& lists = h.engine().getPortLists();
        for (int i = 0; i < lists.getNumMidiInputs (false); ++i)
            if (lists.getMidiDevice (i, true, false)->name == "Knob Box")
            {
                juce::SparseSet<int> row;
                row.addRange ({ i, i + 1 });
                lists.chooseRows (true, false, row);
            }
    }

    /** Plays messages from the controller and waits until the window has taken them. */
    void turn (std::initializer_list<juce::MidiMessage> messages)
    {
        for (auto& m : messages)
            knobBox->sendToEditor (m);
        ASSERT_TRUE (h.ports.waitUntilInputsDelivered (10000));
        ASSERT_TRUE (h.waitForWorkerPasses (2));
        h.tick();
        auto& knobs = h.window->mainComponent->getKnobControllers();
        for (int i = 0; i < 100 && knobs.getNumWaiting() > 0; ++i)
        {
            h.now += KnobControllers::tickMs;
            knobs.turnDueKnobs();
        }
    }

    int synthValue (int page)
    {
        return sim.withDevice ([page] (SimDevice& d)
        {
            return reinterpret_cast<const tAllParams*> (d.getMemory().currentPatch())->getMainValue (page);
        });
    }

    int synthIgnored()      { return stats().ignoredMessages; }
};

TEST_F (MidiLearnEndToEnd, BindMoveTheSynthGetsTheParameterUnbindAndTheMapSurvivesARestart)
{
    connect();
    openKnobBox();

    auto* tab = h.window->mainComponent.get();
    auto& knob = *tab->getPanel (lpf1).getMainSlider();
    tab->getKnobControllers().learnFor ({ lpf1, 0 });

    turn ({ cc (1, 21, 0) });
    ASSERT_EQ (h.common().getControllerMap().size(), 1);
    const int ignoredBefore = synthIgnored();

    turn ({ cc (1, 21, 100) });
    EXPECT_EQ (knob.getValue(), 3224.0);   // 100 / 127 of 4095
    ASSERT_TRUE (h.waitUntil ([&] { return synthValue (24) == 3224; })) << "the synthesizer got the parameter";
    settle();
    EXPECT_EQ (synthIgnored(), ignoredBefore) << "and not the controller itself";

    // The map outlives the window; the next one turns the knob with it.
    h.window.reset();
    h.open();
    connect();
    ASSERT_TRUE (h.waitUntilActivePatchSent());
    openKnobBox();
    ASSERT_EQ (h.common().getControllerMap().size(), 1);
    turn ({ cc (1, 21, 127) });
    EXPECT_EQ (h.window->mainComponent->getPanel (lpf1).getMainSlider()->getValue(), 4095.0);
    ASSERT_TRUE (h.waitUntil ([&] { return synthValue (24) == 4095; }));

    // Unbound, the controller passes through to the synthesizer as before.
    h.common().getControllerMap().clear();
    const int ignoredNow = synthIgnored();
    turn ({ cc (1, 21, 5) });
    ASSERT_TRUE (h.waitUntil ([&] { return synthIgnored() == ignoredNow + 1; }));
    EXPECT_EQ (synthValue (24), 4095);
}
