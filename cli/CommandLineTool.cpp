/*
 * Runs one call of the command-line tool, from the argument list to an exit code. The arguments
 * are first parsed into a plain structure; help and malformed command lines are answered straight
 * from that, and the rest goes to an object that lives for the one run and dispatches on the
 * subcommand. Subcommands that transfer data check names, files and records first, then open a
 * session on the chosen port system (the caller's, the simulated one or the machine's), and write
 * or report last. Results go to the environment's output stream, while progress, messages and
 * questions go to its error stream. A helper that fails prints the reason itself and hands back
 * the exit code, so its caller just returns that code.
 */
#include "cli/CommandLineTool.h"
#include "cli/PatchText.h"
#include "cli/ProgressReporter.h"
#include "cli/SynthSession.h"
#include "midi/JuceMidiPorts.h"
#include "midi/MIDIConnection.h"
#include "midi/VirtualMidiPorts.h"
#include "model/DeviceInfo.h"
#include "model/FileReplacer.h"
#include "model/LibraryRecord.h"
#include "model/RecordCheck.h"
#include "library/PatchLibrary.h"
#include "protocol/LinkCheck.h"
#include "protocol/SyxFile.h"
#include "sim/DemoSynth.h"
#include "sim/VarekSimulator.h"

#include <algorithm>

namespace
{
    const char* const programName = "varekedit-cli";

    //==============================================================================
    /** The command line, taken apart. */
    struct Arguments
    {
        juce::String subcommand;
        juce::StringArray positional;
        juce::String portName;
        bool demo = false, quiet = false, json = false, yes = false, force = false, help = false;
        // Matches the "3 when not given" of the help text; change both together.
        int rate = 3;
        // -1 stands for "not given", because 0 is a real bank number.
        int bank = -1;
        int lossyAbove = 0;     // --lossy-above: the demo's cable loses bytes above this send rate
        // 0 stands for "not given", which works because versions are counted from 1.
        int getVersion = 0;     // history --get N
        juce::String library;   // --library FILE
        // Kept as text, since its meaning depends on the kind of item: "C" is a place for a
        // pattern but not for a patch. slotIndex turns it into a number once the kind is known.
        juce::String slot;
        juce::String error;     // a usage error found while parsing
    };

    // Accepts plain decimal digits, so "-1", "+3" and " 3" are refused. The value is also stored
    // when the text is refused for its length, so a caller must go by the result and not by the
    // value.
    bool parseNumber (const juce::String& text, int& value)
    {
        // The empty text needs its own test, because containsOnly has nothing to object to in it
        // and would let it through as 0.
        if (text.isEmpty() || ! text.containsOnly ("0123456789"))
            return false;

        value = text.getIntValue();
        // Six digits at most keep the number far inside the range of an int. It is the length that
        // counts: "999999" passes, while "0000001" is refused although its value is 1.
        return text.length() <= 6;
    }

    // Goes through the arguments once, left to right. Options may stand anywhere; the first plain
    // word becomes the subcommand and later ones the positional arguments. "get --bank 3 patch
    // a.bpatch" gives subcommand "get", bank 3 and the positionals "patch" and "a.bpatch". When an
    // option is repeated, the last one counts. A lone "-" is taken as a plain word.
    Arguments parse (const juce::StringArray& args)
    {
        Arguments a;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // Takes the next argument as the option's value and moves the loop's own index past
            // it, so the value is not parsed again as a word of its own. The value is taken as it
            // stands, even with a leading dash: after "--port --demo" the port name is "--demo"
            // and the demo is not switched on.
            auto valueOf = [&] (juce::String& target)
            {
                if (i + 1 >= args.size())
                {
                    a.error = arg + " needs a value";
                    return false;
                }

                target = args[++i];
                return true;
            };

            if (arg == "--help" || arg == "-h")          a.help = true;
            else if (arg == "--demo")                    a.demo = true;
            else if (arg == "--quiet" || arg == "-q")    a.quiet = true;
            else if (arg == "--json")                    a.json = true;
            else if (arg == "--yes" || arg == "-y")      a.yes = true;
            else if (arg == "--force")                   a.force = true;
            else if (arg == "--port")                    valueOf (a.portName);
            else if (arg == "--slot")                    valueOf (a.slot);
            else if (arg == "--library")                 valueOf (a.library);
            else if (arg == "--lossy-above")
            {
                juce::String text;

                // A choice of 0 means the name was not recognised. When the value itself is
                // missing, the && stops before the lookup, and the "needs a value" message set by
                // valueOf is kept.
                if (valueOf (text) && (a.lossyAbove = MIDITransceiver::sendRateChoiceNamed (text)) == 0)
                    a.error = "--lossy-above takes a send rate, 1 (fastest) to 7 (slowest) or its name, not \"" + text + "\"";
            }
            else if (arg == "--get")
            {
                juce::String text;

                // The version is checked here just for being a number from 1 up; how many versions
                // there are is known in history(), once the library has been read.
                if (valueOf (text) && (! parseNumber (text, a.getVersion) || a.getVersion < 1))
                    a.error = "--get takes a version number from 1, not \"" + text + "\"";
            }
            else if (arg == "--rate" || arg == "--bank")
            {
                juce::String text;

                // valueOf fails only on the last argument, so although this continue passes over
                // the error check at the end of the loop, the loop ends here anyway with the error
                // still set.
                if (! valueOf (text))
                    continue;

                int value = 0;

                // A rate is checked against its full range at once. A bank has no upper limit
                // here, since that depends on the kind of item, which may come later on the line;
                // itemArguments and convert check it.
                if (! parseNumber (text, value))
                    a.error = arg + " takes a number, not \"" + text + "\"";
                else if (arg == "--rate" && (value < 1 || value > 7))
                    a.error = "--rate takes 1 (fastest) to 7 (slowest), not " + text;
                else if (arg == "--rate")
                    a.rate = value;
                else
                    a.bank = value;
            }
            else if (arg.startsWith ("-") && arg.length() > 1)
                a.error = "unknown option " + arg;
            else if (a.subcommand.isEmpty())
                a.subcommand = arg;
            else
                a.positional.add (arg);

            // Stopping at the first error keeps a later one from replacing its message. It also
            // means that a --help after a wrong option is not seen, while a --help before it is.
            if (a.error.isNotEmpty())
                break;
        }

        return a;
    }

    //==============================================================================
    using Kind = SyxFile::Kind;
    using FileKind = SyxFile::KindInfo;

    /** The kind of one of the editor's own files by its extension, or null. */
    const FileKind* kindOfFile (const juce::File& file)
    {
        const auto kind = SyxFile::kindOfExtension (file.getFileExtension());
        return kind ? &SyxFile::info (*kind) : nullptr;
    }

    const FileKind& kindFor (int recordKind, bool bank)
    {
        return SyxFile::info (SyxFile::librarianKind (recordKind, bank));
    }

    /** The FLASH banks the synthesizer has of each kind, and its single-item places (as the
        librarian's destination chooser offers them). */
    int numBanks (int recordKind)
    {
        return recordKind == LibraryRecord::pattern ? 7 : (recordKind == LibraryRecord::sequence ? 2 : 10);
    }

    // The limit for the 0-based places slotIndex returns, and for the place a .syx file names. It
    // must agree with the wording of slotNames.
    int numSlots (int recordKind)
    {
        return recordKind == LibraryRecord::pattern ? 15 : (recordKind == LibraryRecord::sequence ? 1 : 5);
    }

    // The places as the user types them, for error messages: 15 pattern places read "A to O". A
    // change to numSlots needs the same change here.
    juce::String slotNames (int recordKind)
    {
        return recordKind == LibraryRecord::pattern ? "A to O" : (recordKind == LibraryRecord::sequence ? "1" : "1 to 5");
    }

    /** The 0-based place of a --slot text, or -1: patches 1..5, patterns A..O (or 1..15), sequences 1. */
    int slotIndex (const juce::String& text, int recordKind)
    {
        const auto t = text.trim();

        // A single letter names a pattern place in either case: "c" gives 2, "O" gives 14 and "P"
        // gives -1. For the other kinds a letter falls through to the number test and is refused
        // there.
        if (recordKind == LibraryRecord::pattern && t.length() == 1 && juce::CharacterFunctions::isLetter (t[0]))
        {
            // isLetter also accepts letters outside A to Z, so the index is checked at both ends
            // before it is used.
            const int index = (int) (juce::CharacterFunctions::toUpperCase (t[0]) - 'A');
            return index >= 0 && index < numSlots (recordKind) ? index : -1;
        }

        int number = 0;

        // Numbers are typed from 1 and returned from 0: "3" gives 2, and pattern "15" gives 14,
        // the same place as "O". "0" and "6" are both refused for a patch.
        if (! parseNumber (t, number) || number < 1 || number > numSlots (recordKind))
            return -1;

        return number - 1;
    }

    // The tables are indexed by the record kind itself, so their order has to follow the values of
    // the LibraryRecord constants. A negative kind must be refused before the call, as
    // itemArguments does for a word it does not know.
    int requestFor (int recordKind, bool bank)
    {
        const int single[] = { MIDIProcessor::getPatch, MIDIProcessor::getPattern, MIDIProcessor::getSequence };
        const int banks[] = { MIDIProcessor::getPatchBank, MIDIProcessor::getPatternBank, MIDIProcessor::getSequenceBank };
        return bank ? banks[recordKind] : single[recordKind];
    }

    // Goes with requestFor: called with the same two arguments, it gives the reply that answers
    // that request. A new kind needs an entry at the same position in both functions' tables.
    int replyFor (int recordKind, bool bank)
    {
        const int single[] = { MIDIProcessor::replyPatch, MIDIProcessor::replyPattern, MIDIProcessor::replySequence };
        const int banks[] = { MIDIProcessor::replyPatchBank, MIDIProcessor::replyPatternBank, MIDIProcessor::replySequenceBank };
        return bank ? banks[recordKind] : single[recordKind];
    }

    // The words must match exactly, in lower case; "Patch" gives -1. The caller has to test for
    // -1, since the result is used as a table index later.
    int recordKindOfWord (const juce::String& word)
    {
        if (word == "patch")     return LibraryRecord::patch;
        if (word == "pattern")   return LibraryRecord::pattern;
        if (word == "sequence")  return LibraryRecord::sequence;
        return -1;
    }

    //==============================================================================
    struct Help
    {
        // What findHelp compares with the word typed on the command line.
        const char* name;
        // Printed after "[options]" in the subcommand's own help, and as its line in the general
        // list, so it starts with the subcommand's name.
        const char* synopsis;
        // Printed as it is, so its line breaks are those the user sees.
        const char* text;
    };

    // More than text: CommandLineTool::run refuses a subcommand that has no entry here before a
    // Run is made. A new subcommand therefore needs an entry in this table as well as a line in
    // Run::execute.
    const Help helps[] =
    {
        { "ports", "ports",
          "Lists the MIDI inputs and outputs; the synthesizer's are marked with *." },
        { "info", "info",
          "Shows the synthesizer's device information: identifier, firmware version and\n"
          "build date, board version, active patch and power cycles." },
        { "backup", "backup FILE.dat",
          "Saves the synthesizer's whole memory (3 MiB) into FILE.dat (or FILE.syx)." },
        { "restore", "restore FILE.dat",
          "Sends a memory backup (.dat or .syx) to the synthesizer. It replaces ALL the data\n"
          "stored in it." },
        { "get-setup", "get-setup FILE.setup",
          "Saves the synthesizer's global setup data into FILE.setup (or FILE.syx)." },
        { "send-setup", "send-setup FILE.setup",
          "Sends global setup data (.setup or .syx) to the synthesizer." },
        { "get", "get patch|pattern|sequence [--bank N] FILE",
          "Saves the synthesizer's current patch, pattern or sequence, or with --bank its FLASH\n"
          "bank N (patches 0-9, patterns 0-6, sequences 0-1), into FILE. The extension says\n"
          "the format: .patch .patt .seq for one item, .bpatch .bpatt .bseq for a bank, or\n"
          ".syx: the packets that send it back (one item to the first place, a bank to bank N)." },
        { "send", "send patch|pattern|sequence [--bank N | --slot N] [--force] FILE",
          "Sends a file to the synthesizer: one item to a place (--slot: patches 1-5 of the\n"
          "preset RAM, patterns A-O, sequences 1 - the first when not given), or a bank file\n"
          "to FLASH bank N (--bank, needed for a bank). A .syx file of the kind goes to the place\n"
          "or bank its packets name unless --slot or --bank says otherwise. Every record is\n"
          "checked first; a bank with empty (all-zero) records would erase the synthesizer's\n"
          "records in those places and is sent only with --force." },
        { "convert", "convert [--bank N | --slot N] IN OUT",
          "Converts between the editor's files and .syx, by extension: a .syx written holds the\n"
          "packets the editor sends (to the place or bank given, else the one the input named,\n"
          "else the first); a .syx read may hold those or the synthesizer's replies as a MIDI\n"
          "recorder captured them. Needs no synthesizer." },
        { "show", "show [--json] FILE.patch",
          "Prints a patch (.patch or .syx): every parameter with its name and its value in the\n"
          "synthesizer's units, or as JSON with --json. Needs no synthesizer." },
        { "check-link", "check-link",
          "Finds the fastest send rate at which data reach the synthesizer whole: at each rate\n"
          "from fastest down it sends a test patch to the synthesizer's sound (never to a stored\n"
          "preset) and reads it back, three rounds, and stops at the first rate that passes\n"
          "every round. Prints the round-trip time, each rate with passed/failed and why, and\n"
          "the rate found (use it with --rate N). The synthesizer's sound is put back as it was.\n"
          "Exits with 1 when no rate passed. With --demo, --lossy-above RATE makes the simulated\n"
          "cable lose bytes sent faster than RATE." },
        { "history", "history [--library FILE] PRESET [--get N OUT.patch]",
          "Lists the versions of preset PRESET (1-50) kept in the sound library, newest first:\n"
          "every store, drop, \"Copy all\", \"Send to preset...\" and bank restore keeps the version\n"
          "it replaces, with the date and how it was replaced. --get N writes version N (as the\n"
          "list numbers them) into OUT.patch. The library is the editor's own (--library: another\n"
          "file; with --demo, the demo's). Needs no synthesizer." },
        { "firmware", "firmware [--yes] FILE.mbin",
          "Uploads new firmware to the synthesizer. Asks first unless --yes is given." },
    };

    // An exact, case-sensitive match. The pointer leads into the constant table and stays valid;
    // it is null for an unknown word and also for the empty one, which is how helpText comes to
    // print the general help.
    const Help* findHelp (const juce::String& name)
    {
        for (auto& h : helps)
            if (name == h.name)
                return &h;

        return nullptr;
    }

    //==============================================================================
    /** One run of the tool. */
    class Run
    {
    public:
        // Keeps references to both arguments, so they must outlive the object.
        // CommandLineTool::run sees to that by holding the parsed arguments in a local variable
        // made before it.
        Run (const Arguments& argumentsToUse, CommandLineTool::Environment& environment)
            : a (argumentsToUse), env (environment),
              progress (env.err, env.errIsTerminal, a.quiet)
        {
        }

        // Refuses options that belong to another subcommand, then hands over to the one method
        // that does the work. The refusals come first so that a misplaced option ends the run
        // before a file is read or a port is opened.
        int execute()
        {
            const auto& s = a.subcommand;

            if (a.json && s != "show")
                return usage ("--json is for show");
            if (a.yes && s != "firmware")
                return usage ("--yes is for firmware");
            if (a.force && s != "send")
                return usage ("--force is for send");
            // Three subcommands share these two options, so they pass here and are judged again
            // later: get refuses --slot, and send and convert allow the one that fits the item.
            // Bank 0 counts as given.
            if ((a.bank >= 0 || a.slot.isNotEmpty()) && s != "get" && s != "send" && s != "convert")
                return usage (juce::String (a.bank >= 0 ? "--bank" : "--slot") + " is for get, send and convert");

            if (s == "ports")        return ports();
            if (s == "info")         return info();
            // Backup and setup data have one request each and neither bank nor place, so the same
            // two methods, fetchToFile and sendWhole, serve them both with different request
            // numbers and kinds.
            if (s == "backup")       return fetchToFile (MIDIProcessor::memoryBackup, MIDIProcessor::replyMemoryBackup, Kind::memoryBackup);
            if (s == "get-setup")    return fetchToFile (MIDIProcessor::getSetupData, MIDIProcessor::replySetupData, Kind::setupData);
            if (s == "restore")      return sendWhole (MIDIProcessor::memoryRestore, Kind::memoryBackup);
            if (s == "send-setup")   return sendWhole (MIDIProcessor::loadSetupData, Kind::setupData);
            if (s == "convert")      return convert();
            if (s == "get")          return getItem();
            if (s == "send")         return sendItem();
            if (s == "show")         return show();
            if (s == "firmware")     return firmware();
            if (s == "check-link")   return checkLink();
            if (s == "history")      return history();

            // Not reached with the present table, as every name in it is handled above and run()
            // has refused all others. It would answer for an entry added to the table without a
            // line here.
            return usage ("unknown subcommand \"" + s + "\"");
        }

    private:
        // Declared before the progress reporter, whose initialiser reads the quiet setting through
        // it; members are initialised in order of declaration.
        const Arguments& a;
        CommandLineTool::Environment& env;
        ProgressReporter progress;

        std::unique_ptr<DemoSynth> demo;
        std::unique_ptr<JuceMidiPortSystem> machinePorts;
        // Must stay declared after the two port systems. Members are destroyed in reverse order,
        // so the session goes first, while the ports it works on still exist.
        std::unique_ptr<SynthSession> session;

        //==============================================================================
        int fail (int code, const juce::String& message)
        {
            // Ends the progress display before the message is written, so the two do not share a
            // line. Unlike say(), this ignores --quiet: errors are shown in any case. The code is
            // passed through so that a caller can write "return fail (...)".
            progress.finish();
            env.err << programName << ": " << message << "\n";
            env.err.flush();
            return code;
        }

        /** A failure of the session: its exit code says whether the synthesizer was there at
            all, or the user stopped it. */
        int sessionFailed (const juce::String& messageIn)
        {
            // A reply spoilt twice in a row points at the link: bytes lost at this rate.
            const auto message = messageIn.contains ("damaged twice") && a.rate < 7
                               ? messageIn + " (the link may be too fast for the cable: try " + programName + " check-link)"
                               : messageIn;
            // Without a session the failure counts as a refusal. A missing synthesizer and an
            // interruption have exit codes of their own, and any other failure gives
            // exitSynthFailed. The hint about check-link above is left out at rate 7, where there
            // is no slower rate to change to.
            const auto why = session != nullptr ? session->getLastFailure() : SynthSession::Failure::refused;
            return fail (why == SynthSession::Failure::noSynth ? CommandLineTool::exitNoSynth
                       : why == SynthSession::Failure::interrupted ? CommandLineTool::exitInterrupted
                                                                   : CommandLineTool::exitSynthFailed,
                         message);
        }

        // For mistakes in the command line itself, as against a file or a synthesizer that fails.
        // The message ends by pointing to the help of the subcommand when that is a known one,
        // else to the general help.
        int usage (const juce::String& message)
        {
            const bool known = findHelp (a.subcommand) != nullptr;
            return fail (CommandLineTool::exitUsage,
                         message + " (see: " + programName + (known ? " " + a.subcommand : juce::String()) + " --help)");
        }

        // For messages that are good to know but not the result, such as "Saved ...". They go to
        // the error stream so that the output stream carries nothing but what was asked for, and
        // can be piped.
        void say (const juce::String& text)
        {
            if (a.quiet)
                return;

            progress.finish();
            env.err << text << "\n";
            env.err.flush();
        }

        // A relative name is taken from the environment's working directory if one is set, else
        // from the process's own. An absolute path comes through unchanged, since getChildFile
        // returns such a path as it is.
        juce::File fileOf (const juce::String& name) const
        {
            const auto base = env.workingDirectory != juce::File() ? env.workingDirectory
                                                                   : juce::File::getCurrentWorkingDirectory();
            return base.getChildFile (name);
        }

        // Wants exactly this many words after the subcommand, which itself is not counted: "get
        // patch a.patch" has two. The message is filled in on failure and left alone on success;
        // the caller passes it on to usage().
        bool expectPositionals (int count, juce::String& message) const
        {
            if (a.positional.size() < count)
                message = "missing " + juce::String (count == 1 ? "file name" : "arguments");
            else if (a.positional.size() > count)
                message = "too many arguments: " + a.positional.joinIntoString (" ");
            else
                return true;

            return false;
        }

        //==============================================================================
        MidiPortSystem& portSystem()
        {
            // Ports supplied by the environment come before everything else, even --demo. After
            // them come the simulated synthesizer and, last, the ports of the machine.
            if (env.ports != nullptr)
                return *env.ports;

            if (a.demo)
            {
                // Made on the first call and kept, so that later calls get the same simulator. A
                // subcommand that works on files alone does not come here and starts none.
                if (demo == nullptr)
                {
                    demo = std::make_unique<DemoSynth> (a.lossyAbove);
                    demo->getSimulator().setByteRate (env.demoCableBytesPerSecond);

                    // Called once, when the simulator is new and its byte rate is set, before its
                    // ports are handed to anyone.
                    if (env.onDemoSimulator)
                        env.onDemoSimulator (demo->getSimulator());
                }

                return demo->getPorts();
            }

            // Also made on first use, so the machine's MIDI system is left alone by --demo and by
            // subcommands that need no synthesizer.
            if (machinePorts == nullptr)
                machinePorts = std::make_unique<JuceMidiPortSystem>();

            return *machinePorts;
        }

        /** The session, connected; null after reporting why not. */
        SynthSession* connect (int& code)
        {
            // The code is written only on failure; a caller tests the pointer and then returns the
            // code. The Run object owns the session, so the pointer is good until the run ends.
            SynthSession::Options options;
            options.portName = a.portName;
            options.rateChoice = a.rate;
            options.clock = env.clock;
            options.scheduling = env.scheduling;
            // The callback uses the progress reporter through this object. That holds because the
            // reporter is declared before the session and so is destroyed after it.
            options.onProgress = [this] (const TransferStatus& status) { progress.update (status); };
            options.interrupted = env.interrupted;
            options.stallTimeoutMs = env.stallTimeoutMs;
            options.afterConnect = env.afterConnect;

            // Stored in the member before connecting, not after: when connect() fails,
            // sessionFailed asks this very session why, to tell a missing synthesizer from an
            // interruption.
            session = std::make_unique<SynthSession> (portSystem(), std::move (options));
            juce::String error;

            if (! session->connect (error))
            {
                code = sessionFailed (error);
                return nullptr;
            }

            return session.get();
        }

        /** Reads a whole file; false after reporting. */
        bool readFile (const juce::File& file, juce::MemoryBlock& data, int& code)
        {
            // Tested apart from the loading below so that the user can tell a wrong name from a
            // file that is there but cannot be read.
            if (! file.existsAsFile())
            {
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": no such file");
                return false;
            }

            if (! file.loadFileAsData (data))
            {
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": cannot be read");
                return false;
            }

            return true;
        }

        /** What a data file holds: one of the editor's own files (by its extension and size) or
            a .syx file of any kind. False after reporting; a name that is neither is a usage error. */
        bool readData (const juce::File& file, SyxFile::Contents& contents, int& code)
        {
            // A .syx file comes first because its extension says nothing about the kind; the kind,
            // and the place if one is named, come from the packets in it.
            if (SyxFile::isSyx (file))
            {
                if (! file.existsAsFile())
                {
                    code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": no such file");
                    return false;
                }

                contents = SyxFile::read (file);

                if (! contents.ok())
                {
                    code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": " + contents.error);
                    return false;
                }

                return true;
            }

            const auto* kind = kindOfFile (file);

            if (kind == nullptr)
            {
                // A usage error and not a file error, since the name alone decides it and the file
                // has not been opened.
                code = usage ("\"" + file.getFileName() + "\" is not a Varek data file (.patch .bpatch .patt .bpatt"
                              " .seq .bseq .dat .setup .syx)");
                return false;
            }

            // Starts from fresh contents so that nothing the caller had in them remains. One of
            // the editor's own files names no place, so the slot keeps its default, which the
            // callers raise to 0 at least.
            contents = SyxFile::Contents();
            contents.kind = kind->kind;

            if (! readFile (file, contents.data, code))
                return false;

            // The kind was taken from the extension, and the exact size is what backs it up here:
            // a file one byte too long is refused like one cut short. The records inside are
            // looked at later, in checkRecords.
            if ((int) contents.data.getSize() != kind->size)
            {
                code = fail (CommandLineTool::exitFileError,
                             file.getFullPathName() + ": not a " + kind->name + " file ("
                             + juce::String (kind->size) + " bytes expected, " + juce::String ((juce::int64) contents.data.getSize()) + " found)");
                return false;
            }

            return true;
        }

        /** readData for a file that must hold one kind. */
        bool readKind (const juce::File& file, Kind wanted, SyxFile::Contents& contents, int& code)
        {
            if (! readData (file, contents, code))
                return false;

            // Needed even when the caller has checked the name, because a .syx file can turn out
            // to hold another kind than the one wanted.
            if (contents.kind != wanted)
            {
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": " + SyxFile::wrongKindText (wanted, contents.kind));
                return false;
            }

            return true;
        }

        /** Writes the item in the file's format: its own, or as .syx to a slot. Whole or not at
            all: a temporary file beside the target, renamed over it. */
        int writeData (const juce::File& file, Kind kind, const juce::MemoryBlock& item, int slot)
        {
            // The slot ends up only in a .syx file, inside its packets; the editor's own formats
            // have no room for it and the item is written byte for byte. A slot of -1, for "none
            // given", becomes 0, the first place.
            const auto bytes = SyxFile::isSyx (file) ? SyxFile::write (kind, item.getData(), item.getSize(), juce::jmax (0, slot))
                                                     : item;
            // An empty result is taken to mean that the item does not have the size of its kind.
            // It is caught before the target file is touched.
            if (bytes.isEmpty())
                return fail (CommandLineTool::exitSynthFailed, "the " + juce::String (SyxFile::info (kind).name)
                             + " has " + juce::String ((juce::int64) item.getSize()) + " bytes: not one of its kind");

            if (! FileReplacer::replaceFileContent (file, bytes.getData(), bytes.getSize()))
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": cannot be written");

            // Goes through say(), so --quiet leaves it out; a script can rely on the exit code
            // instead.
            say ("Saved " + juce::String (SyxFile::info (kind).name) + " to " + file.getFullPathName());
            return CommandLineTool::exitDone;
        }

        /** The output file, checked before anything is asked of the synthesizer: the kind's own
            extension or .syx, in a folder that exists. */
        bool checkOutputFile (const juce::File& file, const FileKind& expected, int& code)
        {
            // The extension is compared with the kind about to be fetched, so "get patch x.bpatch"
            // is refused as a usage error before a transfer is spent on it.
            if (! file.hasFileExtension (expected.extension) && ! SyxFile::isSyx (file))
            {
                code = usage ("a " + juce::String (expected.name) + " is saved as a " + expected.extension
                              + " or .syx file, not \"" + file.getFileName() + "\"");
                return false;
            }

            return checkCanWrite (file, expected.kind, code);
        }

        /** Creates and removes the file's temporary twin, with room for what it will hold, before
            anything is asked of the synthesizer: a place that cannot take it is found now, with
            the reason, and not after the transfer. False after reporting. */
        bool checkCanWrite (const juce::File& file, Kind kind, int& code)
        {
            // The room asked for is that of the form to be written: the whole run of packets for a
            // .syx file, the bare item otherwise.
            const auto size = SyxFile::isSyx (file) ? (juce::int64) SyxFile::writtenSize (kind) : (juce::int64) SyxFile::info (kind).size;
            juce::String reason;

            if (! FileReplacer::checkCanWrite (file, size, reason))
            {
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": cannot be written: " + reason);
                return false;
            }

            return true;
        }

        /** Every record of a patch, pattern or sequence item, or of a bank, checked before it is
            sent or converted: a damaged one is named in the refusal; an empty single item is
            refused; a bank with empty records is sent only with --force, since it would erase
            the synthesizer's records in those places. False after reporting. */
        bool checkRecords (const juce::File& file, const SyxFile::Contents& contents, bool sending, int& code)
        {
            // The three groups are told apart in turn: a memory backup, a kind without records,
            // and single items or banks. Damage is refused in all cases where records are checked,
            // and --force does not change that; it lifts just the refusal of a bank's empty
            // records.
            const auto& kind = SyxFile::info (contents.kind);
            // Ends the messages below, so that the user knows nothing has been changed: send and
            // restore use the first wording, convert the second.
            const juce::String nothing (sending ? "nothing sent" : "nothing written");

            if (contents.kind == Kind::memoryBackup)
            {
                // The banks inside a backup, as a bank file's records; empty places are normal there.
                const auto inImage = RecordCheck::checkMemoryImage (contents.data.getData(), contents.data.getSize());

                if (! inImage.ok())
                    code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": damaged memory backup: "
                                 + inImage.describeDamage() + "; " + nothing);

                return inImage.ok();
            }

            // A kind with a negative record kind is not made of patches, patterns or sequences, so
            // there is nothing to check here and it passes.
            if (kind.recordKind < 0)
                return true;

            const auto result = RecordCheck::check (kind.recordKind, contents.data.getData(), contents.data.getSize());
            const auto& record = LibraryRecord::info (kind.recordKind);

            // Comes before the damage test so that an all-zero single item is reported as empty.
            // --force does not help here; for a bank, emptiness is judged further down.
            if (! kind.bank && result.hasEmpty())
            {
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": not a " + juce::String (kind.name)
                             + ": it is empty (every byte is zero); " + nothing);
                return false;
            }

            if (! result.ok())
            {
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": damaged " + juce::String (kind.name)
                             + ": " + result.describeDamage() + "; " + nothing);
                return false;
            }

            // Applies to sending alone. Converting such a bank changes nothing in the synthesizer,
            // so it passes without --force, and the question comes up when the result is sent.
            if (sending && kind.bank && result.hasEmpty() && ! a.force)
            {
                // Chooses between singular and plural in four spots of the message, for instance
                // "is empty" and "in that place" for one record against "are empty" and "in those
                // places" for several.
                const bool many = result.empty.size() > 1;
                code = fail (CommandLineTool::exitFileError, file.getFullPathName() + ": "
                             + (many ? LibraryRecord::plural (record.singleName) : juce::String (record.singleName)) + " "
                             + result.describeEmpty() + " of the bank " + (many ? "are" : "is")
                             + " empty and would erase the synthesizer's " + LibraryRecord::plural (record.singleName)
                             + (many ? " in those places" : " in that place") + "; give --force to send it anyway");
                return false;
            }

            return true;
        }

        //==============================================================================
        int ports()
        {
            juce::String message;

            if (! expectPositionals (0, message))
                return usage (message);

            // Uses the port system directly, without a session, so the list can be had with no
            // synthesizer connected and no port is opened for it.
            auto& system = portSystem();

            for (const bool isInput : { true, false })
            {
                env.out << (isInput ? "Inputs:\n" : "Outputs:\n");
                const auto names = isInput ? system.getInputNames() : system.getOutputNames();

                if (names.isEmpty())
                    env.out << "  (none)\n";

                // The star follows from the name of the port alone; nothing is sent to find out
                // whether a synthesizer answers there.
                for (auto& name : names)
                    env.out << (MIDIConnection::isSynthPortName (name) ? "* " : "  ") << name << "\n";
            }

            env.out.flush();
            return CommandLineTool::exitDone;
        }

        int checkLink()
        {
            juce::String message;

            if (! expectPositionals (0, message))
                return usage (message);

            int code = 0;
            auto* s = connect (code);

            if (s == nullptr)
                return code;

            LinkCheck::Report report;
            // Three rounds at each rate, as the help text promises. Each step is announced through
            // say(), on the error stream and not at all with --quiet, so the report on the output
            // stream stays free of them.
            const bool ran = s->checkLink (3, report, message, [this] (const juce::String& step) { say (step + "..."); });
            progress.finish();

            // Comes before the look at whether the check ran to its end, so that rates already in
            // the report are printed even when the run then fails or is interrupted.
            if (! report.rates.empty())
            {
                env.out << report.toText();

                if (report.chosenChoice > 0)
                    env.out << "To send at it: " << programName << " --rate " << report.chosenChoice << " ...\n";

                env.out.flush();
            }

            // The check itself broke off, so the session decides the exit code. A check that
            // finished without finding a usable rate is the separate case below.
            if (! ran)
                return sessionFailed (message);

            // A choice of 0 means that no rate passed, which works because the rates are numbered
            // from 1. The report has been printed by now; this adds the failing exit code.
            if (report.chosenChoice == 0)
                return fail (CommandLineTool::exitSynthFailed, "no send rate carried the data whole");

            return CommandLineTool::exitDone;
        }

        /** The sound library the editor keeps (the demo's with --demo), or --library's. */
        juce::File libraryFile() const
        {
            // A file named with --library comes before --demo, so both may be given and the named
            // file is used.
            if (a.library.isNotEmpty())
                return fileOf (a.library);

            const auto folder = a.demo ? DemoSynth::getSettingsFolder()
                                       : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".VarekEdit");
            return folder.getChildFile (PatchLibrary::defaultFileName);
        }

        int history()
        {
            juce::String message;
            // --get brings an output file with it: "history 7" has one word after the subcommand,
            // "history 7 --get 2 old.patch" has two, because the 2 was taken by the option.
            const int expected = a.getVersion > 0 ? 2 : 1;

            if (! expectPositionals (expected, message))
                return usage (message);

            int preset = 0;

            if (! parseNumber (a.positional[0], preset) || preset < 1 || preset > PATCHES_PER_BANK)
                return usage ("PRESET is a preset number from 1 to " + juce::String (PATCHES_PER_BANK) + ", not \"" + a.positional[0] + "\"");

            const auto file = libraryFile();

            // Looked for before the library is opened, so that a wrong path is reported as such
            // and not as a library that would not open.
            if (! file.existsAsFile())
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": no sound library there");

            // Read only: the editor may have it open, and a listing changes nothing.
            LibraryOpenOptions options;
            options.readingOnly = true;
            const PatchLibrary library (file, {}, options);

            if (! library.isOpen())
                return fail (CommandLineTool::exitFileError, library.getOpenFailureMessage());

            // The user counts presets from 1 and the library from 0: preset 7 is asked for as 6.
            const auto versions = library.getPresetVersions (preset - 1);
            const auto number = juce::String (preset).paddedLeft ('0', 2);

            if (a.getVersion > 0)
            {
                const auto out = fileOf (a.positional[1]);
                int code = 0;

                // A number past the end is a usage error when there are versions to choose from,
                // and the message tells how many. With none kept, the next test gives its own
                // message, since no number would have been right.
                if (! versions.isEmpty() && a.getVersion > versions.size())
                    return usage ("preset " + number + " has " + juce::String (versions.size()) + " versions kept, not "
                                  + juce::String (a.getVersion));

                if (versions.isEmpty())
                    return fail (CommandLineTool::exitFileError, "preset " + number + " has no versions kept");

                // A version is saved as a .patch file only; .syx, which get accepts, is refused
                // here.
                if (! out.hasFileExtension (".patch"))
                    return usage ("a version is saved as a .patch file, not \"" + out.getFileName() + "\"");

                // Done before the record is read, so that a folder that cannot take the file is
                // reported with its reason, as in the fetching subcommands.
                if (! checkCanWrite (out, Kind::patch, code))
                    return code;

                tAllParams record;

                // The list is numbered from 1 for the user, so version 1, the newest, is element
                // 0. The tests above have made sure that the index is inside the array.
                if (! library.getPresetVersionRecord (versions[a.getVersion - 1].id, record))
                    return fail (CommandLineTool::exitFileError, "version " + juce::String (a.getVersion) + " could not be read");

                // The -1 stands for "no place". It has no effect, since the file is a .patch,
                // which stores none.
                return writeData (out, Kind::patch, juce::MemoryBlock (record.bytes, sizeof (record.bytes)), -1);
            }

            // For a listing, no versions is a valid answer and exits as done, whereas --get with
            // none kept is a failure, because there is nothing to write.
            if (versions.isEmpty())
            {
                env.out << "Preset " << number << ": no versions kept\n";
                env.out.flush();
                return CommandLineTool::exitDone;
            }

            env.out << "Preset " << number << ": " << versions.size() << (versions.size() == 1 ? " version" : " versions")
                    << " kept, newest first\n";

            for (int i = 0; i < versions.size(); ++i)
            {
                // The number printed is the position in the list, newest first, and is what --get
                // takes. It is no lasting name: when another version is kept, the one that was 1
                // becomes 2. The time is shown in the machine's local time.
                const auto& v = versions.getReference (i);
                env.out << juce::String (i + 1).paddedLeft (' ', 4) << "  "
                        << juce::Time (v.replaced).formatted ("%Y-%m-%d %H:%M:%S") << "  "
                        << v.name.paddedRight (' ', 16) << "  " << v.how << "\n";
            }

            env.out.flush();
            return CommandLineTool::exitDone;
        }

        int info()
        {
            juce::String message;

            if (! expectPositionals (0, message))
                return usage (message);

            int code = 0;
            auto* s = connect (code);

            if (s == nullptr)
                return code;

            juce::MemoryBlock block;

            if (! s->fetch (MIDIProcessor::deviceInfo, 0, MIDIProcessor::replyDeviceInfo, block, message))
                return sessionFailed (message);

            // The size has to be checked here, because describe() is given a bare pointer and
            // cannot tell how much is behind it. A longer block is accepted.
            if ((int) block.getSize() < DeviceInfo::blockSize)
                return fail (CommandLineTool::exitSynthFailed, "the device information is too short");

            env.out << DeviceInfo::describe (static_cast<const uint8_t*> (block.getData())).trimStart() << "\n";
            env.out.flush();
            return CommandLineTool::exitDone;
        }

        // Serves backup and get-setup. The output file is checked before fetchInto connects, so a
        // wrong name or a full disk is reported without waiting for a transfer.
        int fetchToFile (int request, int replyKind, Kind kind)
        {
            juce::String message;

            if (! expectPositionals (1, message))
                return usage (message);

            const auto file = fileOf (a.positional[0]);
            int code = 0;

            if (! checkOutputFile (file, SyxFile::info (kind), code))
                return code;

            // The -1 says that the request has no bank to name, and the 0 is the place written
            // into a .syx file, as getItem also passes for a single item.
            return fetchInto (file, request, -1, replyKind, kind, 0);
        }

        // The shared second half of all fetching: connect, ask, check the size and write. The
        // caller must have checked the output file. The parameter is a bank number or -1 for none;
        // the slot matters only if the file is a .syx.
        int fetchInto (const juce::File& file, int request, int parameter, int replyKind, Kind kind, int slot)
        {
            int code = 0;
            auto* s = connect (code);

            if (s == nullptr)
                return code;

            juce::MemoryBlock item;
            juce::String message;

            if (! s->fetch (request, parameter, replyKind, item, message))
                return sessionFailed (message);

            progress.complete();
            const auto& info = SyxFile::info (kind);

            // The size must match exactly and is checked before the file is touched, so a reply of
            // the wrong length leaves an existing file as it was.
            if ((int) item.getSize() != info.size)
                return fail (CommandLineTool::exitSynthFailed, "the " + juce::String (info.name) + " received has "
                             + juce::String ((juce::int64) item.getSize()) + " bytes, not " + juce::String (info.size));

            return writeData (file, kind, item, slot);
        }

        // Serves restore and send-setup, which replace data in the synthesizer. Name, kind, size
        // and records are all checked before the connection is made, so a refusal at any of these
        // steps means nothing was sent.
        int sendWhole (int request, Kind kind)
        {
            juce::String message;

            if (! expectPositionals (1, message))
                return usage (message);

            const auto file = fileOf (a.positional[0]);
            const auto& info = SyxFile::info (kind);

            if (! file.hasFileExtension (info.extension) && ! SyxFile::isSyx (file))
                return usage ("a " + juce::String (info.name) + " file ends in " + info.extension + " or .syx, not \""
                              + file.getFileName() + "\"");

            SyxFile::Contents contents;
            int code = 0;

            // The order matters: checkRecords relies on the kind and data that readKind has filled
            // in, and the || skips it when reading has failed. Whichever of the two fails has set
            // the code.
            if (! readKind (file, kind, contents, code) || ! checkRecords (file, contents, true, code))
                return code;

            auto* s = connect (code);

            if (s == nullptr)
                return code;

            if (! s->placeSend (request, contents.data, message))
                return sessionFailed (message);

            progress.complete();
            say ("Sent " + juce::String (info.name) + " from " + file.getFullPathName());
            return CommandLineTool::exitDone;
        }

        //==============================================================================
        /** The kind word and the file of get and send; false after reporting. */
        bool itemArguments (int& recordKind, juce::File& file, int& code)
        {
            juce::String message;

            if (! expectPositionals (2, message))
            {
                code = usage (message);
                return false;
            }

            recordKind = recordKindOfWord (a.positional[0]);

            if (recordKind < 0)
            {
                code = usage ("say patch, pattern or sequence, not \"" + a.positional[0] + "\"");
                return false;
            }

            // With no --bank the value is -1 and passes. For patterns, which have 7 banks, 6 is
            // accepted and 7 refused, with "banks 0 to 6" in the message.
            if (a.bank >= numBanks (recordKind))
            {
                code = usage ("the synthesizer has " + juce::String (a.positional[0]) + " banks 0 to "
                              + juce::String (numBanks (recordKind) - 1) + ", not " + juce::String (a.bank));
                return false;
            }

            file = fileOf (a.positional[1]);
            return true;
        }

        int getItem()
        {
            int recordKind = 0, code = 0;
            juce::File file;

            if (! itemArguments (recordKind, file, code))
                return code;

            // The check in execute() lets --slot through for get, because send and convert share
            // the option, so it has to be refused here.
            if (a.slot.isNotEmpty())
                return usage ("get takes the current item, or a bank with --bank; --slot is for send");

            const bool bank = a.bank >= 0;
            const auto& kind = kindFor (recordKind, bank);

            if (! checkOutputFile (file, kind, code))
                return code;

            // The bank number is used twice: as the parameter of the request, and as the bank a
            // .syx file's packets name, so that the file goes back to where it came from. A single
            // item is asked for without a parameter and written for the first place.
            return fetchInto (file, requestFor (recordKind, bank), bank ? a.bank : -1, replyFor (recordKind, bank), kind.kind,
                              bank ? a.bank : 0);
        }

        int sendItem()
        {
            int recordKind = 0, code = 0;
            juce::File file;

            if (! itemArguments (recordKind, file, code))
                return code;

            // The checks come in two rounds. One of the editor's own files tells its kind by its
            // extension and can be refused before it is read; a .syx file has to be read first,
            // which is why the rules on --slot and --bank appear again below.
            const bool syx = SyxFile::isSyx (file);
            const auto* named = kindOfFile (file);

            if (! syx && (named == nullptr || named->recordKind != recordKind))
                return usage ("send " + a.positional[0] + " takes a " + kindFor (recordKind, false).extension + ", "
                              + kindFor (recordKind, true).extension + " or .syx file, not \"" + file.getFileName() + "\"");

            if (a.bank >= 0 && a.slot.isNotEmpty())
                return usage ("one item goes to a place (--slot), a bank to a FLASH bank (--bank): not both");

            // One of the editor's bank files does not say which bank it came from, so the
            // destination must be given. A .syx file may go without --bank, as its packets can
            // name one.
            if (named != nullptr && named->bank && a.bank < 0)
                return usage ("a bank is sent to a FLASH bank: give --bank N");

            if (named != nullptr && ! named->bank && a.bank >= 0)
                return usage ("--bank is for bank files; one item goes to a place given with --slot");

            if (named != nullptr && named->bank && a.slot.isNotEmpty())
                return usage ("--slot is for one item; a bank goes to the FLASH bank given with --bank");

            // Stays -1 when no --slot is given, which later lets the place named in a .syx file
            // count.
            int place = -1;

            // The place is worked out inside the condition, and only when --slot was given: "C"
            // for a pattern gives 2, and a text that fits no place gives a negative number and the
            // message.
            if (a.slot.isNotEmpty() && (place = slotIndex (a.slot, recordKind)) < 0)
                return usage ("--slot takes " + slotNames (recordKind) + " for a " + juce::String (a.positional[0])
                              + ", not \"" + a.slot + "\"");

            SyxFile::Contents contents;

            if (! readData (file, contents, code))
                return code;

            const auto& kind = SyxFile::info (contents.kind);

            // For a .syx file this is the first moment the kind is known. The message names the
            // wanted kind in the same form as the one found, a bank for a bank and a single item
            // for a single item.
            if (kind.recordKind != recordKind)
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": "
                             + SyxFile::wrongKindText (kindFor (recordKind, kind.bank).kind, contents.kind));

            // The same rule as above, now for .syx files, whose kind was not known then.
            if (kind.bank && place >= 0)
                return usage ("--slot is for one item; a bank goes to the FLASH bank given with --bank");

            if (! kind.bank && a.bank >= 0)
                return usage ("--bank is for banks; one item goes to a place given with --slot");

            if (! checkRecords (file, contents, true, code))
                return code;

            // Where it goes: as asked, else where a .syx file's packets sent it, else the first.
            int destination = kind.bank ? a.bank : place;

            // With neither --bank nor --slot the destination is still -1 and the file decides:
            // packets for bank 3 go to bank 3, while --bank 5 would have sent them to 5. A file
            // that names no place gives 0, the first.
            if (destination < 0)
                destination = juce::jmax (0, contents.slot);

            // A bank given with --bank has passed this limit in itemArguments, so a number refused
            // here came from the .syx file; hence a file error and not a usage error.
            if (kind.bank && destination >= numBanks (recordKind))
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": names bank "
                             + juce::String (destination) + ", which the synthesizer does not have");

            // Likewise for a place named by a .syx file. It is shown counted from 1: place 5 of a
            // patch, one past the last, is reported as place 6.
            if (! kind.bank && destination >= numSlots (recordKind))
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": names place "
                             + juce::String (destination + 1) + ", which the synthesizer does not have");

            auto* s = connect (code);

            if (s == nullptr)
                return code;

            const auto& info = LibraryRecord::info (recordKind);
            // The kind's name with its first letter in upper case, as the session is given it to
            // name the transfer.
            const auto name = juce::String (kind.name).substring (0, 1).toUpperCase() + juce::String (kind.name).substring (1);
            juce::String message;

            // One item as the librarian sends it (location 126, the place as destination); a
            // bank with the bank number.
            const bool sent = kind.bank ? s->sendItem (contents.data, info.bankCommand, (juce::uint8) destination, 0, name, message)
                                        : s->sendItem (contents.data, info.singleCommand, 126, (juce::uint8) destination, name, message);
            if (! sent)
                return sessionFailed (message);

            progress.complete();
            say ("Sent " + juce::String (kind.name) + " from " + file.getFullPathName());
            return CommandLineTool::exitDone;
        }

        //==============================================================================
        int convert()
        {
            juce::String message;

            if (! expectPositionals (2, message))
                return usage (message);

            const auto in = fileOf (a.positional[0]);
            const auto out = fileOf (a.positional[1]);

            // One .syx file is enough, and two are allowed: converting .syx to .syx writes the
            // item again, for another place or bank if one is given.
            if (! SyxFile::isSyx (in) && ! SyxFile::isSyx (out))
                return usage ("convert goes between the editor's files and .syx: one of the two must be a .syx file");

            if (! SyxFile::isSyx (out) && kindOfFile (out) == nullptr)
                return usage ("\"" + out.getFileName() + "\" is not a Varek data file");

            if (a.bank >= 0 && a.slot.isNotEmpty())
                return usage ("give a place (--slot) or a bank (--bank), not both");

            SyxFile::Contents contents;
            int code = 0;

            if (! readData (in, contents, code))
                return code;

            const auto& kind = SyxFile::info (contents.kind);

            // Has to wait until the input is read, since a .syx file shows its kind only then. A
            // bank, for instance, cannot be written to a file with the extension of a single item.
            if (! SyxFile::isSyx (out) && ! out.hasFileExtension (kind.extension))
                return fail (CommandLineTool::exitFileError, in.getFullPathName() + " holds a " + juce::String (kind.name)
                             + ", which is saved as a " + kind.extension + " file, not \"" + out.getFileName() + "\"");

            // The place the input names is kept unless an option below replaces it. If the output
            // is not a .syx file the value goes unused.
            int slot = juce::jmax (0, contents.slot);

            if (a.bank >= 0 || a.slot.isNotEmpty())
            {
                if (kind.recordKind < 0)
                    return usage ("a " + juce::String (kind.name) + " has no place or bank");

                if (kind.bank && a.slot.isNotEmpty())
                    return usage ("a bank goes to a FLASH bank: give --bank, not --slot");

                if (! kind.bank && a.bank >= 0)
                    return usage ("one item goes to a place: give --slot, not --bank");

                if (kind.bank && a.bank >= numBanks (kind.recordKind))
                    return usage ("the synthesizer has " + juce::String (kind.name) + "s 0 to "
                                  + juce::String (numBanks (kind.recordKind) - 1) + ", not " + juce::String (a.bank));

                // For a bank, --bank is sure to be set here: one of the two options was given and
                // --slot has just been refused. A negative result can therefore come only from a
                // --slot text that fits no place.
                slot = kind.bank ? a.bank : slotIndex (a.slot, kind.recordKind);

                if (slot < 0)
                    return usage ("--slot takes " + slotNames (kind.recordKind) + " for a " + juce::String (kind.name)
                                  + ", not \"" + a.slot + "\"");
            }

            // Checked as a conversion and not as sending: damaged records are refused, but a bank
            // with empty ones is converted. The output place is tried last, once the content is
            // known to be worth writing.
            if (! checkRecords (in, contents, false, code) || ! checkCanWrite (out, contents.kind, code))
                return code;

            return writeData (out, contents.kind, contents.data, slot);
        }

        //==============================================================================
        int show()
        {
            juce::String message;

            if (! expectPositionals (1, message))
                return usage (message);

            const auto file = fileOf (a.positional[0]);
            const auto* named = kindOfFile (file);

            // A .syx file passes by name and is judged by readKind after reading, which refuses
            // one that holds something other than a single patch.
            if (! SyxFile::isSyx (file) && (named == nullptr || named->kind != Kind::patch))
                return usage ("show takes a .patch or .syx file, not \"" + file.getFileName() + "\"");

            SyxFile::Contents contents;
            int code = 0;

            if (! readKind (file, Kind::patch, contents, code))
                return code;

            // Reading has shown the kind and size to be right, but neither proves that the bytes
            // are a patch. The header is tested before they are interpreted as parameters.
            if (! LibraryRecord::hasMagic (static_cast<const uint8_t*> (contents.data.getData()), LibraryRecord::patch))
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": not a patch (its header is not a patch's)");

            tAllParams patch;
            // Copies the bytes into a real tAllParams instead of reading the block through a cast
            // pointer. The block must hold at least that many bytes, which the size of the patch
            // kind provides for.
            std::memcpy (&patch, contents.data.getData(), sizeof (patch));

            env.out << (a.json ? PatchText::json (patch) : PatchText::text (patch));
            env.out.flush();
            return CommandLineTool::exitDone;
        }

        //==============================================================================
        int firmware()
        {
            juce::String message;

            if (! expectPositionals (1, message))
                return usage (message);

            const auto file = fileOf (a.positional[0]);

            if (! file.hasFileExtension (".mbin"))
                return usage ("firmware comes in a .mbin file, not \"" + file.getFileName() + "\"");

            juce::MemoryBlock data;
            int code = 0;

            if (! readFile (file, data, code))
                return code;

            const auto size = (juce::int64) data.getSize();

            // Both limits are themselves allowed sizes. The test comes before the scan of the
            // bytes and before the question, so a file that is plainly something else is refused
            // at once.
            if (size < DeviceInfo::minFirmwareSize || size > DeviceInfo::maxFirmwareSize)
                return fail (CommandLineTool::exitFileError, file.getFullPathName() + ": not a firmware image ("
                             + juce::String (size) + " bytes; an image has " + juce::String (DeviceInfo::minFirmwareSize)
                             + " to " + juce::String (DeviceInfo::maxFirmwareSize) + ")");

            const auto* bytes = static_cast<const uint8_t*> (data.getData());

            // MIDI system exclusive data bytes have their top bit clear, so an image meant for
            // sending holds values up to 0x7F. A single byte of 0x80 or more is enough to refuse
            // the file.
            if (std::any_of (bytes, bytes + size, [] (uint8_t b) { return b >= 0x80; }))
                return fail (CommandLineTool::exitFileError, file.getFullPathName()
                             + ": Error in firmware data, it appears to be corrupted or incorrect");

            if (! a.yes)
            {
                // Without a terminal nobody can answer, so a script is told to give --yes instead
                // of being left waiting at a question.
                if (! env.inputIsTerminal || ! env.readLine)
                    return usage ("firmware asks before it uploads; give --yes to upload without asking");

                // Written to the stream directly and not through say(), so the question appears
                // even with --quiet; otherwise the tool would wait for an answer to a question the
                // user cannot see.
                env.err << "Upload the firmware " << file.getFileName() << " (" << juce::String (size)
                        << " bytes) to the synthesizer? It must not be switched off until done. [y/N] ";
                env.err.flush();

                // Spaces around the answer and upper case do not matter: " Y " and "YES" both
                // agree. Anything else declines, including an empty line.
                const auto answer = env.readLine().trim().toLowerCase();

                if (answer != "y" && answer != "yes")
                    return fail (CommandLineTool::exitSynthFailed, "firmware upload not confirmed: nothing sent");
            }

            // The connection is made after the user has agreed, so declining leaves the
            // synthesizer's ports unopened.
            auto* s = connect (code);

            if (s == nullptr)
                return code;

            if (! s->placeSend (MIDIProcessor::firmwareUpload, data, message))
                return sessionFailed (message);

            progress.complete();
            say ("Sent firmware from " + file.getFullPathName());
            return CommandLineTool::exitDone;
        }
    };
}

//==============================================================================
juce::String CommandLineTool::helpText (const juce::String& subcommand)
{
    juce::String text;

    // An empty or unknown name finds no entry and gets the general help with the list of
    // subcommands, so callers need not check the name first.
    if (auto* h = findHelp (subcommand))
    {
        text << "Usage: " << programName << " [options] " << h->synopsis << "\n\n" << h->text << "\n";
    }
    else
    {
        text << "Usage: " << programName << " [options] SUBCOMMAND ...\n\n"
             << "Drives a Varek-6 synthesizer from the command line.\n\nSubcommands:\n";

        for (auto& h2 : helps)
            text << "  " << juce::String (h2.synopsis) << "\n";

        text << "\n" << programName << " SUBCOMMAND --help tells more.\n";
    }

    // Added to both forms of the help. The exit codes described here are the ones fail() and
    // sessionFailed() return, so a change there needs a change in this text.
    text << "\nOptions:\n"
            "  --port NAME  use the synthesizer port whose name holds NAME (when several are present)\n"
            "  --demo       use the simulated synthesizer inside this program\n"
            "  --rate N     send rate, 1 (fastest) to 7 (slowest); 3 when not given\n"
            "  --lossy-above RATE  with --demo: the simulated cable loses a byte now and then of\n"
            "               SysEx sent faster than RATE (1..7 or its name)\n"
            "  --quiet      no progress and no messages but errors\n"
            "  --help       this text\n"
            "\nExit codes: 0 done; 1 the synthesizer refused, did not answer or a check failed;\n"
            "2 usage; 3 a file could not be read or written, or holds damaged records;\n"
            "4 no synthesizer (no port, or no output open: nothing sent); 130 interrupted (Ctrl-C):\n"
            "a send stops at a packet boundary and no output file is left.\n";
    return text;
}

// The way in for the program and for any other caller that supplies its own environment. It
// returns the exit code and does not end the process itself. The caller keeps the environment,
// which must stay alive until this returns.
int CommandLineTool::run (const juce::StringArray& args, Environment& environment)
{
    const auto arguments = parse (args);

    // Tested before the error, so "--help --bogus" prints the help. Help that was asked for is a
    // result: it goes to the output stream and exits as done, unlike the message below.
    if (arguments.help)
    {
        environment.out << helpText (arguments.subcommand);
        environment.out.flush();
        return exitDone;
    }

    if (arguments.error.isNotEmpty() || arguments.subcommand.isEmpty()
        || (findHelp (arguments.subcommand) == nullptr))
    {
        // Follows the order of the tests above, so a parsing error is reported ahead of a missing
        // or unknown subcommand that may be its consequence.
        const auto message = arguments.error.isNotEmpty() ? arguments.error
                           : arguments.subcommand.isEmpty() ? juce::String ("no subcommand given")
                                                            : "unknown subcommand \"" + arguments.subcommand + "\"";
        const bool known = findHelp (arguments.subcommand) != nullptr;
        // Written here directly because the Run object, which has the usage() method for this, is
        // not made for a command line that cannot be run. The wording is kept the same.
        environment.err << programName << ": " << message << " (see: " << programName
                        << (known ? " " + arguments.subcommand : juce::String()) << " --help)\n";
        environment.err.flush();
        return exitUsage;
    }

    // Holds references to both, so the parsed arguments must stay in this scope until execute()
    // has returned. The session and the ports it opened are closed when this object goes, on the
    // way out.
    Run tool (arguments, environment);
    return tool.execute();
}
