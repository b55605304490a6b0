#pragma once

#include <JuceHeader.h>
#include "midi/OutputScheduler.h"
#include "protocol/MIDIProcessor.h"
#include <functional>

class MidiPortSystem;
class VarekSimulator;

/**
    varekedit-cli: the synthesizer driven from the command line through the same engine
    as the editor, with no window. run() is the whole program but for main(): tests call
    it with their own streams, ports and clocks.
*/
class CommandLineTool
{
public:
    /** The exit codes. */
    enum ExitCode : int
    {
        exitDone        = 0,
        exitSynthFailed = 1,   ///< the synthesizer refused, did not answer, or a check failed
        exitUsage       = 2,
        exitFileError   = 3,   ///< a file could not be read or written, is not of its kind, or holds damaged records
        exitNoSynth     = 4,   ///< no synthesizer: no port found, or no output to it open; nothing was sent
        exitInterrupted = 130  ///< stopped by Ctrl-C (or another quit signal); no output file is left
    };

    /** What the tool runs on. */
    struct Environment
    {
        Environment (juce::OutputStream& outStream, juce::OutputStream& errStream) : out (outStream), err (errStream) {}

        juce::OutputStream& out;
        juce::OutputStream& err;
        /** Progress is drawn as a bar only on a terminal. */
        bool errIsTerminal = false;
        /** The firmware question is only asked on a terminal. */
        bool inputIsTerminal = false;
        /** Reads the answer to a question: one line of the standard input. */
        std::function<juce::String()> readLine;
        /** Relative file names are taken from here (none: the current working directory). */
        juce::File workingDirectory;

        /** Ports to use instead of the machine's (and instead of the demo's). */
        MidiPortSystem* ports = nullptr;
        /** Called with the demo's simulated synthesizer before it is used. */
        std::function<void (VarekSimulator&)> onDemoSimulator;
        /** Bytes per second of the demo's simulated cable. */
        double demoCableBytesPerSecond = 100000.0;
        /** The engine's clock and the pacing's clock (none: real time). */
        MIDIProcessor::Clock clock;
        OutputScheduler::Options scheduling;

        /** True once the user asked to stop (Ctrl-C); polled while the tool waits. None: never. */
        std::function<bool()> interrupted;
        /** How long a wait for the synthesizer may see nothing move before it gives up, in real ms. */
        int stallTimeoutMs = 30000;
        /** Called once the synthesizer's ports are open, before anything is asked of it (checks). */
        std::function<void (MIDIProcessor&)> afterConnect;
    };

    /** Runs the command line (without the program name); returns the exit code. */
    static int run (const juce::StringArray& args, Environment& environment);

    /** The usage text of a subcommand, or of the whole tool for an empty or unknown name. */
    static juce::String helpText (const juce::String& subcommand);
};
