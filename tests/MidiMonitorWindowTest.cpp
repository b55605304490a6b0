#include "tests/EngineTestSupport.h"
#include "app/MIDIComms.h"
#include "app/MidiMonitorComponent.h"
#include "app/MidiMonitorWindow.h"
#include "model/PatchRecord.h"

#include <gtest/gtest.h>

// The MIDI monitor as the user meets it: the engine's ports hand it every message while it
// listens and nothing otherwise, and its window filters, pauses, clears and saves.

namespace
{
    using Direction = MidiMonitorEvent::Direction;

    /** The editor with a synthesizer and a DAW port open, thru on, the worker stopped so that
        each pass runs when the test says. */
    struct MonitoredEditor
    {
        EngineHarness h;
        std::shared_ptr<VirtualMidiDevice> synth, daw;

        MonitoredEditor()
        {
            synth = h.ports.plugIn ("Varek-6 test");
            daw = h.ports.plugIn ("DAW loopback");
            h.open ("  <VALUE name=\"thruEnabled\" val=\"1\"/>\n  <VALUE name=\"autoConnectVarek\" val=\"0\"/>\n");
            h.stopWorker();

            auto& e = h.engine();
            for (bool input : { true, false })
                for (bool isSynth : { true, false })
                {
                    e.updateDeviceList (input, isSynth);
                    e.openDevice (input, isSynth, 0);
                }
        }

        MidiMonitorTap& tap()   { return h.engine().monitorTap; }

        std::vector<MidiMonitorEvent> take()
        {
            std::vector<MidiMonitorEvent> events (1000);
            events.resize ((size_t) tap().read (events.data(), (int) events.size()));
            return events;
        }
    };

    std::vector<MidiMonitorLine> decode (const std::vector<MidiMonitorEvent>& events)
    {
        MidiMonitorDecoder decoder;
        std::vector<MidiMonitorLine> lines;
        MidiMonitorLine line;
        for (auto& e : events)
            if (decoder.decode (e, line))
                lines.push_back (line);
        return lines;
    }

    juce::String describe (const MidiMonitorLine& l)
    {
        return l.getPortName() + " " + l.getDirectionName() + " " + l.getText();
    }

    void record (MidiMonitorTap& tap, std::initializer_list<uint8_t> bytes, Direction direction = Direction::in,
                 const char* port = "Varek-6 test")
    {
        const std::vector<uint8_t> v (bytes);
        tap.record (direction == Direction::in ? MidiMonitorTap::inputLane : MidiMonitorTap::synthOutputLane,
                    direction, true, port, v.data(), (int) v.size());
    }
}

//==============================================================================
TEST (MidiMonitorEngine, PortsHandOverEveryMessageInAndOutOnlyWhileTheMonitorListens)
{
    MonitoredEditor m;

    // Closed: traffic flows and nothing is recorded.
    m.daw->sendToEditor (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    m.h.pass();
    ASSERT_TRUE (m.synth->waitForReceived (1, 5000));
    // The pass also took up the patch the opened output asks for; on a busy machine its packets
    // could still be on their way when the monitor starts listening.
    ASSERT_TRUE (m.h.waitUntilSent());
    EXPECT_FALSE (m.tap().isListening());
    EXPECT_EQ (m.tap().getNumReady(), 0);

    m.tap().startListening();

    // A note from the DAW: in at the DAW port, out to the DAW (thru) and to the synthesizer.
    m.daw->sendToEditor (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90));
    m.h.pass();

    // A knob on the synthesizer: four controllers in, passed on to the DAW.
    for (auto [controller, value] : std::initializer_list<std::pair<int, int>> { { 99, 3 }, { 98, 1 }, { 6, 6700 >> 7 }, { 38, 6700 & 0x7F } })
        m.synth->sendToEditor (juce::MidiMessage::controllerEvent (1, controller, value));
    m.h.pass();

    // The four controllers make one line each way.
    auto lines = decode (m.take());
    ASSERT_EQ (lines.size(), 5u);
    EXPECT_EQ (describe (lines[0]), "DAW loopback In ch 1  Note on D1, velocity 90");
    EXPECT_EQ (describe (lines[1]), "DAW loopback Out ch 1  Note on D1, velocity 90");
    EXPECT_EQ (describe (lines[2]), "Varek-6 test Out ch 1  Note on D1, velocity 90");
    EXPECT_EQ (describe (lines[3]), "Varek-6 test In ch 1  OSC1 Pitch = +7.00 semi-tones  (NRPN 3/1 = 6700)");
    EXPECT_EQ (describe (lines[4]), "DAW loopback Out ch 1  OSC1 Pitch = +7.00 semi-tones  (NRPN 3/1 = 6700)");
    EXPECT_TRUE (lines[0].timeMs <= lines[1].timeMs && lines[1].timeMs <= lines[2].timeMs);
    EXPECT_TRUE (lines[3].synthPort);
    EXPECT_FALSE (lines[1].synthPort);

    // The engine's own sends: a short request, and a paced patch from the scheduler's thread.
    m.h.engine().sendSysEx ("Status request", SysExCommand::statusRequest, 0);
    tAllParams patch {};
    ASSERT_GT (m.h.engine().sendPatch (7, patch), 0u);
    ASSERT_TRUE (m.h.waitUntilSent());

    lines = decode (m.take());
    ASSERT_EQ (lines.size(), 66u);
    EXPECT_EQ (describe (lines[0]), "Varek-6 test Out Status request, 10 bytes");
    EXPECT_TRUE (lines[1].getText().startsWith ("Patch, packet 1 of 65, slot 7, ")) << describe (lines[1]);
    EXPECT_TRUE (lines[65].getText().startsWith ("Patch, packet 65 of 65, ")) << describe (lines[65]);

    // Closed again: nothing more is recorded.
    m.tap().stopListening();
    m.daw->sendToEditor (juce::MidiMessage::programChange (1, 5));
    m.h.pass();
    EXPECT_EQ (m.tap().getNumReady(), 0);
    EXPECT_EQ (m.tap().getNumDropped(), 0u);
}

//==============================================================================
TEST (MidiMonitorWindow, FiltersPauseClearAndCountDrops)
{
    MidiMonitorTap tap (64);
    ScriptedDialogs dialogs;
    MidiMonitorComponent monitor (tap, dialogs);
    monitor.setSize (1000, 600);

    EXPECT_FALSE (tap.isListening());
    monitor.startMonitoring();
    EXPECT_TRUE (tap.isListening());

    record (tap, { 0x90, 60, 100 });
    record (tap, { 0xC0, 4 }, Direction::out);
    record (tap, { 0xF8 });
    EXPECT_EQ (monitor.drain(), 3);
    EXPECT_EQ (monitor.getStatusText(), "3 lines, 0 dropped");
    EXPECT_EQ (monitor.list.getModel()->getNumRows(), 3);

    // Filters: by direction, then by kind.
    monitor.showOutToggle.setToggleState (false, juce::dontSendNotification);
    monitor.showOutToggle.onClick();
    EXPECT_EQ (monitor.getLog().getNumShown(), 2);
    EXPECT_EQ (monitor.getStatusText(), "3 lines, 2 shown, 0 dropped");

    monitor.kindToggles[(int) MidiMonitorKind::realtime].setToggleState (false, juce::dontSendNotification);
    monitor.kindToggles[(int) MidiMonitorKind::realtime].onClick();
    ASSERT_EQ (monitor.getLog().getNumShown(), 1);
    EXPECT_EQ (monitor.getLog().getShownLine (0).getText(), "ch 1  Note on C1, velocity 100");

    // A flood beyond the queue: the window says how many were dropped.
    for (int i = 0; i < 100; ++i)
        record (tap, { 0x90, 61, 100 });
    EXPECT_EQ (monitor.drain(), 63);
    EXPECT_EQ (monitor.getNumDropped(), 37u);
    EXPECT_TRUE (monitor.getStatusText().endsWith ("37 dropped")) << monitor.getStatusText();

    // Pause: the engine stops handing over; lines stay. Resume listens again.
    monitor.setPaused (true);
    EXPECT_FALSE (tap.isListening());
    EXPECT_EQ (monitor.pauseButton.getButtonText(), "Resume");
    EXPECT_TRUE (monitor.getStatusText().startsWith ("Paused - 66 lines")) << monitor.getStatusText();
    monitor.setPaused (false);
    EXPECT_TRUE (tap.isListening());
    record (tap, { 0x90, 62, 100 });
    EXPECT_EQ (monitor.drain(), 1);

    // Clear forgets the lines and the drops.
    monitor.clear();
    EXPECT_EQ (monitor.getLog().getNumLines(), 0);
    EXPECT_EQ (monitor.getStatusText(), "0 lines, 0 dropped");

    monitor.stopMonitoring();
    EXPECT_FALSE (tap.isListening());
}

TEST (MidiMonitorWindow, SavesTheShownLinesAsTextWholeOrNotAtAll)
{
    TemporaryFolder folder;
    MidiMonitorTap tap;
    ScriptedDialogs dialogs;
    MidiMonitorComponent monitor (tap, dialogs);
    juce::File remembered;
    monitor.getSaveLocation = [&folder] { return folder.get(); };
    monitor.onSaved = [&remembered] (const juce::File& f) { remembered = f; };
    monitor.startMonitoring();

    record (tap, { 0x90, 60, 100 });
    record (tap, { 0xC0, 4 }, Direction::out);
    monitor.drain();

    // A name without an extension gets ".txt".
    dialogs.answerNextFileRequest (folder.get().getChildFile ("traffic"));
    monitor.saveAsText();

    const auto saved = folder.get().getChildFile ("traffic.txt");
    ASSERT_TRUE (saved.existsAsFile());
    EXPECT_EQ (saved.loadFileAsString(), monitor.getLog().shownLinesAsText());
    EXPECT_TRUE (saved.loadFileAsString().contains ("\tVarek-6 test\tOut\tProgram\tch 1  Program change 4\n"));
    EXPECT_EQ (remembered, saved);

    const auto requests = dialogs.getFileRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0].save);
    EXPECT_EQ (requests[0].wildcard, "*.txt");
    EXPECT_EQ (requests[0].startLocation, folder.get().getChildFile ("MIDI monitor.txt"));

    // Cancelled: nothing written, nothing said.
    dialogs.answerNextFileRequest (juce::File());
    monitor.saveAsText();
    EXPECT_TRUE (dialogs.getMessages().empty());

    // A folder that cannot be written: the old file stays whole and the user is told.
    const auto readOnly = folder.get().getChildFile ("locked");
    ASSERT_TRUE (readOnly.createDirectory());
    const auto old = readOnly.getChildFile ("old.txt");
    ASSERT_TRUE (old.replaceWithText ("kept"));
    ASSERT_TRUE (readOnly.setReadOnly (true));

    if (! readOnly.hasWriteAccess())
    {
        dialogs.answerNextFileRequest (old);
        monitor.saveAsText();
        EXPECT_EQ (old.loadFileAsString(), "kept");
        ASSERT_EQ (dialogs.getMessages().size(), 1u);
        EXPECT_EQ (dialogs.getMessages()[0].title, "Error");
    }

    readOnly.setReadOnly (false);
}

TEST (MidiMonitorWindow, OpensFromTheSettingsTabAndWithCtrlMAndListensOnlyWhileOpen)
{
    EngineHarness h;
    auto& window = h.open();
    auto& tap = window.midiProcessor->monitorTap;

    EXPECT_EQ (window.getMidiMonitorWindow(), nullptr);
    EXPECT_FALSE (tap.isListening());

    ASSERT_TRUE (window.keyPressed (juce::KeyPress ('m', juce::ModifierKeys::ctrlModifier, 0)));
    auto* monitorWindow = window.getMidiMonitorWindow();
    ASSERT_NE (monitorWindow, nullptr);
    EXPECT_TRUE (monitorWindow->isVisible());
    EXPECT_EQ (monitorWindow->getName(), "MIDI monitor");
    EXPECT_TRUE (tap.isListening());

    monitorWindow->closeButtonPressed();
    EXPECT_FALSE (monitorWindow->isVisible());
    EXPECT_FALSE (tap.isListening());

    auto& button = window.midiComms->monitorButton;
    EXPECT_EQ (button.getButtonText(), juce::String (juce::CharPointer_UTF8 ("MIDI monitor\xe2\x80\xa6")));
    button.onClick();
    EXPECT_EQ (window.getMidiMonitorWindow(), monitorWindow);
    EXPECT_TRUE (monitorWindow->isVisible());
    EXPECT_TRUE (tap.isListening());
}
