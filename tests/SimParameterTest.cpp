/*
 * Drives the simulated device with MIDI controllers, program changes and knob turns and compares
 * its current patch with a copy changed by the editor's own PatchParameterWriter. A parameter
 * change takes four controllers: 99 gives the page, 98 the parameter, 6 the upper seven bits of
 * the value and 38 the lower seven. Controller 38 completes the change, and the device remembers
 * the other three, so a sender may leave out those that have not changed. Changes touch the
 * current patch only; the preset programs keep their contents until something else writes them.
 */
#include "tests/SimTestSupport.h"
#include "model/PatchParameterWriter.h"
#include "protocol/crcCalculator.h"
#include "protocol/SysExCodec.h"

#include <cstring>

namespace
{
    using Bytes = SimHarness::Bytes;

    Bytes controller (int number, int value, int channel = 1)
    {
        const auto m = juce::MidiMessage::controllerEvent (channel, number, value);
        return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize());
    }

    // Returns a copy, so the result stays as it was while the device goes on changing its patch.
    Bytes currentPatch (SimDevice& device)
    {
        return Bytes (device.getMemory().currentPatch(), device.getMemory().currentPatch() + 4096);
    }

    /** The editor's model of the same change, for comparison. */
    void applyLikeTheEditor (Bytes& patch, int page, int parameter, int value14)
    {
        // Splits the 14-bit value into two 7-bit halves: 6000 becomes 46 and 112, since 46 * 128 +
        // 112 = 6000.
        NRPNmessage_t m;
        m.page = (uint8_t) page;
        m.parameter = (uint8_t) parameter;
        m.valueMSB = (uint8_t) (value14 >> 7);
        m.valueLSB = (uint8_t) (value14 & 0x7F);
        PatchParameterWriter::applyParameterChange (*reinterpret_cast<tAllParams*> (patch.data()), m);
    }
}

TEST (SimParameters, NrpnChangesReachTheCurrentPatchAsTheyReachTheEditorsCopy)
{
    SimHarness sim;
    auto expected = currentPatch (sim.device);

    // OSC2 pitch raw 6000, then (repeats left out) raw 6001 with only controller 38.
    for (auto& m : { controller (99, 10), controller (98, 1), controller (6, 6000 >> 7), controller (38, 6000 & 0x7F),
                     controller (38, 6001 & 0x7F) })
        sim.feed (m);

    applyLikeTheEditor (expected, 10, 1, 6000);
    // The upper half remembered from 6000 is 46, so a lone 113 on controller 38 makes 5888 + 113 =
    // 6001.
    applyLikeTheEditor (expected, 10, 1, (6000 & ~0x7F) | (6001 & 0x7F));
    // Five controllers but two changes: only the two messages with controller 38 complete one.
    EXPECT_EQ (sim.device.getStats().parameterChanges, 2);
    EXPECT_TRUE (currentPatch (sim.device) == expected);

    // Global EG2 attack, page 0, written as an EG time.
    for (auto& m : { controller (99, 0), controller (98, 21), controller (6, 8192 >> 7), controller (38, 0) })
        sim.feed (m);

    applyLikeTheEditor (expected, 0, 21, 8192);
    EXPECT_TRUE (currentPatch (sim.device) == expected);

    // The status the editor compares with its own patch agrees.
    const auto status = SimHarness::decode (sim.request (17));
    // Bytes 4 to 7 of the decoded status hold the checksum of the device's current patch.
    EXPECT_EQ (SysExCodec::read32 (4, status.data()), crcCalculator::crcFastSTMF4Patch (expected.data()));
}

TEST (SimParameters, IncompleteOrForeignChannelControllersChangeNothing)
{
    SimHarness sim;
    const auto before = currentPatch (sim.device);

    // A change needs page, parameter and upper value half first; without them controller 38 has
    // nothing to complete and must be ignored.
    sim.feed (controller (38, 5));                                  // nothing seen before it
    sim.feed (controller (99, 24));
    sim.feed (controller (98, 1));
    sim.feed (controller (38, 5));                                  // still no value MSB
    // A complete set of four, so only its channel keeps it from being applied.
    for (auto& m : { controller (99, 24, 2), controller (98, 1, 2), controller (6, 70, 2), controller (38, 5, 2) })
        sim.feed (m);                                               // channel 2 is another instrument's

    EXPECT_EQ (sim.device.getStats().parameterChanges, 0);
    EXPECT_TRUE (currentPatch (sim.device) == before);
}

TEST (SimParameters, ProgramChangesSelectPresetProgramsAndDropUnsavedChanges)
{
    SimHarness sim;
    auto& memory = sim.device.getMemory();

    for (auto& m : { controller (99, 24), controller (98, 1), controller (6, 70), controller (38, 5) })
        sim.feed (m);

    // Makes sure there is an unsaved change to lose; otherwise the comparisons after the program
    // changes would prove nothing.
    ASSERT_NE (std::memcmp (memory.currentPatch(), memory.presetProgram (0), 4096), 0);

    const auto change = [&] (int program)
    {
        const auto m = juce::MidiMessage::programChange (1, program);
        sim.feed (Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()));
    };

    change (3);
    EXPECT_EQ (memory.getCurrentProgram(), 3);
    EXPECT_EQ (std::memcmp (memory.currentPatch(), memory.presetProgram (3), 4096), 0);

    // Back to the program that was edited: it loads without the edit, which lived only in the
    // current patch.
    change (0);
    EXPECT_EQ (std::memcmp (memory.currentPatch(), memory.presetProgram (0), 4096), 0);

    change (5);   // the instrument has five programs
    EXPECT_EQ (memory.getCurrentProgram(), 0);
    // The refused change to program 5 is not counted.
    EXPECT_EQ (sim.device.getStats().programChanges, 2);
}

TEST (SimParameters, OwnKnobsSendNrpnWithAndWithoutRepeats)
{
    struct Turn { int page, parameter, value14; };
    // Each turn differs from the one before in chosen parts: first only the lower half (100 to
    // 101), then both halves (8492 is 66 and 44), then only the page, then the parameter and the
    // value.
    const Turn turns[] = { { 24, 1, 8192 + 100 }, { 24, 1, 8192 + 101 }, { 24, 1, 8192 + 300 }, { 25, 1, 8192 + 300 }, { 25, 26, 8192 } };

    // Controller numbers sent for each turn.
    const std::vector<std::vector<int>> withRepeats (5, { 99, 98, 6, 38 });
    // Controller 38 is in every row, even when the lower half is the same as before, because it
    // completes the change.
    const std::vector<std::vector<int>> leavingOut = { { 99, 98, 6, 38 }, { 38 }, { 6, 38 }, { 99, 38 }, { 98, 6, 38 } };

    for (bool leaveOut : { false, true })
    {
        SCOPED_TRACE (leaveOut ? "leaving out repeats" : "every controller");
        // A new harness for each pass, so the first turn finds nothing remembered and must send
        // all four controllers.
        SimHarness sim;
        auto expected = currentPatch (sim.device);

        for (size_t i = 0; i < std::size (turns); ++i)
        {
            sim.sent.clear();
            sim.device.turnKnob (turns[i].page, turns[i].parameter, turns[i].value14, leaveOut);
            applyLikeTheEditor (expected, turns[i].page, turns[i].parameter, turns[i].value14);

            std::vector<int> numbers;
            for (auto& bytes : sim.sent)
            {
                ASSERT_EQ (bytes.size(), 3u);
                EXPECT_EQ (bytes[0], 0xB0);   // controller, channel 1
                numbers.push_back (bytes[1]);
            }

            EXPECT_EQ (numbers, (leaveOut ? leavingOut : withRepeats)[i]) << "turn " << i;
            // The last message of a turn is controller 38, so it carries the lower seven bits of
            // the value.
            EXPECT_EQ (sim.sent.back()[2], turns[i].value14 & 0x7F);
        }

        // A knob turn must change the instrument's own patch as well as send it.
        EXPECT_TRUE (currentPatch (sim.device) == expected);
    }
}

TEST (SimParameters, DisplayFollowsOutsideChangesOnlyWithExternalPageChange)
{
    SimHarness sim;
    const auto idle = sim.device.getDisplay().getImage();
    const auto lpfChange = [&] (int value)
    {
        for (auto& m : { controller (99, 24), controller (98, 1), controller (6, value >> 7), controller (38, value & 0x7F) })
            sim.feed (m);
    };

    lpfChange (8192 + 2000);
    EXPECT_TRUE (sim.device.getDisplay().getImage() == idle);

    sim.request (17, 1);                     // the editor asks for "EXT. PAGE CHANGE"
    // Taken after the request, so that whatever the request itself alters on the display is not
    // mistaken for the effect of the change.
    const auto withFlag = sim.device.getDisplay().getImage();
    // The same value as before: the page is shown because a change arrived, even though the patch
    // stays the same.
    lpfChange (8192 + 2000);
    const auto showingChange = sim.device.getDisplay().getImage();
    EXPECT_FALSE (showingChange == withFlag);

    // A higher value lights more of the bar.
    const auto litInBar = [] (const std::array<uint8_t, SimDisplay::imageSize>& image)
    {
        int lit = 0;
        // One pixel row, 64 bytes of two pixels each; both halves of a byte are counted, whatever
        // their level.
        for (int k = SimDisplay::barTop * 64; k < (SimDisplay::barTop + 1) * 64; ++k)
            lit += ((image[(size_t) k] & 0x0F) > 0) + ((image[(size_t) k] >> 4) > 0);
        return lit;
    };

    lpfChange (8192 + 4000);
    EXPECT_GT (litInBar (showingChange), 0);
    EXPECT_GT (litInBar (sim.device.getDisplay().getImage()), litInBar (showingChange));
}
