/*
 * Runs the editor's memory backup, setup, firmware and info transfers to their end and checks what
 * arrived. The fixture's tests press a page button, let the engine's worker talk to the simulator,
 * and poll until a file, the page text or the simulated memory has the expected contents. File and
 * question dialogs are answered from queues, so an answer has to be queued before the button that
 * needs it is pressed. The last test leaves the simulator out: it uploads to a plain virtual port
 * and compares the packets and their time stamps with what the codec and the chosen rate predict.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/SimEndToEndFixture.h"
#include "maintenance/Firmware.h"
#include "sim/VarekSimulator.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>

namespace
{
    constexpr int firmwareTab = 3;

    // Gives an empty vector when the file can't be read, so a comparison with real contents fails
    // as an ordinary expectation.
    std::vector<juce::uint8> fileBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        if (! file.loadFileAsData (block))
            return {};
        auto* data = static_cast<const juce::uint8*> (block.getData());
        return { data, data + block.getSize() };
    }

    /** A firmware image: every byte below 0x80, none of them zero. */
    std::vector<juce::uint8> firmwareImage (size_t size)
    {
        std::vector<juce::uint8> image (size);
        // The remainder is 0 to 126, so adding 1 keeps each byte in 1 to 127. The i / 128 term
        // shifts the pattern as it goes on: byte 1 is 38, while byte 128, which would otherwise be
        // 38 too, is 39. Swapped or repeated blocks therefore show up in a comparison.
        for (size_t i = 0; i < size; ++i)
            image[i] = (juce::uint8) (1 + (i * 37 + i / 128) % 127);
        return image;
    }
}

/**
    The Firmware/Backup/Info page driving the engine, with its worker thread, against the
    simulated Varek-6 over virtual ports.
*/
class FirmwareEndToEnd : public SimEndToEnd
{
protected:
    void SetUp() override
    {
        SimEndToEnd::SetUp();
        h.window->setActiveTab (firmwareTab);
        connect();
    }

    Firmware& page()           { return *h.window->firmware; }

    /** A whole memory image takes the simulator longer to take in. */
    void settle()              { SimEndToEnd::settle (20000); }

    /** Lets the editor's paced sends go out, so the next one is not refused as busy. */
    void pastThePacing()
    {
        // The order matters: what is already queued goes out first, then the harness clock jumps
        // ahead and a tick lets the editor see the new time. The test itself doesn't wait for that
        // long.
        ASSERT_TRUE (h.waitUntilSent());
        h.now += 60000;
        h.tick();
        settle();
    }

    // Waits for the running request to end, because the page refuses a click while one is in
    // flight. Clearing the history makes a message found afterwards belong to this click. Callers
    // queue their dialog answers before calling this, so they rely on clearHistory() leaving
    // queued answers alone. A failed ASSERT leaves only this helper, not the calling test.
    void press (juce::Button& button)
    {
        ASSERT_TRUE (h.waitUntil ([&] { return ! probe (h.engine()).requestInFlight.load(); }));
        h.dialogs.clearHistory();
        button.onClick();
        // The streamed part is evaluated only on failure, so element 0 is read just when the list
        // has one.
        ASSERT_TRUE (h.dialogs.getMessages().empty()) << h.dialogs.getMessages()[0].message;
    }

    // The bytes are copied inside the withDevice callback, so no pointer into the simulator's
    // memory gets out of it.
    std::vector<juce::uint8> synthFlash()
    {
        return sim.withDevice ([] (SimDevice& d)
        {
            auto* f = d.getMemory().flash();
            return std::vector<juce::uint8> (f, f + MIDIProcessor::memoryImageSize);
        });
    }

    std::vector<juce::uint8> synthSetup()
    {
        return sim.withDevice ([] (SimDevice& d)
        {
            auto* s = d.getMemory().setupData();
            return std::vector<juce::uint8> (s, s + MIDIProcessor::setupDataSize);
        });
    }
};

TEST_F (FirmwareEndToEnd, InfoShowsTheSynthesizersIdentity)
{
    // Puts the text back to the plain about text, so the details waited for below must come from
    // this request's reply.
    page().updateInfo (nullptr);
    press (page().infoButton);

    ASSERT_TRUE (h.waitUntil ([&] { return page().getInfoText().contains ("Power cycles"); }, 20000))
        << h.engine().getInfoMessage (0) << " / " << h.engine().getInfoMessage (1) << " answered " << stats().requestsAnswered;
    const auto text = page().getInfoText();

    EXPECT_TRUE (text.startsWith (page().getAboutText()));
    // The second word is printed as 36, without the padding to eight digits that the first one
    // gets.
    EXPECT_TRUE (text.contains ("\nSystem identifier (3 words):\n0056524B-36-2F41C0DE"));
    EXPECT_TRUE (text.contains ("\nFirmware version : 00010107\nFirmware build date : 2024-11-05\nUI PCB version : 0003"));
    EXPECT_TRUE (text.contains ("\nActive patch name: "));
    EXPECT_TRUE (text.contains ("\nPower cycles : 17"));
    EXPECT_FALSE (text.contains ("older firmware")) << "1.07 is current";
}

TEST_F (FirmwareEndToEnd, BackupThenRestoreBringsTheWholeMemoryBackByteForByte)
{
    const auto original = synthFlash();
    const auto backup = h.folder.getChildFile ("everything.dat");

    h.dialogs.answerNextFileRequest (backup);
    press (page().requestBulkButton);
    // Polls for the full length rather than for the file's existence, since a file could exist
    // before its last bytes are written.
    ASSERT_TRUE (h.waitUntil ([&] { return backup.getSize() == MIDIProcessor::memoryImageSize; }, 30000));
    EXPECT_TRUE (fileBytes (backup) == original) << "the backup file is the synthesizer's memory";
    settle();

    // The memory is changed all over, then restored from the file.
    sim.withDevice ([] (SimDevice& d)
    {
        auto* f = d.getMemory().flash();
        // Inverting a byte is sure to change it, whatever it held. Steps of 1000 touch bytes
        // throughout the image, so restoring just a part of it could not pass.
        for (int i = 0; i < MIDIProcessor::memoryImageSize; i += 1000)
            f[i] = (juce::uint8) ~f[i];
    });
    // Without a real difference here, the wait after the restore would succeed before anything was
    // sent.
    ASSERT_FALSE (synthFlash() == original);

    // The counter runs on from the backup phase, so the failure message reports the difference.
    const int appliedBefore = stats().transfersApplied;
    h.dialogs.answerNextFileRequest (backup);
    h.dialogs.answerNextQuestion (0);   // "Send" / "Upload" when asked first
    press (page().sendBulkButton);
    ASSERT_TRUE (h.waitUntil ([&] { return synthFlash() == original; }, 60000))
        << "transfers applied " << stats().transfersApplied - appliedBefore << ", rejected " << stats().transfersRejected;
    EXPECT_EQ (stats().transfersRejected, 0);
}

TEST_F (FirmwareEndToEnd, SetupDataRoundTripsThroughAFile)
{
    const auto original = synthSetup();
    const auto file = h.folder.getChildFile ("global.setup");

    h.dialogs.answerNextFileRequest (file);
    press (page().requestSetupButton);
    ASSERT_TRUE (h.waitUntil ([&] { return file.getSize() == MIDIProcessor::setupDataSize; }, 20000));
    EXPECT_TRUE (fileBytes (file) == original);
    settle();

    // Overwrites the block in the simulator directly, behind the editor's back; the file is then
    // the one source of the old contents.
    sim.withDevice ([] (SimDevice& d) { std::memset (d.getMemory().setupData(), 0x5A, 256); });
    ASSERT_FALSE (synthSetup() == original);

    pastThePacing();
    h.dialogs.answerNextFileRequest (file);
    h.dialogs.answerNextQuestion (0);   // "Send" / "Upload" when asked first
    press (page().sendSetupButton);
    ASSERT_TRUE (h.waitUntil ([&] { return synthSetup() == original; }, 20000));
}

TEST_F (FirmwareEndToEnd, FirmwareFileIsTakenWholeBySynthesizer)
{
    // 5000 bytes are 78 packets of 64 and a rest of 8. The exact comparison at the end shows that
    // the short last packet adds no padding to the image.
    const auto image = firmwareImage (5000);
    const auto file = h.folder.getChildFile ("new.mbin");
    file.replaceWithData (image.data(), image.size());

    pastThePacing();
    h.dialogs.answerNextFileRequest (file);
    h.dialogs.answerNextQuestion (0);   // "Send" / "Upload" when asked first
    press (page().updateButton);

    ASSERT_TRUE (h.waitUntil ([&] { return stats().firmwareImages == 1; }, 20000));
    EXPECT_TRUE (sim.withDevice ([] (SimDevice& d) { return d.getLastFirmware(); }) == image);
}

//==============================================================================
TEST (FirmwareUpload, PacketsAreSixtyFourImageBytesEachPacedAtTheChosenRate)
{
    struct Case { int choice; double rate; size_t size; };
    // The rate is in bytes per second. 1000 bytes make 1000 / 64 + 1 = 16 packets, the last
    // holding 40 image bytes; 256 bytes make 4 + 1 = 5.
    const Case cases[] = { { 7, 3044.0, 1000 }, { 1, 110000.0, 1000 }, { 4, 18301.0, 256 } };   // a whole number of packets ends with an empty one

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.choice);
        // A harness for each case, because the rate choice is handed over in the settings text
        // when the editor opens.
        EngineHarness h;
        auto synth = h.ports.plugIn ("Varek-6 Test");
        h.open ("<VALUE name=\"MIDIsendRate\" val=\"" + juce::String (c.choice) + "\"/>\n");
        h.window->setActiveTab (firmwareTab);
        h.secondTick();
        ASSERT_TRUE (h.waitUntil ([&] { return ! probe (h.engine()).requestInFlight.load(); }, 10000, false));
        ASSERT_TRUE (h.waitUntilActivePatchSent());   // the patch sent when the output opened
        // From here on the port holds nothing but the upload, which the exact packet count below
        // depends on.
        synth->clearReceived();

        const auto image = firmwareImage (c.size);
        const auto file = h.folder.getChildFile ("fw.mbin");
        file.replaceWithData (image.data(), image.size());
        h.dialogs.answerNextFileRequest (file);
        h.dialogs.answerNextQuestion (0);   // "Send" / "Upload" when asked first
        h.window->firmware->updateButton.onClick();
        ASSERT_TRUE (h.dialogs.getMessages().empty()) << h.dialogs.getMessages()[0].message;

        const int packets = (int) c.size / 64 + 1;
        ASSERT_TRUE (synth->waitForReceived ((size_t) packets, 20000));
        const auto received = synth->getReceived();
        ASSERT_EQ (received.size(), (size_t) packets);

        double offset = 0.0;
        for (int i = 0; i < packets; ++i)
        {
            SCOPED_TRACE (i);
            const auto expected = SysExCodec::prepareSysExPacket (i, image.data(), 64, (int) c.size, packets,
                                                                  70, 0, 0, 0, 6, 1);
            const auto& message = received[(size_t) i].message;
            // Has to stop the test on a mismatch: the memcmp below reads expected.size() bytes
            // from both sides.
            ASSERT_EQ (message.getRawDataSize(), expected.size());
            EXPECT_EQ (std::memcmp (message.getRawData(), expected.getRawDataPointer(), (size_t) expected.size()), 0);

            // Due when the bytes before it have gone out at the chosen rate.
            EXPECT_GT (message.getTimeStamp(), 0.0) << "paced";
            // Times are compared relative to the first packet, in milliseconds with a tolerance of
            // 1. At 3044 bytes per second, a packet with 3044 bytes ahead of it would be due 1000
            // ms after the first.
            EXPECT_NEAR (message.getTimeStamp() - received[0].message.getTimeStamp(),
                         offset * 1000.0 / c.rate, 1.0);
            // Added after the check, so packet 0 is expected at offset 0 and each later one after
            // the full messages before it, SysEx framing included.
            offset += expected.size();
        }
    }
}
