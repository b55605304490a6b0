#pragma once

#include "tests/MIDIProcessorProbe.h"
#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "midi/VirtualMidiPorts.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"
#include "tests/TemporaryFolder.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

/**
    The main window with its engine on virtual MIDI ports, a settings folder of its own,
    scripted dialogs and a millisecond clock the test moves.

    Two ways to run the engine: with its worker thread (end-to-end), or with the thread
    stopped and the test running the worker's passes itself (stopWorker, pass), which
    makes every step happen exactly when the test says. The timer never runs by itself
    (no message loop runs in the tests): tick() is one timer pass.

    Paced sending runs on its own thread by default, on a clock 1000 times faster than
    real time, so transfers keep their order and spacing but take milliseconds. Opened
    with manual pacing, the scheduler's clock is `sendClock` and nothing is emitted until
    the test calls emit(): a transfer then stays under way for as long as the test likes.
*/
class EngineHarness
{
public:
    TemporaryFolder folder;
    ScriptedDialogs dialogs;
    VirtualMidiPortSystem ports;
    std::atomic<juce::uint32> now { 100000 };
    /** The paced-sending clock in milliseconds, with manual pacing. */
    std::atomic<double> sendClock { 1000000.0 };
    std::unique_ptr<HoldingWindowComponent> window;
    /** Where the window's zoom shows (none: every zoom fits); set before open(). */
    WindowZoom::Screen* zoomScreen = nullptr;
    /** What the window wrote for the terminal (a quit by signal), one line each. */
    juce::StringArray standardErrorLines;

    /** How fast paced transfers run without manual pacing. */
    static constexpr double pacingSpeed = 1000.0;

    ~EngineHarness()
    {
        window.reset();
    }

    /** Builds the window; settings given as XML values are stored first. With manualPacing,
        paced messages go out only when the test calls emit(). */
    HoldingWindowComponent& open (const juce::String& settingValues = {}, bool manualPacing = false)
    {
        if (settingValues.isNotEmpty())
            folder.getChildFile ("VarekEdit.settings")
                  .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    + settingValues + "</PROPERTIES>\n");

        OutputScheduler::Options pacing;

        if (manualPacing)
        {
            pacing.clock = [this] { return sendClock.load(); };
            pacing.ownThread = false;
        }
        else
        {
            pacing.speed = pacingSpeed;
        }

        HoldingWindowComponent::Environment environment { folder.get(), &dialogs, &ports, [this] { return now.load(); }, pacing,
                                                          [this] (const juce::String& line) { standardErrorLines.add (line); } };
        environment.zoomScreen = zoomScreen;
        window = std::make_unique<HoldingWindowComponent> (environment);
        return *window;
    }

    /** With manual pacing: emits every paced message due at sendClock; returns how many. */
    int emit()                         { return engine().getScheduler().emitDue(); }

    /** With manual pacing: moves sendClock on to the next paced message and emits it (and
        any due at the same moment); false when nothing is queued. */
    bool emitNext()
    {
        const double next = engine().getScheduler().getNextDue();

        if (next < 0.0)
            return false;

        sendClock = juce::jmax (sendClock.load(), next);
        return emit() > 0;
    }

    /** With manual pacing: emits everything queued, in order. */
    void emitAll()
    {
        while (emitNext()) {}
    }

    /** Waits until no paced transfer runs (without manual pacing). */
    bool waitUntilSent (int timeoutMs = 20000)
    {
        return waitUntil ([this] { return ! engine().isSendTransferRunning(); }, timeoutMs, false);
    }

    /** Waits until the active patch that an opened output (or a local change) asked for has
        gone out whole. The worker takes a pending send up on a pass of its own and clears the
        flag just before the transfer starts, so both looking idle once is not enough: a pass
        completed after that has started whatever it took up. */
    bool waitUntilActivePatchSent (int timeoutMs = 20000)
    {
        auto idle = [this] { return ! engine().isActivePatchSendPending() && ! engine().isSendTransferRunning(); };
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (std::chrono::steady_clock::now() < end)
        {
            if (! waitUntil (idle, timeoutMs, false) || ! waitForWorkerPasses (2))
                return false;

            if (idle())
                return true;
        }

        return false;
    }

    MIDIProcessor& engine()            { return *window->midiProcessor; }
    ApplicationCommon& common()        { return *window->applicationCommon; }

    /** One pass of the engine's 40 ms timer, at the current clock. */
    void tick()                        { engine().doSlowerTasks(); }

    /** A timer pass more than a second after the last one: ports are refreshed (and the
        synthesizer's auto-connected) and a status request is placed unless one is pending. */
    void secondTick()
    {
        now += 1001;
        tick();
    }

    /** From here on the test runs the worker's passes itself. */
    void stopWorker()                  { engine().stopThread (2000); }

    /** One worker pass, after every message already played into the editor's inputs has
        reached the byte queues. */
    void pass()
    {
        ports.waitUntilInputsDelivered (10000);
        engine().workerPass();
    }

    /** Puts the bytes of complete MIDI messages (SysEx packets back to back) into the
        synthesizer input queue as the input thread would, one message at a time, running
        worker passes whenever the queue is full. The worker thread must be stopped. */
    void feedFromSynth (const juce::uint8* bytes, size_t count)
    {
        size_t at = 0;

        while (at < count)
        {
            size_t end = at + 1;

            if (bytes[at] == 0xF0)
                while (end < count && bytes[end - 1] != 0xF7)
                    ++end;
            else
                end = at + (size_t) juce::MidiMessage::getMessageLengthFromFirstByte (bytes[at]);

            while (! probe (engine()).synthInputFifo.addToFifo (bytes + at, (int) (end - at)))
                engine().doTasks();

            at = end;
        }
    }

    void feedFromSynth (const std::vector<juce::uint8>& bytes)   { feedFromSynth (bytes.data(), bytes.size()); }

    /** Waits until the condition holds, ticking the timer between looks; false after the
        timeout, which only bounds a failing run. */
    template <typename Condition>
    bool waitUntil (Condition&& condition, int timeoutMs = 10000, bool tickBetween = true)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            if (tickBetween)
                tick();

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

    /** Waits until the worker thread has completed `passes` more passes. */
    bool waitForWorkerPasses (int passes)
    {
        const auto target = engine().getWorkerPassCount() + (juce::uint64) passes;
        engine().notify();
        return waitUntil ([&] { engine().notify(); return engine().getWorkerPassCount() >= target; }, 10000, false);
    }
};

/** The packets the synthesizer sends as its reply with this item. */
inline std::vector<juce::uint8> replyPackets (juce::uint8 command, const std::vector<juce::uint8>& item)
{
    std::vector<juce::uint8> packed (SysExCodec::packedReplySize ((juce::uint32) item.size()));
    const auto written = SysExCodec::prepareSysExReplyPackets (packed.data(), item.data(), (juce::uint32) item.size(),
                                                               command, 6, 1);
    packed.resize (written);
    return packed;
}

/** An item of the given size with a recognisable byte pattern. */
inline std::vector<juce::uint8> patternedItem (size_t size, int seed = 1)
{
    std::vector<juce::uint8> item (size);

    for (size_t i = 0; i < size; ++i)
        item[i] = (juce::uint8) ((i * 7 + (size_t) seed * 13 + (i >> 8)) & 0xFF);

    return item;
}

/** The raw bytes of the messages a virtual device has received, one vector each. */
inline std::vector<std::vector<juce::uint8>> receivedBytes (const VirtualMidiDevice& device)
{
    std::vector<std::vector<juce::uint8>> result;

    for (const auto& event : device.getReceived())
    {
        const auto* raw = event.message.getRawData();
        result.emplace_back (raw, raw + event.message.getRawDataSize());
    }

    return result;
}

/** The 10-byte short request for a command and value. */
inline std::vector<juce::uint8> shortRequest (juce::uint8 command, juce::uint8 value)
{
    return { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, command, value, 0xF7 };
}
