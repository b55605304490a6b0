// VarekSim: a simulated Varek-6 on the machine's ALSA MIDI ports.
//
// It creates a MIDI input and a MIDI output named "Varek-6 MIDI 1" (or --name), so a
// running VarekEdit finds and connects to it as to the real instrument.

#include <JuceHeader.h>
#include <atomic>
#include <csignal>
#include <iostream>

#include "midi/MIDITransceiver.h"
#include "sim/VarekSimulator.h"

namespace
{
    // Set by the signal handler and polled by the loop in main; atomic because a signal can
    // interrupt the program at any instruction.
    std::atomic<bool> quitRequested { false };

    // Does nothing but raise the flag: closing ports or printing is not allowed inside a signal
    // handler, so main does both once its loop has seen the flag.
    void onSignal (int)
    {
        quitRequested = true;
    }

    /** Hands the messages of the ALSA input to the simulator. */
    class InputForwarder : public juce::MidiInputCallback
    {
    public:
        explicit InputForwarder (VarekSimulator& s) : simulator (s) {}

        // JUCE calls this on its MIDI input thread while main sleeps in its loop, so the message
        // is only passed on here.
        void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
        {
            simulator.postFromEditor (message);
        }

    private:
        // Held by reference: the simulator must outlive the forwarder, which main ensures by
        // declaring it first.
        VarekSimulator& simulator;
    };

    void printUsage()
    {
        std::cout << "Usage: VarekSim [--name NAME] [--rate BYTES_PER_SECOND] [--plain-screenshots]\n"
                     "                [--lossy-above RATE] [--sweep] [--quit-after-ms N]\n"
                     "  --name               port name (default \"" << VarekSimulator::defaultPortName << "\")\n"
                     "  --rate               pace of everything sent, in bytes per second (default 0: no limit;\n"
                     "                       3125 is a DIN MIDI cable)\n"
                     "  --plain-screenshots  send the display uncompressed\n"
                     "  --lossy-above        lose a byte now and then from SysEx the editor sends faster than\n"
                     "                       this send rate: 1 (fastest) .. 7 (slowest), or its name (\"fast\")\n"
                     "  --sweep              turn the LPF1 frequency knob every 2 seconds\n"
                     "  --quit-after-ms      stop after that many milliseconds (otherwise at Ctrl-C)\n";
    }
}

// Returns 0 after the help text or a normal stop, 1 when the ports cannot be created and 2 when
// --lossy-above has no usable rate.
int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the MIDI objects that rely on JUCE.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.contains ("--help") || args.contains ("-h"))
    {
        printUsage();
        return 0;
    }

    // Gives the argument that follows the first occurrence of an option, or an empty string when
    // the option is absent or stands last.
    auto optionValue = [&args] (const char* option) -> juce::String
    {
        const int index = args.indexOf (option);
        return (index >= 0 && index + 1 < args.size()) ? args[index + 1] : juce::String();
    };

    const juce::String name = optionValue ("--name").isNotEmpty() ? optionValue ("--name")
                                                                   : juce::String (VarekSimulator::defaultPortName);
    // An absent option reads as 0 here and in the next line, which means no pace limit and no
    // timed stop.
    const double rate = optionValue ("--rate").getDoubleValue();
    const int quitAfterMs = optionValue ("--quit-after-ms").getIntValue();

    VarekSimulator simulator;
    simulator.setByteRate (rate);
    simulator.setScreenshotCompressed (! args.contains ("--plain-screenshots"));

    if (args.contains ("--lossy-above"))
    {
        const int lossyAbove = MIDITransceiver::sendRateChoiceNamed (optionValue ("--lossy-above"));

        if (lossyAbove == 0)
        {
            std::cerr << "VarekSim: --lossy-above takes a send rate, 1 (fastest) .. 7 (slowest) or its name\n";
            return 2;
        }

        simulator.setLossyAbove (lossyAbove);
    }

    // Declared before the input that keeps a pointer to it, so it is destroyed after that input.
    InputForwarder forwarder (simulator);

    // Without ALSA (no sequencer device) JUCE cannot create the ports and returns null.
    auto input = juce::MidiInput::createNewDevice (name, &forwarder);
    auto output = juce::MidiOutput::createNewDevice (name);

    if (input == nullptr || output == nullptr)
    {
        std::cerr << "VarekSim: could not create the ALSA MIDI ports \"" << name
                  << "\". Is ALSA available (the sequencer device /dev/snd/seq)?\n";
        return 1;
    }

    // The lambda borrows the output without owning it. The simulator is declared earlier and so
    // outlives the output, which is why detach() is called before main ends.
    auto* alsaOutput = output.get();
    simulator.setOutput ([alsaOutput] (const juce::MidiMessage& m) { alsaOutput->sendMessageNow (m); });
    // Started only now, so the first message from the editor finds the output already set.
    input->start();

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::cout << "VarekSim: serving \"" << name << "\"; press Ctrl-C to stop." << std::endl;

    // Unsigned milliseconds: the differences taken below stay right even when the 32-bit counter
    // wraps round.
    const auto started = juce::Time::getMillisecondCounter();
    auto lastSweep = started;
    int sweepValue = 0;

    while (! quitRequested)
    {
        juce::Thread::sleep (50);
        const auto now = juce::Time::getMillisecondCounter();

        if (quitAfterMs > 0 && now - started >= (juce::uint32) quitAfterMs)
            break;

        if (args.contains ("--sweep") && now - lastSweep >= 2000)
        {
            lastSweep = now;
            // Climbs in 16 steps: the first turn gives 256, the fifteenth 3840 and the sixteenth 0
            // again, so the knob is sent values from 8192 to 12032.
            sweepValue = (sweepValue + 256) % 4096;
            simulator.turnKnob (24, 1, 8192 + sweepValue, true);
        }
    }

    // The input stops before the simulator is detached, so no new message arrives in between.
    input->stop();
    simulator.detach();
    std::cout << "VarekSim: stopped." << std::endl;
    return 0;
}
