/*
 * Checks the firmware page's own decisions: how it words an information block, which files it
 * accepts, what it asks or reports, and which request it places with the engine. The fixture stops
 * the engine's worker, so a click leaves its request pending, where the probe can read its number
 * and in-flight flag. Since nothing completes a request, tests that click repeatedly have to clear
 * that flag or cancel the request between rounds. Dialog answers are queued before a click, and
 * the recorded messages, questions and file requests are examined after it. The last test goes the
 * other way and hands received data to the librarian to see under which name it is saved.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/EngineTestSupport.h"
#include "maintenance/Firmware.h"
#include "sim/SimMemory.h"
#include "librarian/PatchPatternSequence.h"
#include "model/LibraryRecord.h"
#include "protocol/SysExCodec.h"
#include <gtest/gtest.h>

namespace
{
    /** A 256-byte information block with the given fields; the tag is valid unless told otherwise. */
    std::vector<juce::uint8> infoBlock (uint32_t word0, uint32_t word1, uint32_t word2, uint32_t powerCycles,
                                        uint32_t firmwareVersion, int layoutVersion, bool validTag = true)
    {
        // Starts from zeros, so whatever isn't set below reads as zero.
        std::vector<juce::uint8> block (256, 0);
        SysExCodec::write32 (word0, 0, block.data());
        SysExCodec::write32 (word1, 4, block.data());
        SysExCodec::write32 (word2, 8, block.data());
        SysExCodec::write32 (powerCycles, 12, block.data());
        // With any other tag than the valid one, the page reports the firmware version as unknown,
        // whatever is stored at offset 128.
        SysExCodec::write32 (validTag ? Firmware::infoValidMagic : 0x12345678u, 120, block.data());
        block[124] = (juce::uint8) layoutVersion;
        SysExCodec::write32 (firmwareVersion, 128, block.data());
        std::memcpy (block.data() + 132, "2025-01-3099", 12);      // 11 bytes are read, no terminator
        // The board version is stored low byte first: 2B 00 is shown as 002B.
        block[144] = 0x2b;
        block[145] = 0x00;
        // Copies 16 bytes, including the zero after "Warm Pad" and the text behind it. A reader
        // that ran past the zero would show "garbage".
        std::memcpy (block.data() + 146, "Warm Pad\0garbage", 16);
        return block;
    }

    // Only the start of the advice; its closing words are checked separately where it is expected.
    const juce::String advice = "\n\nThe connected Varek synthesizer has an older firmware version.\n";

    // Returns the file it was given, so a test can create it and name it in one expression.
    juce::File writeFile (const juce::File& file, const std::vector<juce::uint8>& bytes)
    {
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }
}

//==============================================================================
TEST (FirmwareInfo, BlockIsDescribedFieldByField)
{
    // Layout 1 has no name field. The helper fills in the name bytes all the same, so the exact
    // comparison below also proves that they are ignored. The identifier words are printed in hex,
    // the power cycles in decimal.
    const auto current = infoBlock (0x0000ABCD, 0x12, 0xFFFFFFFF, 4711, 0x00010106, 1);

    EXPECT_EQ (Firmware::describeInfoBlock (current.data()),
               juce::String ("\nSystem identifier (3 words):\n0000ABCD-12-FFFFFFFF"
                             "\nFirmware version : 00010106"
                             "\nFirmware build date : 2025-01-309"
                             "\nUI PCB version : 002B"
                             "\nPower cycles : 4711"));

    // Layout 2 adds the active patch name, ending at its zero byte.
    const auto withName = infoBlock (0x0000ABCD, 0x12, 0xFFFFFFFF, 4711, 0x00010106, 2);
    EXPECT_TRUE (Firmware::describeInfoBlock (withName.data())
                     .contains ("\nUI PCB version : 002B\nActive patch name: Warm Pad\nPower cycles : 4711"));
}

TEST (FirmwareInfo, OldOrUnknownFirmwareGetsTheUpdateAdvice)
{
    struct Case { uint32_t version; bool validTag; bool advised; const char* versionLine; };
    // Only the lower 16 bits decide: 0x0106 passes and 0x0105 gets the advice, even with 0002
    // above it. 0xA000 has its top bit set and must still count as newer, which a signed 16-bit
    // comparison would get wrong. In the last case the number is current, but the wrong tag makes
    // it unknown, and that is advised too.
    const Case cases[] = { { 0x00010106, true,  false, "\nFirmware version : 00010106" },
                           { 0x00020105, true,  true,  "\nFirmware version : 00020105" },   // upper half plays no part
                           { 0x00000105, true,  true,  "\nFirmware version : 00000105" },
                           { 0x0001A000, true,  false, "\nFirmware version : 0001A000" },
                           { 0x00010106, false, true,  "\nFirmware version : unknown" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.version) + (c.validTag ? "" : " wrong tag"));
        const auto block = infoBlock (1, 2, 3, 9, c.version, 2, c.validTag);
        const auto text = Firmware::describeInfoBlock (block.data());

        EXPECT_TRUE (text.contains (c.versionLine));
        // These blocks all use layout 2, so here the tag alone decides whether the name is shown.
        // The power cycles appear either way.
        EXPECT_EQ (text.contains ("\nActive patch name: "), c.validTag);
        EXPECT_TRUE (text.contains ("\nPower cycles : 9"));
        EXPECT_EQ (text.contains (advice), c.advised);

        if (c.advised)
        {
            // The space and line break at the end are part of the text compared.
            EXPECT_TRUE (text.endsWith ("and applying with the 'Update firmware' button above. \n"));
            EXPECT_FALSE (text.containsIgnoreCase ("http")) << "no vendor address";
        }
    }
}

//==============================================================================
class FirmwarePage : public ::testing::Test
{
protected:
    EngineHarness h;

    void SetUp() override
    {
        h.open();
        // Has to come before the synthesizer is plugged in and clicks are made, or the worker
        // could take up a request and change the state the probe reads.
        h.stopWorker();   // nothing is sent: every placed request stays pending

        // A synthesizer is connected: a send that would overwrite it made with none is kept
        // by the window until one is, and asked about again then (see Transfers).
        h.ports.plugIn ("Varek-6 test");
        // The tick lets the engine find the new port and open it. If the check after it fails,
        // GoogleTest skips the test body.
        h.secondTick();
        ASSERT_TRUE (probe (h.engine()).synthOutputOpen.load());
    }

    Firmware& page()    { return *h.window->firmware; }

    // Runs the handler directly and returns when it is done, so results can be checked on the next
    // line. Unlike a wait for an idle engine, it lets a test click while a request is pending.
    void click (juce::Button& button)   { button.onClick(); }
};

TEST_F (FirmwarePage, ShowsTheAboutTextWithTheProgramsOwnNameAndNoVendorAddress)
{
    const auto about = page().getAboutText();
    EXPECT_TRUE (about.startsWith ("VarekEdit - software for controlling Varek synthesizers\n\nVersion 1.0.5\n"));
    // The end is trimmed first, because a closing line break would count as one more, empty line.
    EXPECT_EQ (juce::StringArray::fromLines (about.trimEnd()).size(), 5);
    EXPECT_FALSE (about.containsIgnoreCase ("http") || about.containsIgnoreCase ("www"));
    EXPECT_EQ (page().getInfoText(), about);

    const auto block = infoBlock (1, 2, 3, 9, 0x00010106, 1);
    page().updateInfo (block.data());
    // The details are appended straight to the about text; their own leading line break separates
    // the two.
    EXPECT_EQ (page().getInfoText(), about + Firmware::describeInfoBlock (block.data()));
    page().updateInfo (nullptr);
    EXPECT_EQ (page().getInfoText(), about);
}

TEST_F (FirmwarePage, EveryButtonIsRefusedWhileAnotherRequestIsPending)
{
    // With the worker stopped this request never ends, so it blocks each button in the loop.
    ASSERT_TRUE (h.engine().requestPatch (ReplyDestination::librarian));
    const auto file = writeFile (h.folder.getChildFile ("a.setup"), std::vector<juce::uint8> (256, 1));

    for (auto* button : { &page().updateButton, &page().requestBulkButton, &page().sendBulkButton,
                          &page().requestSetupButton, &page().sendSetupButton, &page().infoButton })
    {
        SCOPED_TRACE (button->getButtonText());
        h.dialogs.clearHistory();
        // Offers a file in case a button should open the chooser too early. The empty list of file
        // requests below shows that the busy check comes before it.
        h.dialogs.answerNextFileRequest (file);
        click (*button);

        const auto messages = h.dialogs.getMessages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, juce::String ("Sorry"));
        EXPECT_EQ (messages[0].message, juce::String ("Already busy with another MIDI request"));
        EXPECT_EQ (messages[0].buttonText, juce::String ("OK"));
        EXPECT_TRUE (h.dialogs.getFileRequests().empty());
        // The refused click must also leave the pending request's number as it was.
        EXPECT_EQ (probe (h.engine()).requestNumber.load(), (int) MIDIProcessor::getPatch);
    }
}

TEST_F (FirmwarePage, RequestButtonsPlaceTheirRequests)
{
    struct Case { juce::TextButton* button; int request; };
    const Case cases[] = { { &page().requestBulkButton, MIDIProcessor::memoryBackup },
                           { &page().requestSetupButton, MIDIProcessor::getSetupData },
                           { &page().infoButton, MIDIProcessor::deviceInfo } };

    const auto block = infoBlock (1, 2, 3, 9, 0x00010106, 1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button->getButtonText());
        // Stands in for the worker finishing the previous request; without it the second button
        // would be refused as busy.
        probe (h.engine()).requestInFlight = false;
        // Puts details on show again, so that clearing them can be told from their never having
        // been there.
        page().updateInfo (block.data());
        click (*c.button);
        // Asking again clears the old details; the other requests leave them.
        EXPECT_EQ (page().getInfoText() == page().getAboutText(), c.button == &page().infoButton);
        EXPECT_TRUE (probe (h.engine()).requestInFlight.load());
        EXPECT_EQ (probe (h.engine()).requestNumber.load(), c.request);
        EXPECT_TRUE (h.dialogs.getMessages().empty());
    }
}

TEST_F (FirmwarePage, FilesAreSizeCheckedBeforeTheirBytesGoToTheEngine)
{
    // The button field is an index into the three arrays below, so the enum's order and theirs
    // must agree. A refused case has request 0, which isn't compared.
    struct Case { const char* what; int button; size_t size; bool accepted; int request; };
    enum { update, bulk, setup };
    // Each limit is tried from both sides or one byte off: firmware may have 200 to 1048576 bytes,
    // both ends included, while a memory image must have exactly 3145728 and a setup block exactly
    // 256.
    const Case cases[] = {
        { "firmware too small", update, 199, false, 0 },
        { "smallest firmware", update, 200, true, MIDIProcessor::firmwareUpload },
        { "largest firmware", update, 1048576, true, MIDIProcessor::firmwareUpload },
        { "firmware too large", update, 1048577, false, 0 },
        { "bulk one byte short", bulk, 3145727, false, 0 },
        { "bulk image", bulk, 3145728, true, MIDIProcessor::memoryRestore },
        { "setup one byte long", setup, 257, false, 0 },
        { "setup block", setup, 256, true, MIDIProcessor::loadSetupData },
    };

    juce::TextButton* buttons[] = { &page().updateButton, &page().sendBulkButton, &page().sendSetupButton };
    const char* const extensions[] = { ".mbin", ".dat", ".setup" };
    const char* const titles[] = { "Load firmware", "Load bulk data", "Load setup data" };

    const juce::String startPath = h.folder.getChildFile ("previous.bin").getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        probe (h.engine()).requestInFlight = false;
        // Resets the number as well, so an accepted case can't pass on the one left by the case
        // before.
        probe (h.engine()).requestNumber = 0;
        // An accepted file becomes the new default path, so it is set back for each case.
        h.window->updatePath (startPath);
        h.dialogs.clearHistory();

        // A backup of the right size is the synthesizer's own: its banks pass their check.
        SimMemory memory;
        const auto contents = c.button == bulk && c.size == (size_t) SimMemory::flashSize
                                  ? std::vector<juce::uint8> (memory.flash(), memory.flash() + SimMemory::flashSize)
                                  : std::vector<juce::uint8> (c.size, 0x11);
        const auto file = writeFile (h.folder.getChildFile (juce::String (c.what).replace (" ", "_") + extensions[c.button]), contents);
        h.dialogs.answerNextFileRequest (file);

        // Queued for accepted cases only. A refused file brings up no question, and its unused
        // answer would be left for a later case to pick up.
        if (c.accepted)
            h.dialogs.answerNextQuestion (0);   // asked before anything is sent

        click (*buttons[c.button]);

        const auto requests = h.dialogs.getFileRequests();
        ASSERT_EQ (requests.size(), 1u);
        // False means a chooser for opening a file, not for saving one.
        EXPECT_FALSE (requests[0].save);
        EXPECT_EQ (requests[0].title, juce::String (titles[c.button]));
        EXPECT_EQ (requests[0].wildcard, "*" + juce::String (extensions[c.button]));
        EXPECT_EQ (requests[0].startLocation.getFullPathName(), startPath);

        const auto messages = h.dialogs.getMessages();

        if (c.accepted)
        {
            EXPECT_TRUE (messages.empty());
            EXPECT_TRUE (probe (h.engine()).requestInFlight.load());
            EXPECT_EQ (probe (h.engine()).requestNumber.load(), c.request);
            EXPECT_EQ (h.window->getDefaultPath(), file.getFullPathName());
        }
        else
        {
            ASSERT_EQ (messages.size(), 1u);
            EXPECT_EQ (messages[0].title, juce::String ("Error"));
            EXPECT_EQ (messages[0].message, juce::String ("File size error"));
            EXPECT_FALSE (probe (h.engine()).requestInFlight.load());
            // A file of the wrong size must not become the place where the next chooser starts.
            EXPECT_EQ (h.window->getDefaultPath(), startPath) << "the default path stays";
        }
    }

    // Cancelling the chooser does nothing at all.
    probe (h.engine()).requestInFlight = false;
    // No file answer is queued this time, which the page sees as a cancelled chooser.
    h.dialogs.clearHistory();
    click (page().sendBulkButton);
    EXPECT_TRUE (h.dialogs.getMessages().empty());
    EXPECT_FALSE (probe (h.engine()).requestInFlight.load());
}

TEST_F (FirmwarePage, FirmwareWithAByteOfEightyHexOrMoreIsRefusedAfterThePathIsKept)
{
    // Data bytes within a SysEx message must stay below 0x80, and 0xF7 would end the message
    // early. 0x7F is the highest value allowed.
    struct Case { int badByte; bool refused; };
    const Case cases[] = { { 0xF7, true }, { 0x80, true }, { 0x7F, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.badByte);
        probe (h.engine()).requestInFlight = false;
        h.dialogs.clearHistory();

        std::vector<juce::uint8> image (1000, 0x21);
        // Byte 517 falls in the ninth block of 64 (517 / 64 = 8), so looking at just the start of
        // the image would miss it.
        image[517] = (juce::uint8) c.badByte;
        const auto file = writeFile (h.folder.getChildFile ("image" + juce::String (c.badByte) + ".mbin"), image);
        h.dialogs.answerNextFileRequest (file);

        if (! c.refused)
            h.dialogs.answerNextQuestion (0);

        click (page().updateButton);

        // Holds for refused images too: the size was right, so the path is taken over before the
        // contents are checked. A size error, by contrast, leaves the path alone.
        EXPECT_EQ (h.window->getDefaultPath(), file.getFullPathName());
        EXPECT_EQ (probe (h.engine()).requestInFlight.load(), ! c.refused);

        const auto messages = h.dialogs.getMessages();
        if (c.refused)
        {
            ASSERT_EQ (messages.size(), 1u);
            EXPECT_EQ (messages[0].title, juce::String ("Error"));
            EXPECT_EQ (messages[0].message, juce::String ("Error in firmware data, it appears to be corrupted or incorrect"));
        }
        else
        {
            EXPECT_TRUE (messages.empty());
        }
    }
}

TEST_F (FirmwarePage, ARequestPlacedWhileTheChooserIsOpenIsReportedAsBusyNeverAsBadData)
{
    struct Case { const char* what; juce::TextButton* button; size_t size; };
    const Case cases[] = { { "firmware", &page().updateButton, 1000 },
                           { "bulk", &page().sendBulkButton, 3145728 },
                           { "setup", &page().sendSetupButton, 256 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        probe (h.engine()).requestInFlight = false;
        h.dialogs.clearHistory();

        // The sizes are right, so the size check can't be what stops these files. The bulk file is
        // plain filler, not a memory image from the simulator, and busy must still be the one
        // message shown.
        const auto file = writeFile (h.folder.getChildFile (juce::String (c.what) + ".bin"), std::vector<juce::uint8> (c.size, 0x11));
        h.dialogs.answerNextFileRequest (file);
        // The request is placed after the click has passed its first busy check and before the
        // file comes back, so the page has to notice it at the second step.
        h.dialogs.whileNextFileRequestIsOpen ([this] { h.engine().requestPatch (ReplyDestination::librarian); });
        click (*c.button);

        const auto messages = h.dialogs.getMessages();
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].title, juce::String ("Sorry"));
        EXPECT_EQ (messages[0].message, juce::String ("Already busy with another MIDI request"));
        EXPECT_EQ (probe (h.engine()).requestNumber.load(), (int) MIDIProcessor::getPatch) << "the other request stays";
    }
}

TEST_F (FirmwarePage, ButtonsAndTextFollowTheLayoutRows)
{
    // A button is a quarter of the inner width and a twelfth of the inner height. With the margin
    // of 10, row n starts at 10 + 50 * n: the buttons are in rows 0, 2, 3 and 5, and the text
    // takes the five rows from 7 on, from 360 to 610.
    page().setSize (820, 620);   // 800 x 600 inside: buttons 200 x 50
    const juce::Rectangle<int> expected[] = { { 10, 10, 200, 50 }, { 10, 110, 200, 50 }, { 210, 110, 200, 50 },
                                              { 10, 160, 200, 50 }, { 210, 160, 200, 50 }, { 10, 260, 200, 50 } };
    // Same order as the rectangles above; the loop pairs them by index.
    juce::TextButton* buttons[] = { &page().updateButton, &page().requestBulkButton, &page().requestSetupButton,
                                    &page().sendBulkButton, &page().sendSetupButton, &page().infoButton };

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (buttons[i]->getBounds(), expected[i]) << buttons[i]->getButtonText();

    // The text is found by position, as the seventh child. Adding another child ahead of it would
    // make this look at the wrong component.
    const auto* text = page().getChildComponent (6);
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getBounds(), juce::Rectangle<int> (10, 360, 800, 250));
}

TEST_F (FirmwarePage, SendingAWholeMemorySetupOrFirmwareAsksFirstNamingTheFileItsDateAndWhatItReplaces)
{
    SimMemory memory;
    const std::vector<juce::uint8> backup (memory.flash(), memory.flash() + SimMemory::flashSize);

    // The last text, yes, is both the label of the agreeing button and the first word of the
    // question.
    struct Case { const char* name; juce::TextButton* button; std::vector<juce::uint8> contents; int request;
                  const char* title; const char* replaces; const char* yes; };
    const Case cases[] =
    {
        { "before-gig.dat",  &page().sendBulkButton,  backup, MIDIProcessor::memoryRestore, "Send memory backup?",
          "It replaces ALL the data stored in the Varek-6: every patch, pattern and sequence bank and the global setup.", "Send" },
        { "studio.setup",    &page().sendSetupButton, std::vector<juce::uint8> (256, 0x05), MIDIProcessor::loadSetupData, "Send setup data?",
          "It replaces the Varek-6's global setup data.", "Send" },
        { "v2.mbin",         &page().updateButton,    std::vector<juce::uint8> (3000, 0x21), MIDIProcessor::firmwareUpload, "Upload firmware?",
          "It replaces the Varek-6's firmware. Do not switch the Varek-6 off until the upload is done.", "Upload" },
    };

    // juce::Time counts months from 0, so 2 stands for March. Whole minutes are enough, as the
    // question shows no seconds.
    const juce::Time saved (2026, 2, 14, 21, 30);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeFile (h.folder.getChildFile (c.name), c.contents);
        // Writing the file gives it the current time, so the time must be set afterwards for the
        // question's text to be predictable.
        ASSERT_TRUE (file.setLastModificationTime (saved));

        // Cancelled (or dismissed): nothing goes.
        for (const int answer : { 1, -1 })
        {
            h.dialogs.clearHistory();
            h.dialogs.answerNextFileRequest (file);
            if (answer >= 0)
                h.dialogs.answerNextQuestion (answer);
            click (*c.button);

            const auto questions = h.dialogs.getQuestions();
            ASSERT_EQ (questions.size(), 1u);
            EXPECT_EQ (questions[0].title, juce::String (c.title));
            EXPECT_EQ (questions[0].message, juce::String (juce::String (c.yes) + " " + c.name + " (saved "
                                                           + saved.toString (true, true, false) + ") to the Varek-6?\n" + c.replaces));
            EXPECT_EQ (questions[0].buttons, juce::StringArray ({ c.yes, "Cancel" }));
            EXPECT_EQ (questions[0].dismissAnswer, 1);
            EXPECT_FALSE (probe (h.engine()).requestInFlight.load());
        }

        // Agreed: the request is placed.
        h.dialogs.answerNextFileRequest (file);
        h.dialogs.answerNextQuestion (0);
        click (*c.button);
        EXPECT_TRUE (probe (h.engine()).requestInFlight.load());
        EXPECT_EQ (probe (h.engine()).requestNumber.load(), c.request);
        // Frees the engine for the next case, whose first click would otherwise be refused as
        // busy. The request is named by the pending id that the engine reports.
        h.engine().cancelPendingRequest (h.engine().getTransferStatus().pendingId);
    }
}

TEST_F (FirmwarePage, ABackupWithADamagedRecordIsRefusedAndTheRecordNamed)
{
    SimMemory memory;
    std::vector<juce::uint8> backup (memory.flash(), memory.flash() + SimMemory::flashSize);
    // Flips a single bit inside the record at index 11 of the patch bank at index 4. The message
    // counts banks from 0 and records from 1, hence "patch bank 4, record 12".
    backup[(size_t) (PATCH_BANK_SIZE * 4 + PATCH_SIZE * 11 + 300)] ^= 0x20;
    const auto file = writeFile (h.folder.getChildFile ("bent.dat"), backup);

    h.dialogs.answerNextFileRequest (file);
    // A yes is ready although no question is expected: if one were asked after all, the request
    // would be placed and the last check would catch it.
    h.dialogs.answerNextQuestion (0);
    click (page().sendBulkButton);

    const auto messages = h.dialogs.getMessages();
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].title, juce::String ("Error"));
    // Compares up to the quote that opens the record's name, leaving the name and the rest of the
    // text free.
    EXPECT_TRUE (messages[0].message.startsWith ("Not sent: damaged memory backup: patch bank 4, record 12 (\"")) << messages[0].message;
    EXPECT_TRUE (h.dialogs.getQuestions().empty()) << "refused before anything is asked";
    EXPECT_FALSE (probe (h.engine()).requestInFlight.load());
}

TEST_F (FirmwarePage, AReceivedBackupOrSetupIsSavedWithItsKindsExtension)
{
    auto& librarian = *h.window->patchPatternSequence;
    SimMemory memory;
    const std::vector<juce::uint8> setup (260, 0x07);

    // The data pointers borrow from memory and setup above, which must outlive the cases.
    struct Case { int command; const juce::uint8* data; const char* typed; const char* saved; };
    // A bare name gets the extension of its kind, so "monday" becomes "monday.dat". A name that
    // has an extension keeps it, even one of another kind such as .syx.
    const Case cases[] =
    {
        { SysExCommand::bulkFlash, memory.flash(), "monday",         "monday.dat" },
        { SysExCommand::setupData, setup.data(),   "live",           "live.setup" },
        { SysExCommand::setupData, setup.data(),   "already.setup",  "already.setup" },
        { SysExCommand::bulkFlash, memory.flash(), "as-sysex.syx",   "as-sysex.syx" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        h.dialogs.answerNextFileRequest (h.folder.getChildFile (c.typed));
        librarian.saveData (c.command, c.data);

        EXPECT_TRUE (h.folder.getChildFile (c.saved).existsAsFile());
        // Where an extension was added, the bare name must not have been created as well. The
        // comparison is by text, since one side is a juce::String.
        if (juce::String (c.typed) != c.saved)
        {
            EXPECT_FALSE (h.folder.getChildFile (c.typed).exists());
        }
    }

    // The name made has a file already: asked first, and kept when the answer is no.
    h.dialogs.clearHistory();
    const auto before = h.folder.getChildFile ("monday.dat").getSize();
    // Builds on the loop above, which left monday.dat behind. The chooser returns "monday", which
    // doesn't exist itself, so the clash appears only once the extension is added.
    h.dialogs.answerNextFileRequest (h.folder.getChildFile ("monday"));
    // 1 is the refusing answer, as in the send questions, so saveData must leave the existing file
    // in place.
    h.dialogs.answerNextQuestion (1);
    librarian.saveData (SysExCommand::bulkFlash, memory.flash());

    const auto questions = h.dialogs.getQuestions();
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, juce::String ("Replace monday.dat?"));
    EXPECT_EQ (h.folder.getChildFile ("monday.dat").getSize(), before);
}
