#pragma once

#include <JuceHeader.h>
#include <atomic>
#include <cstdint>

#include "midi/NRPNmessage.h"

class ParameterData;

/**
    Static helpers shared by several subsystems: the SysEx codec and
    little-endian access, record names, value limits and display conversions,
    screenshot decoding and the shared colours.

    Each group's functions are implemented in the source file of the subsystem
    that owns them (protocol/, model/, app/).
*/
class Utilities
{
public:
    Utilities() = delete;

    //==============================================================================
    // SysEx codec and little-endian access

    /** The 32-bit little-endian number at data[offset..offset+3]. */
    static uint32_t read32 (int offset, const uint8_t* data) noexcept;

    /** Stores value at data[offset..offset+3], least significant byte first. */
    static void write32 (uint32_t value, int offset, uint8_t* data) noexcept;

    /** Raw bytes carried by one data packet; the item and its trailer are cut into chunks of this size. */
    static constexpr uint32_t sysExChunkSize = 64;

    /** Bytes of the common header (F0, manufacturer, model, channel, reserved, command). */
    static constexpr uint32_t sysExCommonHeaderSize = 8;

    /** Length of a short request. */
    static constexpr uint32_t sysExShortRequestSize = 10;

    /** Writes the 10-byte short request for command with value into out; returns 10.
        value is cut to 7 bits so it can never end the message early. */
    static uint32_t createShortRequest (uint8_t* out, uint8_t command, uint8_t value,
                                        uint8_t deviceType, uint8_t midiChannel) noexcept;

    /** Encodes raw bytes 7 bits per byte: per group of up to 7 bytes a flag byte holding
        their top bits (bit 6 for the first), then the bytes with the top bit cleared.
        Writes length + ceil(length / 7) bytes and returns that count. */
    static uint32_t encode7bit (const uint8_t* raw, uint32_t length, uint8_t* encoded) noexcept;

    /** Bytes written by prepareSysExPacketsFromUnpacked for an item of size bytes
        (0 when size is not a multiple of 4). The caller's output area must hold this many. */
    static uint32_t packedSize (uint32_t size) noexcept;

    /** Number of packets of the editor's transfer of an item of size bytes. */
    static uint32_t packetCount (uint32_t size) noexcept;

    /** Packs an item and its checksum trailer into the packets of one transfer from the editor.
        out must hold packedSize (size) bytes. Returns the number of bytes written, or 0 when
        size is not a multiple of 4. */
    static uint32_t prepareSysExPacketsFromUnpacked (uint8_t* out, const uint8_t* item, uint32_t size,
                                                     uint8_t command, uint8_t parameter1, uint8_t parameter2,
                                                     uint8_t parameter3, uint8_t deviceType, uint8_t midiChannel) noexcept;

    /** Writes one data packet around an already encoded payload: header, packet type, the three
        parameters when the type is first or only, the payload, F7. Returns the bytes written. */
    static uint32_t lowLevelCreateMIDIStream (const uint8_t* encoded, uint32_t encodedLength, uint8_t command,
                                              uint8_t packetType, uint8_t parameter1, uint8_t parameter2,
                                              uint8_t parameter3, uint8_t* out, uint8_t deviceType,
                                              uint8_t midiChannel) noexcept;

    /** Builds firmware packet packetIndex of an image sent unencoded, bytesPerPacket bytes per packet. */
    static juce::Array<uint8_t> prepareSysExPacket (int packetIndex, const uint8_t* image, int bytesPerPacket,
                                                    int imageLength, int packetCount, uint8_t command,
                                                    uint8_t parameter1, uint8_t parameter2, uint8_t parameter3,
                                                    uint8_t deviceType, uint8_t midiChannel);

    /** Bytes written by prepareSysExReplyPackets for an item of size bytes. */
    static uint32_t packedReplySize (uint32_t size) noexcept;

    /** Packs an item and its trailer the way the synthesizer answers: every packet with the
        12-byte header (parameters 0), the last one of type 0x49. Used by the simulated peer and
        by tests of the decoder. Returns the bytes written, or 0 when size is not a multiple of 4. */
    static uint32_t prepareSysExReplyPackets (uint8_t* out, const uint8_t* item, uint32_t size, uint8_t command,
                                              uint8_t deviceType, uint8_t midiChannel) noexcept;

    /** Decodes the packets of one reply in place: the item followed by its 4-byte trailer ends up
        at the front of buffer. Returns the decoded length (0 when length is below 16). Reads only
        buffer[0..length) and writes only bytes it has already read, whatever the bytes are. */
    static uint32_t convertRawMIDI (uint8_t* buffer, uint32_t length) noexcept;

    /** Outcome of the length and checksum test of a decoded reply. */
    struct ReplyCheck
    {
        enum Verdict
        {
            good,            ///< expected length and matching trailer
            unknownCommand,  ///< not a reply the editor takes: ignore it
            wrongLength,     ///< decoded length differs from the expected one
            badChecksum      ///< trailer differs from the checksum of the data
        };

        Verdict verdict = unknownCommand;
        uint32_t length = 0;         ///< decoded length tested
        int expectedLength = -1;     ///< the command's length; anyReplyLength for screenshots; -1 unknown

        /** The status text of a failed test ("Incorrect sysex length: ...", "CRC error!"); empty otherwise. */
        juce::String statusText() const;
    };

    /** expectedReplyLength's answer for a command whose replies may have any length. */
    static constexpr int anyReplyLength = 0;

    /** Decoded length (item plus trailer) of a reply to command; anyReplyLength for the compressed
        screenshot; -1 for a command whose replies the editor does not take. */
    static int expectedReplyLength (uint8_t command) noexcept;

    /** Tests a decoded reply's length against its command and its trailer against the checksum
        of the data before it. A reply too short to hold a trailer is a length error for every
        command, so the trailer is never read outside the data. */
    static ReplyCheck checkReply (uint8_t command, const uint8_t* decoded, uint32_t length);

    //==============================================================================
    // Record names

    /** The 16 name bytes at offset 8 of a patch, pattern or sequence record as a 16-character
        string; every byte outside 32..126 reads as a space (trailing spaces kept). */
    static juce::String getName (const uint8_t* record);

    /** Names a record: the text is cut to its first 16 characters and written as UTF-8;
        name positions holding a byte outside 32..126 (the terminator, the bytes of a
        multi-byte character) and positions past the text become spaces. Does not reseal. */
    static void setName (const juce::String& text, uint8_t* record);

    /** Names a record from 16 raw bytes: each byte in 32..126 is copied to its position,
        every other position becomes a space (a zero byte does not end the name). */
    static void setName (const uint8_t* raw16, uint8_t* record);

    /** Fills the 17-byte buffer a rename request carries: 16 spaces, then the text cut to
        16 characters written over them as UTF-8 with a terminating zero, at most 17 bytes
        in all (a character that would not fit whole is left out). */
    static void populateNameBuffer (const juce::String& text, char* buffer17);

    //==============================================================================
    // Value limits and display conversions

    /** The message's value minus the 8192 offset, limited to low..high. */
    static int checkNRPNValue (int low, int high, const NRPNmessage_t& message) noexcept;

    /** A pitch page's raw main value (no offset) in stored units: min (3 * raw, 36000). */
    static int checkValuePitch (const NRPNmessage_t& message) noexcept;

    /** The parameter's current value in the synthesizer's units ("+50 cents", "1.81 kHz",
        "179 ms", ...), chosen by its page and parameter number; "?" when there is nothing to show. */
    static juce::String getParameterDisplay (const ParameterData* data);

    /** A time given in units of 10 microseconds, as "0.59 ms", "179 ms", "2.43 seconds", ... */
    static juce::String getTimeString (int t);

    /** Envelope control value 0..4095 to the time stored in the patch (312076 down to 9). */
    static int convertEGValueToTime (int v) noexcept;

    /** Stored envelope time back to a control value, 0..4095 (4095 for times of 0 or less). */
    static int convertEGTimeToValue (int time) noexcept;

    /** The curved LFO rate value of v, with v first limited to -8379..8379. */
    static int convertLFOrate (int v) noexcept;

    //==============================================================================
    // Screenshot decoding and colours

    /** Size of a display image: 128 x 64 pixels of 4 bits, two per byte. */
    static constexpr int screenshotWidth = 128;
    static constexpr int screenshotHeight = 64;
    static constexpr int screenshotSize = screenshotWidth * screenshotHeight / 2;

    /** Colour of a fully lit pixel. Message thread only. */
    static juce::Colour screenshotColour;

    /** Colour of a dark pixel (brightness 0). Message thread only. */
    static juce::Colour screenshotColourBG;

    /** Length in bytes of the compressed data last given to runLengthDecode; getNibble reads
        nibbles beyond it as 0. */
    static std::atomic<uint16_t> maxRLEIndex;

    /** Decodes a run-length compressed display image into dest, writing at most capacity bytes.
        Returns the number of bytes written (capacity when the data would give more).
        Token layouts, by code nibble c at nibble n (bit 3 of c is the run flag, c AND 7 picks
        the byte: 00, FF, 0F, F0, 10, 01, 11 or a literal):
          c = 0..6   one byte; next token at n + 1
          c = 7      one literal byte, high nibble at n + 1, low at n + 2; next token at n + 3
          c = 8..14  nibble n + 1 is k: k + 1 bytes; next token at n + 2
          c = 15     k at n + 1, literal high at n + 2, low at n + 3: k + 1 bytes; next at n + 4
        Nibble n is the low half of byte n / 2 when n is even, the high half when odd. Nothing
        outside data[0..length) or dest[0..capacity) is ever touched. */
    static uint16_t runLengthDecode (const uint8_t* data, uint16_t length, uint8_t* dest, uint16_t capacity);

    /** Nibble index of data (low half of byte index / 2 first); 0 at or beyond 2 x maxRLEIndex. */
    static uint8_t getNibble (const uint8_t* data, uint16_t index);

    /** Sets the two screenshot colours from a style index (0 "yellow" ... 6 "mono LCD";
        any other index as 0). */
    static void setScreenShotColour (int style);

    /** Colour of a pixel of brightness b: the background for 0, else the lit colour scaled by b / 255. */
    static juce::Colour getPixelColour (uint8_t brightness);

    /** Brightness (0..255) drawn for a pixel level 0..15: truncate (sqrt (level) / sqrt (15) x 255). */
    static uint8_t levelToBrightness (uint8_t level);

    /** Level 0..15 of the pixel at column 0..127, row 0..63 of a 4096-byte display image. */
    static uint8_t screenshotPixelLevel (const uint8_t* image, int column, int row);

    //==============================================================================
    // Shared colours

    /** Pressed or toggled-on buttons, the current tab, selected list rows. */
    static const juce::Colour buttonYellow;
    /** Highlighted text on the Edit and librarian pages. */
    static const juce::Colour textYellow;
    /** The Edit page's neutral grey. */
    static const juce::Colour backgroundColour;

    /** The colour a stored colour text names: hexadecimal ARGB digits as juce::Colour::fromString
        reads them, except that a text of six digits or fewer names an opaque colour (the
        stored default "dddddd" is light grey, not a transparent one). Seven or eight digits
        keep their alpha. */
    static juce::Colour colourFromSetting (const juce::String& text);

    /** The WCAG relative luminance of an opaque colour (alpha ignored), 0..1. */
    static float relativeLuminance (juce::Colour colour) noexcept;

    /** The WCAG contrast ratio of two opaque colours, 1..21. */
    static float contrastRatio (juce::Colour a, juce::Colour b) noexcept;

    /** Opaque black or white, whichever reads better on the given opaque background (the
        higher contrast ratio); at least 4.58:1 on every colour. */
    static juce::Colour contrastingTextColour (juce::Colour background) noexcept;
};
