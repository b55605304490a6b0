#include "tests/SimTestSupport.h"
#include "midi/VirtualMidiPorts.h"
#include "sim/VarekSimulator.h"
#include "protocol/SysExCodec.h"

#include <mutex>
#include <set>

namespace
{
    using Bytes = SimHarness::Bytes;

    /** The editor's side of the cable: the simulator's ports opened as the editor opens them. */
    struct EditorEnd : public MidiInputPortCallback
    {
        EditorEnd (VirtualMidiPortSystem& ports, const juce::String& name)
        {
            output = ports.openOutput (ports.getOutputNames().indexOf (name));
            input = ports.openInput (ports.getInputNames().indexOf (name), this);

            if (input != nullptr)
                input->start();
        }

        void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& m) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            received.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
        }

        std::vector<Bytes> take()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (received, {});
        }

        void send (const Bytes& bytes) { output->sendMessageNow (juce::MidiMessage (bytes.data(), (int) bytes.size())); }

        std::unique_ptr<MidiOutputPort> output;
        std::unique_ptr<MidiInputPort> input;
        std::mutex mutex;
        std::vector<Bytes> received;
    };

    Bytes shortRequest (uint8_t command, uint8_t value = 0)
    {
        Bytes message (10);
        SysExCodec::createShortRequest (message.data(), command, value, 6, 1);
        return message;
    }

    /** Everything sent so far has been handled and has arrived. Sends to the simulator are queued
        before they return, so its idle state covers them; the timeouts only bound a failing run. */
    void settle (VarekSimulator& simulator, VirtualMidiPortSystem& ports)
    {
        ASSERT_TRUE (simulator.waitUntilIdle (10000));
        ASSERT_TRUE (ports.waitUntilInputsDelivered (10000));
    }
}

TEST (SimPeer, ServesVirtualPortsTheEditorFindsByName)
{
    VirtualMidiPortSystem ports;
    SimManualClock clock;
    VarekSimulator simulator (&clock);
    simulator.plugInto (ports);

    EXPECT_TRUE (ports.getInputNames().contains ("Varek-6 MIDI 1"));
    EXPECT_TRUE (ports.getOutputNames().contains ("Varek-6 MIDI 1"));

    EditorEnd editor (ports, VarekSimulator::defaultPortName);
    ASSERT_NE (editor.output, nullptr);
    ASSERT_NE (editor.input, nullptr);

    // A request and its reply, whole and in order.
    editor.send (shortRequest (21, 2));
    settle (simulator, ports);
    const auto reply = editor.take();
    ASSERT_EQ (reply.size(), 3201u);
    const auto bank = SimHarness::decode (reply);
    EXPECT_EQ (SysExCodec::checkReply (51, bank.data(), (uint32_t) bank.size()).verdict, SysExCodec::ReplyCheck::good);

    // A knob turned on the instrument reaches the editor as NRPN controllers.
    simulator.turnKnob (24, 1, 8192 + 1000, false);
    settle (simulator, ports);
    const auto knob = editor.take();
    ASSERT_EQ (knob.size(), 4u);
    EXPECT_EQ (knob[0], (Bytes { 0xB0, 99, 24 }));
    EXPECT_EQ (knob[3], (Bytes { 0xB0, 38, (8192 + 1000) & 0x7F }));

    // Faults reach through the peer as well.
    simulator.injectFault (SimFault::silence);
    editor.send (shortRequest (17));
    settle (simulator, ports);
    EXPECT_TRUE (editor.take().empty());

    simulator.detach();
    EXPECT_FALSE (ports.getInputNames().contains ("Varek-6 MIDI 1"));
    EXPECT_FALSE (ports.getOutputNames().contains ("Varek-6 MIDI 1"));
}

TEST (SimPeer, ASlowCableTakesItsTimeWithoutTheTestWaiting)
{
    VirtualMidiPortSystem ports;
    SimManualClock clock (1000.0);
    VarekSimulator simulator (&clock);
    simulator.setByteRate (3125.0);   // a DIN cable: 31250 baud, ten bits a byte
    simulator.plugInto (ports);
    EditorEnd editor (ports, VarekSimulator::defaultPortName);

    editor.send (shortRequest (20));
    settle (simulator, ports);
    const auto reply = editor.take();
    ASSERT_EQ (reply.size(), 65u);

    // Each packet is through once every byte before it and its own have passed at 3125 bytes/s.
    const auto times = simulator.getEmissionTimes();
    ASSERT_EQ (times.size(), reply.size());
    double bytesSoFar = 0.0;

    for (size_t i = 0; i < reply.size(); ++i)
    {
        bytesSoFar += (double) reply[i].size();
        EXPECT_NEAR (times[i], 1000.0 + bytesSoFar * 1000.0 / 3125.0, 1e-6) << "packet " << i;
    }

    // A patch reply is 5586 bytes on the wire: close to 1.8 s on a DIN cable.
    EXPECT_EQ (bytesSoFar, 5586.0);
    EXPECT_NEAR (clock.nowMs(), 1000.0 + 5586.0 / 3.125, 1e-6);
}

TEST (SimPeer, TheCableHandsOverWhatIsThroughTogetherNeverEarlyAndLittleLate)
{
    SimManualClock clock (1000.0);
    VarekSimulator simulator (&clock);
    simulator.setByteRate (100000.0);

    // The output function runs on the cable thread as each message is handed over.
    std::mutex mutex;
    std::vector<std::pair<double, size_t>> arrivals;   // moment, size
    simulator.setOutput ([&] (const juce::MidiMessage& m)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        arrivals.emplace_back (clock.nowMs(), (size_t) m.getRawDataSize());
    });

    const auto request = shortRequest (20);
    simulator.postFromEditor (juce::MidiMessage (request.data(), (int) request.size()));
    ASSERT_TRUE (simulator.waitUntilIdle (10000));

    const std::lock_guard<std::mutex> lock (mutex);
    ASSERT_EQ (arrivals.size(), 65u);
    double bytesSoFar = 0.0;
    std::set<double> moments;

    for (size_t i = 0; i < arrivals.size(); ++i)
    {
        SCOPED_TRACE ("packet " + std::to_string (i));
        bytesSoFar += (double) arrivals[i].second;
        const double through = 1000.0 + bytesSoFar * 1000.0 / 100000.0;
        EXPECT_GE (arrivals[i].first, through - 1e-6);
        EXPECT_LE (arrivals[i].first, through + VarekSimulator::batchMs + 1e-6);
        moments.insert (arrivals[i].first);
    }

    // 56 ms of cable in a handful of hand-overs, the last when the last byte is through.
    EXPECT_LE (moments.size(), 7u);
    EXPECT_NEAR (arrivals.back().first, 1000.0 + 5586.0 / 100.0, 1e-6);
}

TEST (SimPeer, StopsPromptlyWithALongReplyOnItsWay)
{
    VirtualMidiPortSystem ports;
    auto simulator = std::make_unique<VarekSimulator>();   // wall time
    simulator->setByteRate (3125.0);                       // a backup would take over 20 minutes
    simulator->plugInto (ports);
    EditorEnd editor (ports, VarekSimulator::defaultPortName);

    editor.send (shortRequest (12));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (10000));

    // Destruction waits for neither the cable nor the queue: it returns, or this test hangs.
    simulator.reset();
    EXPECT_LT (editor.take().size(), 49153u);
}
