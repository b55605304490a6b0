#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/SimDisplay.h"
#include "sim/SimFault.h"
#include "sim/SimMemory.h"
#include "sim/SimTransferReceiver.h"

/**
    The simulated Varek-6 itself, without threads or ports: it takes the MIDI
    messages the editor sends, one at a time, and answers through a sender
    function it was given.

    It answers each short request with one reply transfer, takes in the
    editor's transfers (checked before anything is written), applies NRPN
    parameter changes and program changes to its current patch, draws its
    display, turns its own knobs on request and spoils its replies on request.

    Not thread-safe: VarekSimulator serialises every call.
*/
class SimDevice
{
public:
    using Sender = std::function<void (const juce::MidiMessage&)>;

    explicit SimDevice (Sender sendToEditor);

    /** One message from the editor (SysEx, controllers, program changes; others are ignored). */
    void receive (const juce::MidiMessage& message);

    /** Turns one of the synthesizer's own knobs: the change is applied to the current patch and
        sent as NRPN controllers 99, 98, 6, 38 on channel 1. With leaveOutRepeats, controllers
        99, 98 and 6 are left out when they repeat the byte this device sent last with them.
        value14 is the 14-bit NRPN value (the pitch pages' main value raw, others offset by 8192). */
    void turnKnob (int page, int parameter, int value14, bool leaveOutRepeats);

    /** Spoils the next `replies` replies (only replies of command `onlyCommand` when it is not 0). */
    void injectFault (SimFault fault, int replies = 1, int onlyCommand = 0);
    void clearFaults();

    /** Screenshots go out run-length compressed (43, the default) or plain (40). */
    void setScreenshotCompressed (bool compressed) noexcept { screenshotCompressed = compressed; }

    SimMemory& getMemory() noexcept { return memory; }
    /** The display as it is now (redrawn first when something changed). */
    const SimDisplay& getDisplay();

    /** True once a status request asked the display to follow parameter changes from outside. */
    bool isExternalPageChangeOn() const noexcept { return externalPageChange; }

    /** What the device has done so far. */
    struct Stats
    {
        int requestsAnswered = 0;
        int repliesSpoilt = 0;
        int transfersApplied = 0;
        int transfersRejected = 0;
        SimTransferError lastRejection = SimTransferError::none;
        int lastAppliedCommand = 0;
        int parameterChanges = 0;
        int programChanges = 0;
        int firmwareImages = 0;
        int ignoredMessages = 0;
    };

    const Stats& getStats() const noexcept { return stats; }

    /** The last firmware image taken in. */
    const std::vector<uint8_t>& getLastFirmware() const noexcept { return lastFirmware; }

private:
    struct PendingFault
    {
        SimFault fault;
        int remaining;
        int onlyCommand;
    };

    void handleSysEx (const uint8_t* data, int size);
    void handleRequest (uint8_t command, uint8_t value);
    void applyTransfer (const SimTransfer& transfer);
    void handleController (int controller, int value);
    void applyParameterChange (int page, int parameter, int msb, int lsb, bool fromOwnKnob);

    /** Sends an item as one reply, spoilt when a fault is due. */
    void reply (uint8_t command, const uint8_t* item, int size);
    SimFault takeFault (uint8_t command);
    void sendGarbage();
    void send (const std::vector<uint8_t>& bytes);

    void displayChanged() noexcept { displayDirty = true; }

    Sender sender;
    SimMemory memory;
    SimDisplay display;
    SimDisplay::Content displayContent;
    bool displayDirty = true;
    // The compressed picture last sent, while the display has not been redrawn since.
    juce::MemoryBlock encodedScreenshot;
    bool encodedScreenshotValid = false;
    bool screenshotCompressed = true;
    bool externalPageChange = false;

    SimTransferReceiver receiver;
    std::deque<PendingFault> faults;
    juce::Random garbageRandom { 0x5EED };

    // NRPN receive state: the bytes last seen with controllers 99, 98 and 6.
    int nrpnPage = 0, nrpnParameter = 0, nrpnValueMSB = 0;
    int nrpnSeen = 0;
    // What this device last sent with 99, 98 and 6, for leaving out repeats.
    int sentPage = -1, sentParameter = -1, sentValueMSB = -1;

    std::vector<uint8_t> lastFirmware;
    Stats stats;
};
