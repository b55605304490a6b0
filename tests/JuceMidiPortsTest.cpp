#include "midi/JuceMidiPorts.h"
#include "tests/TemporaryFolder.h"

#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include <gtest/gtest.h>

// The machine's ports may be absent altogether (no sequencer device): listing still
// works, and opening a position that is not listed gives nothing rather than a crash.
TEST (JuceMidiPorts, PositionsOutsideTheListedPortsOpenNothing)
{
    struct Callback : public MidiInputPortCallback
    {
        void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage&) override {}
    } callback;

    JuceMidiPortSystem ports;
    const int inputs = ports.getInputNames().size();
    const int outputs = ports.getOutputNames().size();

    EXPECT_EQ (ports.openInput (inputs, &callback), nullptr);
    EXPECT_EQ (ports.openInput (-1, &callback), nullptr);
    EXPECT_EQ (ports.openOutput (outputs), nullptr);
    EXPECT_EQ (ports.openOutput (-1), nullptr);
}

// Without the sequencer the port scan used to leave the system library's own line on the
// terminal at every look, four a second. It is said once, in the program's words.
TEST (JuceMidiPorts, WithoutTheSequencerItIsSaidOnceInOurOwnWordsAndLookedForQuietly)
{
    const juce::File sequencer ("/dev/snd/seq");

    if (::access (sequencer.getFullPathName().toRawUTF8(), R_OK | W_OK) == 0)
        GTEST_SKIP() << "this machine has a sequencer";

    // Everything written to the standard error while the ports are looked at, twenty times.
    const auto capture = juce::File::createTempFile ("stderr");
    std::fflush (stderr);
    const int saved = ::dup (2);
    const int file = ::open (capture.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (file, 2);

    {
        JuceMidiPortSystem ports;

        for (int look = 0; look < 20; ++look)
        {
            EXPECT_TRUE (ports.getInputPorts().isEmpty());
            EXPECT_TRUE (ports.getOutputNames().isEmpty());
        }

        EXPECT_EQ (ports.getProblem(), "No MIDI system found (ALSA sequencer /dev/snd/seq): running without MIDI ports");
    }

    std::cerr.flush();
    std::fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    ::close (file);

    const auto written = juce::StringArray::fromLines (capture.loadFileAsString().trimEnd());
    capture.deleteFile();
    EXPECT_EQ (written, juce::StringArray ("VarekEdit: No MIDI system found (ALSA sequencer /dev/snd/seq): running without MIDI ports"));
}

TEST (JuceMidiPorts, TheProblemNamesTheSequencerLookedForAndIsToldOnce)
{
    TemporaryFolder folder;
    const auto sequencer = folder.get().getChildFile ("seq");
    juce::StringArray told;
    JuceMidiPortSystem ports ({ sequencer, [&] (const juce::String& text) { told.add (text); } });

    for (int look = 0; look < 5; ++look)
        EXPECT_EQ (ports.openOutput (0), nullptr);

    const auto text = "No MIDI system found (ALSA sequencer " + sequencer.getFullPathName() + "): running without MIDI ports";
    EXPECT_EQ (told, juce::StringArray (text));
    EXPECT_EQ (ports.getProblem(), text);
}
