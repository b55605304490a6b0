#include <JuceHeader.h>
#include "cli/CommandLineTool.h"

#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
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

    DescriptorStream out (STDOUT_FILENO), err (STDERR_FILENO);
    CommandLineTool::Environment environment (out, err);
    environment.errIsTerminal = ::isatty (STDERR_FILENO) != 0;
    environment.inputIsTerminal = ::isatty (STDIN_FILENO) != 0;
    environment.readLine = []
    {
        std::string line;
        std::getline (std::cin, line);
        return juce::String::fromUTF8 (line.c_str());
    };

    return CommandLineTool::run (args, environment);
}
