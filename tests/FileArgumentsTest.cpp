/*
 * Opens data files through the same entry the command line uses and checks where each kind ends
 * up: in a slot, in a whole bank after a question, or shown on the page that can send it. These
 * tests share a window whose worker thread is stopped. The later tests start the real program
 * twice with a home folder of its own. They follow a file from the second start to the running
 * editor through the port file, and see its arrival in the saved settings.
 */
#include "tests/MIDIProcessorProbe.h"
#include "tests/LibrarianTestSupport.h"
#include "app/DataFileOpener.h"
#include "app/InstanceHandOver.h"
#include "tests/TemporaryFolder.h"
#include "model/RecordName.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

// Data files opened from the command line or the file manager, and a second start of the
// editor handing its files to the one already running.

namespace
{
    juce::File writeFile (const juce::File& folder, const juce::String& name, const std::vector<juce::uint8>& bytes)
    {
        auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // The padding after the name is dropped, so it compares equal to the plain text.
    juce::String nameInSlot (PatchPatternSequence& page, int kind, int slot)
    {
        return RecordName::getName (page.getSlot (kind, slot)).trimEnd();
    }
}

class FileArguments : public ::testing::Test
{
protected:
    EngineHarness h;
    // Kept apart from the harness's own folder, which holds the window's settings.
    TemporaryFolder files;

    void SetUp() override
    {
        h.open();
        // With the worker stopped, no pass runs behind the test's back while it looks at slots and
        // at the request flag.
        h.stopWorker();
    }

    PatchPatternSequence& librarian()     { return *h.window->patchPatternSequence; }
};

TEST_F (FileArguments, KindsAreTakenFromTheExtensionInAnyCase)
{
    // A recordKind of -1 marks kinds that have no record type; for those the test makes no claim
    // about what kindOf leaves in the variable.
    struct Case { const char* name; DataFileOpener::Kind kind; int recordKind; };
    const Case cases[] = {
        { "a.patch",  DataFileOpener::Kind::single, 0 }, { "a.BPATCH", DataFileOpener::Kind::bank, 0 },
        { "a.patt",   DataFileOpener::Kind::single, 1 }, { "a.bpatt",  DataFileOpener::Kind::bank, 1 },
        { "a.seq",    DataFileOpener::Kind::single, 2 }, { "a.bseq",   DataFileOpener::Kind::bank, 2 },
        { "a.dat",    DataFileOpener::Kind::memoryBackup, -1 }, { "a.setup", DataFileOpener::Kind::setupData, -1 },
        { "a.mbin",   DataFileOpener::Kind::firmware, -1 }, { "a.txt", DataFileOpener::Kind::none, -1 },
        { "patch",    DataFileOpener::Kind::none, -1 },
    };

    for (const auto& c : cases)
    {
        int recordKind = -1;
        EXPECT_EQ (DataFileOpener::kindOf (juce::File ("/tmp").getChildFile (c.name), &recordKind), c.kind) << c.name;

        if (c.recordKind >= 0)
        {
            EXPECT_EQ (recordKind, c.recordKind) << c.name;
        }
    }
}

TEST_F (FileArguments, TheCommandLineNamesFilesRelativeToWhereTheEditorStarted)
{
    // The line mixes a plain switch, a quoted name with a space, an absolute path and a switch
    // whose value, 500, must not be taken for a file. Only the relative names are placed in the
    // given folder.
    const auto folder = files.get();
    const auto found = DataFileOpener::filesIn ("--demo \"my bank.bpatch\" /abs/one.patch --quit-after-ms 500 two.seq",
                                                folder);

    ASSERT_EQ (found.size(), 3);
    EXPECT_EQ (found[0], folder.getChildFile ("my bank.bpatch"));
    EXPECT_EQ (found[1], juce::File ("/abs/one.patch"));
    EXPECT_EQ (found[2], folder.getChildFile ("two.seq"));
}

TEST_F (FileArguments, ASingleItemGoesIntoTheCurrentSlotOfItsKindAndTheLibrarianShowsIt)
{
    const auto pattern = writeFile (files.get(), "groove.patt", namedRecord (LibraryRecord::pattern, "Groove", 5));

    EXPECT_TRUE (DataFileOpener::open (*h.window, pattern));
    EXPECT_EQ (h.window->getActiveTabIndex(), 2);
    EXPECT_EQ (librarian().getMode(), (int) LibraryRecord::pattern);
    EXPECT_FALSE (librarian().isBankMode());
    EXPECT_EQ (nameInSlot (librarian(), LibraryRecord::pattern, librarian().getCurrentItem (LibraryRecord::pattern)),
               juce::String ("Groove"));
    EXPECT_TRUE (h.dialogs.getQuestions().empty()) << "a single item asks nothing";
    EXPECT_EQ (h.window->getDefaultPath(), pattern.getFullPathName()) << "the next chooser starts beside it";
}

TEST_F (FileArguments, ABankAsksFirstAndReplacesTheSlotsOnlyWhenTheUserSaysLoad)
{
    const auto bank = writeFile (files.get(), "live set.bpatch", namedBank (LibraryRecord::patch, "Set", 11));
    const auto before = nameInSlot (librarian(), LibraryRecord::patch, 7);

    // Cancel: nothing changes.
    EXPECT_FALSE (DataFileOpener::open (*h.window, bank));
    ASSERT_EQ (h.dialogs.getQuestions().size(), 1u);
    const auto question = h.dialogs.getQuestions().back();
    EXPECT_TRUE (question.message.contains ("live set.bpatch")) << question.message;
    EXPECT_TRUE (question.message.contains ("50 patch slots")) << question.message;
    EXPECT_EQ (question.buttons, juce::StringArray ({ "Load", "Cancel" }));
    EXPECT_EQ (nameInSlot (librarian(), LibraryRecord::patch, 7), before);

    // Load: every slot of the kind takes the bank, shown in bank mode.
    h.dialogs.answerNextQuestion (0);
    // The question is asked and answered inside open, so the answer has to be queued before the
    // call. Answer 0 is the first button, "Load".
    EXPECT_TRUE (DataFileOpener::open (*h.window, bank));
    EXPECT_TRUE (librarian().isBankMode());
    EXPECT_EQ (librarian().getMode(), (int) LibraryRecord::patch);

    // The first slot, one in between and the last of the 50. Names count from 1, so slot 7 holds
    // "Set 8".
    for (int slot : { 0, 7, 49 })
        EXPECT_EQ (nameInSlot (librarian(), LibraryRecord::patch, slot), "Set " + juce::String (slot + 1));
}

TEST_F (FileArguments, AFileOfTheWrongSizeOrUnknownKindIsRefusedWithAMessage)
{
    // The three files fail for different reasons: a known extension with the wrong size, an
    // unknown extension, and below a path where no file was ever written.
    const auto shortPatch = writeFile (files.get(), "short.patch", std::vector<juce::uint8> (100, 1));
    const auto other = writeFile (files.get(), "notes.txt", std::vector<juce::uint8> (10, 65));
    const auto before = nameInSlot (librarian(), LibraryRecord::patch, 0);

    EXPECT_FALSE (DataFileOpener::open (*h.window, shortPatch));
    EXPECT_FALSE (DataFileOpener::open (*h.window, other));
    EXPECT_FALSE (DataFileOpener::open (*h.window, files.get().getChildFile ("gone.patch")));

    const auto messages = h.dialogs.getMessages();
    // The messages come in the order of the open calls, and the count is asserted before they are
    // indexed.
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (messages[0].message, juce::String ("Patch file size error"));
    EXPECT_TRUE (messages[1].message.contains ("notes.txt"));
    EXPECT_TRUE (messages[2].message.contains ("gone.patch"));
    EXPECT_EQ (nameInSlot (librarian(), LibraryRecord::patch, 0), before);
}

TEST_F (FileArguments, BackupsSetupDataAndFirmwareAreShownWhereTheyAreSentAndNeverSent)
{
    struct Case { const char* name; const char* button; };
    const Case cases[] = { { "full.dat", "Send bulk data" }, { "global.setup", "Send setup data" },
                           { "v2.mbin", "Update firmware" } };

    for (const auto& c : cases)
    {
        // Both resets matter in a loop: old messages would spoil the count of one, and a window
        // left on tab 3 by the previous case would hide a file that failed to switch there.
        h.dialogs.clearHistory();
        h.window->setActiveTab (0);
        const auto file = writeFile (files.get(), c.name, std::vector<juce::uint8> (256, 0x10));

        EXPECT_TRUE (DataFileOpener::open (*h.window, file));
        EXPECT_EQ (h.window->getActiveTabIndex(), 3) << c.name;
        ASSERT_EQ (h.dialogs.getMessages().size(), 1u);
        EXPECT_TRUE (h.dialogs.getMessages()[0].message.contains (c.button)) << h.dialogs.getMessages()[0].message;
        // Opening only prepares the data; a request in flight would mean that it was sent without
        // the button being pressed.
        EXPECT_FALSE (probe (h.engine()).requestInFlight.load()) << c.name << " placed a request";
    }
}

//==============================================================================
// A second start of the program itself, as a file manager does it.

namespace
{
    juce::String runAndWait (juce::ChildProcess& process, const juce::StringArray& command, int timeoutMs, int& exitCode)
    {
        // Stays -1 if the program doesn't start or has to be killed, so a caller that expects 0
        // fails in both cases.
        exitCode = -1;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return "could not start";

        // The output is drained before the wait, because a child writing to a full pipe would
        // otherwise never finish.
        const auto output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (timeoutMs))
            exitCode = (int) process.getExitCode();
        else
            process.kill();

        return output;
    }

    // Gives an empty string while the file is missing, can't be parsed or lacks the key, so it can
    // be polled before the editor has written anything.
    juce::String settingValue (const juce::File& settings, const juce::String& key)
    {
        if (auto xml = juce::parseXMLIfTagMatches (settings, "PROPERTIES"))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (e->getStringAttribute ("name") == key)
                    return e->getStringAttribute ("val");

        return {};
    }
}

TEST (SecondStart, HandsItsFileToTheRunningEditorAndEnds)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb when there is none)";

    TemporaryFolder home;
    // Both starts get the same private home. That makes them find each other through one instance
    // folder, and keeps them away from the settings and the running editor of whoever runs the
    // tests.
    const auto env = "HOME=" + home.get().getFullPathName();
    const auto patch = writeFile (home.get(), "lead.patch", namedRecord (LibraryRecord::patch, "Lead", 3));
    const auto instance = home.get().getChildFile (".VarekEdit/instance");

    juce::ChildProcess first;
    // The time limit makes the editor end by itself if an assertion below returns before the kill
    // at the end.
    ASSERT_TRUE (first.start (juce::StringArray { "/usr/bin/env", env, VAREK_APP_PATH, "--quit-after-ms", "12000" }));

    // The first editor is listening once its port file is there.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! instance.getChildFile ("port").existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    ASSERT_TRUE (instance.getChildFile ("port").existsAsFile());
    EXPECT_EQ (juce::File (instance).getNumberOfChildFiles (juce::File::findFiles), 2) << "the lock and the port file";

    // The second start, with a relative path from its own working folder, ends at once.
    juce::ChildProcess second;
    int exitCode = -1;
    // The shell changes into the folder first, so the bare name "lead.patch" can only be found if
    // the second start resolves it before handing it over. Its exec puts the program in the
    // shell's place, so the exit code is the program's own.
    const auto output = runAndWait (second, { "/bin/sh", "-c", "cd \"" + home.get().getFullPathName() + "\" && exec env "
                                              + env + " \"" VAREK_APP_PATH "\" lead.patch" }, 10000, exitCode);
    EXPECT_EQ (exitCode, 0) << output;
    EXPECT_TRUE (first.isRunning()) << "the first editor goes on";

    // The running editor took the file: its next chooser starts beside it (written with the
    // settings within a second).
    const auto settings = home.get().getChildFile (".VarekEdit/VarekEdit.settings");
    // The setting reaches the disk some time after the file is opened, so it is polled instead of
    // read once.
    const auto until = juce::Time::getMillisecondCounter() + 8000;
    while (settingValue (settings, "defaultPath") != patch.getFullPathName() && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (50);

    EXPECT_EQ (settingValue (settings, "defaultPath"), patch.getFullPathName());

    // A start with the wrong key is not heard: the port file's key is the editor's secret.
    const auto portAndKey = juce::StringArray::fromTokens (instance.getChildFile ("port").loadFileAsString(), " ", {});
    // The port file holds two words separated by a space, the port number and the key.
    ASSERT_EQ (portAndKey.size(), 2);

    {
        struct Sender : juce::InterprocessConnection
        {
            // False keeps the callbacks off the message thread, as no message loop runs here. The
            // number is JUCE's message header and must match the editor's: with another one the
            // line would be dropped before its key was looked at, and the check below would pass
            // for the wrong reason.
            Sender() : juce::InterprocessConnection (false, 0x56724564) {}
            // JUCE wants the derived class to disconnect in its own destructor, before the
            // callbacks it overrides are gone.
            ~Sender() override { disconnect(); }
            void connectionMade() override {}
            void connectionLost() override {}
            void messageReceived (const juce::MemoryBlock&) override {}
        } sender;

        const auto other = writeFile (home.get(), "other.patch", namedRecord (LibraryRecord::patch, "Other", 4));
        // A line is the key, a line break and then the quoted path. Only the key is wrong here, so
        // nothing else can explain a refusal.
        const juce::String message = "wrongkey\n" + other.getFullPathName().quoted();
        // Connecting succeeds without a key, since the key travels in the message.
        ASSERT_TRUE (sender.connectToSocket ("127.0.0.1", portAndKey[0].getIntValue(), 2000));
        EXPECT_TRUE (sender.sendMessage (juce::MemoryBlock (message.toRawUTF8(), message.getNumBytesAsUTF8())));
        // Settings are written within a second, so by now a file opened by mistake would have
        // changed the saved path.
        juce::Thread::sleep (1500);
        EXPECT_EQ (settingValue (settings, "defaultPath"), patch.getFullPathName()) << "a keyless line opened a file";
    }

    first.kill();
    // Waits for the editor to be gone before its home folder goes out of scope.
    first.waitForProcessToFinish (5000);
}

TEST (SecondStart, OnlyTheOwnerMayEnterTheFolderWithTheKey)
{
    TemporaryFolder folder;
    InstanceHandOver handOver (folder.get());
    // In a fresh folder no other instance can be found, so this start takes the first role and
    // creates the folder and the port file.
    ASSERT_EQ (handOver.start ({}, [] (const juce::String&) {}), InstanceHandOver::Role::first);

    struct stat info {};
    ASSERT_EQ (::stat (handOver.getInstanceFolder().getFullPathName().toRawUTF8(), &info), 0);
    // The mask leaves out the file type bits. 0700 gives the owner full access and group and
    // others none, which is what keeps the key in the port file from other users.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_TRUE (handOver.getInstanceFolder().getChildFile ("port").existsAsFile());
}
