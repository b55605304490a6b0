/*
 * Routes MIDI between the editor, the DAW ports and the synthesizer ports, and paces long SysEx
 * transfers. Channel messages and short requests go straight to the open ports; data blocks,
 * firmware and patches are cut into messages with due times and queued in the scheduler, which
 * emits them one by one through emitToSynth. Incoming messages enter at processMidiInMessage,
 * which forwards and logs them, collects NRPN groups and feeds SysEx bytes into one of two swapped
 * reply buffers. The output lists' locks keep messages whole on the wire, and a second lock guards
 * the record of the patch the synthesizer is expected to hold.
 */
#include "midi/MIDITransceiver.h"
#include "midi/TransferStatus.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchRecord.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"

#include <cstdio>

namespace
{

    // These destinations are refused while a paced transfer runs, and they report sentNowhere when
    // no output is open. Channel messages get neither treatment.
    bool isSysExDestination (int destination)
    {
        return destination == destSysExGroup5 || destination == destSysExGroup6
            || destination == destSysExRequest || destination == destDawSysEx;
    }

    // Every due time starts this many milliseconds after the transfer's anchor, so the first
    // message is not already late when it is queued.
    constexpr uint32_t schedulingLeadMs = 20;
    // The largest block the direct senders accept: 1048575 bytes. Anything longer is turned away
    // with a result of 0.
    constexpr uint32_t maxDirectCount = 0xFFFFF;
    constexpr uint8_t firmwareCommand = 70;
    constexpr int firmwareBytesPerPacket = 64;
    constexpr uint8_t patchCommand = 50;
}

MIDITransceiver::MIDITransceiver (MidiPortSystem& portSystem, OutputScheduler::Options scheduling)
    : MIDIConnection (portSystem)
{
    // The scheduler calls back into this object to send and to report, so it must be stopped
    // before the object's members are destroyed.
    scheduler = std::make_unique<OutputScheduler> ([this] (const juce::MidiMessage& m) { return emitToSynth (m); },
                                                   std::move (scheduling));
    scheduler->onTransferEnded = [this] (const OutputScheduler::Outcome& outcome) { pacedTransferEnded (outcome); };
}

MIDITransceiver::~MIDITransceiver()
{
    // Before any member goes: the emitting thread reaches into the output lists.
    stopPacedSending();
}

void MIDITransceiver::stopPacedSending()
{
    scheduler->stop();
}

// Replaces the time source of the NRPN timeout in sendNRPNtoMIDIOut. An empty function brings back
// JUCE's millisecond counter. The scheduler keeps its own time and is not affected.
void MIDITransceiver::setMillisecondClock (std::function<uint32_t()> newClock)
{
    clock = std::move (newClock);
}

uint32_t MIDITransceiver::approximateNow() const
{
    return clock ? clock() : juce::Time::getApproximateMillisecondCounter();
}

namespace
{
    const char* const sendRateNames[] = { "fastest", "very fast", "fast", "average", "slow", "very slow", "slowest" };
}

juce::String MIDITransceiver::sendRateName (int n)
{
    // Choices count from 1: 1 gives "fastest", 7 gives "slowest", and 0 or 8 gives "?".
    return juce::isPositiveAndNotGreaterThan (n - 1, 6) ? juce::String (sendRateNames[n - 1]) : juce::String ("?");
}

int MIDITransceiver::sendRateChoiceNamed (const juce::String& text)
{
    // Hyphens count as spaces, so "Very-Fast" finds "very fast" and returns 2.
    const auto typed = text.trim().replaceCharacter ('-', ' ');

    for (int i = 0; i < 7; ++i)
        if (typed.equalsIgnoreCase (sendRateNames[i]))
            return i + 1;

    // A plain number from 1 to 7 is taken as the choice itself. Everything else, empty text
    // included, gives 0, which is no valid choice.
    return typed.containsOnly ("0123456789") && typed.getIntValue() >= 1 && typed.getIntValue() <= 7 ? typed.getIntValue() : 0;
}

uint32_t MIDITransceiver::sendRateForChoice (int n)
{
    // Bytes per second, cut to 55 percent for each step: choice 1 gives about 110000, choice 2
    // about 60500, choice 4 about 18301 and choice 7 about 3044. The loop does not run for 0 or
    // less, which leaves 200000.
    float rate = 200000.0f;
    for (int i = 0; i < n; ++i)
        rate *= 0.55f;
    return (uint32_t) rate;
}

//==============================================================================
int MIDITransceiver::sendToOutputs (const juce::MidiBuffer& buffer, bool, uint32_t startOffset,
                                    int destination, const juce::String& text)
{
    const bool thru = thruEnabled.load();

    // The destination names where a message came from and what it is, and so decides which side
    // gets it. Where the synthesizer is served, its result is returned: 0, 1 for a refusal during
    // a transfer, or sentNowhere.
    switch (destination)
    {
        case destEditorNRPN:
        case destInjectedNote:
        case destInjectedController:
        case destProgramChange:
            // What starts in the editor is new to both sides, so the DAW gets it as well and can
            // record it.
            sendToDaw (buffer, text);
            return sendToSynth (buffer, startOffset, destination, text);

        case destSysExGroup5:
        case destSysExGroup6:
        case destSysExRequest:
        case destDawSysEx:
            return sendToSynth (buffer, startOffset, destination, text);

        case destDawNote:
        case destDawController:
        case destDawPitchWheel:
        case destDawOther:
        case destDawNRPN:
            // The DAW hears its own messages back only with thru switched on; the synthesizer gets
            // them either way.
            if (thru)
                sendToDaw (buffer, text);
            return sendToSynth (buffer, startOffset, destination, text);

        case destSynthNRPN:
            sendToDaw (buffer, text);
            return 0;

        case destSynthSysEx:
            if (forwardSysExToDAW)
                sendToDaw (buffer, text);
            return 0;

        // Destinations without a case, such as destSynthOther, send nothing. Their callers still
        // log the message.
        default:
            return 0;
    }
}

void MIDITransceiver::sendToDaw (const juce::MidiBuffer& buffer, const juce::String& text)
{
    bool sent = false;
    const bool monitored = monitorTap.isListening();
    {
        // Held while sending: the message thread may close an output meanwhile. It also
        // makes the senders to DAW outputs one writer of the monitor's queue.
        const juce::ScopedLock sl (dawOutputs.getLock());
        for (auto* e : dawOutputs)
        {
            if (e->outDevice != nullptr)
            {
                e->outDevice->sendBlockOfMessagesNow (buffer);
                sent = true;

                if (monitored)
                    monitorTap.record (MidiMonitorTap::dawOutputLane, MidiMonitorEvent::Direction::out, false, e->name, buffer);
            }
        }
    }

    // Posted after the lock is released. With no port open the text says so instead of claiming
    // the message went out.
    sendMessageToHw (sent ? text : juce::String ("No DAW port open"), dawOutputMessage);
}

// Returns 0 when the buffer went out, 1 when SysEx was refused because a transfer is running, and
// sentNowhere when SysEx found no open output. A channel message without an output also returns 0,
// so for those the result does not prove delivery.
int MIDITransceiver::sendToSynth (const juce::MidiBuffer& buffer, uint32_t startOffset,
                                  int destination, const juce::String& text, bool reportRefusal)
{
    // Only SysEx waits for a transfer: a channel message goes out between two of its
    // packets, which are whole messages each, so it can never land inside one.
    if (startOffset == 0 && isSysExDestination (destination) && scheduler->isBusy())
    {
        // The refusal is returned either way. Timed requests pass false here, so a repeated
        // request does not fill the display with busy messages during a long transfer.
        if (reportRefusal)
            sendMessageToHw ("Already busy sending!", synthOutputMessage);

        return 1;
    }

    bool sent = false;
    // Read once, so all outputs of this send are recorded alike even if listening is switched on
    // or off in the middle.
    const bool monitored = monitorTap.isListening();
    {
        // The output list's lock is the wire: the emitting thread holds it for one packet at
        // a time, so this waits at most that long, and the buffer (an NRPN group) goes whole.
        const juce::ScopedLock wire (synthOutputs.getLock());
        for (auto* e : synthOutputs)
        {
            if (e->outDevice != nullptr)
            {
                e->outDevice->sendBlockOfMessagesNow (buffer);
                sent = true;

                if (monitored)
                    monitorTap.record (MidiMonitorTap::synthOutputLane, MidiMonitorEvent::Direction::out, true, e->name, buffer);
            }
        }
    }

    if (sent)
    {
        (isSysExDestination (destination) ? sysExOutActivity : midiOutActivity) = true;
        sendMessageToHw (text, synthOutputMessage);

        // Counts what can alter the synthesizer's sound settings: parameter and program changes
        // here, whole patches in queuePatch. Notes, plain controllers and SysEx requests do not
        // count.
        if (destination == destEditorNRPN || destination == destDawNRPN || destination == destProgramChange)
            ++changesSentToSynth;

        return 0;
    }

    // A request that went nowhere must not be taken for one that went out.
    if (isSysExDestination (destination))
    {
        reportNoOutput();
        return sentNowhere;
    }

    midiOutActivity = false;
    sendMessageToHw ("No Varek device available.", synthOutputMessage);
    return 0;
}

// Sends one message of a paced transfer for the scheduler. It looks for open outputs afresh each
// time, because ports can close during the transfer, and returns false when none took the message.
bool MIDITransceiver::emitToSynth (const juce::MidiMessage& message)
{
    bool sent = false;
    const bool monitored = monitorTap.isListening();
    {
        // Taken for one message and released again, which lets channel messages through between
        // two packets.
        const juce::ScopedLock wire (synthOutputs.getLock());
        for (auto* e : synthOutputs)
        {
            if (e->outDevice != nullptr)
            {
                e->outDevice->sendMessageNow (message);
                sent = true;

                if (monitored)
                    monitorTap.record (MidiMonitorTap::synthOutputLane, MidiMonitorEvent::Direction::out, true, e->name, message);
            }
        }
    }

    if (sent)
        sysExOutActivity = true;

    return sent;
}

// A snapshot only: an output may close as soon as the lock is released. It spares starting a
// pointless transfer, while emitToSynth still checks for each message.
bool MIDITransceiver::anySynthOutputOpen() const
{
    const juce::ScopedLock sl (synthOutputs.getLock());
    for (auto* e : synthOutputs)
        if (e->outDevice != nullptr)
            return true;
    return false;
}

//==============================================================================
double MIDITransceiver::dueTime (uint32_t offset, uint32_t samplePosition, uint32_t rate)
{
    // The bytes before it at the rate, and its position's share again: however long the
    // transfer, every message keeps its distance from the one before, which is what a slow
    // link needs (the rate is chosen because the link cannot take more).
    return (double) schedulingLeadMs + ((double) offset + (double) samplePosition) * 1000.0 / (double) rate;
}

// How long a message of this length occupies the link, in milliseconds: 100 bytes at 10000 bytes
// per second take 10 ms.
double MIDITransceiver::wireTime (uint32_t length, uint32_t rate)
{
    return (double) length * 1000.0 / (double) rate;
}

// Cuts a block into one slice per SysEx message, each ending with its 0xF7. Bytes after the last
// 0xF7 become a final slice of their own. startOffset places the block within the transfer, and
// lengthBefore is the length of the message sent just before it, or 0 if there is none.
std::vector<OutputScheduler::Slice> MIDITransceiver::slicesOf (const uint8_t* data, uint32_t count, uint32_t startOffset,
                                                               uint32_t rate, uint32_t lengthBefore)
{
    std::vector<OutputScheduler::Slice> slices;
    slices.reserve (count / 64 + 1);   // packets carry at least 64 bytes, but for the last
    uint32_t position = 0;
    uint32_t previousLength = lengthBefore;

    while (position < count)
    {
        // The search starts at the current position, and the end lies at least one byte beyond it,
        // so the loop always moves forward.
        const auto* f7 = static_cast<const uint8_t*> (std::memchr (data + position, 0xF7, count - position));
        const uint32_t end = f7 != nullptr ? (uint32_t) (f7 - data) + 1 : count;
        const uint32_t length = end - position;

        // Direct data is emitted at its start plus its own offset again (sample position = offset).
        const uint32_t offset = startOffset + position;
        // The position counts from the start of the block, the due time from the start of the
        // transfer. With startOffset 0, 10000 bytes per second and a first message of 100 bytes,
        // the first slice is due at 20 ms and the second at 20 + (100 + 100) / 10 = 40 ms.
        slices.push_back ({ position, length, dueTime (offset, offset, rate), wireTime (previousLength, rate) });
        previousLength = length;
        position = end;
    }

    return slices;
}

void MIDITransceiver::reportNoOutput()
{
    midiOutActivity = false;
    sendMessageToHw ("No output to Varek: nothing sent", synthOutputMessage);
}

// The common end of every paced send: checks for an output, claims the scheduler, adds all slices
// and seals the transfer. Callers must have cut their data already. The result tells a missing
// output from a busy scheduler, and in both cases nothing is queued.
MIDITransceiver::SendResult MIDITransceiver::queueTransfer (const std::vector<std::pair<OutputScheduler::Bytes, std::vector<OutputScheduler::Slice>>>& blocks,
                                                            const juce::String& name, juce::int64 payloadBytes, TransferId id,
                                                            const juce::String& text)
{
    // Keeps the begin, add and seal of one transfer together when two threads send. queuePatch
    // already holds this lock when it calls; a JUCE critical section may be entered again by the
    // same thread.
    const juce::ScopedLock sl (sendLock);

    // Nothing to pace: every message would find no output, and a transfer of nothing would
    // end at once as if it had all gone.
    if (! anySynthOutputOpen())
    {
        reportNoOutput();
        return SendResult::noOutput;
    }

    // The scheduler is told the number of messages when the transfer begins, so they are counted
    // over all blocks first.
    size_t messages = 0;
    for (const auto& block : blocks)
        messages += block.second.size();

    if (! scheduler->beginTransfer (name, messages, payloadBytes, id))
    {
        sendMessageToHw ("Already busy sending!", synthOutputMessage);
        return SendResult::busy;
    }

    // One anchor for all blocks. Taking the time again for each would add the time spent queuing
    // to the gaps between them.
    const auto anchor = scheduler->now();

    for (const auto& block : blocks)
        scheduler->add (block.first, block.second, anchor);

    sendMessageToHw (text, synthOutputMessage);
    scheduler->seal();
    return SendResult::queued;
}

// Copies the bytes, so the caller may reuse its buffer as soon as this returns. The size is
// checked before the copy is made.
uint32_t MIDITransceiver::sendDataOverMIDIDirect (const uint8_t* data, uint32_t count, uint32_t startOffset,
                                                  const juce::String& name, juce::int64 payloadBytes)
{
    if (count > maxDirectCount)
        return 0;
    if (count == 0)
        return startOffset;

    return sendDataOverMIDIDirect (std::make_shared<const juce::MemoryBlock> (data, count), startOffset, name, payloadBytes);
}

// Returns the offset at which a following block would start: offset 100 with 50 bytes gives 150.
// Empty or null data leaves the offset as it is, and 0 means too long, busy or no output. A return
// does not mean the bytes have gone out, only that they are queued.
uint32_t MIDITransceiver::sendDataOverMIDIDirect (OutputScheduler::Bytes data, uint32_t startOffset,
                                                  const juce::String& name, juce::int64 payloadBytes)
{
    const auto count = data != nullptr ? (uint32_t) data->getSize() : 0u;

    if (count > maxDirectCount)
        return 0;
    if (count == 0)
        return startOffset;

    if (queuePacedData (std::move (data), startOffset, name, payloadBytes, 0) != SendResult::queued)
        return 0;

    return startOffset + count;
}

// Null data is treated as empty. The block is shared with the scheduler rather than copied, so it
// stays alive until its messages have been dealt with.
MIDITransceiver::SendResult MIDITransceiver::queuePacedData (OutputScheduler::Bytes data, uint32_t startOffset,
                                                             const juce::String& name, juce::int64 payloadBytes, TransferId id)
{
    const auto count = data != nullptr ? (uint32_t) data->getSize() : 0u;

    // Cut before the lock is taken: under it, only the queuing.
    auto slices = slicesOf (count > 0 ? static_cast<const uint8_t*> (data->getData()) : nullptr, count, startOffset,
                            juce::jmax ((uint32_t) 1, sendRate.load()));

    return queueTransfer ({ { std::move (data), std::move (slices) } }, name, payloadBytes, id, "Sending SysEx data...");
}

// Sends several blocks as one transfer, with a pause between them. The gap is given in bytes and
// enters the due time twice, like every offset: a gap of 500 at 10000 bytes per second moves the
// next part back by 100 ms.
MIDITransceiver::SendResult MIDITransceiver::queuePacedParts (const juce::String& name, const std::vector<OutputScheduler::Bytes>& parts,
                                                              uint32_t gap, juce::int64 payloadBytes, TransferId id)
{
    // One rate for the whole transfer: a change of the setting meanwhile applies to the next.
    const auto rate = juce::jmax ((uint32_t) 1, sendRate.load());
    std::vector<std::pair<OutputScheduler::Bytes, std::vector<OutputScheduler::Slice>>> blocks;
    blocks.reserve (parts.size());
    uint32_t startOffset = 0;
    uint32_t lastLength = 0;

    for (const auto& part : parts)
    {
        const auto count = part != nullptr ? (uint32_t) part->getSize() : 0u;

        // Null and empty parts are left out and add no gap either.
        if (count == 0)
            continue;

        blocks.emplace_back (part, slicesOf (static_cast<const uint8_t*> (part->getData()), count, startOffset, rate, lastLength));
        // Carries the last message's length over to the next part, whose first slice needs the
        // wire time of the message before it.
        lastLength = blocks.back().second.empty() ? lastLength : blocks.back().second.back().length;
        startOffset += count + gap;
    }

    return queueTransfer (blocks, name, payloadBytes, id, "Sending SysEx data...");
}

bool MIDITransceiver::isSendTransferRunning() const
{
    return scheduler->isBusy();
}

bool MIDITransceiver::cancelSendTransfer()
{
    return scheduler->cancel();
}

// Turns the scheduler's outcome into one line of status text.
void MIDITransceiver::pacedTransferEnded (const OutputScheduler::Outcome& outcome)
{
    juce::String text;

    // Amounts are given in payload bytes when the sender supplied them, otherwise in bytes on the
    // wire. The emitted share is converted to the same unit, so both figures of a text can be
    // compared.
    const auto total = outcome.payloadBytes > 0 ? outcome.payloadBytes : outcome.bytesTotal;
    const auto done = TransferStatus::payloadShare (outcome.bytesEmitted, outcome.bytesTotal, outcome.payloadBytes);

    // A lost output is tested first, so it is the reason shown even if the transfer also counts as
    // cancelled.
    if (outcome.noOutput)
        text = outcome.name + " stopped: Varek output closed";
    else if (outcome.cancelled)
        text = outcome.name + " cancelled: " + TransferStatus::describeAmount (done, total) + " sent";
    else
        text = outcome.name + " sent: " + TransferStatus::describeAmount (total, total);

    sendMessageToHw (text, synthOutputMessage);
}

// True means the packets are queued, not that they have arrived.
bool MIDITransceiver::sendFirmwareOverMIDI()
{
    return queueFirmware (0) == SendResult::queued;
}

// Sends the contents of requestParameters as firmware, so that array must hold the image when this
// is called. All packets are built before anything is queued, which keeps the sending independent
// of later changes to the array.
MIDITransceiver::SendResult MIDITransceiver::queueFirmware (TransferId id)
{
    const int imageLength = requestParameters.size();
    // The division rounds down and one is added: 1000 bytes give 15 + 1 = 16 packets, and an image
    // of exactly 640 bytes gives 11.
    const int packets = imageLength / firmwareBytesPerPacket + 1;

    // Every packet is built first, before the lock, into one block the queued messages are
    // cut from.
    auto bytes = std::make_shared<juce::MemoryBlock>();
    // Kept because the packets lie end to end in one block, and their lengths are what the slices
    // are cut by.
    std::vector<uint32_t> lengths;
    lengths.reserve ((size_t) packets);

    for (int i = 0; i < packets; ++i)
    {
        const auto packet = SysExCodec::prepareSysExPacket (i, requestParameters.getRawDataPointer(), firmwareBytesPerPacket,
                                                            imageLength, packets, firmwareCommand, 0, 0, 0,
                                                            deviceType, midiChannel);
        bytes->append (packet.getRawDataPointer(), (size_t) packet.size());
        lengths.push_back ((uint32_t) packet.size());
    }

    // At least 1, because the due and wire times divide by it.
    const uint32_t rate = juce::jmax ((uint32_t) 1, sendRate.load());
    std::vector<OutputScheduler::Slice> slices;
    slices.reserve (lengths.size());
    uint32_t offset = 0;

    // Firmware packets are due at their start: their sample position is 0.
    uint32_t previousLength = 0;

    for (auto length : lengths)
    {
        // Here the offset counts once: at 10000 bytes per second a packet at offset 100 is due at
        // 20 + 10 = 30 ms, where slicesOf would give 40 ms.
        slices.push_back ({ offset, length, dueTime (offset, 0, rate), wireTime (previousLength, rate) });
        previousLength = length;
        offset += length;
    }

    return queueTransfer ({ { OutputScheduler::Bytes (std::move (bytes)), std::move (slices) } }, "Firmware", imageLength, id,
                          "Sending Firmware data SysEx");
}

// Returns the packed size of the patch when it was queued, and 0 when it was refused for a running
// transfer or a missing output.
uint32_t MIDITransceiver::sendPatch (uint8_t programNumber, const tAllParams& patch)
{
    if (queuePatch (programNumber, patch) != SendResult::queued)
        return 0;

    return SysExCodec::packedSize ((uint32_t) sizeof (patch.bytes));
}

// Queues a whole patch and, only if that worked, records it as the one the synthesizer will hold.
// applyToExpectedSynthPatch then keeps this record up to date with single changes.
MIDITransceiver::SendResult MIDITransceiver::queuePatch (uint8_t programNumber, const tAllParams& patch)
{
    // Held from packing onwards, because sysExOutBuffer is shared by all patch sends. Where both
    // locks are needed, this one is taken before expectedPatchLock; keep that order to avoid a
    // deadlock.
    const juce::ScopedLock sl (sendLock);

    const uint32_t packed = SysExCodec::prepareSysExPacketsFromUnpacked (sysExOutBuffer.get(), patch.bytes,
                                                                         (uint32_t) sizeof (patch.bytes),
                                                                         patchCommand, 126, programNumber, 0,
                                                                         deviceType, midiChannel);
    // The queued messages outlive this call, so they get a copy and the shared buffer is free for
    // the next patch.
    const auto bytes = std::make_shared<const juce::MemoryBlock> (sysExOutBuffer.get(), packed);
    // A fresh id lets later code tell this patch's transfer from any other that may be running.
    const auto id = TransferStatus::newId();
    const auto queued = queueTransfer ({ { bytes, slicesOf (sysExOutBuffer.get(), packed, 0, juce::jmax ((uint32_t) 1, sendRate.load())) } },
                                       "Patch", (juce::int64) sizeof (patch.bytes), id, "Sending SysEx data...");

    if (queued != SendResult::queued)
        return queued;

    ++changesSentToSynth;

    {
        // The record, its checksum, the transfer's id and the list of changes belong together and
        // are replaced under one lock. Changes noted for an earlier patch are dropped, as they do
        // not apply to this one.
        const juce::ScopedLock el (expectedPatchLock);
        expectedSynthPatch = patch;
        expectedSynthPatchKnown = true;
        patchTransferId = id;
        changesDuringPatchTransfer.clear();
        lastSentPatchCRC = crcCalculator::crcFastSTMF4Patch (patch.bytes);
    }

    return SendResult::queued;
}

// Repeats a parameter change on the expected patch, so that its checksum can be compared with what
// the synthesizer holds.
void MIDITransceiver::applyToExpectedSynthPatch (const NRPNmessage_t& change)
{
    const juce::ScopedLock el (expectedPatchLock);

    // Until a patch has been queued there is no record to change.
    if (! expectedSynthPatchKnown)
        return;

    // The change reseals the record: its stored checksum is the one of its bytes.
    PatchParameterWriter::applyParameterChange (expectedSynthPatch, change);
    lastSentPatchCRC = expectedSynthPatch.getStoredCrc();

    // A change made while the patch is still on its way can be overwritten when the patch takes
    // effect, so it is also kept for sending again. Another transfer, such as firmware, has a
    // different id and does not count.
    const auto progress = scheduler->getProgress();
    if (progress.running && progress.id == patchTransferId)
        changesDuringPatchTransfer.push_back (change);
}

// Hands out the changes made during the patch transfer, once that transfer is over. The exchange
// empties the list, so each change is returned only once.
std::vector<NRPNmessage_t> MIDITransceiver::takeChangesOverwrittenByPatch()
{
    const juce::ScopedLock el (expectedPatchLock);

    if (changesDuringPatchTransfer.empty())
        return {};

    // Too early: the patch is still going out and would overwrite them again. They stay in the
    // list for a later call.
    const auto progress = scheduler->getProgress();
    if (progress.running && progress.id == patchTransferId)
        return {};

    return std::exchange (changesDuringPatchTransfer, {});
}

void MIDITransceiver::sendProgramChange (int programNumber)
{
    juce::MidiBuffer buffer;
    // JUCE counts channels from 1 to 16 and programs from 0 to 127.
    buffer.addEvent (juce::MidiMessage::programChange (midiChannel, programNumber), 0);
    sendToOutputs (buffer, true, 0, destProgramChange, "program change " + juce::String (programNumber));
}

int MIDITransceiver::sendSysEx (const juce::String& name, uint8_t command, uint8_t value)
{
    return sendShortRequest (name, command, value, true);
}

// Like sendSysEx, but a refusal during a transfer is only returned and not shown.
int MIDITransceiver::sendTimedSysEx (const juce::String& name, uint8_t command, uint8_t value)
{
    return sendShortRequest (name, command, value, false);
}

int MIDITransceiver::sendShortRequest (const juce::String& name, uint8_t command, uint8_t value, bool reportRefusal)
{
    // Commands 10, 16 and 17 do not mark a reply as awaited. For the others the mark is set before
    // the request leaves, so even an immediate reply finds it.
    if (command != 10 && command != 16 && command != 17)
        awaitingReply = true;

    uint8_t request[SysExCodec::sysExShortRequestSize];
    const auto length = SysExCodec::createShortRequest (request, command, value, deviceType, midiChannel);

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage (request, (int) length), 0);
    // Calls sendToSynth directly, because sendToOutputs has no way to pass reportRefusal on.
    return sendToSynth (buffer, 0, destSysExRequest, "SysEx: " + name, reportRefusal);
}

// Sends a parameter change as up to four controllers, leaving out those whose value the receiver
// already has. With nothing remembered, page 1, parameter 5 and value 2/3 go out as 99, 98, 6 and
// 38; a following change to value 2/4 needs only controller 38.
void MIDITransceiver::sendNRPNtoMIDIOut (NRPNmessage_t message, int destination)
{
    juce::MidiBuffer buffer;
    juce::String log;
    int position = 0;

    auto add = [&] (int controller, uint8_t value)
    {
        // Rising positions keep the controllers in the order they were added, so the parameter is
        // named before its value.
        buffer.addEvent (juce::MidiMessage::controllerEvent (midiChannel, controller, value), position++);
        log << " " << juce::String::toHexString ((int) value).toUpperCase();
    };

    auto addIfChanged = [&] (int controller, uint8_t value, uint8_t& last)
    {
        if (value != last)
        {
            last = value;
            add (controller, value);
        }
    };

    addIfChanged (99, message.page, lastNRPNParameterMSB);
    addIfChanged (98, message.parameter, lastNRPNParameterLSB);
    addIfChanged (6, message.valueMSB, lastNRPNDataMSB);
    // Sent even when unchanged, because it completes the group: this program's own receiver, too,
    // applies a change only when 38 arrives.
    add (38, message.valueLSB);

    // Channel messages are never refused: the change goes out now, between two packets of
    // any transfer that is running.
    const bool fromDaw = destination == destDawNRPN;
    // All destinations except destDawNRPN are sent as changes from the editor.
    sendToOutputs (buffer, true, 0, fromDaw ? destDawNRPN : destEditorNRPN,
                   log + (fromDaw ? " from DAW" : " from VarekEdit"));

    // Elapsed time as an unsigned difference stays right across the counter's wrap.
    const uint32_t t = approximateNow();
    // Once more than 450 ms have passed since the last reset, the next change is sent in full, so
    // a receiver that missed a controller recovers. The time is not renewed by each change, so
    // this happens during a long knob movement too. Across the wrap, from 0xFFFFFF00 to 0x100, the
    // difference is still 512.
    if ((uint32_t) (t - lastTime) > 450)
    {
        lastTime = t;
        forgetNRPNRunningState();
    }
}

// MIDI data bytes end at 127, so 0xFF matches no real value and the next change sends all four
// controllers.
void MIDITransceiver::forgetNRPNRunningState() noexcept
{
    lastNRPNParameterMSB = lastNRPNParameterLSB = lastNRPNDataMSB = 0xFF;
}

//==============================================================================
void MIDITransceiver::processMidiInMessage (const juce::MidiMessage& message, int source)
{
    // Texts of every message, made once rather than per message.
    static const juce::String thruText ("Sent MIDI Thru data"), sysExThruText ("SysEx pass through"),
                              otherText ("data received");

    // One buffer is reused for each message, so this method must not be entered again while it is
    // still working on one.
    auto& buffer = incomingMessage;
    buffer.clear();
    buffer.addEvent (message, 0);

    if (message.isSysEx())
    {
        // A reply packet is first offered to the DAW, then checked against the discarded reply,
        // and only then assembled. Discarding therefore affects this program's own reading and not
        // what is passed on.
        if (source == sourceSynth)
        {
            sysExInActivity = true;
            sendToOutputs (buffer, true, 0, destSynthSysEx, sysExThruText);

            const auto* raw = message.getRawData();
            const int size = message.getRawDataSize();

            if (isDiscardedReplyPacket (raw, size))
                return;

            synthSysExArrived (raw, size);

            for (int i = 0; i < size; ++i)
                updateMIDIReceiveSysExByte (raw[i]);
        }
        else if (source == sourceDaw)
        {
            sendToOutputs (buffer, true, 0, destDawSysEx, "SysEx from DAW");
            sendMessageToHw ("SysEx in: " + juce::String (message.getRawDataSize()) + " bytes", dawInputMessage);
        }
        return;
    }

    if (message.isController())
    {
        const int controller = message.getControllerNumber();
        const int value = message.getControllerValue();
        const char* name = juce::MidiMessage::getControllerName (controller);
        char text[64];
        if (name != nullptr)
            std::snprintf (text, sizeof (text), "%s %d", name, value);
        else
            std::snprintf (text, sizeof (text), "controller: %d %d", controller, value);
        const juce::String log (text);

        // A controller of the map moves its knob, and the knob sends its own parameter: the
        // controller itself goes nowhere. Its NRPN selection is the controller's, not one of
        // the synthesizer's parameters, so a data entry after it must not be applied as one.
        if (source == sourceDaw && boundControllers.take (message))
        {
            // The knob's own change is reported separately; this only shows that the controller
            // arrived.
            sendMessageToHw (log, dawInputMessage);

            if (controller == 6 || controller == 38 || controller == 98 || controller == 99)
                NRPNInitialised &= ~(NRPNinit_t) (nrpnPageReceived | nrpnParameterReceived);

            return;
        }

        if (controller == 6 || controller == 38 || controller == 98 || controller == 99)
        {
            if (source == sourceDaw)
            {
                sendToOutputs (buffer, true, 1, destDawNRPN, thruText);
                sendMessageToHw (log, dawInputMessage);

                // The synthesizer now holds the DAW's parameter number or value MSB, not the
                // editor's: the editor's next change names all of its own again.
                if (controller != 38)
                    forgetNRPNRunningState();
            }
            else
            {
                midiInActivity = true;
                sendToOutputs (buffer, true, 1, destSynthNRPN, thruText);
                sendMessageToHw (log, synthInputMessage);
            }

            // Collects a group in NRPNMessage. Controllers 99, 98 and 6 only store their value and
            // set a flag; 38, the remaining case, completes the change.
            switch (controller)
            {
                case 99: NRPNMessage.page = (uint8_t) value;      NRPNInitialised |= nrpnPageReceived;      break;
                case 98: NRPNMessage.parameter = (uint8_t) value; NRPNInitialised |= nrpnParameterReceived; break;
                case 6:  NRPNMessage.valueMSB = (uint8_t) value;  NRPNInitialised |= nrpnValueMSBReceived;  break;
                default:
                    // All three parts must have been seen, otherwise the value would go to an
                    // unknown parameter. The flags stay set afterwards: 99, 98, 6, 38 make one
                    // change, and another 38 alone makes a second with the same page, parameter
                    // and upper value.
                    if ((NRPNInitialised & (nrpnPageReceived | nrpnParameterReceived | nrpnValueMSBReceived))
                         == (nrpnPageReceived | nrpnParameterReceived | nrpnValueMSBReceived))
                    {
                        NRPNMessage.valueLSB = (uint8_t) value;
                        processMIDIControllerChangeMessage (&NRPNMessage);

                        // The DAW's change went on to the synthesizer, and one from the
                        // synthesizer's own knobs is in its patch already.
                        if (source != sourceInjected)
                            applyToExpectedSynthPatch (NRPNMessage);
                    }
                    break;
            }
        }
        else if (source == sourceInjected)
        {
            sendToOutputs (buffer, true, 0, destInjectedController, log);
        }
        else if (source == sourceDaw)
        {
            sendToOutputs (buffer, true, 0, destDawController, log);
            sendMessageToHw (log, dawInputMessage);
        }

        // An RPN selected, or every controller reset: data entry (6, 38) no longer means the
        // NRPN parameter selected before. What arrives next is not applied to it, and - when
        // it went on to the synthesizer - the editor's next change names its own parameter
        // again rather than rely on a selection the synthesizer no longer holds.
        if (controller == 101 || controller == 100 || controller == 121)
        {
            // The flag of the upper value stays set, but 38 has no effect until both 99 and 98
            // have arrived again.
            NRPNInitialised &= ~(NRPNinit_t) (nrpnPageReceived | nrpnParameterReceived);

            // Messages from the synthesizer do not change what is selected on its input, so the
            // editor may go on relying on its last selection.
            if (source != sourceSynth)
                forgetNRPNRunningState();
        }
        return;
    }

    if (message.isNoteOnOrOff())
    {
        // Octaves are named with middle C as C1, so note 60 at velocity 100 reads "Note on: C1 vel
        // = 100".
        const juce::String log = juce::String (message.isNoteOn() ? "Note on: " : "Note off: ")
                                 + juce::MidiMessage::getMidiNoteName (message.getNoteNumber(), true, true, 1)
                                 + " vel = " + juce::String ((int) message.getVelocity());

        if (source == sourceSynth)
        {
            sendToOutputs (buffer, true, 0, destSynthOther, log);
            sendMessageToHw (log, synthInputMessage);
        }
        else if (source == sourceInjected)
        {
            sendToOutputs (buffer, true, 0, destInjectedNote, log);
        }
        else
        {
            sendToOutputs (buffer, true, 0, destDawNote, log);
            sendMessageToHw (log, dawInputMessage);
        }
        return;
    }

    // Used for the remaining message types. Only the DAW's destination differs between them, so it
    // is passed in; injected messages of these types are ignored.
    auto forwardAndLog = [&] (int dawDestination, const juce::String& log)
    {
        if (source == sourceSynth)
        {
            sendToOutputs (buffer, true, 0, destSynthOther, log);
            sendMessageToHw (log, synthInputMessage);
        }
        else if (source == sourceDaw)
        {
            sendToOutputs (buffer, true, 0, dawDestination, log);
            sendMessageToHw (log, dawInputMessage);
        }
    };

    if (message.isAftertouch())
    {
        forwardAndLog (destDawOther, "Aftertouch " + juce::String (message.getNoteNumber())
                                     + " " + juce::String (message.getAfterTouchValue()));
        return;
    }

    if (message.isPitchWheel())
    {
        // The lower 7 bits come first, so a centred wheel, 8192, is shown as 0 64.
        const auto* raw = message.getRawData();
        forwardAndLog (destDawPitchWheel, "Pitch Wheel " + juce::String ((int) raw[1]) + " " + juce::String ((int) raw[2]));
        return;
    }

    // Program changes, channel pressure and system messages.
    forwardAndLog (destDawOther, otherText);
}

// Drops a reply nobody wants any more, both what has arrived and what is still to come. The other
// half is isDiscardedReplyPacket, which swallows the later packets until the last one.
void MIDITransceiver::discardRestOfReply (uint8_t command)
{
    discardedReplyCommand = command;

    // What has arrived of it goes too, and so does the whole of it, if its last packet is in
    // but the engine has not taken it yet.
    sysExReceiving->clearQuick();
    sysExAssembler = SysExAssembler();

    if (replyReady.load() && replyCommand == command)
    {
        sysExProcessing->clearQuick();
        replyReady = false;
        // The whole reply was already here, so no more packets of it will come. Leaving the
        // command set would swallow the next reply to the same command.
        discardedReplyCommand = -1;
    }
}

bool MIDITransceiver::isDiscardedReplyPacket (const uint8_t* packet, int size)
{
    // Nothing is discarded while the command is -1. The size is tested before bytes 7 and 8 are
    // read; they hold the command and the packet type.
    if (discardedReplyCommand < 0 || size < 9 || packet[0] != 0xF0 || packet[7] != (uint8_t) discardedReplyCommand)
        return false;

    ++discardedPackets;

    // The closing packet ends the discarding but is itself still dropped, so the next reply to
    // this command is read normally.
    if (packet[8] == SysExPacketType::last || packet[8] == SysExPacketType::only)
        discardedReplyCommand = -1;

    return true;
}

// Returns the receiving side to its start: half-read NRPN groups, partial SysEx and a finished
// reply not yet taken are all lost. What the editor remembers of its own sending is separate and
// is cleared by forgetNRPNRunningState.
void MIDITransceiver::resetReceiveState()
{
    discardedReplyCommand = -1;
    NRPNInitialised = 0;
    NRPNMessage = NRPNmessage_t();
    boundControllers.resetReceiveState();
    sysExAssembler = SysExAssembler();
    sysExBufferA.clearQuick();
    sysExBufferB.clearQuick();
    replyCommand = 0;
    replyReady = false;
}

// Passes one byte to the assembler and acts on what it reports. A complete reply is handed over by
// swapping the two buffers, so nothing is copied and the next reply can start at once.
void MIDITransceiver::updateMIDIReceiveSysExByte (uint8_t byte)
{
    const auto step = sysExAssembler.addByte (*sysExReceiving, byte);

    if (step.aborted)
        sendMessageToHw ("aborted - SysEx not received correctly", synthInputMessage);

    if (step.packetStarted)
        sendMessageToHw ("Received SysEx... " + juce::String (step.bytesBefore) + " bytes", synthInputMessage);

    if (step.replyComplete)
    {
        std::swap (sysExProcessing, sysExReceiving);
        // A reply still waiting here was superseded by the one just completed.
        sysExReceiving->clearQuick();
        // Stored before replyReady is set, so that whoever sees the flag finds the matching
        // command and buffer.
        replyCommand = step.command;
        replyReady = true;
    }
}
