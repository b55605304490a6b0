/*
 * Turns raw MIDI events into lines of readable text, and tells by its return value whether an
 * event produced one. decode fills in the time, port and direction, then picks a branch by the
 * first byte: SysEx, system or channel message. Two things need memory between messages: the
 * controllers that build up an NRPN value, and the packet number within a SysEx transfer. Both
 * live in a Stream, kept per port and direction, so events must be passed in the order they
 * arrived, and reset called after a gap.
 */
#include "app/MidiMonitorDecoder.h"
#include "model/ParameterNames.h"
#include "model/PatchLayout.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"

#include <cstring>

namespace
{
    // The parts that must have arrived on a channel before controller 38 can complete a value.
    constexpr uint8_t nrpnAllSeen = nrpnPageReceived | nrpnParameterReceived | nrpnValueMSBReceived;

    juce::String hexBytes (const MidiMonitorEvent& e)
    {
        auto text = juce::String::toHexString (e.bytes, e.numBytes, 1).toUpperCase();
        // The event may hold only the first bytes of a long message: numBytes is what was kept and
        // size the full length. The dots mark a text that was cut.
        return e.size > (uint32_t) e.numBytes ? text + " ..." : text;
    }

    juce::String bytesText (uint32_t size)
    {
        return juce::String (size) + (size == 1 ? " byte" : " bytes");
    }

    juce::String noteName (int note)
    {
        // Middle C is C1, as everywhere else in the editor.
        return juce::MidiMessage::getMidiNoteName (note, true, true, 1);
    }

    // Asking for nine bytes also covers decodeSysEx, which reads bytes 7 and 8 after this test
    // without checking again.
    bool isSynthHeader (const MidiMonitorEvent& e)
    {
        return e.numBytes >= 9 && e.bytes[1] == 0x00 && e.bytes[2] == 0x3B && e.bytes[3] == 0x6D;
    }
}

MidiMonitorDecoder::MidiMonitorDecoder() = default;

// Forgets the state of every port but not the time origin, so times run on unbroken after a pause.
void MidiMonitorDecoder::reset() noexcept
{
    for (auto& s : streams)
        s = Stream();
    useCount = 0;
}

// Finds the state kept for the event's port and direction, or makes a place for it. The same port
// has separate state for in and out, so a dump being received does not disturb the count of one
// being sent. useCount goes up with each lookup and serves as a clock for finding the place unused
// longest.
MidiMonitorDecoder::Stream& MidiMonitorDecoder::streamFor (const MidiMonitorEvent& event) noexcept
{
    Stream* oldest = &streams[0];

    for (auto& s : streams)
    {
        if (s.used && s.direction == event.direction && std::strncmp (s.port, event.port, sizeof (s.port)) == 0)
        {
            s.lastUse = ++useCount;
            return s;
        }

        // A free place always beats a used one: once oldest points at a free place, the second
        // half of the test fails for used ones. With all places taken, the smallest lastUse wins,
        // and that port's half-received state is lost.
        if (! s.used || (oldest->used && s.lastUse < oldest->lastUse))
            oldest = &s;
    }

    // A port not seen before takes a free place, or the one unused longest.
    *oldest = Stream();
    std::memcpy (oldest->port, event.port, sizeof (oldest->port));
    oldest->direction = event.direction;
    oldest->used = true;
    oldest->lastUse = ++useCount;
    return *oldest;
}

//==============================================================================
bool MidiMonitorDecoder::decode (const MidiMonitorEvent& event, MidiMonitorLine& line)
{
    line.timeMs = event.timeMs - timeOrigin;
    line.direction = event.direction;
    line.synthPort = event.synthPort;
    std::memcpy (line.port, event.port, sizeof (line.port));
    // The whole array is copied, so the end is forced to zero to keep the name a valid C string
    // even if it filled the array.
    line.port[sizeof (line.port) - 1] = 0;

    if (event.numBytes == 0)
    {
        line.kind = MidiMonitorKind::other;
        line.setText ("Empty message");
        return true;
    }

    const uint8_t status = event.bytes[0];

    // Has to come before the next test, which would also match 0xF0. Only SysEx and channel
    // messages look up a stream, so clock and active sensing neither take a place nor keep one
    // from being reused.
    if (status == 0xF0)
    {
        decodeSysEx (event, streamFor (event), line);
        return true;
    }

    // A first byte below 0x80 is data without a status. It goes the same way and ends up as plain
    // hex.
    if (status >= 0xF0 || status < 0x80)
    {
        decodeSystem (event, line);
        return true;
    }

    return decodeChannelMessage (event, streamFor (event), line);
}

// Returns false for controllers 99, 98 and 6, which are only remembered; controller 38 then makes
// one line out of all four.
bool MidiMonitorDecoder::decodeChannelMessage (const MidiMonitorEvent& e, Stream& stream, MidiMonitorLine& line)
{
    const int type = e.bytes[0] & 0xF0;
    const int channel = e.bytes[0] & 0x0F;
    // Data bytes missing from a short message read as zero instead of running past what was
    // received.
    const int d1 = e.numBytes > 1 ? e.bytes[1] : 0;
    const int d2 = e.numBytes > 2 ? e.bytes[2] : 0;
    const juce::String prefix = "ch " + juce::String (channel + 1) + "  ";

    switch (type)
    {
        case 0x80:
        case 0x90:
        {
            // By the MIDI standard a note on with velocity 0 is a note off, so 90 3C 00 reads "ch
            // 1  Note off C1, velocity 0".
            const bool on = type == 0x90 && d2 > 0;
            line.kind = MidiMonitorKind::note;
            line.setText (prefix + (on ? "Note on " : "Note off ") + noteName (d1) + ", velocity " + juce::String (d2));
            return true;
        }

        case 0xA0:
            line.kind = MidiMonitorKind::note;
            line.setText (prefix + "Aftertouch " + noteName (d1) + " = " + juce::String (d2));
            return true;

        case 0xB0:
        {
            // Kept per channel as well as per stream, so NRPN changes interleaved on two channels
            // do not mix.
            auto& nrpn = stream.nrpn[channel];

            switch (d1)
            {
                // The three parts may come in any order. The seen flags are not cleared once a
                // line is made, so a later 38 on its own is decoded with the page, parameter and
                // MSB received last.
                case 99: nrpn.page = (uint8_t) d2;      nrpn.seen |= nrpnPageReceived;      return false;
                case 98: nrpn.parameter = (uint8_t) d2; nrpn.seen |= nrpnParameterReceived; return false;
                case 6:  nrpn.valueMSB = (uint8_t) d2;  nrpn.seen |= nrpnValueMSBReceived;  return false;
                case 38:
                {
                    line.kind = MidiMonitorKind::nrpn;

                    // Happens when monitoring began in the middle of a change. Naming a parameter
                    // from zeros would mislead, so the line says what was missing.
                    if ((nrpn.seen & nrpnAllSeen) != nrpnAllSeen)
                    {
                        line.setText (prefix + "NRPN value LSB " + juce::String (d2)
                                      + " with no parameter and value MSB before it");
                        return true;
                    }

                    const ParameterAddress address { nrpn.page, nrpn.parameter };
                    // MSB and LSB carry seven bits each: MSB 64 and LSB 10 give 64 * 128 + 10 =
                    // 8202, which less the offset of 8192 is 10. The line shows both, the value as
                    // displayed and the 14-bit number as sent.
                    const int value14 = nrpn.valueMSB * 128 + d2;
                    // The pitch pages' main value goes without the offset every other value has.
                    const bool raw = address.parameter == 1 && PatchLayout::isPitchPage (address.page);
                    const int value = raw ? value14 : value14 - 8192;

                    line.setText (prefix + ParameterNames::nameOf (address) + " = "
                                  + ParameterNames::displayValue (address, value)
                                  + "  (NRPN " + juce::String (address.page) + "/" + juce::String (address.parameter)
                                  + " = " + juce::String (value14) + ")");
                    return true;
                }
                default:
                    break;
            }

            // Null for controllers without a standard name; those show the number alone.
            const char* name = juce::MidiMessage::getControllerName (d1);
            line.kind = MidiMonitorKind::controller;
            line.setText (prefix + "Controller " + juce::String (d1)
                          + (name != nullptr ? " " + juce::String (name) : juce::String())
                          + " = " + juce::String (d2));
            return true;
        }

        case 0xC0:
            line.kind = MidiMonitorKind::programChange;
            line.setText (prefix + "Program change " + juce::String (d1));
            return true;

        case 0xD0:
            line.kind = MidiMonitorKind::other;
            line.setText (prefix + "Channel pressure " + juce::String (d1));
            return true;

        case 0xE0:
        {
            // The low seven bits come first. Bytes 0 and 64 give 8192 - 8192 = 0, the centre, and
            // 127 and 127 give +8191. Only the plus sign has to be added by hand.
            const int bend = d1 + 128 * d2 - 8192;
            line.kind = MidiMonitorKind::other;
            line.setText (prefix + "Pitch wheel " + (bend > 0 ? "+" : "") + juce::String (bend));
            return true;
        }

        default:
            break;
    }

    line.kind = MidiMonitorKind::other;
    line.setText (hexBytes (e));
    return true;
}

void MidiMonitorDecoder::decodeSystem (const MidiMonitorEvent& e, MidiMonitorLine& line)
{
    const uint8_t status = e.bytes[0];
    const int d1 = e.numBytes > 1 ? e.bytes[1] : 0;
    const int d2 = e.numBytes > 2 ? e.bytes[2] : 0;

    // The kind is set before the switch because its cases return early. Everything from 0xF8 up is
    // realtime, including codes the switch has no name for.
    line.kind = status >= 0xF8 ? MidiMonitorKind::realtime : MidiMonitorKind::other;

    switch (status)
    {
        case 0xF8: line.setText ("Clock"); return;
        case 0xFA: line.setText ("Start"); return;
        case 0xFB: line.setText ("Continue"); return;
        case 0xFC: line.setText ("Stop"); return;
        case 0xFE: line.setText ("Active sensing"); return;
        case 0xFF: line.setText ("Reset"); return;
        case 0xF1: line.setText ("Time code quarter frame " + juce::String (d1)); return;
        // Two seven-bit halves, low one first: 4 and 1 give 4 + 128 = 132.
        case 0xF2: line.setText ("Song position " + juce::String (d1 + 128 * d2)); return;
        case 0xF3: line.setText ("Song select " + juce::String (d1)); return;
        case 0xF6: line.setText ("Tune request"); return;
        default:   break;
    }

    line.setText (hexBytes (e) + ", " + bytesText (e.size));
}

void MidiMonitorDecoder::decodeSysEx (const MidiMonitorEvent& e, Stream& stream, MidiMonitorLine& line)
{
    line.kind = MidiMonitorKind::sysEx;

    // SysEx with another header has no command byte that could be read here, so it is shown as hex
    // with its length.
    if (! isSynthHeader (e))
    {
        line.setText ("SysEx " + hexBytes (e) + ", " + bytesText (e.size));
        return;
    }

    const uint8_t command = e.bytes[7];
    const uint8_t typeOrValue = e.bytes[8];

    // A short request is ten bytes: the header, its value and the end.
    if (e.size == SysExCodec::sysExShortRequestSize)
    {
        auto name = requestName (command);
        if (name.isEmpty())
            name = "Request " + juce::String (command);

        juce::String value;
        // Bank requests show their value even when it is 0, since that is a bank like the others;
        // elsewhere a zero adds nothing and is left out.
        if (command == SysExCommand::getPatchBank || command == SysExCommand::getPatternBank
             || command == SysExCommand::getSequenceBank)
            value = ", bank " + juce::String (typeOrValue);
        else if (typeOrValue != 0)
            value = ", value " + juce::String (typeOrValue);

        line.setText (name + value + ", " + bytesText (e.size));
        return;
    }

    auto name = dataName (command);
    if (name.isEmpty())
        name = "Command " + juce::String (command);

    // Zero when the length of the transfer is not known in advance; the text then leaves out "of
    // N".
    const int total = packetsPerTransfer (command);
    int number = 0;

    switch (typeOrValue)
    {
        case SysExPacketType::first:
        case SysExPacketType::only:
            number = 1;
            break;
        case SysExPacketType::middle:
        case SysExPacketType::last:
            // Counted from the first packet seen; a transfer whose start was missed is not.
            number = (stream.packetCommand == command && stream.packetNumber > 0) ? stream.packetNumber + 1 : 0;
            // The last packet of a transfer with a known length must carry the final number, so it
            // can be given even when the start was missed.
            if (number == 0 && typeOrValue == SysExPacketType::last && total > 0)
                number = total;
            break;
        default:
            // The packet's place in a transfer cannot be told from this type, so it is shown in
            // hex and the count is dropped; a middle packet after it shows "?".
            line.setText (name + ", packet type " + juce::String::toHexString ((int) typeOrValue).toUpperCase()
                          + ", " + bytesText (e.size));
            stream.packetCommand = -1;
            stream.packetNumber = 0;
            return;
    }

    const bool ends = typeOrValue == SysExPacketType::last || typeOrValue == SysExPacketType::only;
    // The end of a transfer clears the count, so a stray middle packet afterwards is not taken for
    // its continuation. An unknown number is stored as 0 and stays unknown for the following
    // packets.
    stream.packetCommand = ends ? -1 : command;
    stream.packetNumber = ends ? 0 : number;

    juce::String text = name + ", packet " + (number > 0 ? juce::String (number) : juce::String ("?"));

    if (typeOrValue == SysExPacketType::only)
        text << " of 1";
    else if (total > 0)
        text << " of " << total;

    // The editor's first packet names where the item goes.
    if (e.direction == MidiMonitorEvent::Direction::out && number == 1 && e.numBytes >= 12)
    {
        const int p1 = e.bytes[9], p2 = e.bytes[10];

        switch (command)
        {
            case SysExCommand::patch:
            case SysExCommand::pattern:
            case SysExCommand::sequence:
                // Only with 126 in the first byte is the second one shown as a slot; otherwise the
                // line names no destination.
                if (p1 == 126)
                    text << ", slot " << p2;
                break;
            case SysExCommand::patchBank:
            case SysExCommand::patternBank:
            case SysExCommand::sequenceBank:
                text << ", bank " << p1;
                break;
            case SysExCommand::restorePart:
                // The sector is split into two seven-bit halves, high one first: 2 and 5 give 2 *
                // 128 + 5 = 261.
                text << ", from sector " << (p1 * 128 + p2);
                break;
            default:
                break;
        }
    }

    line.setText (text + ", " + bytesText (e.size));
}

//==============================================================================
juce::String MidiMonitorDecoder::requestName (uint8_t command)
{
    switch (command)
    {
        case SysExCommand::bulkFlash:         return "bulk FLASH data cmd";
        case SysExCommand::infoRequest:       return "Info request";
        case SysExCommand::setupRequest:      return "global setup data cmd";
        case SysExCommand::screenshotRequest: return "bitmap cmd";
        case SysExCommand::statusRequest:     return "Status request";
        case SysExCommand::getPatch:          return "get patch cmd";
        case SysExCommand::getPatchBank:      return "get bank patches cmd";
        case SysExCommand::getPattern:        return "get pattern cmd";
        case SysExCommand::getPatternBank:    return "get patterns bank cmd";
        case SysExCommand::getSequence:       return "get sequence cmd";
        case SysExCommand::getSequenceBank:   return "get sequence bank cmd";
        // An empty name makes decodeSysEx fall back to "Request" and the command's number, so
        // unknown commands still get a line.
        default:                              return {};
    }
}

// Names the commands of data packets, as requestName does for short requests. The two tables are
// separate because bulkFlash is in both with different meanings. An empty result becomes "Command"
// and the number.
juce::String MidiMonitorDecoder::dataName (uint8_t command)
{
    switch (command)
    {
        case SysExCommand::bulkFlash:       return "Memory backup";
        case SysExCommand::restorePart:     return "Memory restore";
        case SysExCommand::screenshotPlain: return "Screenshot";
        case SysExCommand::info:            return "Device information";
        case SysExCommand::screenshotRLE:   return "Screenshot (compressed)";
        case SysExCommand::setupData:       return "Setup data";
        case SysExCommand::patch:           return "Patch";
        case SysExCommand::patchBank:       return "Patch bank";
        case SysExCommand::pattern:         return "Pattern";
        case SysExCommand::patternBank:     return "Pattern bank";
        case SysExCommand::sequence:        return "Sequence";
        case SysExCommand::sequenceBank:    return "Sequence bank";
        case SysExCommand::status:          return "Status";
        case SysExCommand::firmware:        return "Firmware";
        default:                            return {};
    }
}

// Works out how many packets a whole transfer takes from the size in bytes of the item sent. Bank
// sizes are multiples of the single item: 50 * 4096 = 204800 for patches, 8 * 2048 = 16384 for
// patterns and 8 * 53248 = 425984 for sequences, so a change to one size must be carried to the
// other.
int MidiMonitorDecoder::packetsPerTransfer (uint8_t command) noexcept
{
    uint32_t itemSize = 0;

    switch (command)
    {
        case SysExCommand::bulkFlash:       itemSize = 3145728; break;
        case SysExCommand::restorePart:     itemSize = 393216; break;
        case SysExCommand::screenshotPlain: itemSize = 4096; break;
        case SysExCommand::info:            itemSize = 256; break;
        case SysExCommand::setupData:       itemSize = 256; break;
        case SysExCommand::patch:           itemSize = 4096; break;
        case SysExCommand::patchBank:       itemSize = 204800; break;
        case SysExCommand::pattern:         itemSize = 2048; break;
        case SysExCommand::patternBank:     itemSize = 16384; break;
        case SysExCommand::sequence:        itemSize = 53248; break;
        case SysExCommand::sequenceBank:    itemSize = 425984; break;
        case SysExCommand::status:          itemSize = 16; break;
        default:                            return 0;   // compressed screenshots and firmware vary
    }

    // The codec does the division, so the totals shown follow its packet size.
    return (int) SysExCodec::packetCount (itemSize);
}
