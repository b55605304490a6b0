/*
 * Runs the command-line tool inside the test process, against a simulated synthesizer on virtual
 * MIDI ports, and judges it by its exit code, its printed text, the files it leaves and the bytes
 * in the simulator's memory. CliTest owns the ports, the simulator, a temporary folder and the two
 * output streams; environment() ties them into what the tool is given, and run() or runWith()
 * hands that over with a command line. Both clear the streams first, so a test reads out and err
 * before its next run. A send can return while the simulator is still taking bytes in, so tests
 * wait for it to be idle before they compare its memory. Two further fixtures serve single cases:
 * SilenceWatch shortens the wait for a reply that never comes, and SmallDisk supplies places that
 * cannot take a file.
 */
#include "cli/CommandLineTool.h"
#include "cli/ProgressReporter.h"
#include "midi/VirtualMidiPorts.h"
#include "model/FileReplacer.h"
#include "model/LibraryRecord.h"
#include "model/ParameterNames.h"
#include "model/PatchValues.h"
#include "model/PatchStore.h"
#include "protocol/SysExCommand.h"
#include "protocol/SyxFile.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"
#include "library/PatchLibrary.h"
#include "sim/SimMemory.h"
#include "sim/VarekSimulator.h"
#include "tests/SimLinkSpeed.h"
#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
    /** The tool against the simulated synthesizer on virtual ports that outlive each run, so
        that what one run sends the next can fetch. Time runs faster than real time for the
        engine (its reply watch) and for the pacing, and the cable is far faster than a real
        one, so a whole backup or restore takes a fraction of a second. */
    class CliTest : public ::testing::Test
    {
    protected:
        // Declared before the simulator that is plugged into it, and so destroyed after it.
        VirtualMidiPortSystem ports;
        VarekSimulator sim;
        TemporaryFolder folder;
        // Hold the output of the latest run, since each run resets them; a text needed later has
        // to be copied out first.
        juce::MemoryOutputStream out, err;
        // What the tool reads when it asks a question. It is looked up at the moment of asking, so
        // a test can change it between two runs that share one environment.
        juce::String answer;

        // The cable speed is set before plugging in, so the first byte already travels at test
        // speed. A test that slows the cable down sets it back itself before it goes on.
        void SetUp() override
        {
            sim.setByteRate (cableBytesPerSecond);
            sim.plugInto (ports);
        }

        void TearDown() override
        {
            // Unplugs the simulator while it and the ports are both still whole, before the
            // members are destroyed.
            sim.detach();
        }

        // Builds a fresh environment whose clock starts anew. Without ports the tool gets a null
        // pointer, which suits commands that work on files alone and those run with --demo. The
        // lambdas capture the fixture, so an environment must not outlive the test.
        CommandLineTool::Environment environment (bool withPorts = true)
        {
            CommandLineTool::Environment env (out, err);
            env.workingDirectory = folder.get();
            env.ports = withPorts ? &ports : nullptr;
            env.demoCableBytesPerSecond = cableBytesPerSecond;

            // Taken once for each environment, so that each engine clock begins at 1000 whatever
            // the real counter says.
            const double start = juce::Time::getMillisecondCounterHiRes();
            // Engine time is 1000 plus ten times the real milliseconds since start. After
            // silentSince another 990 are added for each real millisecond, which makes a thousand
            // in all. With start at 0 and silence from 100, the clock reads 2000 at 100; at 160 it
            // reads 1000 + 1600 + 59400 = 62000, so 60 real milliseconds have counted as a minute.
            env.clock = [this, start]
            {
                const double now = juce::Time::getMillisecondCounterHiRes();
                // Loaded once, because SilenceWatch may store a new value from its own thread
                // between the two uses. That moment can even lie after the now read above, hence
                // the test for now > silent: without it the leap would be negative and the clock
                // would step back.
                const double silent = silentSince.load();
                const double leap = silent >= 0.0 && now > silent ? (now - silent) * 990.0 : 0.0;
                return (juce::uint32) (1000.0 + (now - start) * 10.0 + leap);
            };
            env.scheduling.speed = pacingSpeed;
            env.readLine = [this] { return answer; };
            return env;
        }

        // Runs one command line in an environment of its own. Words are split at spaces, and
        // quotes keep a word with spaces together; an empty line gives no arguments at all.
        int run (const juce::String& commandLine, bool withPorts = true)
        {
            out.reset();
            err.reset();
            auto env = environment (withPorts);
            return CommandLineTool::run (juce::StringArray::fromTokens (commandLine, " ", "\""), env);
        }

        // Runs in an environment the test has prepared, for those that set hooks such as
        // afterConnect, interrupted or readLine's terminal flag. The environment is not renewed,
        // so a second run with it sees the clock go on from the first.
        int runWith (const juce::String& commandLine, CommandLineTool::Environment& env)
        {
            out.reset();
            err.reset();
            return CommandLineTool::run (juce::StringArray::fromTokens (commandLine, " ", "\""), env);
        }

        // The tests' way to the simulated device and its memory. The result comes back by value,
        // so a returned vector is a copy, but a returned pointer still leads into the live memory
        // and may be followed only while the simulator is idle.
        template <typename Function>
        auto device (Function&& f) { return sim.withDevice (std::forward<Function> (f)); }

        /** The real moment (on the millisecond counter) from which the synthesizer will never
            answer again; negative until then. From that moment the engine's clock runs a
            thousand times faster, so its wait for a reply that will never come - a minute of
            engine time for a whole memory - is over in milliseconds. */
        std::atomic<double> silentSince { -1.0 };

        /** Paced sends run this many times faster than real time: a whole memory restore at the
            fastest rate takes about a fifth of a second. */
        static constexpr double pacingSpeed = 200.0;

        /** Sets silentSince once the simulator has spoilt one more reply than `spoiltBefore`
            and has sent all it had to send: nothing more is coming. Watches on a thread of its
            own while the tool runs on this one. */
        class SilenceWatch
        {
        public:
            // The thread starts as soon as this member is built, so the count of spoilt replies
            // has to be read before the object is made and the request sent. A count read later
            // could already include the reply the watch is waiting for.
            SilenceWatch (CliTest& t, int spoiltBefore)
                : thread ([this, &t, spoiltBefore]
                  {
                      // Looks about once a millisecond, and ends either when the silence has begun
                      // or when the destructor says the run is over.
                      while (! done.load())
                      {
                          const int spoilt = t.device ([] (SimDevice& d) { return d.getStats().repliesSpoilt; });

                          // The order matters: the simulator is idle before the request arrives as
                          // well, so idleness counts only after one more reply has been spoilt. A
                          // wait of 20 ms that runs out just leads to another look, which also
                          // lets the loop notice done.
                          if (spoilt > spoiltBefore && t.sim.waitUntilIdle (20))
                          {
                              // From here on the clock in environment() leaps, and the engine's
                              // reply watch runs out soon after.
                              t.silentSince = juce::Time::getMillisecondCounterHiRes();
                              return;
                          }

                          std::this_thread::sleep_for (std::chrono::milliseconds (1));
                      }
                  })
            {
            }

            // Also ends the thread when no reply was ever spoilt. The join is required: destroying
            // a std::thread that is still joinable terminates the program, and the thread uses the
            // fixture, which has to outlive it.
            ~SilenceWatch()
            {
                done = true;
                thread.join();
            }

        private:
            // Declared before the thread, so that it is initialised before the thread first reads
            // it.
            std::atomic<bool> done { false };
            std::thread thread;
        };

        // A file that is missing or cannot be read gives an empty block, so a comparison with real
        // data fails instead of stopping the test.
        juce::MemoryBlock fileBytes (const juce::String& name)
        {
            juce::MemoryBlock data;
            folder.getChildFile (name).loadFileAsData (data);
            return data;
        }

        // Returns void because ASSERT_TRUE needs that. A failure leaves this helper but not the
        // calling test, which carries on and fails at its own checks.
        void writeFile (const juce::String& name, const void* data, size_t size)
        {
            ASSERT_TRUE (folder.getChildFile (name).replaceWithData (data, size));
        }

        /** Nothing but the expected files in the folder: no temporary file left behind. */
        juce::StringArray folderContents()
        {
            // Lists files and folders alike, sorted by name so that a comparison does not depend
            // on the order in which the folder is read.
            juce::StringArray names;
            for (auto& f : folder.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (f.getFileName());
            names.sort (false);
            return names;
        }

        static bool same (const juce::MemoryBlock& block, const uint8_t* bytes, size_t size)
        {
            // The sizes are compared first, so memcmp never reads past the shorter of the two. The
            // caller vouches that bytes has size bytes behind it.
            return block.getSize() == size && std::memcmp (block.getData(), bytes, size) == 0;
        }

        /** A record of the kind with every body byte changed, renamed and sealed. */
        static juce::MemoryBlock changedRecord (const juce::MemoryBlock& original, int kind, const char* name)
        {
            // Works on a copy, so the original can still be compared afterwards. The bytes at 24,
            // 121, 218 and so on in steps of 97 are XORed with 0x15; as that is not zero each of
            // them really changes, whatever it held.
            auto copy = original;
            auto* bytes = static_cast<uint8_t*> (copy.getData());
            for (size_t i = 24; i < copy.getSize(); i += 97)
                bytes[i] = (uint8_t) (bytes[i] ^ 0x15);
            RecordName::setName (juce::String (name), bytes);
            // Comes last, after the body and the name have changed, so that the checksum fits the
            // finished bytes. The tool refuses to send a record whose checksum does not match.
            LibraryRecord::renewCrc (bytes, kind);
            return copy;
        }
    };
}

//==============================================================================
TEST_F (CliTest, BackupThenRestoreRoundTripsTheWholeMemoryByteForByte)
{
    // Rate 1 is the fastest of the seven. The backup is checked against the simulator's memory
    // first, so that it can serve as the reference for the restore.
    ASSERT_EQ (run ("backup --rate 1 --quiet memory.dat"), 0) << err.toString();
    const auto backup = fileBytes ("memory.dat");
    ASSERT_EQ ((int) backup.getSize(), SimMemory::flashSize);
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (backup, d.getMemory().flash(), (size_t) SimMemory::flashSize); }));

    // Another memory meanwhile: the restore must bring back every byte of the backup.
    device ([] (SimDevice& d)
    {
        // Fills the memory with a running pattern: byte 0 becomes 3, byte 1 becomes 10, byte 36
        // becomes 255, and byte 37 wraps round to 6. Neighbouring bytes differ, so a restore that
        // skipped or shifted a part would show.
        auto* flash = d.getMemory().flash();
        for (int i = 0; i < SimMemory::flashSize; ++i)
            flash[i] = (uint8_t) (i * 7 + 3);
    });

    ASSERT_EQ (run ("restore --rate 1 --quiet memory.dat"), 0) << err.toString();
    // The tool has finished at this point, but the simulator may not have taken in the last
    // packets. Comparing at once could find old bytes.
    ASSERT_TRUE (sim.waitUntilIdle (20000));
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (backup, d.getMemory().flash(), (size_t) SimMemory::flashSize); }));
    // The backup is the sole thing left: neither run leaves a temporary file beside it.
    EXPECT_EQ (folderContents(), juce::StringArray ("memory.dat"));
}

// Fetches the setup data into a file, then sends different data from a file, and compares with the
// simulator each time.
TEST_F (CliTest, SetupDataGoesBothWays)
{
    ASSERT_EQ (run ("get-setup --rate 1 global.setup"), 0) << err.toString();
    const auto setup = fileBytes ("global.setup");
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (setup, d.getMemory().setupData(), (size_t) SimMemory::setupSize); }));
    EXPECT_TRUE (err.toString().contains ("Saved setup data to")) << err.toString();

    uint8_t other[SETUP_DATA_SIZE];
    // Counts down from 255, the cast wrapping it round should the data be longer than 256 bytes.
    // Neighbouring bytes differ, so a shift in the transfer would show.
    for (int i = 0; i < SETUP_DATA_SIZE; ++i)
        other[i] = (uint8_t) (255 - i);
    writeFile ("other.setup", other, sizeof (other));

    ASSERT_EQ (run ("send-setup --rate 1 other.setup"), 0) << err.toString();
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    // The lambda returns a pointer into the live memory, which is read after the device call has
    // ended. That works here because the simulator was found idle on the line before.
    EXPECT_EQ (std::memcmp (device ([] (SimDevice& d) { return d.getMemory().setupData(); }), other, sizeof (other)), 0);
}

TEST_F (CliTest, GetAndSendEveryKindSingleAndBank)
{
    // One row for each kind of record: the word used on the command line, the file names, a bank,
    // a slot as the user writes it, and where the simulator keeps each of them.
    struct Case
    {
        const char* word;
        int kind;
        const char* single;
        const char* bankFile;
        int bank;
        const char* slot;
        // These take the memory as an argument, so that they are called inside device() and not
        // before it.
        std::function<uint8_t* (SimMemory&)> current, bankOf, slotOf;
    };

    // Users count slots from 1 or from A, the memory from 0: patch slot 3 is presetProgram (2) and
    // pattern slot C is patternLocation (2). A sequence sent to slot 1 arrives as the current
    // sequence. The banks are 7, 6 and 1, so a bank number that got lost and became 0 would be
    // noticed.
    const Case cases[] =
    {
        { "patch", LibraryRecord::patch, "one.patch", "all.bpatch", 7, "3",
          [] (SimMemory& m) { return m.currentPatch(); }, [] (SimMemory& m) { return m.patchBank (7); },
          [] (SimMemory& m) { return m.presetProgram (2); } },
        { "pattern", LibraryRecord::pattern, "one.patt", "all.bpatt", 6, "C",
          [] (SimMemory& m) { return m.currentPattern(); }, [] (SimMemory& m) { return m.patternBank (6); },
          [] (SimMemory& m) { return m.patternLocation (2); } },
        { "sequence", LibraryRecord::sequence, "one.seq", "all.bseq", 1, "1",
          [] (SimMemory& m) { return m.currentSequence(); }, [] (SimMemory& m) { return m.sequenceBank (1); },
          [] (SimMemory& m) { return m.currentSequence(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        // Gives the record size, the bank size and the file extensions for the kind, so the loop
        // body holds for all three rows.
        const auto& info = LibraryRecord::info (c.kind);

        // The current item, and a bank other than the first.
        ASSERT_EQ (run (juce::String ("get --rate 1 ") + c.word + " " + c.single), 0) << err.toString();
        const auto single = fileBytes (c.single);
        // The single file is compared with the current item, since get without --bank fetches that
        // one.
        EXPECT_TRUE (device ([&] (SimDevice& d) { return same (single, c.current (d.getMemory()), (size_t) info.recordSize); }));

        ASSERT_EQ (run (juce::String ("get --rate 1 ") + c.word + " --bank " + juce::String (c.bank) + " " + c.bankFile), 0)
            << err.toString();
        const auto bank = fileBytes (c.bankFile);
        EXPECT_TRUE (device ([&] (SimDevice& d) { return same (bank, c.bankOf (d.getMemory()), (size_t) info.bankSize()); }));

        // Changed, and sent back: the item to a place, the bank to its FLASH bank.
        const auto item = changedRecord (single, c.kind, "Changed");
        writeFile (juce::String ("changed") + info.singleExtension, item.getData(), item.getSize());
        ASSERT_EQ (run (juce::String ("send --rate 1 ") + c.word + " --slot " + c.slot + " changed" + info.singleExtension), 0)
            << err.toString();
        ASSERT_TRUE (sim.waitUntilIdle (10000));
        EXPECT_TRUE (device ([&] (SimDevice& d) { return same (item, c.slotOf (d.getMemory()), (size_t) info.recordSize); }));

        // Only the first record of the bank is replaced, by the changed item. That item is sealed
        // and the others are as fetched, so the whole bank still passes the check of its records.
        auto changedBank = bank;
        std::memcpy (changedBank.getData(), item.getData(), item.getSize());
        writeFile (juce::String ("changed") + info.bankExtension, changedBank.getData(), changedBank.getSize());
        ASSERT_EQ (run (juce::String ("send --rate 1 ") + c.word + " --bank " + juce::String (c.bank) + " changed" + info.bankExtension), 0)
            << err.toString();
        // Without this wait the comparison could run while the bank is still arriving.
        ASSERT_TRUE (sim.waitUntilIdle (10000));
        EXPECT_TRUE (device ([&] (SimDevice& d) { return same (changedBank, c.bankOf (d.getMemory()), (size_t) info.bankSize()); }));
    }
}

// Checks both forms of show, text and JSON, against the program's own parameter table rather than
// against a list written out here, so the test follows when a parameter is added.
TEST_F (CliTest, ShowNamesEveryParameterOfAFactoryPatch)
{
    int size = 0;
    auto* bank = VarekEditResources::getNamedResource ("FACTORY_BANK0_FINAL_rev1_bpatch", size);
    ASSERT_NE (bank, nullptr);
    tAllParams patch;
    // Takes the fourth patch of the bank, which starts 3 * 4096 = 12288 bytes in. The copy into a
    // tAllParams lets the control values be read from the same bytes that go into the file.
    std::memcpy (&patch, bank + 3 * PATCH_SIZE, sizeof (patch));
    writeFile ("factory.patch", &patch, sizeof (patch));

    // No ports are given: showing a file needs no synthesizer.
    ASSERT_EQ (run ("show factory.patch", false), 0) << err.toString();
    const auto lines = juce::StringArray::fromLines (out.toString().trimEnd());
    const auto& all = PatchValues::allParameters();
    // One line for the name, then one for each parameter.
    ASSERT_EQ (lines.size(), (int) all.size() + 1);
    EXPECT_EQ (lines[0], "Name: " + PatchStore::getPatchName (reinterpret_cast<const uint8_t*> (&patch)).trimEnd());

    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto value = ParameterNames::displayValue (all[i], PatchValues::controlValue (patch, all[i]));
        EXPECT_EQ (lines[(int) i + 1], ParameterNames::nameOf (all[i]) + " = " + value);
        // Turns down a general name such as "Parameter 12", so each parameter needs a name that
        // says something.
        EXPECT_FALSE (ParameterNames::nameOf (all[i]).containsIgnoreCase ("parameter ")) << lines[(int) i + 1];
    }

    // The JSON rows come in the same order but carry the control value as a number, where the text
    // has the value as it is displayed.
    ASSERT_EQ (run ("show --json factory.patch", false), 0) << err.toString();
    const auto parsed = juce::JSON::parse (out.toString());
    // Null if the output is not valid JSON or has no such array, hence the check before it is
    // used. The pointer leads into parsed, which has to stay alive through the loop.
    auto* parameters = parsed["parameters"].getArray();
    ASSERT_NE (parameters, nullptr);
    ASSERT_EQ (parameters->size(), (int) all.size());

    for (size_t i = 0; i < all.size(); ++i)
    {
        const auto& row = (*parameters)[(int) i];
        EXPECT_EQ ((int) row["page"], all[i].page);
        EXPECT_EQ ((int) row["parameter"], all[i].parameter);
        EXPECT_EQ (row["name"].toString(), ParameterNames::nameOf (all[i]));
        EXPECT_EQ ((int) row["control"], PatchValues::controlValue (patch, all[i]));
    }
}

// The values depend on the device, so just the labels are looked for.
TEST_F (CliTest, InfoShowsTheDeviceInformation)
{
    ASSERT_EQ (run ("info"), 0) << err.toString();
    const auto text = out.toString();
    EXPECT_TRUE (text.startsWith ("System identifier (3 words):")) << text;
    EXPECT_TRUE (text.contains ("Firmware version : ")) << text;
    EXPECT_TRUE (text.contains ("Power cycles : ")) << text;
}

TEST_F (CliTest, DemoRunsAgainstTheSimulatorInsideTheProgram)
{
    // With no ports given at all, a successful run can only have used the tool's own simulator.
    // The two runs also show that --demo may stand before or after the subcommand.
    ASSERT_EQ (run ("--demo ports", false), 0);
    EXPECT_TRUE (out.toString().contains ("* Varek-6")) << out.toString();

    VarekSimulator* demo = nullptr;
    auto env = environment (false);
    // Called when the tool has its demo simulator. The address is kept to prove that the call
    // came; it is not followed after the run, when the simulator may be gone.
    env.onDemoSimulator = [&] (VarekSimulator& s) { demo = &s; };
    ASSERT_EQ (runWith ("info --demo", env), 0) << err.toString();
    EXPECT_NE (demo, nullptr);
    EXPECT_TRUE (out.toString().contains ("Firmware version : ")) << out.toString();
}

TEST_F (CliTest, EachExitCodeWithItsOneLineMessage)
{
    // Two files that are too short, for the messages that name both the expected and the found
    // size.
    writeFile ("short.dat", "abc", 3);
    writeFile ("short.patch", "abcd", 4);
    // Has the right size for a patch but no header, so it gets past the size check and is refused
    // for what it holds.
    juce::MemoryBlock zeros (PATCH_SIZE, true);
    writeFile ("blank.patch", zeros.getData(), zeros.getSize());

    // A command line, whether the synthesizer is plugged in, and the exit code and part of the
    // message expected.
    struct Case { const char* commandLine; bool withPorts; int code; const char* message; };
    // Code 2 stands for a wrong command line, 3 for a file that is missing, has the wrong contents
    // or cannot be written, and 4 for no matching port. Some rows also fix which check comes
    // first: "firmware x.mbin" gives 3, so the file is looked for before the question that would
    // give 2 away from a terminal, and "backup memory.patch" gives 2 although a synthesizer is
    // there.
    const Case cases[] =
    {
        { "",                                   true,  2, "no subcommand given" },
        { "dance",                              true,  2, "unknown subcommand \"dance\"" },
        { "backup",                             true,  2, "missing file name" },
        { "backup a.dat b.dat",                 true,  2, "too many arguments" },
        { "backup --rate 9 a.dat",              true,  2, "--rate takes 1 (fastest) to 7 (slowest)" },
        { "backup --colour a.dat",              true,  2, "unknown option --colour" },
        { "backup memory.patch",                true,  2, "is saved as a .dat or .syx file" },
        { "get patch --bank 10 x.bpatch",       true,  2, "patch banks 0 to 9" },
        { "get patch --bank 2 x.patch",         true,  2, "is saved as a .bpatch or .syx file" },
        { "get chord x.patch",                  true,  2, "say patch, pattern or sequence" },
        { "send patch x.bpatch",                true,  2, "give --bank N" },
        { "send pattern --slot Q x.patt",       true,  2, "--slot takes A to O" },
        { "show --yes x.patch",                 true,  2, "--yes is for firmware" },
        { "firmware x.mbin",                    true,  3, "no such file" },
        { "convert a.patch b.bpatch",           true,  2, "one of the two must be a .syx file" },
        { "convert a.syx b.txt",                true,  2, "is not a Varek data file" },
        { "convert missing.syx b.patch",        true,  3, "no such file" },
        { "restore missing.dat",                true,  3, "no such file" },
        { "restore short.dat",                  true,  3, "not a memory backup file (3145728 bytes expected, 3 found)" },
        { "send patch short.patch",             true,  3, "not a patch file (4096 bytes expected, 4 found)" },
        { "show blank.patch",                   true,  3, "not a patch" },
        { "get patch nofolder/x.patch",         true,  3, "cannot be written" },
        { "info",                               false, 4, "no Varek-6 MIDI port found (use --demo to try the simulator)" },
        { "info --port Elsewhere",              true,  4, "no Varek MIDI input named \"Elsewhere\" found" },
        { "send --force patch x.bpatch",        true,  2, "give --bank N" },
        { "backup --force a.dat",               true,  2, "--force is for send" },
        { "check-link extra",                   true,  2, "too many arguments" },
        { "check-link",                         false, 4, "no Varek-6 MIDI port found" },
        { "info --lossy-above 9",               true,  2, "--lossy-above takes a send rate" },
        { "history",                            true,  2, "missing" },
        { "history 51",                         true,  2, "PRESET is a preset number from 1 to 50" },
        { "history --get 0 3 x.patch",          true,  2, "--get takes a version number from 1" },
        { "history --library none.sqlite 3",    true,  3, "no sound library there" },
    };

    // No port at all: ports of our own with nothing plugged in.
    VirtualMidiPortSystem empty;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        // A new environment for each row, so that the empty ports of one row do not carry over to
        // the next.
        auto env = environment();
        if (! c.withPorts)
            env.ports = &empty;

        EXPECT_EQ (runWith (c.commandLine, env), c.code);
        // The message has to begin with the program's name and fit on one line; the line end that
        // closes it is trimmed before counting.
        const auto text = err.toString();
        EXPECT_TRUE (text.contains (c.message)) << text;
        EXPECT_TRUE (text.startsWith ("varekedit-cli: ")) << text;
        EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 1) << text;
    }

    // A reply that fails its check twice (once, it is asked for again), and one that never comes.
    // (Only the info reply: the status replies the engine asks for meanwhile stay good.)
    device ([] (SimDevice& d) { d.injectFault (SimFault::wrongChecksum, 2, SysExCommand::info); });
    // Both the first reply and the repeated one are spoilt, so the tool gives up with code 1 and
    // points to check-link.
    EXPECT_EQ (run ("info"), 1);
    EXPECT_TRUE (err.toString().contains ("Device info damaged twice: checksum error")) << err.toString();
    EXPECT_TRUE (err.toString().contains ("check-link")) << err.toString();

    // The earlier fault is cleared before the new one is set, so that the two do not add up. No
    // SilenceWatch is used here: this wait runs out on the ordinary clock, ten times faster than
    // real time.
    device ([] (SimDevice& d) { d.clearFaults(); d.injectFault (SimFault::silence, 1, SysExCommand::info); });
    EXPECT_EQ (run ("info"), 1);
    EXPECT_TRUE (err.toString().contains ("No reply from Varek")) << err.toString();

    // With the faults gone the same request works again, so the failures left nothing behind.
    // Naming the port is tested along with it.
    device ([] (SimDevice& d) { d.clearFaults(); });
    EXPECT_EQ (run ("info --port Varek-6"), 0) << err.toString();
}

TEST_F (CliTest, NoOutputFileWhenTheSynthesizerStopsAnswering)
{
    // An earlier file of the same name stays as it was; a new one is never created.
    writeFile ("kept.bpatch", "old", 3);

    // The command, and which of the simulator's replies is to be cut short for it.
    struct Case { const char* commandLine; int replyCommand; };
    const Case cases[] =
    {
        { "get patch --bank 4 kept.bpatch", SysExCommand::patchBank },
        { "get sequence new.seq",           SysExCommand::sequence },
        { "backup new.dat",                 SysExCommand::bulkFlash },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        // Clears what the last row left, sets the new fault and reads the count in a single visit
        // to the device. The count is thus from before the request, which is what SilenceWatch
        // compares with.
        const int spoilt = device ([&] (SimDevice& d)
        {
            d.clearFaults();
            d.injectFault (SimFault::cutShort, 1, c.replyCommand);
            return d.getStats().repliesSpoilt;
        });

        // The row before has set this, and the clock would leap from the first moment of the next
        // run if it stayed. The reset has to come before the watch starts, or it could wipe out
        // what the watch stores.
        silentSince = -1.0;
        // Made before the run because run() keeps this thread busy. It lives until the end of the
        // loop body, where its thread is joined.
        const SilenceWatch watch (*this, spoilt);
        EXPECT_EQ (run (juce::String ("--rate 1 --quiet ") + c.commandLine), 1);
        EXPECT_TRUE (err.toString().contains ("No reply from Varek")) << err.toString();
    }

    // The old file was not touched and no new one was made: output takes its name only once the
    // whole reply is there.
    EXPECT_EQ (fileBytes ("kept.bpatch").toString(), "old");
    EXPECT_EQ (folderContents(), juce::StringArray ("kept.bpatch"));
}

TEST_F (CliTest, FirmwareAsksUnlessTold)
{
    // The bytes run from 0 to 126 and start again. All are below 0x80, as MIDI data inside a
    // system exclusive message has to be, so the image is accepted.
    juce::MemoryBlock image (4000);
    for (size_t i = 0; i < image.getSize(); ++i)
        image[i] = (char) (i % 0x7F);
    writeFile ("new.mbin", image.getData(), image.getSize());

    // Counts the images that reached the simulator, the real measure of whether anything was sent.
    auto firmwareSent = [&] { return device ([] (SimDevice& d) { return d.getStats().firmwareImages; }); };

    // Not on a terminal: nobody to ask.
    EXPECT_EQ (run ("firmware new.mbin"), 2);
    EXPECT_TRUE (err.toString().contains ("give --yes")) << err.toString();

    // Both answers are tried in this one environment, which claims to be a terminal so that the
    // question is asked.
    auto env = environment();
    env.inputIsTerminal = true;
    // Saying no ends the run with code 1 and nothing sent, unlike the usage code 2 given when
    // nobody can be asked.
    answer = "n";
    EXPECT_EQ (runWith ("firmware new.mbin", env), 1);
    EXPECT_TRUE (err.toString().contains ("[y/N]")) << err.toString();
    EXPECT_EQ (firmwareSent(), 0);

    answer = "y";
    EXPECT_EQ (runWith ("firmware --rate 1 new.mbin", env), 0) << err.toString();
    // The count goes up when the image has arrived, which may be after the tool has ended.
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_EQ (firmwareSent(), 1);

    // run() makes an environment that is not a terminal, so --yes is what allows this one.
    EXPECT_EQ (run ("firmware --yes --rate 1 new.mbin"), 0) << err.toString();
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_EQ (firmwareSent(), 2);
    // A copy of the image as received, compared byte for byte with the file.
    const auto last = device ([] (SimDevice& d) { return d.getLastFirmware(); });
    EXPECT_TRUE (same (image, last.data(), last.size()));

    // An image with a byte that is not MIDI data is refused before anything is sent.
    image[100] = (char) 0xF7;
    writeFile ("bad.mbin", image.getData(), image.getSize());
    // Even with --yes the image is checked first. The count below stays at 2, so not a byte of it
    // was taken as firmware.
    EXPECT_EQ (run ("firmware --yes bad.mbin"), 3);
    EXPECT_TRUE (err.toString().contains ("corrupted or incorrect")) << err.toString();
    EXPECT_EQ (firmwareSent(), 2);
}

TEST_F (CliTest, HelpForEverySubcommand)
{
    // Asking for help wins over the complaint about what is missing: "backup" alone gives code 2,
    // "backup --help" gives 0 and goes to the normal output.
    for (auto* name : { "ports", "info", "backup", "restore", "get-setup", "send-setup", "get", "send", "show", "firmware" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (run (juce::String (name) + " --help"), 0);
        EXPECT_TRUE (out.toString().startsWith (juce::String ("Usage: varekedit-cli [options] ") + name)) << out.toString();
        EXPECT_TRUE (out.toString().contains ("Exit codes:"));
    }

    EXPECT_EQ (run ("--help"), 0);
    EXPECT_TRUE (out.toString().contains ("get patch|pattern|sequence [--bank N] FILE")) << out.toString();
}

TEST_F (CliTest, ProgressIsABarOnATerminalAndPlainLinesOtherwise)
{
    // A transfer made up by hand, with no engine involved: the reporter works from these fields
    // alone.
    TransferStatus status;
    status.running = true;
    status.sending = true;
    status.what = "Memory restore";
    status.bytesTotal = 3145728;
    status.secondsLeft = 125.0;

    // The streams outlive the inner block, so they are read after both reporters are gone and have
    // written what they still had to write.
    juce::MemoryOutputStream lines, bar;
    {
        ProgressReporter plain (lines, false, false), terminal (bar, true, false);

        // Of 3145728 bytes these are about 0, 3, 13, 51 and 100 per cent. The plain reporter
        // writes when a new tenth is reached, so 3 per cent adds no line after 0 and four lines
        // are left from five updates.
        for (juce::int64 done : { (juce::int64) 0, (juce::int64) 100000, (juce::int64) 400000, (juce::int64) 1600000, (juce::int64) 3145728 })
        {
            status.bytesDone = done;
            plain.update (status);
            terminal.update (status);
        }
    }

    const auto plainLines = juce::StringArray::fromLines (lines.toString().trimEnd());
    EXPECT_EQ (plainLines.size(), 4) << lines.toString();   // 0 %, 10 %, 50 %, 100 %: one line per tenth reached
    // Sizes are in millions of bytes here, so 3145728 bytes read as 3.1 MB.
    EXPECT_EQ (plainLines[0], "Sending Memory restore: 0% (0.0 of 3.1 MB)");
    // A carriage return belongs to the bar, which draws over itself; in a log file it would be
    // clutter.
    EXPECT_FALSE (lines.toString().contains ("\r"));

    const auto drawn = bar.toString();
    // 1600000 of 3145728 is 50.9 per cent, shown as 51, and fills 15 of the bar's 30 places.
    EXPECT_TRUE (drawn.contains ("\r[###############---------------]  51%  Memory restore")) << drawn;
    // The 125 seconds left are written as minutes and seconds.
    EXPECT_TRUE (drawn.contains ("2:05 left")) << drawn;
    EXPECT_TRUE (drawn.endsWith ("\n"));

    // Quiet wins over the terminal: the reporter is told both and writes nothing at all.
    juce::MemoryOutputStream quiet;
    {
        ProgressReporter silent (quiet, true, true);
        silent.update (status);
    }
    EXPECT_EQ (quiet.getDataSize(), (size_t) 0);
}

TEST_F (CliTest, ProgressOfATransferThatWentThroughEndsAt100PercentWithTheTotalAndTheTimeTaken)
{
    // The engine's last report before a transfer ends is always short of the whole.
    double now = 1000.0;
    TransferStatus status;
    status.running = true;
    status.sending = false;
    status.what = "Patch bank";
    status.bytesTotal = 204800;
    // The transfer had been running for two seconds when it was first reported, and these have to
    // be part of the time taken.
    status.secondsRunning = 2.0;

    // Whether the output is a terminal, and the last line expected there.
    struct Case { bool terminal; const char* lastLine; };
    const Case cases[] =
    {
        { true,  "[##############################] 100%  Patch bank  204.8 kB in 42 s" },
        { false, "Receiving Patch bank: 100% (204.8 kB in 42 s)" },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream shown;
        {
            // The reporter is given the test's own clock, in seconds, so the time taken is exact
            // and needs no waiting.
            ProgressReporter progress (shown, c.terminal, false, [&] { return now; });
            // Set back before the first update, since the row before has moved it on.
            now = 1000.0;

            // The reports come at 1000, 1010 and 1020, and now stands at 1030 after the loop. The
            // last one has 203000 of 204800 bytes, about 99 per cent, so it is complete() that
            // must bring the line to 100.
            for (juce::int64 done : { (juce::int64) 1000, (juce::int64) 100000, (juce::int64) 203000 })
            {
                status.bytesDone = done;
                progress.update (status);
                now += 10.0;
            }

            // This makes it 1040 when complete() is called: 40 seconds since the first report and
            // the 2 before it give the 42 expected.
            now += 10.0;   // 2 s before the first report, 40 s of reports
            progress.complete();
        }

        const auto text = shown.toString();
        EXPECT_TRUE (text.endsWith ("\n")) << text;
        // Splitting at carriage returns as well as line ends gives each drawing of the bar as a
        // piece of its own; the last is what stays on the screen. Trailing blanks are dropped.
        const auto last = juce::StringArray::fromTokens (text.trimEnd(), "\r\n", {}).strings.getLast().trimEnd();
        EXPECT_EQ (last, juce::String (c.lastLine)) << text;
        // The first and the last place where the text occurs are the same, so it occurs once. The
        // check above has made sure that it occurs at all.
        EXPECT_EQ (text.indexOf ("100%"), text.lastIndexOf ("100%")) << "said once";
    }
}

TEST_F (CliTest, ConvertEveryKindToSyxAndBackByteForByte)
{
    // Items of every kind with bytes of their own, sealed where they are records.
    for (int k = 0; k < SyxFile::numKinds; ++k)
    {
        // Gives the size, the extension and, for kinds made up of records, which record it is.
        const auto& info = SyxFile::info ((SyxFile::Kind) k);
        SCOPED_TRACE (info.name);

        juce::MemoryBlock item ((size_t) info.size);
        auto* bytes = static_cast<uint8_t*> (item.getData());
        // The kind is added in, so files of different kinds hold different bytes and one left from
        // an earlier round could not pass for another.
        for (int i = 0; i < info.size; ++i)
            bytes[i] = (uint8_t) ((i * 31 + k) & 0xFF);

        // A negative recordKind means that the item as a whole is not a row of records, and it is
        // then left unsealed here.
        if (info.recordKind >= 0)
        {
            const auto& record = LibraryRecord::info (info.recordKind);
            // One round for a single item; for a patch bank 204800 / 4096 gives 50.
            for (int r = 0; r < info.size / record.recordSize; ++r)
            {
                auto* rec = bytes + r * record.recordSize;
                // The header mark goes in before the checksum is renewed, so that the seal is made
                // over the record as it will be. The tool would refuse to convert a record lacking
                // either.
                SysExCodec::write32 (record.magic, 0, rec);
                LibraryRecord::renewCrc (rec, info.recordKind);
            }
        }

        // A backup's banks are records too: sealed as the synthesizer keeps them.
        if (info.kind == SyxFile::Kind::memoryBackup)
        {
            // Each kind of record with the place where its banks begin in the backup. What lies
            // outside these areas keeps its pattern bytes and is not sealed.
            for (const auto& area : { std::make_pair ((int) LibraryRecord::patch, SimMemory::patchBanksOffset),
                                     std::make_pair ((int) LibraryRecord::pattern, SimMemory::patternBanksOffset),
                                     std::make_pair ((int) LibraryRecord::sequence, SimMemory::sequenceBanksOffset) })
            {
                const auto& record = LibraryRecord::info (area.first);
                // The number of banks depends on the kind, as does the number of records in each.
                const int banks = area.first == LibraryRecord::patch ? SimMemory::patchBankCount
                                : area.first == LibraryRecord::pattern ? SimMemory::patternBankCount : SimMemory::sequenceBankCount;
                // The banks of a kind lie one after the other without gaps, so a single index runs
                // through all their records.
                for (int r = 0; r < banks * record.recordsPerBank; ++r)
                {
                    auto* rec = bytes + area.second + r * record.recordSize;
                    SysExCodec::write32 (record.magic, 0, rec);
                    LibraryRecord::renewCrc (rec, area.first);
                }
            }
        }

        // The tool tells the kind from the extension, so it has to be the one that belongs to the
        // kind.
        const auto own = juce::String ("item") + info.extension;
        writeFile (own, item.getData(), item.getSize());

        ASSERT_EQ (run ("convert --quiet " + own + " item.syx", false), 0) << err.toString();
        const auto syx = fileBytes ("item.syx");
        // The expected packets are made by the library directly. The last argument is the place
        // they are addressed to, counted from 0, and matches a convert without --slot or --bank.
        const auto expected = SyxFile::write ((SyxFile::Kind) k, item.getData(), item.getSize(), 0);
        EXPECT_TRUE (syx == expected) << "the packets the editor sends, to the first place";

        // Deleted first, so the file compared below can only be the one converted back.
        ASSERT_TRUE (folder.getChildFile (own).deleteFile());
        ASSERT_EQ (run ("convert --quiet item.syx " + own, false), 0) << err.toString();
        EXPECT_TRUE (fileBytes (own) == item);

        // A .syx file of another kind is refused with what it holds.
        if (info.kind != SyxFile::Kind::patch)
        {
            EXPECT_EQ (run ("show item.syx", false), 3);
            EXPECT_TRUE (err.toString().contains ("Not a Varek-6 patch: it holds")) << err.toString();
        }
    }

    // Into a place of choice; a damaged file is refused with the codec's reason.
    writeFile ("x.patt", fileBytes ("item.patt").getData(), (size_t) PATTERN_SIZE);
    // Slots go from A, so D is place 3 in the packets. This is read back from the .syx file
    // itself.
    ASSERT_EQ (run ("convert --slot D x.patt d.syx", false), 0) << err.toString();
    auto d = fileBytes ("d.syx");
    EXPECT_EQ (SyxFile::read (d.getData(), d.getSize()).slot, 3);

    // Changes the lowest bit alone, so a MIDI data byte remains one and the damage has to be found
    // from the contents, not from a stray status byte.
    static_cast<uint8_t*> (d.getData())[40] ^= 0x01;
    writeFile ("bad.syx", d.getData(), d.getSize());
    EXPECT_EQ (run ("convert bad.syx back.patt", false), 3);
    EXPECT_TRUE (err.toString().contains ("Not a Varek-6 pattern")) << err.toString();
    // The refusal comes before an output file exists.
    EXPECT_FALSE (folder.getChildFile ("back.patt").exists());
}

TEST_F (CliTest, GetSendAndShowTakeSyxFiles)
{
    // A bank fetched into .syx holds the packets that send it back to that bank.
    ASSERT_EQ (run ("get --rate 1 --quiet pattern --bank 5 bank5.syx"), 0) << err.toString();
    // A copy taken inside the device call, since the bank itself is wiped further down.
    const auto bank = device ([] (SimDevice& d)
    {
        juce::MemoryBlock b (d.getMemory().patternBank (5), (size_t) PATTERN_BANK_SIZE);
        return b;
    });
    // The 5 shows that the packets carry the bank the data came from, not the first one.
    EXPECT_TRUE (fileBytes ("bank5.syx") == SyxFile::write (SyxFile::Kind::patternBank, bank.getData(), bank.getSize(), 5));

    // Sent from .syx to the bank its packets name, or to another one when told.
    device ([] (SimDevice& d) { std::memset (d.getMemory().patternBank (5), 0, (size_t) PATTERN_BANK_SIZE);
                                std::memset (d.getMemory().patternBank (2), 0, (size_t) PATTERN_BANK_SIZE); });
    // Both banks have just been set to zero, so what is found in them below must come from these
    // two sends. The first follows the bank in the packets, the second is told --bank 2 and that
    // wins.
    ASSERT_EQ (run ("send --rate 1 --quiet pattern bank5.syx"), 0) << err.toString();
    ASSERT_EQ (run ("send --rate 1 --quiet pattern --bank 2 bank5.syx"), 0) << err.toString();
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (bank, d.getMemory().patternBank (5), bank.getSize())
                                                  && same (bank, d.getMemory().patternBank (2), bank.getSize()); }));

    // A patch as .syx: shown like its .patch, refused by send of another kind.
    ASSERT_EQ (run ("get --rate 1 --quiet patch now.syx"), 0) << err.toString();
    // The same current patch is fetched twice, once in each format; nothing changes it in between.
    ASSERT_EQ (run ("get --rate 1 --quiet patch now.patch"), 0) << err.toString();
    ASSERT_EQ (run ("show now.patch", false), 0);
    const auto shown = out.toString();
    ASSERT_EQ (run ("show now.syx", false), 0);
    // The output is the same to the last character, so the file format leaves no trace in what is
    // shown.
    EXPECT_EQ (out.toString(), shown);

    // Here the file is sound but of the wrong kind, and the message names both the kind asked for
    // and the one found.
    EXPECT_EQ (run ("send sequence now.syx"), 3);
    EXPECT_TRUE (err.toString().contains ("Not a Varek-6 sequence: it holds a patch")) << err.toString();

    // The memory and the setup data as .syx: back in, and a file of another kind refused.
    ASSERT_EQ (run ("get-setup --rate 1 --quiet setup.syx"), 0) << err.toString();
    ASSERT_EQ (run ("send-setup --rate 1 --quiet setup.syx"), 0) << err.toString();
    // Setup data is not taken for a memory backup even though both are .syx files: the kind is
    // read from the contents, as the extension cannot tell.
    EXPECT_EQ (run ("restore setup.syx"), 3);
    EXPECT_TRUE (err.toString().contains ("Not a Varek-6 memory backup: it holds setup data")) << err.toString();
}

//==============================================================================
namespace
{
    /** A small disk of its own (a tmpfs mounted on a folder), full or read-only; unmounted when
        it goes. Needs the right to mount: the test says so and skips without it. */
    class SmallDisk
    {
    public:
        // Creates the folder and mounts the small disk over it. If the mount fails, for want of
        // rights or of the command itself, the folder remains an ordinary one and isMounted() says
        // so.
        SmallDisk (const juce::File& where, bool readOnly) : folder (where)
        {
            folder.createDirectory();
            // 64 KB is less than a bank or a backup needs, yet enough for the setup data. The path
            // is quoted for the shell, and the error text is dropped because a failure here leads
            // to a skipped test.
            const auto command = "mount -t tmpfs -o size=64k" + juce::String (readOnly ? ",ro" : "") + " tmpfs "
                                 + folder.getFullPathName().quoted() + " 2>/dev/null";
            mounted = std::system (command.toRawUTF8()) == 0;
        }

        // Unmounts what was mounted, and nothing else. The disks are locals of the test, so they
        // go before the fixture deletes the temporary folder around them.
        ~SmallDisk()
        {
            if (mounted)
                std::system (("umount " + folder.getFullPathName().quoted()).toRawUTF8());
        }

        bool isMounted() const noexcept    { return mounted; }

    private:
        juce::File folder;
        bool mounted = false;
    };
}

TEST_F (CliTest, APlaceThatCannotTakeTheOutputIsFoundWithItsReasonBeforeTheSynthesizerIsAsked)
{
    // This disk starts out empty: it is too small for the first two outputs rather than used up.
    SmallDisk full (folder.getChildFile ("full"), false);
    SmallDisk readOnly (folder.getChildFile ("ro"), true);
    // A file in the place where a folder is wanted, for the last row.
    writeFile ("plain", "x", 1);

    // Comes before any check. If just one of the two disks was mounted, its destructor still takes
    // it away.
    if (! full.isMounted() || ! readOnly.isMounted())
        GTEST_SKIP() << "needs the right to mount a small file system";

    struct Case { const char* commandLine; const char* reason; };
    // The sizes are in units of 1024 here, unlike those of the progress display: 3145728 bytes are
    // 3.0 MB and 204800 bytes are 200.0 KB.
    const Case cases[] =
    {
        { "backup full/memory.dat",             "no room on the disk for 3.0 MB" },
        { "get patch --bank 2 full/bank.bpatch", "no room on the disk for 200.0 KB" },
        { "get-setup ro/global.setup",          "is read-only" },
        { "backup nofolder/memory.dat",         "nofolder does not exist" },
        { "backup plain/memory.dat",            "plain is not a folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        auto env = environment();
        bool asked = false;
        // Runs once the tool has connected. As it must not have run, the place for the output was
        // tried before that.
        env.afterConnect = [&] (MIDIProcessor&) { asked = true; };

        EXPECT_EQ (runWith (c.commandLine, env), CommandLineTool::exitFileError);
        EXPECT_TRUE (err.toString().contains ("cannot be written: ")) << err.toString();
        EXPECT_TRUE (err.toString().contains (c.reason)) << err.toString();
        EXPECT_FALSE (asked) << "found before the synthesizer is asked";
    }

    // Nothing left behind by the tries.
    EXPECT_EQ (folder.getChildFile ("full").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                   + (int) folder.getChildFile ("full").findChildFiles (juce::File::findFiles, false, ".*").size(), 0);

    // A place with room takes it.
    EXPECT_EQ (run ("get-setup --quiet full/global.setup"), 0) << err.toString();
    // The same small disk takes the setup data, so the refusals above were about size and not
    // about the disk as such.
    EXPECT_EQ (folder.getChildFile ("full/global.setup").getSize(), (juce::int64) SimMemory::setupSize);
}

TEST_F (CliTest, EveryRecordIsCheckedBeforeItIsSentOrConvertedAndADamagedOneIsNamed)
{
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    juce::Random random (26);
    // The noise has the size of a bank and passes the size check; its records have to be looked at
    // to find it out.
    juce::MemoryBlock noise (PATCH_BANK_SIZE);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    writeFile ("noise.bpatch", noise.getData(), noise.getSize());

    // A bank as the synthesizer holds it, with one record whose body changed after it was sealed.
    juce::MemoryBlock bank;
    ASSERT_EQ (run ("get patch --bank 3 --quiet bank.bpatch"), 0) << err.toString();
    bank = fileBytes ("bank.bpatch");
    auto* records = static_cast<uint8_t*> (bank.getData());
    // Index 6 is the seventh record, which the message counts from 1. The name is read before the
    // damage is done, for the check near the end.
    const auto name7 = RecordName::getName (records + 6 * PATCH_SIZE).trimEnd();
    // Flips one bit at 6 * 4096 + 1000 = 25576. The header stays right, so only the checksum can
    // give it away.
    records[6 * PATCH_SIZE + 1000] ^= 0x04;
    writeFile ("bent.bpatch", bank.getData(), bank.getSize());

    juce::MemoryBlock backup;
    ASSERT_EQ (run ("backup --rate 1 --quiet memory.dat"), 0) << err.toString();
    backup = fileBytes ("memory.dat");
    // The second record of the first sequence bank, 5000 bytes in. The message calls it bank 0,
    // record 2: banks count from 0, records from 1.
    static_cast<uint8_t*> (backup.getData())[SimMemory::sequenceBanksOffset + SEQUENCE_SIZE + 5000] ^= 0x01;
    writeFile ("bent.dat", backup.getData(), backup.getSize());

    // A copy of patch bank 1, which begins one bank length into the flash. It is the target of the
    // sends below and must come out unchanged.
    const auto bankBefore = device ([] (SimDevice& d)
    {
        return juce::MemoryBlock (d.getMemory().flash() + PATCH_BANK_SIZE, PATCH_BANK_SIZE);
    });

    struct Case { const char* commandLine; const char* named; };
    // The same damage is tried with send, with convert and with restore. The end of the message
    // follows the command: nothing sent, or nothing written.
    const Case cases[] =
    {
        { "send patch --bank 1 noise.bpatch", "damaged patch bank: record 1: its header is not a patch's" },
        { "send patch --bank 1 bent.bpatch",  "checksum does not match; nothing sent" },
        { "convert noise.bpatch noise.syx",   "damaged patch bank: record 1: its header is not a patch's" },
        { "convert bent.bpatch bent.syx",     "checksum does not match; nothing written" },
        { "restore bent.dat",                 "damaged memory backup: sequence bank 0, record 2" },
        { "convert bent.dat bent-backup.syx", "damaged memory backup: sequence bank 0, record 2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        // The file error code is expected although the synthesizer is there and ready: the fault
        // lies in the file.
        EXPECT_EQ (run (juce::String ("--quiet ") + c.commandLine), CommandLineTool::exitFileError);
        EXPECT_TRUE (err.toString().contains (c.named)) << err.toString();
    }

    EXPECT_TRUE (err.toString().isNotEmpty());
    // err now holds the message of the last row, so this one is run again to look at its text. Its
    // exit code has been checked in the table.
    run ("--quiet send patch --bank 1 bent.bpatch");
    EXPECT_TRUE (err.toString().contains ("record 7 (\"" + name7 + "\")")) << err.toString();

    // Nothing reached the synthesizer's bank, and no converted file was written.
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (bankBefore, d.getMemory().flash() + PATCH_BANK_SIZE, PATCH_BANK_SIZE); }));
    // A convert that refuses its input leaves no file under the new name.
    EXPECT_FALSE (folder.getChildFile ("noise.syx").exists());
    EXPECT_FALSE (folder.getChildFile ("bent.syx").exists());
    EXPECT_FALSE (folder.getChildFile ("bent-backup.syx").exists());
}

TEST_F (CliTest, ABankWithEmptyRecordsIsSentOnlyWithForce)
{
    // Three patches and 47 empty records, as a bank made from a few patches would be.
    ASSERT_EQ (run ("get patch --bank 0 --quiet bank.bpatch"), 0) << err.toString();
    auto bank = fileBytes ("bank.bpatch");
    // Keeps the first three records and sets the other 47 to zero, from byte 12288 to the end of
    // the bank.
    std::memset (static_cast<uint8_t*> (bank.getData()) + 3 * PATCH_SIZE, 0, (size_t) (47 * PATCH_SIZE));
    writeFile ("three.bpatch", bank.getData(), bank.getSize());

    // Bank 2 begins two bank lengths into the flash. The copy shows later that the refused send
    // did not reach it.
    const auto bankBefore = device ([] (SimDevice& d) { return juce::MemoryBlock (d.getMemory().flash() + 2 * PATCH_BANK_SIZE, PATCH_BANK_SIZE); });

    // Empty records are not treated as damage but as a danger: they would overwrite what is
    // stored. The message counts from 1, so the range is 4 to 50.
    EXPECT_EQ (run ("send patch --bank 2 three.bpatch"), CommandLineTool::exitFileError);
    EXPECT_TRUE (err.toString().contains ("patches 4 to 50 of the bank are empty and would erase the synthesizer's patches"))
        << err.toString();
    EXPECT_TRUE (err.toString().contains ("give --force")) << err.toString();
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (bankBefore, d.getMemory().flash() + 2 * PATCH_BANK_SIZE, PATCH_BANK_SIZE); }));

    // Told to, it goes as it is.
    EXPECT_EQ (run ("send patch --bank 2 --force --quiet three.bpatch"), 0) << err.toString();
    ASSERT_TRUE (sim.waitUntilIdle (20000));
    // With --force the bank arrives byte for byte, the empty records included.
    EXPECT_TRUE (device ([&] (SimDevice& d) { return same (bank, d.getMemory().flash() + 2 * PATCH_BANK_SIZE, PATCH_BANK_SIZE); }));

    // The option belongs to send; with get it is a usage error.
    EXPECT_EQ (run ("get --force patch x.patch"), CommandLineTool::exitUsage);
}

TEST_F (CliTest, WithNoOutputOpenNothingIsSentAndTheExitCodeSaysNoSynthesizer)
{
    // Taken from the simulator itself, so the records in it are whole. With a file the tool
    // refuses, the run would end with the file error code and never reach the closed output.
    juce::MemoryBlock image ((size_t) SimMemory::flashSize);
    device ([&] (SimDevice& d) { image.copyFrom (d.getMemory().flash(), 0, image.getSize()); });
    writeFile ("memory.dat", image.getData(), image.getSize());
    // Zeros will do, as the setup data is not made up of sealed records.
    juce::MemoryBlock setup ((size_t) SimMemory::setupSize, true);
    writeFile ("global.setup", setup.getData(), setup.getSize());
    juce::MemoryBlock firmware ((size_t) 4000);
    // Any value below 0x80 would serve: the image has to pass the check for MIDI data.
    std::memset (firmware.getData(), 0x21, firmware.getSize());
    writeFile ("new.mbin", firmware.getData(), firmware.getSize());
    // Fetched while the connection still works, for the same reason: the bank has to be a good
    // one.
    ASSERT_EQ (run ("get patch --bank 0 --quiet bank.bpatch"), 0) << err.toString();

    // Commands that send and commands that fetch: a fetch needs the output too, for its request.
    const char* const commandLines[] = { "restore memory.dat", "send-setup global.setup", "firmware --yes new.mbin",
                                         "send patch --bank 1 bank.bpatch", "backup out.dat", "info" };

    for (auto* commandLine : commandLines)
    {
        SCOPED_TRACE (commandLine);
        auto env = environment();
        // The output goes between the ports' opening and the first request.
        env.afterConnect = [] (MIDIProcessor& engine) { engine.closeDevice (false, true, 0); };
        // Puts a limit on the wait, so that a tool that overlooked the lost output would end with
        // another code and not hang the test.
        env.stallTimeoutMs = 3000;

        EXPECT_EQ (runWith (commandLine, env), CommandLineTool::exitNoSynth);
        EXPECT_TRUE (err.toString().contains ("No output to Varek: nothing sent")) << err.toString();
    }

    // No port at all says so with the same code.
    VirtualMidiPortSystem empty;
    auto env = environment();
    env.ports = &empty;
    EXPECT_EQ (runWith ("restore memory.dat", env), CommandLineTool::exitNoSynth);
    EXPECT_TRUE (err.toString().contains ("no Varek-6 MIDI port found")) << err.toString();
    // The backup in the list above had no reply to save and made no file.
    EXPECT_FALSE (folder.getChildFile ("out.dat").exists());
}

TEST_F (CliTest, AWaitThatSeesNothingMoveEndsEvenWhenTheEnginesOwnWatchNeverGivesUp)
{
    // The engine's clock stands still, so its reply watch never runs out; the synthesizer is silent.
    device ([] (SimDevice& d) { d.injectFault (SimFault::silence, 1, SysExCommand::bulkFlash); });
    auto env = environment();
    // With a constant clock no time ever passes for the engine, so its own reply watch cannot end
    // the wait.
    env.clock = [] { return (juce::uint32) 5000; };
    // This limit has to be measured by some other clock than the one above, or the run would not
    // end. Half a second without movement is enough here.
    env.stallTimeoutMs = 500;

    EXPECT_EQ (runWith ("backup --quiet memory.dat", env), CommandLineTool::exitSynthFailed);
    EXPECT_TRUE (err.toString().contains ("No reply from Varek")) << err.toString();
    EXPECT_TRUE (folderContents().isEmpty());
}

TEST_F (CliTest, CtrlCStopsASendAtAPacketBoundaryAndAFetchWithoutAFile)
{

    // A copy of the simulator's own memory, so the restore passes the check of its records and
    // gets as far as sending.
    juce::MemoryBlock image ((size_t) SimMemory::flashSize);
    device ([&] (SimDevice& d) { image.copyFrom (d.getMemory().flash(), 0, image.getSize()); });
    writeFile ("memory.dat", image.getData(), image.getSize());

    // Replies slow enough that the moment the user presses Ctrl-C falls inside them.
    struct Case { const char* commandLine; bool sending; double replyBytesPerSecond; const char* said; };
    const Case cases[] =
    {
        { "restore memory.dat",            true,  4000000.0, "interrupted: stopped the memory restore at " },
        { "backup out.dat",                false, 2000000.0, "interrupted: stopped receiving the memory backup at " },
        { "get patch --bank 4 out.bpatch", false, 500000.0,  "interrupted: stopped receiving the patch bank at " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.commandLine);
        sim.setByteRate (c.replyBytesPerSecond);
        // The speed set next is 20 against the usual 200, so paced packets take ten times as long
        // as in the other tests.
        auto env = environment();
        // A restore paced slowly enough that the tool's look at the key falls inside it.
        env.scheduling.speed = 20.0;
        // Filled in once the tool has connected. The hook below may be called before that, which
        // is why it tests for null.
        MIDIProcessor* engine = nullptr;
        env.afterConnect = [&] (MIDIProcessor& e) { engine = &e; };
        // The user presses Ctrl-C once a tenth has moved.
        env.interrupted = [&]
        {
            if (engine == nullptr)
                return false;
            // Answers yes when a transfer in the expected direction has passed a tenth, about
            // 314573 of 3145728 bytes for the whole memory. The direction is checked so that
            // another transfer within the same run cannot set it off.
            const auto status = engine->getTransferStatus();
            return status.running && status.sending == c.sending && status.getFraction() > 0.1;
        };

        // The hooks refer to locals of this loop body, which all live until the run has returned.
        EXPECT_EQ (runWith (c.commandLine, env), CommandLineTool::exitInterrupted);
        EXPECT_TRUE (err.toString().contains (c.said)) << err.toString();
        EXPECT_EQ (folderContents(), juce::StringArray ("memory.dat")) << "no output file, whole or half";

        // The synthesizer finishes the reply the tool stopped waiting for before the next run;
        // nobody listens to the rest, so it goes at the usual test pace, not at the slow one.
        sim.setByteRate (cableBytesPerSecond);
        // The rest of the reply has to be gone before the next row, which sets its own speed and
        // starts a new transfer.
        ASSERT_TRUE (sim.waitUntilIdle (30000));
    }

    // The restore stopped part-way: the synthesizer has less than all of it, in whole packets
    // (its receiver takes nothing else), and the next run is served as usual.
    ASSERT_TRUE (sim.waitUntilIdle (20000));
    EXPECT_EQ (run ("info"), 0) << err.toString();
}

TEST_F (CliTest, CheckLinkFindsTheRateALossyCableCarriesAndPutsTheSoundBack)
{
    // The simulator's loss setting, where 0 means no losses, whether the demo is used, and the
    // rate check-link should settle on.
    struct Case { int lossyAbove; bool demo; const char* chosen; };
    const Case cases[] = {
        { 0, false, "fastest" },
        { 2, false, "very fast" },
        { 4, true,  "average" },    // the demo's own simulator, made lossy from the command line
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chosen);
        sim.setLossyAbove (c.lossyAbove);
        // A copy of the current patch from before the run, since check-link sends test patches
        // over it.
        const auto before = device ([] (SimDevice& d) { return std::vector<uint8_t> (d.getMemory().currentPatch(),
                                                                                     d.getMemory().currentPatch() + SimMemory::patchSize); });

        const auto commandLine = c.demo ? "--demo --lossy-above " + juce::String (c.lossyAbove) + " check-link"
                                        : juce::String ("check-link");
        // The demo row gets no ports, so it can only reach the simulator inside the tool. That one
        // takes its losses from --lossy-above and not from the setLossyAbove() call on the
        // fixture's simulator.
        ASSERT_EQ (run (commandLine, ! c.demo), 0) << err.toString();

        const auto text = out.toString();
        EXPECT_TRUE (text.contains ("Round-trip time: ")) << text;
        EXPECT_TRUE (text.contains ("Rate chosen: \"" + juce::String (c.chosen) + "\"")) << text;
        EXPECT_TRUE (text.contains ("The synthesizer's sound was put back as it was.")) << text;

        // Both sides are yes or no: the line about round 1 has to be there on a lossy cable, and
        // has to be missing when nothing is lost.
        EXPECT_EQ (text.contains ("failed in round 1: the test patch did not arrive whole"), c.lossyAbove > 1) << text;

        const auto after = device ([] (SimDevice& d) { return std::vector<uint8_t> (d.getMemory().currentPatch(),
                                                                                    d.getMemory().currentPatch() + SimMemory::patchSize); });
        // The same bytes as before, so the sound was really put back and the printed line is not
        // merely a claim.
        EXPECT_EQ (before, after);
    }

    sim.setLossyAbove (0);
}

TEST_F (CliTest, HistoryListsAPresetsVersionsAndWritesOne)
{
    const auto libraryFile = folder.getChildFile ("lib.sqlite");
    // Supplies two patches to keep as versions; it has no link to the library file.
    PatchStore store;
    tAllParams kept[2];

    {
        // The library is closed at the end of this block, before the tool opens the same file.
        PatchLibrary library (libraryFile);
        ASSERT_TRUE (library.isOpen());

        for (int i = 0; i < 2; ++i)
        {
            // Each version gets a patch of its own, so that the list and the written file can be
            // told apart.
            store.getStoredPatch (i, kept[i]);
            // Presets count from 0 here, so 2 is the one the command line calls 3. Months do too
            // in juce::Time, so 11 is December. The second version is kept one minute after the
            // first.
            ASSERT_TRUE (library.keepPresetVersion (2, kept[i].bytes, i == 0 ? "stored over" : "replaced by a drop",
                                                    juce::Time (2026, 11, 18, 9, 30 + i, 0).toMilliseconds()));
        }
    }

    ASSERT_EQ (run ("history --library lib.sqlite 3"), 0) << err.toString();
    const auto lines = juce::StringArray::fromLines (out.toString().trimEnd());
    // A heading and one line for each version.
    ASSERT_EQ (lines.size(), 3) << out.toString();
    EXPECT_EQ (lines[0], "Preset 03: 2 versions kept, newest first");
    // The newest is number 1, so the version kept last, at 09:31, comes first and carries the
    // second patch.
    EXPECT_TRUE (lines[1].startsWith ("   1  2026-12-18 09:31:00  ")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("replaced by a drop")) << lines[1];
    EXPECT_TRUE (lines[1].contains (RecordName::getName (kept[1].bytes).trimEnd())) << lines[1];
    EXPECT_TRUE (lines[2].endsWith ("stored over")) << lines[2];

    // A preset without versions is no error: the code is 0 and the text says so.
    ASSERT_EQ (run ("history --library lib.sqlite 4"), 0) << err.toString();
    EXPECT_EQ (out.toString().trimEnd(), "Preset 04: no versions kept");

    // Version 2 is the older one, as the list numbers them.
    ASSERT_EQ (run ("history --library lib.sqlite 3 --get 2 old.patch"), 0) << err.toString();
    // Number 2 gives the patch kept first, byte for byte, which shows that --get counts in the
    // same order as the list.
    EXPECT_TRUE (same (fileBytes ("old.patch"), kept[0].bytes, sizeof (kept[0].bytes)));

    // A number past the last version is a usage error, and it is found before the output file is
    // made.
    EXPECT_EQ (run ("history --library lib.sqlite 3 --get 3 older.patch"), 2);
    EXPECT_TRUE (err.toString().contains ("has 2 versions kept, not 3")) << err.toString();
    EXPECT_FALSE (folder.getChildFile ("older.patch").exists());
}
