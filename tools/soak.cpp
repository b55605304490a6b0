// Runs the editor - window, engine, message loop - against the simulated synthesizer on
// virtual ports under sustained load and hostile input, and checks that it holds up:
//   xvfb-run -a build/soak [SECONDS] [SEED]
// All at once: a garbage flood on the synthesizer input (random messages, random and cut
// SysEx, SysEx larger than any input queue), the synthesizer's valid replies to banks, backups
// and everything else the user asks for at random moments, knob sweeps from the synthesizer
// and from the editor, thru traffic from a DAW port, and both ports unplugged and plugged
// again in the middle of transfers. At the end it prints its figures and checks them:
//   resident memory may grow by at most 64 MB over the run;
//   the message thread's 40 ms timer never waits 250 ms or more for its next tick;
//   every reply the synthesizer sent whole while its ports stayed connected arrives whole;
//   the thru messages from the DAW arrive in the order sent, and none goes missing unseen.
// The exit code is 0 when every check passed. scripts/soak.sh builds and runs it.
#include <JuceHeader.h>
#include "app/ApplicationCommon.h"
#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "app/XServerPreparation.h"
#include "app/MIDIComms.h"
#include "midi/MIDIDeviceListBox.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "sim/VarekSimulator.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <random>

// A sanitizer's build runs several times slower and keeps shadow memory beside every byte: its
// run looks for reports, and the time and memory limits judge the real build only.
#if defined (__SANITIZE_THREAD__) || defined (__SANITIZE_ADDRESS__)
static constexpr bool underSanitizer = true;
#else
static constexpr bool underSanitizer = false;
#endif
#include <thread>
#include <unistd.h>

namespace
{
    constexpr const char* synthName = "Varek-6 MIDI 1";
    constexpr const char* dawName = "DAW loopback";
    constexpr double cableBytesPerSecond = 500000.0;
    constexpr int thruChannel = 16;
    constexpr double memoryLimitMB = 64.0;
    constexpr double tickGapLimitMs = 250.0;

    double nowMs()   { return juce::Time::getMillisecondCounterHiRes(); }

    /** Processor time this process has used so far, in seconds. */
    double cpuSeconds()
    {
        return (double) std::clock() / CLOCKS_PER_SEC;
    }

    double residentMB()
    {
        long pages = 0, resident = 0;

        if (auto* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }

        return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    /** Sleeps in short steps until the time has passed or the flag is raised. */
    void pause (const std::atomic<bool>& stop, int milliseconds)
    {
        const double until = nowMs() + milliseconds;
        while (! stop.load() && nowMs() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (juce::jmin (5, milliseconds)));
    }
}

/** Scripted dialogs that note what the editor was doing when it asked for a file. */
struct SoakDialogs : public ScriptedDialogs
{
    std::function<void (const juce::String&)> onFileRequest;

    juce::File chooseFile (const FileRequest& request) override
    {
        if (onFileRequest != nullptr)
            onFileRequest (request.title);
        return ScriptedDialogs::chooseFile (request);
    }
};

class SoakRun : private juce::Timer
{
public:
    SoakRun (int secondsToRun, juce::uint32 seed)
        : seconds (secondsToRun), baseSeed (seed), random (seed)
    {
        // Settings, presets and saved data go to a RAM disk when there is one, so the timer
        // figure measures the editor rather than how long a busy disk takes to flush a file.
        const juce::File shm ("/dev/shm");
        folder = (shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory))
                     .getChildFile ("varekSoak_" + juce::Uuid().toString());
        folder.createDirectory();

        // Settings of a user who passes MIDI thru and sends at the fastest rate.
        folder.getChildFile ("VarekEdit.settings").replaceWithText (
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
            "  <VALUE name=\"thruEnabled\" val=\"1\"/>\n  <VALUE name=\"MIDIsendRate\" val=\"1\"/>\n"
            "  <VALUE name=\"liveScreenshot\" val=\"1\"/>\n</PROPERTIES>\n");

        dialogs.onFileRequest = [this] (const juce::String& title) { noteEvent (title); };
        simulator.setByteRate (cableBytesPerSecond);
        simulator.setOutput ([this] (const juce::MidiMessage& m) { fromSimulator (m); });
        plugSynth();
        plugDaw();

        window = std::make_unique<HoldingWindowComponent> (
            HoldingWindowComponent::Environment { folder, &dialogs, &ports, {} });
        window->setSize (1280, 800);
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setVisible (true);
    }

    ~SoakRun() override
    {
        stopTimer();
        window.reset();

        {
            const std::lock_guard<std::mutex> l (bridgeMutex);
            unplug (synthDevice);
            unplug (dawDevice);
        }

        simulator.detach();
        folder.deleteRecursively();
    }

    /** Runs the soak; the exit code. */
    int run()
    {
        auto* mm = juce::MessageManager::getInstance();

        // Connected and settled before the load starts: the memory figure starts here.
        const double settleUntil = nowMs() + 3000;
        while (nowMs() < settleUntil || ! connectPorts())
        {
            mm->runDispatchLoopUntil (20);
            if (nowMs() > settleUntil + 20000)
            {
                std::cerr << "the editor did not connect to the simulated synthesizer" << std::endl;
                return 1;
            }
        }

        {
            const std::lock_guard<std::mutex> l (bridgeMutex);
            repliesSent = repliesSentWhole = 0;
            std::fill (std::begin (repliesByCommand), std::end (repliesByCommand), 0);
        }

        goodRepliesAtStart = window->midiProcessor->getNumGoodReplies();
        startMB = maxMB = residentMB();
        startCpu = cpuSeconds();
        start = lastTick = nowMs();
        startTimer (40);

        std::vector<std::thread> threads;
        threads.emplace_back ([this] { garbageLoop(); });
        threads.emplace_back ([this] { thruLoop(); });
        threads.emplace_back ([this] { synthKnobLoop(); });
        threads.emplace_back ([this] { plugLoop(); });
        threads.emplace_back ([this] { unaskedRepliesLoop(); });
        threads.emplace_back ([this] { memoryLoop(); });

        double nextAction = nowMs();
        double nextEdit = nowMs();
        const double end = start + seconds * 1000.0;

        while (nowMs() < end)
        {
            mm->runDispatchLoopUntil (5);
            const double t = nowMs();

            if (t >= nextEdit)
            {
                turnEditorKnob();
                nextEdit = t + 10 + (double) (random() % 20);
            }

            if (t >= nextAction)
            {
                userAction();
                nextAction = t + 50 + (double) (random() % 250);
            }
        }

        stop = true;
        loadSeconds = (nowMs() - start) / 1000.0;
        loadCpu = cpuSeconds() - startCpu;

        for (auto& t : threads)
            t.join();

        // The load has stopped; what is still on its way arrives, with the ports connected.
        const double drainUntil = nowMs() + 15000;
        while (nowMs() < drainUntil && ! (connectPorts() && replyCountsSettled()))
            mm->runDispatchLoopUntil (50);

        mm->runDispatchLoopUntil (2000);
        stopTimer();
        return report();
    }

private:
    const int seconds;
    // Each thread draws from a generator of its own, seeded from the run's seed: the main
    // thread's generator is never touched by two threads.
    const unsigned baseSeed;
    std::mt19937 random;
    juce::File folder;
    SoakDialogs dialogs;
    VirtualMidiPortSystem ports;
    VarekSimulator simulator;
    std::unique_ptr<HoldingWindowComponent> window;

    std::atomic<bool> stop { false };

    // The synthesizer's side: the device the editor sees, the replies passing through it.
    std::mutex bridgeMutex;
    std::shared_ptr<VirtualMidiDevice> synthDevice, dawDevice;
    bool replyInProgress = false;
    bool replyWhole = false;
    juce::uint64 repliesSent = 0, repliesSentWhole = 0, goodRepliesAtStart = 0;
    int repliesByCommand[128] = {};

    // The DAW's side: the thru messages sent and how they came back.
    std::mutex thruMutex;
    int thruNext = 0, lastThru = -1;
    juce::uint64 thruSent = 0, thruReceived = 0, thruMissing = 0, thruOutOfOrder = 0;

    // Figures.
    double start = 0, lastTick = 0, longestGapMs = 0;
    double startCpu = 0, loadSeconds = 0, loadCpu = 0;
    juce::uint64 ticks = 0;
    std::atomic<double> maxMB { 0 };
    double startMB = 0;
    std::atomic<int> garbageMessages { 0 }, synthUnplugs { 0 }, dawUnplugs { 0 }, knobTurns { 0 }, unaskedReplies { 0 };
    int requestsPlaced = 0, requestsRefused = 0, editorEdits = 0, tabChanges = 0, presetSaves = 0;
    int answersGiven = 0;

    // What the message thread last started, to tell what a slow moment came after.
    juce::String lastEvent { "start" };
    double lastEventTime = 0;
    int slowMoments = 0;

    void noteEvent (const juce::String& what)
    {
        lastEvent = what;
        lastEventTime = nowMs();
    }

    //==============================================================================
    void timerCallback() override
    {
        const double t = nowMs();
        const double gap = t - lastTick;
        longestGapMs = juce::jmax (longestGapMs, gap);
        lastTick = t;
        ++ticks;

        // Gaps of 100 ms and more are listed with what preceded them.
        if (gap >= 100.0 && ++slowMoments <= 50)
            std::fprintf (stderr, "  slow moment at %.1f s: %.0f ms between ticks, %.0f ms after \"%s\"\n",
                          (t - start) / 1000.0, gap, t - lastEventTime, lastEvent.toRawUTF8());
    }

    //==============================================================================
    // The synthesizer's ports

    void plugSynth()
    {
        auto device = ports.plugIn (synthName, true, true);
        device->setReceiver ([this] (const VirtualMidiEvent& e) { simulator.postFromEditor (e.message); });
        const std::lock_guard<std::mutex> l (bridgeMutex);
        synthDevice = std::move (device);
    }

    void plugDaw()
    {
        auto device = ports.plugIn (dawName, true, true);
        device->setReceiver ([this] (const VirtualMidiEvent& e) { fromEditorToDaw (e.message); });
        const std::lock_guard<std::mutex> l (bridgeMutex);
        dawDevice = std::move (device);
    }

    /** Caller holds bridgeMutex. What was played into the device before is delivered first. */
    void unplug (std::shared_ptr<VirtualMidiDevice>& device)
    {
        if (device == nullptr)
            return;

        ports.waitUntilInputsDelivered (5000);
        device->setReceiver (nullptr);
        ports.unplug (device);
        device.reset();
    }

    /** Everything the simulated synthesizer emits passes here on its way to the editor. A reply
        counts as sent whole when the editor had an input open on the synthesizer's port from
        its first packet to its last. */
    void fromSimulator (const juce::MidiMessage& m)
    {
        const std::lock_guard<std::mutex> l (bridgeMutex);
        const auto* raw = m.getRawData();
        const int n = m.getRawDataSize();

        if (n >= 10 && raw[0] == 0xF0 && raw[1] == 0x00 && raw[2] == 0x3B && raw[3] == 0x6D)
        {
            if (! replyInProgress)
            {
                replyInProgress = true;
                replyWhole = true;
            }

            replyWhole = replyWhole && synthDevice != nullptr && synthDevice->getNumOpenInputs() > 0;

            if (raw[8] == 0x49)
            {
                replyInProgress = false;
                ++repliesSent;
                repliesSentWhole += replyWhole ? 1 : 0;
                ++repliesByCommand[raw[7] & 0x7F];
            }
        }

        if (synthDevice != nullptr)
            synthDevice->sendToEditor (m);
    }

    /** Selects, as the user would in the Settings tab, any port of ours the editor lists but
        has not opened (after a port came back). True when all four are open. */
    bool connectPorts()
    {
        auto& engine = *window->midiProcessor;
        bool allOpen = true;

        auto ensure = [&] (bool isInput, bool isVarek, MIDIDeviceListBox* box, const char* name)
        {
            const int count = isInput ? engine.getNumMidiInputs (isVarek) : engine.getNumMidiOutputs (isVarek);

            for (int i = 0; i < count; ++i)
            {
                auto entry = engine.getMidiDevice (i, isInput, isVarek);

                if (entry == nullptr || entry->name != name)
                    continue;

                if ((isInput ? (void*) entry->inDevice.get() : (void*) entry->outDevice.get()) != nullptr)
                    return;

                if (box != nullptr)
                    box->flipRowSelection (i);
                break;
            }

            allOpen = false;
        };

        auto& settings = *window->midiComms;
        ensure (true, true, settings.synthInputSelector.get(), synthName);
        ensure (false, true, settings.synthOutputSelector.get(), synthName);
        ensure (true, false, settings.dawInputSelector.get(), dawName);
        ensure (false, false, settings.dawOutputSelector.get(), dawName);
        return allOpen;
    }

    bool replyCountsSettled()
    {
        const std::lock_guard<std::mutex> l (bridgeMutex);
        return ! replyInProgress;
    }

    void plugLoop()
    {
        std::mt19937 r (baseSeed * 7919u + 4u);

        while (! stop.load())
        {
            pause (stop, 4000 + (int) (r() % 8000));
            if (stop.load())
                break;

            const bool synth = r() % 10 < 7;

            {
                const std::lock_guard<std::mutex> l (bridgeMutex);
                if (synth)
                {
                    replyWhole = false;
                    unplug (synthDevice);
                }
                else
                {
                    unplug (dawDevice);
                }
            }

            (synth ? synthUnplugs : dawUnplugs)++;
            pause (stop, 500 + (int) (r() % 2500));

            if (synth)
                plugSynth();
            else
                plugDaw();
        }
    }

    //==============================================================================
    // Hostile input on the synthesizer's port

    void garbageLoop()
    {
        std::mt19937 r (baseSeed * 7919u + 1u);
        auto byte7 = [&r] { return (juce::uint8) (r() & 0x7F); };

        while (! stop.load())
        {
            std::this_thread::sleep_for (std::chrono::microseconds (200 + r() % 800));

            const std::lock_guard<std::mutex> l (bridgeMutex);
            if (synthDevice == nullptr)
                continue;

            std::vector<juce::uint8> m;
            const int kind = (int) (r() % 100);

            // SysEx goes between the synthesizer's replies; other messages anywhere.
            if (kind < 60 || replyInProgress)
            {
                juce::uint8 status;
                do status = (juce::uint8) (0x80 | r()); while (status == 0xF0 || status == 0xF7);
                m.push_back (status);
                for (int i = 1; i < juce::MidiMessage::getMessageLengthFromFirstByte (status); ++i)
                    m.push_back (byte7());
            }
            else if (kind < 75)
            {
                // Random data under no known header.
                m.push_back (0xF0);
                for (int i = 0, n = (int) (r() % 300); i < n; ++i)
                    m.push_back (byte7());
                m.push_back (0xF7);
            }
            else if (kind < 90)
            {
                // A packet of ours cut off anywhere, ended by F7 where it was cut.
                const juce::uint8 commands[] = { 12, 40, 42, 43, 45, 50, 51, 55, 56, 60, 61, 62 };
                const juce::uint8 types[] = { 0x47, 0x48, 0x49 };
                m = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, commands[r() % 12], types[r() % 3], 0, 0, 0 };
                for (int i = 0, n = (int) (r() % 60); i < n; ++i)
                    m.push_back (byte7());
                m.resize ((size_t) (1 + r() % m.size()));
                m.push_back (0xF7);
            }
            else if (kind < 97)
            {
                // A foreign manufacturer's packet.
                m = { 0xF0, 0x43, 0x10, 0x4C };
                for (int i = 0, n = (int) (r() % 80); i < n; ++i)
                    m.push_back (byte7());
                m.push_back (0xF7);
            }
            else
            {
                // Larger than any input queue.
                m.push_back (0xF0);
                for (int i = 0; i < 20000; ++i)
                    m.push_back (byte7());
                m.push_back (0xF7);
            }

            synthDevice->sendToEditor (juce::MidiMessage (m.data(), (int) m.size()));
            ++garbageMessages;
        }
    }

    /** Valid bank and backup replies the editor did not ask for, mixed into the flood: the
        simulated synthesizer is asked directly, so they come paced and whole on its cable. */
    void unaskedRepliesLoop()
    {
        std::mt19937 r (baseSeed * 7919u + 5u);

        while (! stop.load())
        {
            pause (stop, 4000 + (int) (r() % 6000));
            if (stop.load())
                break;

            const int choice = (int) (r() % 10);
            const juce::uint8 command = choice < 4 ? 21 : choice < 6 ? 26 : choice < 8 ? 31 : 12;
            const juce::uint8 value = command == 21 ? (juce::uint8) (r() % 10) : command == 26 ? (juce::uint8) (r() % 7)
                                    : command == 31 ? (juce::uint8) (r() % 2) : 0;
            const juce::uint8 request[] = { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, command, value, 0xF7 };
            simulator.postFromEditor (juce::MidiMessage (request, (int) sizeof (request)));
            ++unaskedReplies;
        }
    }

    //==============================================================================
    // The DAW's side

    void thruLoop()
    {
        std::mt19937 r (baseSeed * 7919u + 2u);
        int nrpnValue = 0;

        while (! stop.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

            const std::lock_guard<std::mutex> l (bridgeMutex);
            if (dawDevice == nullptr)
                continue;

            {
                const std::lock_guard<std::mutex> t (thruMutex);
                dawDevice->sendToEditor (juce::MidiMessage::pitchWheel (thruChannel, thruNext));
                thruNext = (thruNext + 1) & 0x3FFF;
                ++thruSent;
            }

            // Now and then what a DAW plays besides: notes, controllers, a parameter change.
            switch (r() % 40)
            {
                case 0:  dawDevice->sendToEditor (juce::MidiMessage::noteOn (1, 60 + (int) (r() % 12), (juce::uint8) 100)); break;
                case 1:  dawDevice->sendToEditor (juce::MidiMessage::noteOff (1, 60 + (int) (r() % 12))); break;
                case 2:  dawDevice->sendToEditor (juce::MidiMessage::controllerEvent (1, 74, (int) (r() % 128))); break;
                case 3:
                    nrpnValue = (nrpnValue + 97) & 0x3FFF;
                    for (auto cc : { std::pair<int, int> { 99, 2 }, { 98, 0 }, { 6, nrpnValue >> 7 }, { 38, nrpnValue & 0x7F } })
                        dawDevice->sendToEditor (juce::MidiMessage::controllerEvent (1, cc.first, cc.second));
                    break;
                default: break;
            }
        }
    }

    /** What the editor passes on to the DAW; the thru messages must come in the order sent. */
    void fromEditorToDaw (const juce::MidiMessage& m)
    {
        if (! m.isPitchWheel() || m.getChannel() != thruChannel)
            return;

        const int value = m.getPitchWheelValue();
        const std::lock_guard<std::mutex> l (thruMutex);

        if (lastThru >= 0)
        {
            const int step = (value - lastThru) & 0x3FFF;

            if (step == 0 || step > 8192)
                ++thruOutOfOrder;
            else
                thruMissing += (juce::uint64) (step - 1);
        }

        lastThru = value;
        ++thruReceived;
    }

    //==============================================================================
    // Knobs turned on the synthesizer and in the editor

    void synthKnobLoop()
    {
        std::mt19937 r (baseSeed * 7919u + 3u);
        int value = 0;

        while (! stop.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5 + r() % 15));
            value = (value + 211) & 0x3FFF;
            simulator.turnKnob (1 + (int) (r() % 20), (int) (r() % 8), value, r() % 2 == 0);
            ++knobTurns;
        }
    }

    void turnEditorKnob()
    {
        static int value = 0;
        value = (value + 173) & 0x3FFF;
        NRPNmessage_t edit;
        edit.page = (juce::uint8) (1 + random() % 20);
        edit.parameter = (juce::uint8) (random() % 8);
        edit.valueMSB = (juce::uint8) (value >> 7);
        edit.valueLSB = (juce::uint8) (value & 0x7F);

        if (window->midiProcessor->queueParameterEdit (edit))
            ++editorEdits;
    }

    //==============================================================================
    // The user

    void userAction()
    {
        auto& engine = *window->midiProcessor;
        auto& common = *window->applicationCommon;

        // Ports that came back are selected again, as the user would in the Settings tab.
        connectPorts();

        // A saved backup or setup block goes to a file now and then; the rest are cancelled.
        if (dialogs.getFileRequests().size() >= (size_t) answersGiven)
        {
            dialogs.answerNextFileRequest (answersGiven % 2 == 0 ? folder.getChildFile ("backup.dat") : juce::File());
            ++answersGiven;
        }

        if (dialogs.getMessages().size() > 100 || dialogs.getFileRequests().size() > 100)
        {
            dialogs.clearHistory();
            answersGiven = 0;
        }

        const int choice = (int) (random() % 100);

        if (choice < 55)
        {
            // What the pages ask for, each with its reply for the page that asks, and the local actions.
            using Dest = ReplyDestination;
            struct Request { const char* name; int range; std::function<bool (MIDIProcessor&, int)> place; };
            const Request requests[] = {
                { "device info",   1,   [] (MIDIProcessor& e, int)   { return e.requestDeviceInfo (Dest::maintenance) != 0; } },
                { "setup data",    1,   [] (MIDIProcessor& e, int)   { return e.requestSetupData (Dest::maintenance) != 0; } },
                { "patch",         1,   [] (MIDIProcessor& e, int)   { return e.requestPatch (Dest::librarian) != 0; } },
                { "patch bank",    10,  [] (MIDIProcessor& e, int n) { return e.requestPatchBank (n, Dest::librarian) != 0; } },
                { "pattern",       1,   [] (MIDIProcessor& e, int)   { return e.requestPattern (Dest::librarian) != 0; } },
                { "pattern bank",  7,   [] (MIDIProcessor& e, int n) { return e.requestPatternBank (n, Dest::librarian) != 0; } },
                { "sequence",      1,   [] (MIDIProcessor& e, int)   { return e.requestSequence (Dest::librarian) != 0; } },
                { "sequence bank", 2,   [] (MIDIProcessor& e, int n) { return e.requestSequenceBank (n, Dest::librarian) != 0; } },
                { "Edit's patch",  1,   [] (MIDIProcessor& e, int)   { return e.requestPatch (Dest::editedSound) != 0; } },
                { "program",       128, [] (MIDIProcessor& e, int n) { return e.changeProgram (n); } },
                { "preset",        50,  [] (MIDIProcessor& e, int n) { return e.selectPreset (n); } },
                { "resend",        1,   [] (MIDIProcessor& e, int)   { return e.resendActivePatch(); } },
                { "page reset",    36,  [] (MIDIProcessor& e, int n) { return e.resetPage (n); } },
                { "backup",        1,   [] (MIDIProcessor& e, int)   { return e.requestMemoryBackup (Dest::maintenance) != 0; } },
            };
            const auto& request = requests[random() % (sizeof (requests) / sizeof (requests[0]))];
            const bool placed = request.place (engine, (int) (random() % (unsigned) request.range));

            (placed ? requestsPlaced : requestsRefused)++;
            noteEvent ("request " + juce::String (request.name));
        }
        else if (choice < 75)
        {
            const int tab = (int) (random() % 4);
            noteEvent ("tab " + juce::String (tab));
            window->setActiveTab (tab);
            ++tabChanges;
        }
        else if (choice < 85)
        {
            noteEvent ("live screenshot switched");
            common.saveAppPropertyBool (liveScreenshotId, random() % 2 == 0);
        }
        else if (choice < 90)
        {
            noteEvent ("preset stored");
            common.storeEditedPatch (common.getPatchNumber());
            if (common.savePresets())
                ++presetSaves;
        }
        else
        {
            noteEvent ("note played");
            engine.playMessage (juce::MidiMessage::noteOn (1, 48 + (int) (random() % 24), (juce::uint8) 90));
        }
    }

    void memoryLoop()
    {
        while (! stop.load())
        {
            double current = residentMB(), seen = maxMB.load();
            while (current > seen && ! maxMB.compare_exchange_weak (seen, current)) {}
            pause (stop, 50);
        }
    }

    //==============================================================================
    int report()
    {
        auto& engine = *window->midiProcessor;
        const double elapsed = (nowMs() - start) / 1000.0;
        const double grownMB = maxMB.load() - startMB;
        juce::uint64 sent, sentWhole;
        juce::String kinds;

        {
            const std::lock_guard<std::mutex> l (bridgeMutex);
            sent = repliesSent;
            sentWhole = repliesSentWhole;

            const std::pair<int, const char*> names[] = {
                { 62, "status" }, { 43, "display" }, { 40, "display" }, { 42, "info" }, { 45, "setup" },
                { 50, "patch" }, { 51, "patch bank" }, { 55, "pattern" }, { 56, "pattern bank" },
                { 60, "sequence" }, { 61, "sequence bank" }, { 12, "backup" } };

            for (const auto& [command, name] : names)
                if (repliesByCommand[command] > 0)
                    kinds << (kinds.isEmpty() ? "" : ", ") << repliesByCommand[command] << " " << name;
        }

        const auto good = engine.getNumGoodReplies() - goodRepliesAtStart;
        const std::lock_guard<std::mutex> t (thruMutex);

        const bool memoryOk = grownMB <= memoryLimitMB || underSanitizer;
        const bool ticksOk = longestGapMs < tickGapLimitMs || underSanitizer;
        auto verdict = [] (bool withinLimit, bool ok) { return ! withinLimit && ok ? "not judged under a sanitizer" : ok ? "ok" : "FAILED"; };
        const auto dropped = engine.getNumInputMessagesDropped();
        const bool repliesWithin = good >= sentWhole && good <= sent && sentWhole > 0;
        // A sanitizer's build can fall so far behind that the input queue stays full and drops
        // what comes (as it must, to stay bounded); a reply lost that way is not judged there.
        const bool repliesOk = repliesWithin || (underSanitizer && dropped > 0 && good <= sent);
        // The sequence numbers wrap at 16384, so a silence that long shows only as a small gap;
        // what was sent and neither arrived nor fell into a gap tells it. Only the last stretch
        // before the end, if its port was unplugged then, may be missing that way.
        const auto accounted = thruReceived + thruMissing;
        const juce::uint64 unaccounted = thruSent > accounted ? thruSent - accounted : 0;
        const bool thruOk = thruOutOfOrder == 0 && thruReceived > 0 && unaccounted < 8192;

        double load[3] = {};
        if (auto* f = std::fopen ("/proc/loadavg", "r"))
        {
            if (std::fscanf (f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
                load[2] = 0;
            std::fclose (f);
        }

        std::printf ("soak run: %.0f s under load, %.0f s in all; the editor used %.0f %% of one processor "
                     "(this process with its load generators); machine load average %.1f over the last 15 minutes\n",
                     loadSeconds, elapsed, 100.0 * loadCpu / juce::jmax (1.0, loadSeconds), load[2]);
        std::printf ("  resident memory: %.1f MB at start, %.1f MB at most (%+.1f MB; limit +%.0f MB)  %s\n",
                     startMB, maxMB.load(), grownMB, memoryLimitMB, verdict (grownMB <= memoryLimitMB, memoryOk));
        std::printf ("  40 ms timer: %llu ticks, longest gap %.1f ms (limit %.0f ms)  %s\n",
                     (unsigned long long) ticks, longestGapMs, tickGapLimitMs, verdict (longestGapMs < tickGapLimitMs, ticksOk));
        std::printf ("  replies: %llu sent by the synthesizer, %llu of them whole with the ports connected, "
                     "%llu arrived whole  %s\n",
                     (unsigned long long) sent, (unsigned long long) sentWhole, (unsigned long long) good,
                     verdict (repliesWithin, repliesOk));
        std::printf ("    input messages dropped while the engine was behind: %llu\n", (unsigned long long) dropped);
        std::printf ("    of them: %s\n", kinds.toRawUTF8());
        std::printf ("  thru: %llu sent, %llu arrived, %llu lost while unplugged, %llu out of order, %llu unaccounted  %s\n",
                     (unsigned long long) thruSent, (unsigned long long) thruReceived,
                     (unsigned long long) thruMissing, (unsigned long long) thruOutOfOrder,
                     (unsigned long long) unaccounted, thruOk ? "ok" : "FAILED");
        std::printf ("  load: %d garbage messages, %d synthesizer and %d DAW unplugs, %d synthesizer knob turns, "
                     "%d editor edits, %d requests placed (%d refused as busy), %d replies not asked for, "
                     "%d tab changes, %d preset saves\n",
                     garbageMessages.load(), synthUnplugs.load(), dawUnplugs.load(), knobTurns.load(), editorEdits,
                     requestsPlaced, requestsRefused, unaskedReplies.load(), tabChanges, presetSaves);

        const bool ok = memoryOk && ticksOk && repliesOk && thruOk;
        std::printf ("  result: %s\n", ok ? "every check passed" : "FAILED");
        return ok ? 0 : 1;
    }
};

int main (int argc, char* argv[])
{
    const int seconds = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 300;
    const auto seed = (juce::uint32) (argc > 2 ? juce::String (argv[2]).getIntValue() : 1);

    prepareXServerForWindows();
    juce::ScopedJuceInitialiser_GUI juceInit;
    int result;

    {
        SoakRun soak (seconds, seed);
        result = soak.run();
    }

    return result;
}
