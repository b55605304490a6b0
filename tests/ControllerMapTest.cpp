#include "midi/BoundControllers.h"
#include "model/ControllerMap.h"
#include "tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The controller map without a window: bindings, scaling, the file; and the engine thread's
// side, which catches the bound controllers and hands their values over.

namespace
{
    using Kind = ControllerKey::Kind;

    ControllerKey cc (int number, int channel = 1)     { return { Kind::controlChange, channel, number }; }
    ControllerKey nrpn (int number, int channel = 1)   { return { Kind::nrpn, channel, number }; }

    ControllerBinding binding (ControllerKey c, int panel, int knob, int minimum, int maximum, const char* name = "")
    {
        ControllerBinding b;
        b.controller = c;
        b.knob = { panel, knob };
        b.parameterName = name;
        b.minimum = minimum;
        b.maximum = maximum;
        return b;
    }

    struct CountingListener : ControllerMap::Listener
    {
        int calls = 0;
        void controllerMapChanged (const ControllerMap&) override   { ++calls; }
    };
}

TEST (ControllerMap, ScalesAControllersWholeRangeOntoTheKnobsRange)
{
    struct Case { ControllerKey controller; int minimum, maximum, value, expected; };

    const Case cases[] = {
        { cc (74), 0, 4095, 0, 0 },
        { cc (74), 0, 4095, 127, 4095 },
        { cc (74), 0, 4095, 64, 2064 },          // 64 / 127 of 4095 = 2063.6
        { cc (74), -4095, 4095, 0, -4095 },
        { cc (74), -4095, 4095, 127, 4095 },
        { cc (74), 0, 12000, 1, 94 },            // 94.49
        { cc (74), 4095, 0, 127, 0 },            // a range given the other way turns the knob the other way
        { cc (74), 4095, 0, 0, 4095 },
        { cc (74), 0, 4095, 500, 4095 },         // out of the controller's range: its top
        { cc (74), 0, 4095, -3, 0 },
        { nrpn (5), 0, 4095, 16383, 4095 },
        { nrpn (5), 0, 4095, 8192, 2048 },       // 2048.1
        { nrpn (5), 0, 12000, 64 << 7, 6000 },   // the MSB of a 7-bit NRPN alone
    };

    for (const auto& c : cases)
        EXPECT_EQ (binding (c.controller, 24, 0, c.minimum, c.maximum).knobValueFor (c.value), c.expected)
            << c.controller.describe() << " " << c.minimum << ".." << c.maximum << " at " << c.value;
}

TEST (ControllerMap, OneKnobPerControllerLookedUpByKindNumberAndChannel)
{
    ControllerMap map;
    CountingListener heard;
    map.addListener (&heard);

    EXPECT_TRUE (map.bind (binding (cc (74), 24, 0, 0, 4095, "LPF1 Frequency")));
    EXPECT_TRUE (map.bind (binding (cc (74, 2), 25, 0, 0, 4095, "LPF1 Resonance Amount")));
    EXPECT_TRUE (map.bind (binding (nrpn (74), 39, 1, -4095, 4095, "Note Alternate Dest. Amount")));
    EXPECT_EQ (heard.calls, 3);

    ASSERT_NE (map.find (cc (74)), nullptr);
    EXPECT_EQ (map.find (cc (74))->knob, (KnobId { 24, 0 }));
    EXPECT_EQ (map.find (cc (74, 2))->knob, (KnobId { 25, 0 })) << "the channel tells them apart";
    EXPECT_EQ (map.find (nrpn (74))->knob, (KnobId { 39, 1 })) << "and so does the kind";
    EXPECT_EQ (map.find (cc (75)), nullptr);

    // Learning a bound controller again moves it to the new knob; a knob keeps several.
    EXPECT_TRUE (map.bind (binding (cc (74), 3, 0, 0, 12000, "OSC1 Pitch")));
    EXPECT_TRUE (map.bind (binding (cc (1), 3, 0, 0, 12000, "OSC1 Pitch")));
    EXPECT_EQ (map.size(), 4);
    EXPECT_EQ (map.find (cc (74))->knob, (KnobId { 3, 0 }));
    EXPECT_EQ (map.controllersOf ({ 3, 0 }), (std::vector<ControllerKey> { cc (1), cc (74) }));
    EXPECT_TRUE (map.controllersOf ({ 24, 0 }).empty());

    // Binding what is bound already changes nothing and tells no one.
    const int before = heard.calls;
    EXPECT_TRUE (map.bind (binding (cc (1), 3, 0, 0, 12000, "OSC1 Pitch")));
    EXPECT_EQ (heard.calls, before);

    // Knobs that do not exist and impossible controllers are refused.
    for (auto& refused : { binding (cc (7), 45, 0, 0, 1), binding (cc (7), 24, 1, 0, 1), binding (cc (7), 57, 0, 0, 1),
                           binding (cc (128), 24, 0, 0, 1), binding (cc (7, 0), 24, 0, 0, 1), binding (nrpn (16384), 24, 0, 0, 1) })
        EXPECT_FALSE (map.bind (refused)) << refused.controller.describe() << " on " << refused.knob.panelType << "/" << refused.knob.knob;
    EXPECT_EQ (map.size(), 4);

    EXPECT_TRUE (map.unbind (cc (74, 2)));
    EXPECT_FALSE (map.unbind (cc (74, 2)));
    EXPECT_EQ (map.find (cc (74, 2)), nullptr);
    EXPECT_TRUE (map.remove (0));
    EXPECT_FALSE (map.remove (5));
    EXPECT_EQ (map.size(), 2);

    map.removeListener (&heard);
}

TEST (ControllerMap, SurvivesItsFileAndRefusesFilesThatAreNoMap)
{
    TemporaryFolder folder;
    ControllerMap map;
    map.bind (binding (cc (74, 3), 24, 0, 0, 4095, "LPF1 Frequency"));
    map.bind (binding (nrpn ((3 << 7) | 1, 16), 3, 0, 12000, 0, "OSC1 Pitch"));
    map.bind (binding (cc (20), 41, 1, -4095, 4095, "M1 Alternate Dest. Amount"));

    const auto file = folder.getChildFile ("controllers.vctlmap");
    ASSERT_TRUE (map.saveToFile (file));
    EXPECT_TRUE (file.loadFileAsString().contains ("kind=\"nrpn\" channel=\"16\" number=\"385\""));

    ControllerMap read;
    juce::String error;
    ASSERT_TRUE (read.loadFromFile (file, error)) << error;
    EXPECT_EQ (read.getBindings(), map.getBindings());

    // What cannot be a map leaves the map as it was.
    struct Bad { const char* text; const char* reason; };
    const Bad bad[] = {
        { "", "not a controller map" },
        { "<PROPERTIES/>", "not a controller map" },
        { "<VAREKCONTROLLERMAP version=\"9\"/>", "made by a newer version of the editor" },
    };

    for (const auto& b : bad)
    {
        file.replaceWithText (b.text);
        EXPECT_FALSE (read.loadFromFile (file, error)) << b.text;
        EXPECT_EQ (error, juce::String (b.reason));
        EXPECT_EQ (read.getBindings(), map.getBindings());
    }

    EXPECT_FALSE (read.loadFromFile (folder.getChildFile ("none"), error));

    // Bindings a hand could have spoilt are left out, the rest read; a missing name is the knob's.
    file.replaceWithText ("<VAREKCONTROLLERMAP version=\"1\">"
                          "<BINDING kind=\"cc\" channel=\"17\" number=\"1\" panel=\"24\" knob=\"0\" min=\"0\" max=\"4095\"/>"
                          "<BINDING kind=\"pitch\" channel=\"1\" number=\"1\" panel=\"24\" knob=\"0\" min=\"0\" max=\"4095\"/>"
                          "<BINDING kind=\"cc\" channel=\"1\" number=\"1\" panel=\"45\" knob=\"0\" min=\"0\" max=\"4095\"/>"
                          "<BINDING kind=\"cc\" channel=\"1\" number=\"2\" panel=\"27\" knob=\"0\" min=\"-99999\" max=\"4095\"/>"
                          "</VAREKCONTROLLERMAP>");
    ASSERT_TRUE (read.loadFromFile (file, error));
    ASSERT_EQ (read.size(), 1);
    EXPECT_EQ (read[0].controller, cc (2));
    EXPECT_EQ (read[0].parameterName, juce::String ("HPF Frequency"));
    EXPECT_EQ (read[0].minimum, -16383);
}

//==============================================================================
namespace
{
    /** What one controller message does in BoundControllers: taken or passed on, and what
        the message thread then receives. */
    struct Step
    {
        int channel, controller, value;
        bool taken;
    };

    std::vector<ControllerMove> movesOf (BoundControllers& b)
    {
        std::vector<ControllerMove> all (BoundControllers::queueCapacity);
        all.resize ((size_t) b.takeMoves (all.data(), (int) all.size()));
        return all;
    }
}

TEST (BoundControllers, CatchesBoundControllersAndNRPNsAndLetsEverythingElsePass)
{
    BoundControllers bound;
    bound.setBound ({ cc (74), nrpn ((1 << 7) | 5, 2) });

    const Step steps[] = {
        { 1, 74, 100, true },     // bound
        { 2, 74, 100, false },    // the same controller on another channel
        { 1, 75, 1, false },
        { 1, 121, 0, false },     // reset all controllers: never a knob
        // A controller's NRPN 1/5 on channel 2: the number's MSB goes its way, the rest is caught.
        { 2, 99, 1, false },
        { 2, 98, 5, true },
        { 2, 6, 64, true },
        { 2, 38, 3, true },
        { 2, 38, 4, true },       // a second LSB under the same selection
        // The synthesizer's own NRPN 1/6 (not bound) passes whole.
        { 2, 98, 6, false },
        { 2, 6, 1, false },
        { 2, 38, 0, false },
        // An RPN selected: data entry no longer belongs to the NRPN.
        { 2, 98, 5, true },
        { 2, 101, 0, false },
        { 2, 100, 0, false },
        { 2, 6, 2, false },
    };

    for (const auto& s : steps)
        EXPECT_EQ (bound.take (juce::MidiMessage::controllerEvent (s.channel, s.controller, s.value)), s.taken)
            << "channel " << s.channel << " controller " << s.controller;

    EXPECT_FALSE (bound.take (juce::MidiMessage::noteOn (1, 74, (juce::uint8) 100))) << "a note is no controller";

    const auto moves = movesOf (bound);
    ASSERT_EQ (moves.size(), 4u);
    EXPECT_EQ (moves[0].controller, cc (74));
    EXPECT_EQ (moves[0].value, 100);
    EXPECT_EQ (moves[1].controller, nrpn ((1 << 7) | 5, 2));
    EXPECT_EQ (moves[1].value, 64 << 7) << "the MSB moves the knob at once";
    EXPECT_EQ (moves[2].value, (64 << 7) | 3);
    EXPECT_EQ (moves[3].value, (64 << 7) | 4);
    for (auto& m : moves)
        EXPECT_FALSE (m.learned);

    // Unbound, everything passes again.
    bound.setBound ({});
    EXPECT_FALSE (bound.take (juce::MidiMessage::controllerEvent (1, 74, 3)));
    EXPECT_TRUE (movesOf (bound).empty());
}

TEST (BoundControllers, LearnsTheNextControllerAndHoldsItsValuesUntilTheMapIsBoundAgain)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        ControllerKey learned;
        int value;
    };

    const Case cases[] = {
        { "a control change", { { 1, 121, 0, false }, { 5, 7, 90, true }, { 5, 7, 91, true }, { 5, 8, 1, false } },
          cc (7, 5), 90 },
        { "an NRPN: its whole selection is the learning's", { { 3, 99, 2, true }, { 3, 98, 9, true }, { 3, 6, 10, true },
                                                             { 3, 38, 11, true }, { 3, 6, 12, true } },
          nrpn ((2 << 7) | 9, 3), 10 << 7 },
        { "data entry with no NRPN selected is not learned", { { 4, 6, 10, false }, { 4, 1, 33, true } },
          cc (1, 4), 33 },
    };

    for (const auto& c : cases)
    {
        BoundControllers bound;
        bound.startLearning();
        EXPECT_TRUE (bound.isLearning());

        for (const auto& s : c.steps)
            EXPECT_EQ (bound.take (s.channel, s.controller, s.value), s.taken)
                << c.what << ": channel " << s.channel << " controller " << s.controller << " value " << s.value;

        EXPECT_FALSE (bound.isLearning()) << c.what << ": one controller is learned";

        const auto moves = movesOf (bound);
        ASSERT_FALSE (moves.empty()) << c.what;
        EXPECT_TRUE (moves[0].learned) << c.what;
        EXPECT_EQ (moves[0].controller, c.learned) << c.what;
        EXPECT_EQ (moves[0].value, c.value) << c.what;
        for (size_t i = 1; i < moves.size(); ++i)
            EXPECT_FALSE (moves[i].learned) << c.what;

        // Once the map is bound again (without it: it was not kept), the controller passes.
        bound.setBound ({});
        const auto& last = c.steps.back();
        EXPECT_FALSE (bound.take (last.channel, last.controller, last.value)) << c.what;
    }
}

TEST (BoundControllers, AFullQueueDropsMovesAndCountsThem)
{
    BoundControllers bound;
    bound.setBound ({ cc (1) });

    for (int i = 0; i < BoundControllers::queueCapacity + 10; ++i)
        EXPECT_TRUE (bound.take (1, 1, i & 127));

    EXPECT_EQ (bound.getNumDropped(), 10u);
    EXPECT_EQ ((int) movesOf (bound).size(), BoundControllers::queueCapacity);
    EXPECT_TRUE (bound.take (1, 1, 5)) << "room again once taken";
    EXPECT_EQ (movesOf (bound).size(), 1u);
}

TEST (BoundControllers, TheEngineThreadCatchesWhileTheMessageThreadBindsAndTakes)
{
    // The engine thread plays values of controllers 1 and 2; the message thread meanwhile binds
    // and unbinds controller 2 and takes the moves. Every value caught is either taken or
    // counted as dropped, none is invented, and each controller's values arrive in order.
    BoundControllers bound;
    bound.setBound ({ cc (1), cc (2) });
    constexpr int rounds = 20000;
    std::atomic<bool> done { false };
    int caught = 0, caughtOne = 0;
    std::vector<int> queuedOne;   // controller 1's values that went into the queue, in order

    std::thread engineThread ([&]
    {
        for (int i = 0; i < rounds; ++i)
        {
            // Only this thread drops, so a count that did not move means the value was queued.
            const auto droppedBefore = bound.getNumDropped();
            const bool one = bound.take (1, 1, i % 100);

            if (one && bound.getNumDropped() == droppedBefore)
                queuedOne.push_back (i % 100);

            caughtOne += one ? 1 : 0;
            caught += (one ? 1 : 0) + (bound.take (1, 2, i % 100) ? 1 : 0);
        }
        done = true;
    });

    std::vector<ControllerMove> taken;
    ControllerMove some[64];

    for (int flip = 0;; ++flip)
    {
        const bool finished = done.load();
        const int n = bound.takeMoves (some, 64);
        taken.insert (taken.end(), some, some + n);
        bound.setBound (flip % 2 == 0 ? std::vector<ControllerKey> { cc (1) } : std::vector<ControllerKey> { cc (1), cc (2) });

        if (finished && n == 0)
            break;
    }

    engineThread.join();

    EXPECT_EQ (caughtOne, rounds) << "controller 1 stayed bound throughout";
    EXPECT_EQ ((juce::uint64) taken.size() + bound.getNumDropped(), (juce::uint64) caught);

    // What the message thread took of controller 1 is exactly what was queued, in its order:
    // a drop skips values but nothing is lost after queuing, repeated or reordered.
    std::vector<int> takenOne;
    for (auto& m : taken)
    {
        ASSERT_TRUE (m.controller == cc (1) || m.controller == cc (2));
        EXPECT_FALSE (m.learned);

        if (m.controller == cc (1))
            takenOne.push_back (m.value);
    }

    EXPECT_EQ (takenOne, queuedOne);
}
