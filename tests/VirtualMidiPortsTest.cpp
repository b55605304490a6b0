/*
 * Plugs named devices into a VirtualMidiPortSystem, opens ports on them and sends messages both
 * ways, checking names, order, threads and what becomes of messages after a stop or an unplug.
 * Messages towards the editor arrive on another thread, so each test waits with
 * waitUntilInputsDelivered before it reads the Recorder. Messages to the devices are checked
 * straight after sending, with no wait.
 */
#include "midi/VirtualMidiPorts.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace
{
    constexpr int patience = 5000;   // bounds a failing run only

    /** Records what an input delivers and on which threads. */
    struct Recorder : public MidiInputPortCallback
    {
        // Runs on the delivery thread while the test thread may be in take(), hence the lock
        // around both containers.
        void handleIncomingMidiMessage (MidiInputPort* source, const juce::MidiMessage& m) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            messages.push_back ({ source, m });
            threads.insert (std::this_thread::get_id());
        }

        // Hands over the messages so far and leaves the list empty, so each phase of a test sees
        // only its own. The thread ids stay and add up over the whole test.
        std::vector<std::pair<MidiInputPort*, juce::MidiMessage>> take()
        {
            std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (messages, {});
        }

        std::mutex mutex;
        std::vector<std::pair<MidiInputPort*, juce::MidiMessage>> messages;
        std::set<std::thread::id> threads;
    };

    juce::MidiMessage note (int n) { return juce::MidiMessage::noteOn (1, n, (juce::uint8) 100); }
}

TEST (VirtualMidiPorts, NamesFollowPlugOrderPerDirectionAndUnplugging)
{
    VirtualMidiPortSystem ports;
    auto a = ports.plugIn ("Alpha");
    auto inOnly = ports.plugIn ("Keys", true, false);
    auto outOnly = ports.plugIn ("Sound Module", false, true);
    auto dup = ports.plugIn ("Alpha");

    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({ "Alpha", "Keys", "Alpha" }));
    EXPECT_EQ (ports.getOutputNames(), juce::StringArray ({ "Alpha", "Sound Module", "Alpha" }));

    // Only the device behind this pointer goes: the second "Alpha" keeps its place after "Keys",
    // though it has the same name.
    ports.unplug (a);
    EXPECT_FALSE (a->isPlugged());
    EXPECT_EQ (ports.getInputNames(), juce::StringArray ({ "Keys", "Alpha" }));

    // Plugging in a known name makes a new device at the end of the list instead of reviving the
    // old one.
    auto again = ports.plugIn ("Alpha");
    EXPECT_NE (again, a);
    EXPECT_EQ (ports.getOutputNames(), juce::StringArray ({ "Sound Module", "Alpha", "Alpha" }));

    // Three inputs are left here, so 5 lies past the end as -1 lies before the start; both must
    // give null.
    EXPECT_EQ (ports.openInput (5, nullptr), nullptr);
    EXPECT_EQ (ports.openOutput (-1), nullptr);
}

TEST (VirtualMidiPorts, AllInputsDeliverInOrderOnOneSharedThreadOnlyWhileStarted)
{
    VirtualMidiPortSystem ports;
    auto synth = ports.plugIn ("Synth");
    auto keys = ports.plugIn ("Keys");
    Recorder recorder;

    auto in1 = ports.openInput (0, &recorder);
    auto in2 = ports.openInput (1, &recorder);
    ASSERT_NE (in1, nullptr);
    ASSERT_NE (in2, nullptr);
    EXPECT_EQ (in1->getName(), "Synth");
    EXPECT_EQ (synth->getNumOpenInputs(), 1);

    synth->sendToEditor (note (1));   // not started yet: dropped
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_TRUE (recorder.take().empty());

    in1->start();
    in2->start();
    for (int i = 0; i < 50; ++i)
        (i % 2 == 0 ? synth : keys)->sendToEditor (note (i));

    // Messages handed over together keep their place among single ones, from any device.
    for (int i = 50; i < 80; i += 5)
    {
        // Each round sends five notes: three in one batch from synth, then a single and a batch of
        // one from keys. Note 57 is (57 - 50) % 5 = 2, so in1 must deliver it; note 58 gives 3, so
        // in2 must.
        synth->sendToEditor (std::vector<juce::MidiMessage> { note (i), note (i + 1), note (i + 2) });
        keys->sendToEditor (note (i + 3));
        keys->sendToEditor (std::vector<juce::MidiMessage> { note (i + 4) });
    }
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));

    auto got = recorder.take();
    ASSERT_EQ (got.size(), 80u);
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_EQ (got[(size_t) i].second.getNoteNumber(), i);
        EXPECT_EQ (got[(size_t) i].first, i % 2 == 0 ? in1.get() : in2.get());
    }
    for (int i = 50; i < 80; ++i)
    {
        EXPECT_EQ (got[(size_t) i].second.getNoteNumber(), i);
        EXPECT_EQ (got[(size_t) i].first, (i - 50) % 5 < 3 ? in1.get() : in2.get());
    }
    EXPECT_EQ (recorder.threads.size(), 1u);
    EXPECT_EQ (recorder.threads.count (std::this_thread::get_id()), 0u);

    in1->stop();
    synth->sendToEditor (note (99));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_TRUE (recorder.take().empty());

    // Destroying the port object is what closes it; a stopped port still counts as open.
    in2.reset();
    EXPECT_EQ (keys->getNumOpenInputs(), 0);
}

TEST (VirtualMidiPorts, OutputsReachTheFarEndAtOnceInOrder)
{
    VirtualMidiPortSystem ports;
    auto synth = ports.plugIn ("Synth");
    auto out = ports.openOutput (0);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (synth->getNumOpenOutputs(), 1);

    out->sendMessageNow (note (1));
    juce::MidiBuffer now;
    now.addEvent (note (2), 0);
    now.addEvent (note (3), 5);
    out->sendBlockOfMessagesNow (now);
    ASSERT_EQ (synth->getNumReceived(), 3u);

    // A paced message comes with the moment it was due as its time stamp; a block sent at
    // once carries none, whatever its positions in the buffer.
    auto paced = note (4);
    paced.setTimeStamp (1234.5);
    out->sendMessageNow (paced);

    auto got = synth->getReceived();
    ASSERT_EQ (got.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (got[(size_t) i].message.getNoteNumber(), i + 1);
    EXPECT_EQ (got[2].message.getTimeStamp(), 0.0);
    EXPECT_EQ (got[3].message.getTimeStamp(), 1234.5);

    out.reset();
    EXPECT_EQ (synth->getNumOpenOutputs(), 0);
}

TEST (VirtualMidiPorts, AReceiverTakesMessagesInsteadOfTheCollectionAndUnpluggedDevicesGoSilent)
{
    VirtualMidiPortSystem ports;
    auto synth = ports.plugIn ("Synth");
    auto out = ports.openOutput (0);
    Recorder recorder;
    auto in = ports.openInput (0, &recorder);
    in->start();

    std::vector<int> heard;
    synth->setReceiver ([&] (const VirtualMidiEvent& e) { heard.push_back (e.message.getNoteNumber()); });
    out->sendMessageNow (note (7));
    EXPECT_EQ (heard, std::vector<int> { 7 });
    EXPECT_EQ (synth->getNumReceived(), 0u);

    // Without the receiver, a note that still got through would raise getNumReceived, so the zero
    // below proves silence. Both ports stay open across the unplugging, which tests handles that
    // outlive their device.
    synth->setReceiver (nullptr);
    ports.unplug (synth);
    out->sendMessageNow (note (8));
    synth->sendToEditor (note (9));
    ASSERT_TRUE (ports.waitUntilInputsDelivered (patience));
    EXPECT_EQ (synth->getNumReceived(), 0u);
    EXPECT_TRUE (recorder.take().empty());
}
