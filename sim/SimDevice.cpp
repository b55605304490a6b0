/*
 * Plays the instrument's side of the MIDI conversation. Incoming SysEx is split into short
 * requests, answered at once from memory, and transfer packets, which the receiver collects until
 * a whole item can be applied; controllers build up NRPN changes to the current patch. Changes
 * that show on the display only mark it dirty, and the picture is redrawn when getDisplay is next
 * called. Replies leave through one method, which first looks for a queued fault and may spoil or
 * swallow the answer. Knob turns share the parameter path with incoming NRPN, then send their own
 * controllers.
 */
#include "sim/SimDevice.h"
#include "sim/SimReplyPacker.h"
#include "sim/ScreenshotEncoder.h"
#include "model/PatchLayout.h"
#include "model/PatchParameterWriter.h"
#include "protocol/crcCalculator.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"

#include <cstring>

namespace
{
    // Byte 0 is the program, 1 the external page change flag, 2 the pattern location and 3 stays
    // zero; three 32-bit checksums follow at 4, 8 and 12.
    constexpr int statusItemSize = 16;

    /** The short requests and the command of the reply each one gets. */
    bool isRequestCommand (uint8_t command)
    {
        // Each number accepted here needs its own case in handleRequest. A number left out would
        // be looked up as a transfer command instead.
        switch (command)
        {
            case 12: case 14: case 15: case 16: case 17: case 20: case 21:
            case 25: case 26: case 30: case 31:
                return true;
            default:
                return false;
        }
    }

    /** The instrument's own names for its parameter pages, as its display shows them. */
    juce::String pageName (int page)
    {
        // The index is the page number, so "PAGE 30" and "PAGE 34" hold places in the row;
        // dropping one would shift the names after it. Pages from 36 on get the numbered fallback
        // below.
        static const char* const names[] = {
            "GLOBAL",
            "MASTER PITCH",   "OSC1 LEVEL",     "OSC1 PITCH",     "OSC1 TRI LEVEL", "OSC1 SAW LEVEL",
            "OSC1 PWM",       "OSC1 PWM LEVEL", "OSC2 PM DEPTH",  "OSC2 LEVEL",     "OSC2 PITCH",
            "OSC2 TRI LEVEL", "OSC2 SAW LEVEL", "OSC1 SQR LEVEL", "OSC1 SUB LEVEL", "OSC3 PM DEPTH",
            "OSC3 LEVEL",     "OSC3 PITCH",     "OSC3 TRI LEVEL", "OSC3 SAW LEVEL", "OSC3 PWM",
            "OSC3 PWM LEVEL", "NOISE LEVEL",    "MIX LEVEL",      "LPF1 FREQUENCY", "LPF1 RESONANCE",
            "LPF1 LEVEL",     "HPF FREQUENCY",  "HPF LEVEL",      "FEEDBACK LEVEL", "PAGE 30",
            "LPF2 FREQUENCY", "LPF2 RESONANCE", "LPF2 LEVEL",     "PAGE 34",        "OUTPUT LEVEL"
        };

        return (page >= 0 && page < (int) std::size (names)) ? juce::String (names[page]) : "PAGE " + juce::String (page);
    }

    /** A record field's name as display words: "egAttack" -> "EG ATTACK", "m1.altAmount" -> "M1 ALT AMOUNT". */
    juce::String displayWords (const char* fieldName)
    {
        juce::String words;

        for (auto* c = fieldName; *c != 0; ++c)
        {
            // A capital starts a new word unless a space is already there, so a dot followed by a
            // capital gives one space, not two. Capitals in a row are split as well: "oscFM"
            // becomes "OSC F M".
            if (*c == '.')
                words << ' ';
            else if (juce::CharacterFunctions::isUpperCase ((juce::juce_wchar) *c) && words.isNotEmpty() && ! words.endsWith (" "))
                words << ' ' << *c;
            else
                words << *c;
        }

        // Upper-casing has to come last, because the loop finds the word breaks by the case of the
        // original letters.
        return words.toUpperCase();
    }

    /** The field an NRPN address writes, and how the display names the parameter. */
    struct NamedField
    {
        // Null when the layout tables have no entry for the address; the texts are still filled
        // in, and applyParameterChange then shows the raw value.
        const PatchField* field = nullptr;
        juce::String section, parameter;
    };

    NamedField fieldOf (int page, int parameter)
    {
        if (page != 0)
        {
            // The lookup takes only the parameter number, so all pages other than 0 share one set
            // of fields and differ in the section name alone. A main value gets an empty parameter
            // name, since the page name already says what it is.
            const auto* field = PatchLayout::findPageField (parameter);
            const bool main = field != nullptr && field->form == PatchFieldForm::mainValue;
            return { field, pageName (page),
                     main ? juce::String() : (field != nullptr ? displayWords (field->name) : "PARAMETER " + juce::String (parameter)) };
        }

        // Page 0 holds four LFO and four EG blocks whose fields are numbered block by block.
        auto inBlocks = [parameter] (const PatchField* fields, int count, int blocks, const char* section) -> NamedField
        {
            // A field owns one number per block, starting at nrpnParameter. With a start of 8 and
            // four blocks it covers 8 to 11, and parameter 10 gives block 10 - 8 + 1, so the
            // section reads "LFO3".
            for (int i = 0; i < count; ++i)
                if (parameter >= fields[i].nrpnParameter && parameter < fields[i].nrpnParameter + blocks)
                    return { &fields[i],
                             blocks == 1 ? juce::String (section) : section + juce::String (parameter - fields[i].nrpnParameter + 1),
                             displayWords (fields[i].name) };

            return {};
        };

        // The tables are tried in turn and the first match wins; a null field means the next one
        // is tried.
        auto named = inBlocks (PatchLayout::globalLfoFields, PatchLayout::numGlobalLfoFields, PatchLayout::globalLfoCount, "LFO");

        if (named.field == nullptr)
            named = inBlocks (PatchLayout::globalEgFields, PatchLayout::numGlobalEgFields, PatchLayout::globalEgCount, "EG");

        if (named.field == nullptr)
            named = inBlocks (PatchLayout::globalFields, PatchLayout::numGlobalFields, 1, "GLOBAL");

        if (named.field == nullptr)
            named = { nullptr, "GLOBAL", "PARAMETER " + juce::String (parameter) };

        return named;
    }
}

SimDevice::SimDevice (Sender sendToEditor)
    : sender (std::move (sendToEditor))
{
}

//==============================================================================
void SimDevice::receive (const juce::MidiMessage& message)
{
    // SysEx has to be picked out before the channel test: it carries no channel, getChannel gives
    // 0 for it, and it would be counted as ignored.
    if (message.isSysEx())
    {
        // getRawData holds the whole message, F0 and F7 included.
        handleSysEx (message.getRawData(), message.getRawDataSize());
        return;
    }

    if (message.getChannel() != 1)
    {
        ++stats.ignoredMessages;
        return;
    }

    if (message.isController())
        handleController (message.getControllerNumber(), message.getControllerValue());
    else if (message.isProgramChange())
    {
        // A program number the memory refuses changes nothing but the ignored count.
        if (memory.selectProgram (message.getProgramChangeNumber()))
        {
            ++stats.programChanges;
            // An empty section makes the display drop the last changed parameter, which belonged
            // to the program just left.
            displayContent.section = {};
            displayChanged();
        }
        else
        {
            ++stats.ignoredMessages;
        }
    }
    else
    {
        ++stats.ignoredMessages;   // notes and the like: this simulation makes no sound
    }
}

void SimDevice::handleSysEx (const uint8_t* data, int size)
{
    // The size test comes first so that the bytes read here and the command and value at 7 and 8
    // exist. Only the low half of byte 5 is compared; its high half may be anything.
    const bool ours = size >= 10 && data[0] == 0xF0 && data[1] == 0x00 && data[2] == 0x3B && data[3] == 0x6D
                      && data[4] == 0x06 && (data[5] & 0x0F) == 0x01 && data[6] == 0x00;

    if (! ours)
    {
        ++stats.ignoredMessages;
        return;
    }

    const uint8_t command = data[7];

    if (isRequestCommand (command))
    {
        // A request is exactly F0, six header bytes, the command, one value byte and F7. The value
        // is passed on for every request, though only 17 and the bank requests 21, 26 and 31 use
        // it.
        if (size == 10 && data[9] == 0xF7)
            handleRequest (command, data[8]);
        else
            ++stats.ignoredMessages;

        return;
    }

    // Unknown commands stop here and never reach the receiver, so they cannot disturb a transfer
    // whose packets are still coming in.
    if (SimTransferReceiver::itemSizeOf (command) == 0)
    {
        ++stats.ignoredMessages;
        return;
    }

    // Packets that are incomplete or discarded change no counter here. The transfer is read only
    // after complete, and the error only after rejected.
    switch (receiver.addPacket (data, size))
    {
        case SimTransferReceiver::Result::incomplete:
        case SimTransferReceiver::Result::discarded:
            break;
        case SimTransferReceiver::Result::complete:
            applyTransfer (receiver.getTransfer());
            break;
        case SimTransferReceiver::Result::rejected:
            ++stats.transfersRejected;
            stats.lastRejection = receiver.getError();
            break;
    }
}

//==============================================================================
void SimDevice::handleRequest (uint8_t command, uint8_t value)
{
    // Replies to 15, 20, 21, 25, 26, 30 and 31 carry the request number plus 30, the same number
    // applyTransfer accepts for writing that item: request 21 reads a patch bank as 51, and a 51
    // transfer replaces it.
    switch (command)
    {
        case 12:
            reply (12, memory.flash(), SimMemory::flashSize);
            break;

        case 14:
        {
            uint8_t block[SimMemory::infoBlockSize];
            memory.fillInfoBlock (block);
            reply (42, block, SimMemory::infoBlockSize);
            break;
        }

        case 15:
            reply (45, memory.setupData(), SimMemory::setupSize);
            break;

        case 16:
        {
            // The display has to be fetched before the flag is tested: a pending redraw happens in
            // this call and clears encodedScreenshotValid, so an encoding of the previous picture
            // is not sent.
            const auto& image = getDisplay().getImage();

            if (screenshotCompressed)
            {
                // Already a whole number of words: the padding comes after the last token, where
                // the decoder, having the whole picture, never reads. Asked for over and over while
                // the display stays as it is, so kept until it changes.
                if (! encodedScreenshotValid)
                {
                    encodedScreenshot = ScreenshotEncoder::encode (image.data());
                    encodedScreenshotValid = true;
                }

                reply (43, static_cast<const uint8_t*> (encodedScreenshot.getData()), (int) encodedScreenshot.getSize());
            }
            else
            {
                reply (40, image.data(), SimDisplay::imageSize);
            }
            break;
        }

        case 17:
        {
            // The value byte of a status request is also a switch: nonzero turns external page
            // change on, 0 turns it off. The display is marked only when the setting really
            // changes, so repeated status requests do not force a redraw and a new screenshot
            // encoding.
            if (externalPageChange != (value != 0))
            {
                externalPageChange = value != 0;
                displayChanged();
            }

            uint8_t status[statusItemSize] = {};
            status[0] = (uint8_t) memory.getCurrentProgram();
            status[1] = (uint8_t) (externalPageChange ? 1 : 0);
            status[2] = (uint8_t) memory.getCurrentPatternLocation();
            // The pattern and sequence checksums leave out the first 8 bytes of their items, so a
            // change confined to those bytes does not show in the status.
            SysExCodec::write32 (crcCalculator::crcFastSTMF4Patch (memory.currentPatch()), 4, status);
            SysExCodec::write32 (crcCalculator::crcFastSTMF4 (memory.currentPattern() + 8, SimMemory::patternSize - 8), 8, status);
            SysExCodec::write32 (crcCalculator::crcFastSTMF4 (memory.currentSequence() + 8, SimMemory::sequenceSize - 8), 12, status);
            reply (62, status, statusItemSize);
            break;
        }

        case 20: reply (50, memory.currentPatch(), SimMemory::patchSize); break;
        case 25: reply (55, memory.currentPattern(), SimMemory::patternSize); break;
        case 30: reply (60, memory.currentSequence(), SimMemory::sequenceSize); break;

        // For the bank requests the value is the bank number. A bank that does not exist gets no
        // reply at all, only a count.
        case 21:
            if (auto* bank = memory.patchBank (value))  reply (51, bank, SimMemory::patchBankSize);
            else ++stats.ignoredMessages;
            break;

        case 26:
            if (auto* bank = memory.patternBank (value))  reply (56, bank, SimMemory::patternBankSize);
            else ++stats.ignoredMessages;
            break;

        case 31:
            if (auto* bank = memory.sequenceBank (value))  reply (61, bank, SimMemory::sequenceBankSize);
            else ++stats.ignoredMessages;
            break;

        default:
            ++stats.ignoredMessages;
            return;
    }
}

void SimDevice::applyTransfer (const SimTransfer& transfer)
{
    // The fixed-size copies below need an item of the full size for its command. Command 13
    // compares the length itself, because its size depends on the sector count sent with it.
    const uint8_t* item = transfer.item.data();
    const int location = transfer.parameters[0];
    const int slot = transfer.parameters[1];
    bool applied = false;

    switch (transfer.command)
    {
        case 13:
        {
            // Parameters: start sector as two 7-bit halves, then the sector count.
            const int startSector = (location << 7) | slot;
            const int sectors = transfer.parameters[2];

            // The count must match the data, and the range must end inside the flash, or the copy
            // would run past it. Halves 2 and 5 give start sector 2 * 128 + 5 = 261; a count of 3
            // then asks for sectors 261 to 263.
            if (sectors * SimMemory::sectorSize == (int) transfer.item.size()
                && startSector + sectors <= SimMemory::sectorCount)
            {
                std::memcpy (memory.flash() + startSector * SimMemory::sectorSize, item, transfer.item.size());
                applied = true;
            }
            break;
        }

        case 45:
            std::memcpy (memory.setupData(), item, (size_t) SimMemory::setupSize);
            applied = true;
            break;

        case 50:
            // 126 names the patch the instrument is playing; the slot is the preset program
            // it is stored in (a program number beyond the five changes the sound only).
            if (location == 126)
            {
                if (! memory.storeProgram (slot, item))
                    std::memcpy (memory.currentPatch(), item, (size_t) SimMemory::patchSize);

                // Set whether or not the program was stored, so a slot beyond the presets still
                // counts as an applied transfer.
                applied = true;
            }
            break;

        case 55:
            // The location is tested first, so nothing is stored for any location other than 126.
            applied = location == 126 && memory.storePattern (slot, item);
            break;

        case 60:
            if (location == 126 && slot == 0)
            {
                std::memcpy (memory.currentSequence(), item, (size_t) SimMemory::sequenceSize);
                applied = true;
            }
            break;

        // In the three bank transfers the location is the bank number instead of 126, and the slot
        // is not looked at. A null bank leaves applied false and ends as a rejection.
        case 51:
            if (auto* bank = memory.patchBank (location))
            {
                std::memcpy (bank, item, (size_t) SimMemory::patchBankSize);
                applied = true;
            }
            break;

        case 56:
            if (auto* bank = memory.patternBank (location))
            {
                std::memcpy (bank, item, (size_t) SimMemory::patternBankSize);
                applied = true;
            }
            break;

        case 61:
            if (auto* bank = memory.sequenceBank (location))
            {
                std::memcpy (bank, item, (size_t) SimMemory::sequenceBankSize);
                applied = true;
            }
            break;

        // The restart is only counted: the NRPN bytes, the queued faults and the current patch are
        // not reset here.
        case SimTransferReceiver::firmwareCommand:
            // A new firmware is taken in whole and the instrument starts again.
            lastFirmware = transfer.item;
            ++stats.firmwareImages;
            ++memory.powerCycles;
            applied = true;
            break;

        default:
            break;
    }

    // A command without a case above also arrives here with applied false and is recorded as
    // badParameters.
    if (applied)
    {
        ++stats.transfersApplied;
        stats.lastAppliedCommand = transfer.command;
        displayChanged();
    }
    else
    {
        ++stats.transfersRejected;
        stats.lastRejection = SimTransferError::badParameters;
    }
}

//==============================================================================
void SimDevice::handleController (int controller, int value)
{
    // Controllers 99, 98 and 6 may come in any order; each sets its own bit, and 7 means all three
    // are known. The bits and bytes are kept after a change, so a sender may leave out repeats:
    // after 99, 98, 6 = 64 and 38 = 0 give 8192, a lone 38 = 5 gives 8197 for the same parameter.
    switch (controller)
    {
        case 99: nrpnPage = value;      nrpnSeen |= 1; break;
        case 98: nrpnParameter = value; nrpnSeen |= 2; break;
        case 6:  nrpnValueMSB = value;  nrpnSeen |= 4; break;
        case 38:
            // A change is complete on every 38 once page, parameter and MSB have all been seen.
            if (nrpnSeen == 7)
                applyParameterChange (nrpnPage, nrpnParameter, nrpnValueMSB, value, false);
            else
                ++stats.ignoredMessages;
            break;
        default:
            ++stats.ignoredMessages;
            break;
    }
}

// The patch and the counter are updated before the display setting is looked at, so a change from
// outside takes effect even when the display does not show it.
void SimDevice::applyParameterChange (int page, int parameter, int msb, int lsb, bool fromOwnKnob)
{
    NRPNmessage_t message;
    message.page = (uint8_t) page;
    message.parameter = (uint8_t) parameter;
    message.valueMSB = (uint8_t) msb;
    message.valueLSB = (uint8_t) lsb;

    // The patch bytes are edited in place through the struct, so the next patch reply and status
    // checksum already include the change.
    auto& patch = *reinterpret_cast<tAllParams*> (memory.currentPatch());
    PatchParameterWriter::applyParameterChange (patch, message);
    ++stats.parameterChanges;

    // The display follows changes from outside only while "EXT. PAGE CHANGE" is on.
    if (! fromOwnKnob && ! externalPageChange)
        return;

    const auto named = fieldOf (page, parameter);
    const auto* field = named.field;
    // Parameter 1 of a pitch page is sent raw and shown in the range 0 to 12000. Other known
    // fields are sent with 8192 added, so a raw 8200 is shown as 8; unknown ones show the raw
    // 14-bit number.
    const bool pitchMain = page != 0 && parameter == 1 && PatchLayout::isPitchPage (page);
    const int raw = message.value14();
    int low = field != nullptr ? field->minValue : 0;
    int high = field != nullptr ? field->maxValue : 16383;
    int value = field != nullptr ? raw - 8192 : raw;

    if (pitchMain)
    {
        low = 0;
        high = 12000;
        value = raw;
    }

    // Fourteen bits can carry more than the field's range. Clamping here keeps the number and the
    // bar within the limits shown.
    value = juce::jlimit (low, high, value);

    displayContent.section = named.section;
    displayContent.parameterName = named.parameter;
    displayContent.valueText = juce::String (value);
    displayContent.value = value;
    displayContent.low = low;
    displayContent.high = high;
    displayChanged();
}

// Out-of-range arguments are clamped to what the controllers can carry. A value of 8200 is split
// into MSB 64 and LSB 8, since 64 * 128 = 8192.
void SimDevice::turnKnob (int page, int parameter, int value14, bool leaveOutRepeats)
{
    page = juce::jlimit (0, 127, page);
    parameter = juce::jlimit (0, 127, parameter);
    value14 = juce::jlimit (0, 16383, value14);
    const int msb = value14 >> 7, lsb = value14 & 0x7F;

    // Calling this directly, not through handleController, leaves the NRPN bytes received from the
    // editor untouched. The true flag makes the display follow the knob whatever the external page
    // change setting is.
    applyParameterChange (page, parameter, msb, lsb, true);

    auto controller = [this] (int number, int value)
    {
        sender (juce::MidiMessage::controllerEvent (1, number, value));
    };

    // 38 goes out last and is never left out, because it is what completes a change at the
    // receiving end. The remembered bytes start at -1, so the first turn sends all four
    // controllers; going from 8200 to 8201 on the same knob then needs only 38 = 9.
    if (! leaveOutRepeats || page != sentPage)          controller (99, page);
    if (! leaveOutRepeats || parameter != sentParameter) controller (98, parameter);
    if (! leaveOutRepeats || msb != sentValueMSB)        controller (6, msb);
    controller (38, lsb);

    // Remembered even when nothing was left out, so leaveOutRepeats may differ from one call to
    // the next.
    sentPage = page;
    sentParameter = parameter;
    sentValueMSB = msb;
}

//==============================================================================
const SimDisplay& SimDevice::getDisplay()
{
    // Several changes between two calls cost one redraw. Program, patch name and page change
    // setting are read only now, so they are current whichever message changed them.
    if (displayDirty)
    {
        displayContent.program = memory.getCurrentProgram();
        displayContent.patchName = RecordName::getName (memory.currentPatch());
        displayContent.externalPageChange = externalPageChange;
        display.draw (displayContent);
        displayDirty = false;
        encodedScreenshotValid = false;
    }

    return display;
}

//==============================================================================
void SimDevice::injectFault (SimFault fault, int replies, int onlyCommand)
{
    if (fault != SimFault::none && replies > 0)
        faults.push_back ({ fault, replies, onlyCommand });
}

void SimDevice::clearFaults()
{
    faults.clear();
}

SimFault SimDevice::takeFault (uint8_t command)
{
    // The oldest fault that fits the command is used; others are passed over and keep their count.
    // With silence for 50 queued ahead of garbage for any command, a 43 reply gets the garbage and
    // the silence waits on.
    for (auto it = faults.begin(); it != faults.end(); ++it)
    {
        if (it->onlyCommand != 0 && it->onlyCommand != command)
            continue;

        // Copied first, because erasing the entry makes the iterator unusable; returning straight
        // away keeps the loop from stepping it.
        const auto fault = it->fault;

        if (--it->remaining <= 0)
            faults.erase (it);

        return fault;
    }

    return SimFault::none;
}

void SimDevice::send (const std::vector<uint8_t>& bytes)
{
    sender (juce::MidiMessage (bytes.data(), (int) bytes.size()));
}

// The generator starts from a fixed seed, so a new device produces the same run of garbage each
// time.
void SimDevice::sendGarbage()
{
    // A few SysEx messages of random data bytes, none beginning with our identifier.
    const int count = 2 + garbageRandom.nextInt (3);

    for (int m = 0; m < count; ++m)
    {
        std::vector<uint8_t> bytes { 0xF0 };
        // The first byte is 1 to 127, never the 0x00 our identifier starts with. The bytes after
        // it stay below 0x80, so none of them can end the SysEx message early.
        bytes.push_back ((uint8_t) (1 + garbageRandom.nextInt (0x7F)));
        const int length = 4 + garbageRandom.nextInt (96);

        for (int i = 0; i < length; ++i)
            bytes.push_back ((uint8_t) garbageRandom.nextInt (0x80));

        bytes.push_back (0xF7);
        send (bytes);
    }
}

// Faults are matched against the reply's command, not the request's: one meant for screenshots has
// to name 43 or 40, not 16. A reply that is silenced still counts as an answered request.
void SimDevice::reply (uint8_t command, const uint8_t* item, int size)
{
    ++stats.requestsAnswered;
    const auto fault = takeFault (command);

    if (fault != SimFault::none)
        ++stats.repliesSpoilt;

    if (fault == SimFault::silence)
        return;

    if (fault == SimFault::garbage)
    {
        sendGarbage();
        return;
    }

    std::vector<SimReplyPacker::Packet> packets;

    if (fault == SimFault::wrongLength)
    {
        // One word too many, with a trailer that matches it: only the length gives it away. A
        // compressed screenshot may have any length, so it is cut to half instead: too short
        // to give a whole picture.
        std::vector<uint8_t> spoilt (item, item + size);

        // Half the size, rounded down to whole 4-byte words: 1004 bytes become 502, then 500.
        if (command == 43)
            spoilt.resize ((size_t) (size / 2) & ~(size_t) 3);
        else
            spoilt.insert (spoilt.end(), 4, (uint8_t) 0);

        packets = SimReplyPacker::pack (command, spoilt.data(), (int) spoilt.size());
    }
    else
    {
        packets = SimReplyPacker::pack (command, item, size);
    }

    // The cases below take the first or last packet, so there has to be one.
    if (packets.empty())
        return;

    switch (fault)
    {
        case SimFault::wrongChecksum:
        {
            // The last payload byte carries the low seven bits of the trailer's top byte.
            auto& last = packets.back();
            // The final byte is F7, so the last payload byte is the one before it. Flipping its
            // lowest bit always changes it and keeps it below 0x80.
            last[last.size() - 2] ^= 0x01;
            break;
        }

        case SimFault::foreignManufacturer:
            for (auto& packet : packets)
                packet[1] = 0x7D;   // the identifier set aside for non-commercial use
            break;

        case SimFault::cutShort:
            // Of five packets the first two are sent, each still whole. A lone packet is shortened
            // inside instead: nine payload bytes leave four, and a new F7 closes it so that it
            // still arrives as a SysEx message.
            if (packets.size() > 1)
            {
                packets.resize (packets.size() / 2);
            }
            else
            {
                auto& only = packets.front();
                const int payload = (int) only.size() - SimReplyPacker::headerSize - 1;
                only.resize ((size_t) (SimReplyPacker::headerSize + payload / 2));
                only.push_back (0xF7);
            }
            break;

        // Already spoilt above, or nothing to spoil.
        case SimFault::none:
        case SimFault::wrongLength:
        case SimFault::silence:
        case SimFault::garbage:
            break;
    }

    for (const auto& packet : packets)
        send (packet);
}
