#include "tests/MIDIProcessorProbe.h"
#include "tests/LibrarianTestSupport.h"
#include "tests/SimEndToEndFixture.h"
#include "sim/VarekSimulator.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int librarianTab = 2;

    std::vector<juce::uint8> fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return bytesOf (block);
    }
}

/**
    The librarian page driven through its buttons against the simulated Varek-6 on virtual
    ports, with the engine's worker thread running.
*/
class LibrarianEndToEnd : public SimEndToEnd
{
protected:
    void SetUp() override
    {
        SimEndToEnd::SetUp();
        h.window->setActiveTab (librarianTab);
        page().setSize (1280, 720);
        connect();
    }

    PatchPatternSequence& page()    { return *h.window->patchPatternSequence; }

    void press (juce::Button& button)
    {
        if (button.getRadioGroupId() != 0)
            button.setToggleState (true, juce::sendNotification);
        else
            button.onClick();
    }

    void show (int kind, bool bank, int destinationIndex)
    {
        press (kind == 0 ? page().patchModeButton : kind == 1 ? page().patternModeButton : page().sequenceModeButton);
        press (bank ? page().bankButton : page().singleButton);
        page().destinationChooser.setSelectedItemIndex (destinationIndex);
    }

    const juce::MemoryBlock& slots (int kind)
    {
        return kind == 0 ? page().getPatchSlots() : kind == 1 ? page().getPatternSlots() : page().getSequenceSlots();
    }

    std::vector<juce::uint8> simBank (int kind, int bank)
    {
        return sim.withDevice ([&] (SimDevice& d)
        {
            auto& m = d.getMemory();
            const auto* data = kind == 0 ? m.patchBank (bank) : kind == 1 ? m.patternBank (bank) : m.sequenceBank (bank);
            return std::vector<juce::uint8> (data, data + LibraryRecord::info (kind).bankSize());
        });
    }

    /** Waits until everything paced so far is out: while a paced transfer runs, the engine
        refuses to start another. */
    void pastPacing()
    {
        ASSERT_TRUE (h.waitUntilSent());
    }

    /** Presses Request and waits until the slots hold what the synthesizer sent. */
    void requestAndWait (const std::vector<juce::uint8>& expected, int kind)
    {
        ASSERT_TRUE (h.waitUntil ([&] { return ! probe (h.engine()).requestInFlight.load(); }));
        pastPacing();
        press (page().requestButton);
        ASSERT_TRUE (h.waitUntil ([&] { return bytesOf (slots (kind)) == expected; }, 20000))
            << h.engine().getInfoMessage (synthInputMessage) << " / " << h.engine().getInfoMessage (synthOutputMessage)
            << ", requests answered: " << stats().requestsAnswered;
        settle();
    }

    /** Presses Send and waits until the synthesizer has taken the transfer. */
    void sendAndWait()
    {
        const int before = stats().transfersApplied;
        pastPacing();
        press (page().sendButton);
        ASSERT_TRUE (h.waitUntil ([&] { return stats().transfersApplied > before; }, 20000, false))
            << "rejected: " << stats().transfersRejected;
        settle();
    }
};

TEST_F (LibrarianEndToEnd, ABankRequestedSavedClearedLoadedSentAndRequestedBackIsTheSameBytes)
{
    struct Case { int kind; int sourceBank; int targetBank; const char* file; };
    const Case cases[] =
    {
        { 0, 1, 3, "bank.bpatch" },
        { 1, 2, 3, "bank.bpatt" },
        { 2, 0, 1, "bank.bseq" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto original = simBank (c.kind, c.sourceBank);
        ASSERT_NE (original, simBank (c.kind, c.targetBank));

        // Request the bank.
        show (c.kind, true, c.sourceBank);
        requestAndWait (original, c.kind);

        // Save it, clear the slots, load it back.
        const auto file = h.folder.getChildFile (c.file);
        h.dialogs.answerNextFileRequest (file);
        press (page().saveButton);
        EXPECT_EQ (fileBytes (file), original);

        press (page().clearButton);
        EXPECT_EQ (bytesOf (slots (c.kind)), std::vector<juce::uint8> (original.size(), 0));
        h.dialogs.answerNextFileRequest (file);
        press (page().loadButton);
        EXPECT_EQ (bytesOf (slots (c.kind)), original);

        // Send it to another FLASH bank, then fetch that bank into cleared slots.
        page().destinationChooser.setSelectedItemIndex (c.targetBank);
        sendAndWait();
        EXPECT_EQ (simBank (c.kind, c.targetBank), original);

        press (page().clearButton);
        page().destinationChooser.setSelectedItemIndex (c.targetBank);
        requestAndWait (original, c.kind);
        EXPECT_EQ (bytesOf (slots (c.kind)), original);
    }

    EXPECT_TRUE (h.dialogs.getMessages().empty());
}

TEST_F (LibrarianEndToEnd, ASingleItemSentToTheSynthComesBackAsItsCurrentItem)
{
    // Patch to "Preset RAM: 2", pattern to "Location: C", sequence to "Current RAM": each
    // becomes the synthesizer's current item, which a single request fetches.
    struct Case { int kind; int destinationIndex; };
    const Case cases[] = { { 0, 1 }, { 1, 2 }, { 2, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        show (c.kind, false, 0);
        page().bankList.selectRow (1);
        const auto record = namedRecord (c.kind, "From the editor", 30 + c.kind);
        std::memcpy (page().getSlot (c.kind, 1), record.data(), record.size());
        page().bankList.selectRow (0);
        page().bankList.selectRow (1);
        ASSERT_EQ (page().nameEditor.getText().trimEnd(), juce::String ("From the editor"));

        page().destinationChooser.setSelectedItemIndex (c.destinationIndex);
        sendAndWait();

        // Fetched into another row.
        page().bankList.selectRow (4);
        const auto size = (size_t) LibraryRecord::info (c.kind).recordSize;
        ASSERT_TRUE (h.waitUntil ([&] { return ! probe (h.engine()).requestInFlight.load(); }));
        pastPacing();
        press (page().requestButton);
        ASSERT_TRUE (h.waitUntil ([&] { return bytesOf (slots (c.kind), 4 * size, size) == record; }, 20000))
            << h.engine().getInfoMessage (synthInputMessage);
        settle();
        EXPECT_EQ (page().getListRowLabel (0, 4).trimEnd(), juce::String ("[05] From the editor"));
    }
}
