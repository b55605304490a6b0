#include <JuceHeader.h>
#include "cli/CommandLineTool.h"

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
    // Set by the handler, read by the tool's waits: all a signal handler may safely do.
    std::atomic<bool> stopRequested { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "the handler must not take a lock");

    // While the tool waits for a typed answer nothing has been sent: the signal ends it as usual.
    std::atomic<bool> readingAnswer { false };

    void requestStop (int signalNumber)
    {
        if (readingAnswer.load())
        {
            ::signal (signalNumber, SIG_DFL);
            ::raise (signalNumber);
            return;
        }

        stopRequested = true;
    }

    /** Ctrl-C, a closed terminal or a kill end the tool along its own path: a running send
        stops at a packet boundary and no output file is left half-written. */
    void catchQuitSignals()
    {
        struct sigaction action {};
        action.sa_handler = &requestStop;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;

        for (int signalNumber : { SIGINT, SIGTERM, SIGHUP })
        {
            // A signal the tool was started ignoring stays ignored (nohup, a background job).
            struct sigaction current {};
            ::sigaction (signalNumber, nullptr, &current);

            if (current.sa_handler != SIG_IGN)
                ::sigaction (signalNumber, &action, nullptr);
        }
    }

    /** Writes straight to a file descriptor (standard output or error). */
    class DescriptorStream : public juce::OutputStream
    {
    public:
        explicit DescriptorStream (int fd) : descriptor (fd) {}

        void flush() override {}
        bool setPosition (juce::int64) override     { return false; }
        juce::int64 getPosition() override          { return written; }

        bool write (const void* data, size_t size) override
        {
            auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                const auto n = ::write (descriptor, bytes, size);

                if (n <= 0)
                    return false;

                bytes += n;
                size -= (size_t) n;
                written += n;
            }

            return true;
        }

    private:
        int descriptor;
        juce::int64 written = 0;
    };
}

int main (int argc, char** argv)
{
    // The engine's timer runs on a message loop; no window is ever opened.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    catchQuitSignals();

    DescriptorStream out (STDOUT_FILENO), err (STDERR_FILENO);
    CommandLineTool::Environment environment (out, err);
    environment.errIsTerminal = ::isatty (STDERR_FILENO) != 0;
    environment.inputIsTerminal = ::isatty (STDIN_FILENO) != 0;
    environment.readLine = []
    {
        std::string line;
        readingAnswer = true;
        std::getline (std::cin, line);
        readingAnswer = false;
        return juce::String::fromUTF8 (line.c_str());
    };

    environment.interrupted = [] { return stopRequested.load(); };

    return CommandLineTool::run (args, environment);
}
