#include "midi/MIDITransceiver.h"
#include "model/PatchRecord.h"
#include "protocol/Utilities.h"

namespace
{

    bool isSysExDestination (int destination)
    {
        return destination == destSysExGroup5 || destination == destSysExGroup6
            || destination == destSysExRequest || destination == destDawSysEx;
    }

    constexpr uint32_t schedulingLeadMs = 20;
    constexpr uint32_t furthestAheadMs = 300000;
    constexpr uint32_t maxDirectCount = 0xFFFFF;
    constexpr uint8_t firmwareCommand = 70;
    constexpr int firmwareBytesPerPacket = 64;
    constexpr uint8_t patchCommand = 50;
}

MIDITransceiver::MIDITransceiver (MidiPortSystem& portSystem)
    : MIDIConnection (portSystem)
{
}

MIDITransceiver::~MIDITransceiver() = default;

void MIDITransceiver::setMillisecondClock (std::function<uint32_t()> newClock)
{
    clock = std::move (newClock);
}

uint32_t MIDITransceiver::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

uint32_t MIDITransceiver::approximateNow() const
{
    return clock ? clock() : juce::Time::getApproximateMillisecondCounter();
}

uint32_t MIDITransceiver::getTimeToSend() const
{
    const juce::ScopedLock sl (sendLock);
    return (uint32_t) timeToSend;
}

uint64_t MIDITransceiver::pacingNow()
{
    // The 32-bit counter wraps after 49.7 days; the pacing timeline counts on past the
    // wrap, so a transfer due just after it is still seen as due, and a stale time from
    // long ago never looks like one in the future.
    const uint32_t t = now();
    if (! pacingClockStarted)
    {
        pacingClock = t;
        pacingClockStarted = true;
    }
    else
    {
        pacingClock += (uint32_t) (t - lastPacingReading);
    }
    lastPacingReading = t;
    return pacingClock;
}

uint32_t MIDITransceiver::sendRateForChoice (int n)
{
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

    switch (destination)
    {
        case destEditorNRPN:
        case destInjectedNote:
        case destInjectedController:
        case destProgramChange:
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

        default:
            return 0;
    }
}

void MIDITransceiver::sendToDaw (const juce::MidiBuffer& buffer, const juce::String& text)
{
    bool sent = false;
    {
        // Held while sending: the message thread may close an output meanwhile.
        const juce::ScopedLock sl (dawOutputs.getLock());
        for (auto* e : dawOutputs)
        {
            if (e->outDevice != nullptr)
            {
                e->outDevice->sendBlockOfMessagesNow (buffer);
                sent = true;
            }
        }
    }

    sendMessageToHw (sent ? text : juce::String ("No DAW devices available"), dawOutputMessage);
}

int MIDITransceiver::sendToSynth (const juce::MidiBuffer& buffer, uint32_t startOffset,
                                  int destination, const juce::String& text)
{
    bool sent = false;
    {
        const juce::ScopedLock pacing (sendLock);
        const uint64_t t = pacingNow();

        if (startOffset == 0 && t < timeToSend)
        {
            sendMessageToHw ("Already busy sending!", synthOutputMessage);
            return 1;
        }

        // Never moved back: a message let through while a transfer is due (the thru
        // path's offset of 1) must not end the busy time of that transfer.
        timeToSend = std::max (timeToSend, t);

        const juce::ScopedLock sl (synthOutputs.getLock());
        for (auto* e : synthOutputs)
        {
            if (e->outDevice != nullptr)
            {
                e->outDevice->sendBlockOfMessagesNow (buffer);
                sent = true;
            }
        }
    }

    if (sent)
    {
        (isSysExDestination (destination) ? sysExOutActivity : midiOutActivity) = true;
        sendMessageToHw (text, synthOutputMessage);
    }
    else
    {
        midiOutActivity = false;
        sendMessageToHw ("No Varek device available.", synthOutputMessage);
    }

    return 0;
}

//==============================================================================
bool MIDITransceiver::queuePaced (const uint8_t* message, int length, uint32_t offset,
                                  uint32_t samplePosition, const juce::String& text)
{
    // Caller holds sendLock.
    const uint64_t t = pacingNow();

    if (offset == 0 && t < timeToSend)
    {
        sendMessageToHw ("Already busy sending!", synthOutputMessage);
        return false;
    }

    const uint32_t rate = juce::jmax ((uint32_t) 1, sendRate.load());

    // The offset's share is computed in single precision; the clock is added as an
    // integer, so a long-running counter neither coarsens the schedule nor wraps it.
    const float offsetMs = (float) offset * 1000.0f / (float) rate;
    uint32_t ahead = furthestAheadMs;
    if (offsetMs + (float) schedulingLeadMs < (float) furthestAheadMs)
        ahead = (uint32_t) offsetMs + schedulingLeadMs;
    const uint64_t start = t + ahead;

    // Busy until this message is actually emitted, which is samplePosition units after its start.
    timeToSend = start + (uint64_t) ((double) samplePosition * 1000.0 / (double) rate);

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage (message, length), (int) samplePosition);

    bool queued = false;
    {
        const juce::ScopedLock sl (synthOutputs.getLock());
        for (auto* e : synthOutputs)
        {
            if (e->outDevice != nullptr)
            {
                // Started for every message, not just the first: a transfer chained after
                // a refused one, or an output opened since, must still be emitted.
                e->outDevice->startBackgroundThread();
                e->outDevice->sendBlockOfMessages (buffer, (double) (uint32_t) start, (double) rate);
                queued = true;
            }
        }
    }

    if (queued)
    {
        sysExOutActivity = true;
        sendMessageToHw (text, synthOutputMessage);
    }
    else
    {
        midiOutActivity = false;
        sendMessageToHw ("No Varek device available.", synthOutputMessage);
    }

    return true;
}

uint32_t MIDITransceiver::sendDataOverMIDIDirect (const uint8_t* data, uint32_t count, uint32_t startOffset)
{
    if (count > maxDirectCount)
        return 0;
    if (count == 0)
        return startOffset;

    const juce::ScopedLock sl (sendLock);
    uint32_t position = 0;

    while (position < count)
    {
        uint32_t end = position;
        while (end < count && data[end] != 0xF7)
            ++end;
        const uint32_t length = juce::jmin (end + 1, count) - position;

        const uint32_t offset = startOffset + position;
        if (! queuePaced (data + position, (int) length, offset, offset, "Sending SysEx data..."))
            return 0;

        position += length;
    }

    return startOffset + count;
}

bool MIDITransceiver::sendFirmwareOverMIDI()
{
    const juce::ScopedLock sl (sendLock);

    const int imageLength = requestParameters.size();
    const int packets = imageLength / firmwareBytesPerPacket + 1;
    uint32_t offset = 0;

    for (int i = 0; i < packets; ++i)
    {
        auto packet = Utilities::prepareSysExPacket (i, requestParameters.getRawDataPointer(), firmwareBytesPerPacket,
                                                     imageLength, packets, firmwareCommand, 0, 0, 0,
                                                     deviceType, midiChannel);
        const int length = juce::jmin (packet.size(), sysExOutBufferSize);
        std::memcpy (sysExOutBuffer.get(), packet.getRawDataPointer(), (size_t) length);

        if (! queuePaced (sysExOutBuffer.get(), length, offset, 0, "Sending Firmware data SysEx"))
            break;

        offset += (uint32_t) length;
    }

    return true;
}

uint32_t MIDITransceiver::sendPatch (uint8_t programNumber, const tAllParams& patch)
{
    const juce::ScopedLock sl (sendLock);

    lastSentPatchCRC = crcCalculator::crcFastSTMF4Patch (&patch);
    const uint32_t packed = Utilities::prepareSysExPacketsFromUnpacked (sysExOutBuffer.get(), patch.bytes,
                                                                        (uint32_t) sizeof (patch.bytes),
                                                                        patchCommand, 126, programNumber, 0,
                                                                        deviceType, midiChannel);
    return sendDataOverMIDIDirect (sysExOutBuffer.get(), packed, 0);
}

void MIDITransceiver::sendProgramChange (int programNumber)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::programChange (midiChannel, programNumber), 0);
    sendToOutputs (buffer, true, 0, destProgramChange, "program change " + juce::String (programNumber));
}

int MIDITransceiver::sendSysEx (const juce::String& name, uint8_t command, uint8_t value)
{
    if (command != 10 && command != 16 && command != 17)
        awaitingReply = true;

    uint8_t request[Utilities::sysExShortRequestSize];
    const auto length = Utilities::createShortRequest (request, command, value, deviceType, midiChannel);

    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage (request, (int) length), 0);
    return sendToOutputs (buffer, true, 0, destSysExRequest, "SysEx: " + name);
}

void MIDITransceiver::sendNRPNtoMIDIOut (NRPNmessage_t message, int destination)
{
    juce::MidiBuffer buffer;
    juce::String log;
    int position = 0;

    auto add = [&] (int controller, uint8_t value)
    {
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
    add (38, message.valueLSB);

    const bool fromDaw = destination == destDawNRPN;
    const int refused = sendToOutputs (buffer, true, 0, fromDaw ? destDawNRPN : destEditorNRPN,
                                       log + (fromDaw ? " from DAW" : " from VarekEdit"));

    // Elapsed time as an unsigned difference stays right across the counter's wrap.
    const uint32_t t = approximateNow();
    const bool forget = (uint32_t) (t - lastTime) > 450;
    if (forget)
        lastTime = t;

    // A refused message never reached the synthesizer: the controllers the next one
    // leaves out would land on whatever parameter the synthesizer selected last.
    if (forget || refused != 0)
        lastNRPNParameterMSB = lastNRPNParameterLSB = lastNRPNDataMSB = 0xFF;
}

//==============================================================================
void MIDITransceiver::processMidiInMessage (const juce::MidiMessage& message, int source)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (message, 0);

    if (message.isSysEx())
    {
        if (source == sourceSynth)
        {
            sysExInActivity = true;
            sendToOutputs (buffer, true, 0, destSynthSysEx, "SysEx pass through");

            const auto* raw = message.getRawData();
            for (int i = 0; i < message.getRawDataSize(); ++i)
                updateMIDIReceiveSysExByte (raw[i]);
        }
        else if (source == sourceDaw)
        {
            sendToOutputs (buffer, true, 0, destDawSysEx, "SysEx from DAW");
            sendMessageToHw ("SyEx data received " + juce::String (message.getRawDataSize()) + " bytes", dawInputMessage);
        }
        return;
    }

    if (message.isController())
    {
        const int controller = message.getControllerNumber();
        const int value = message.getControllerValue();
        const char* name = juce::MidiMessage::getControllerName (controller);
        const juce::String log = (name != nullptr ? juce::String (name) : "controller: " + juce::String (controller))
                                 + " " + juce::String (value);

        if (controller == 6 || controller == 38 || controller == 98 || controller == 99)
        {
            if (source == sourceDaw)
            {
                sendToOutputs (buffer, true, 1, destDawNRPN, "Sent MIDI Thru data");
                sendMessageToHw (log, dawInputMessage);
            }
            else
            {
                midiInActivity = true;
                sendToOutputs (buffer, true, 1, destSynthNRPN, "Sent MIDI Thru data");
                sendMessageToHw (log, synthInputMessage);
            }

            switch (controller)
            {
                case 99: NRPNMessage.page = (uint8_t) value;      NRPNInitialised |= nrpnPageReceived;      break;
                case 98: NRPNMessage.parameter = (uint8_t) value; NRPNInitialised |= nrpnParameterReceived; break;
                case 6:  NRPNMessage.valueMSB = (uint8_t) value;  NRPNInitialised |= nrpnValueMSBReceived;  break;
                default:
                    if ((NRPNInitialised & (nrpnPageReceived | nrpnParameterReceived | nrpnValueMSBReceived))
                         == (nrpnPageReceived | nrpnParameterReceived | nrpnValueMSBReceived))
                    {
                        NRPNMessage.valueLSB = (uint8_t) value;
                        processMIDIControllerChangeMessage (&NRPNMessage);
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
        return;
    }

    if (message.isNoteOnOrOff())
    {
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
        const auto* raw = message.getRawData();
        forwardAndLog (destDawPitchWheel, "Pitch Wheel " + juce::String ((int) raw[1]) + " " + juce::String ((int) raw[2]));
        return;
    }

    // Program changes, channel pressure and system messages.
    forwardAndLog (destDawOther, "data received");
}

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
        replyCommand = step.command;
        replyReady = true;
    }
}
