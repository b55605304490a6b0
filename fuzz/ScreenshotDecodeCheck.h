#pragma once

// The run-length decoder and the compressed screenshot reply, for any bytes at all. Shared by
// the libFuzzer target and the unit test that replays the corpus, so both check exactly the
// same things.

#include "tests/MIDIProcessorProbe.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "protocol/ScreenshotCodec.h"
#include "protocol/SysExCodec.h"
#include "midi/VirtualMidiPorts.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ScreenshotDecodeCheck
{
    /** The run-length code decoded straight from its token table: the comparison the decoder
        is held to. Nibbles past the data read 0; a run whose count lies past the data gives
        its byte once; decoding stops at the capacity or when the next token would start at or
        beyond twice the length, taken as a 16-bit number. Writes to out, which has room for
        capacity bytes, and returns how many it wrote. */
    inline size_t referenceDecodeInto (const uint8_t* data, size_t length, size_t capacity, uint8_t* out)
    {
        static constexpr uint8_t values[7] = { 0x00, 0xFF, 0x0F, 0xF0, 0x10, 0x01, 0x11 };
        const size_t nibbleCount = 2 * length;
        const size_t end = (uint16_t) (2 * length);
        auto nibble = [&] (size_t i) -> int
        {
            return i < nibbleCount ? ((i & 1) ? data[i / 2] >> 4 : data[i / 2] & 0x0F) : 0;
        };

        size_t written = 0;

        if (end == 0)
            return written;

        for (size_t n = 0;;)
        {
            const int code = nibble (n);
            const bool run = (code & 8) != 0;
            const bool literal = (code & 7) == 7;
            size_t count = 1, next;
            uint8_t value;

            if (run)
            {
                count = n + 1 < nibbleCount ? (size_t) nibble (n + 1) + 1 : 1;
                value = literal ? (uint8_t) ((nibble (n + 2) << 4) | nibble (n + 3)) : values[code & 7];
                next = literal ? n + 4 : n + 2;
            }
            else
            {
                value = literal ? (uint8_t) ((nibble (n + 1) << 4) | nibble (n + 2)) : values[code & 7];
                next = literal ? n + 3 : n + 1;
            }

            for (size_t i = 0; i < count; ++i)
            {
                if (written >= capacity)
                    return written;

                out[written++] = value;
            }

            if (written >= capacity || next >= end)
                return written;

            n = next;
        }
    }

    /** The largest capacity the checks below decode into: a 16-bit count. */
    static constexpr size_t largestCapacity = 65535;

    /** The same, as a vector of its own. */
    inline std::vector<uint8_t> referenceDecode (const uint8_t* data, size_t length, size_t capacity)
    {
        std::vector<uint8_t> out (std::min (capacity, largestCapacity));
        out.resize (referenceDecodeInto (data, length, out.size(), out.data()));
        return out;
    }

    /** Where the checks put the reference's bytes, reused from run to run: the target runs one
        input at a time, and this buffer is the yardstick, not what is tested. */
    inline uint8_t* referenceBuffer()
    {
        static std::vector<uint8_t> buffer (largestCapacity);
        return buffer.data();
    }

    /** Any bytes decode, into an exactly sized destination, to what the token table says. */
    inline std::string checkDecode (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return {};

        const uint16_t capacity = (uint16_t) (data[0] * 17);
        // The compressed bytes are the input's own tail, which ends where the fuzzer's buffer
        // ends, so a read past them is caught without a copy; the destination is its exact size.
        const uint8_t* compressed = data + 1;
        const size_t compressedSize = size - 1;
        std::vector<uint8_t> dest (capacity);
        const uint16_t written = ScreenshotCodec::runLengthDecode (compressed, (uint16_t) compressedSize, dest.data(), capacity);
        auto* expected = referenceBuffer();
        const size_t expectedSize = referenceDecodeInto (compressed, compressedSize, capacity, expected);

        if (written != expectedSize)
            return "decoded " + std::to_string (written) + " bytes, the token table gives " + std::to_string (expectedSize);

        if (written > 0 && std::memcmp (dest.data(), expected, written) != 0)
            return "the decoded bytes differ from the token table's";

        return {};
    }

    /** The engine that processes the screenshot replies: windowless, its loops stopped. */
    class Fixture
    {
    public:
        Fixture()
        {
            engine = std::make_unique<MIDIProcessor> (nullptr, ports, [] { return (juce::uint32) 100000; });
            engine->stopThread (2000);
            engine->stopTimer();
        }

        ~Fixture()   { engine.reset(); }

        /** The bytes as the item of a compressed screenshot reply with a good trailer: the
            display shows exactly what the token table gives when that is a whole image, and
            otherwise the previous image stays and the count is reported. */
        std::string checkReply (const uint8_t* data, size_t size)
        {
            const size_t itemSize = size & ~(size_t) 3;
            packets.resize (SysExCodec::packedReplySize ((uint32_t) itemSize));
            const auto written = SysExCodec::prepareSysExReplyPackets (packets.data(), data, (uint32_t) itemSize,
                                                                       SysExCommand::screenshotRLE, 6, 1);
            if (written != packets.size())
                return "the reply could not be packed";

            engine->forgetReceivedData();
            engine->sendMessageToHw ("-", synthInputMessage);
            juce::Array<juce::uint8> reply (packets.data(), (int) packets.size());
            engine->processSysExMIDIdata (SysExCommand::screenshotRLE, reply);

            auto* expected = referenceBuffer();
            const size_t expectedSize = referenceDecodeInto (data, std::min (itemSize, largestCapacity),
                                                             ScreenshotCodec::screenshotSize, expected);
            const bool whole = expectedSize == (size_t) ScreenshotCodec::screenshotSize;

            // The same image as the one on the display already is not shown again: it is there.
            const bool alreadyShown = whole && itemSize > 0 && lastShown.size() == itemSize
                                      && std::memcmp (lastShown.data(), data, itemSize) == 0;

            if (probe (*engine).replyForGui.load() != (whole && ! alreadyShown))
                return alreadyShown ? "the image on the display was shown again"
                     : whole        ? "a whole image was not shown" : "an incomplete image was shown";

            if (whole)
            {
                lastShown.assign (data, data + itemSize);
                return std::memcmp (probe (*engine).screenshotBuffer, expected, expectedSize) == 0
                           ? "" : "the image shown differs from the token table's";
            }

            const auto text = engine->getInfoMessage (synthInputMessage);
            const auto reported = "bitmap - incorrect number of bytes decoded: " + juce::String ((int) expectedSize);
            return text == reported ? "" : "the short image was reported as \"" + text.toStdString() + "\"";
        }

        /** True when the last reply put an image on its way to the display. */
        bool engineShowedImage() const   { return probe (*engine).replyForGui.load(); }

    private:
        VirtualMidiPortSystem ports;
        std::unique_ptr<MIDIProcessor> engine;
        std::vector<uint8_t> packets;
        std::vector<uint8_t> lastShown;     // the item of the last whole image shown
    };

    inline Fixture& fixture()
    {
        static Fixture* instance = new Fixture();   // lives until the process ends
        return *instance;
    }

    /** The first byte picks: the decoder on its own (odd) with a capacity from the next byte,
        or the screenshot reply (even). */
    inline std::string checkInput (Fixture& fixture, const uint8_t* data, size_t size)
    {
        if (size == 0)
            return {};

        return (data[0] & 1) ? checkDecode (data + 1, size - 1)
                             : fixture.checkReply (data + 1, size - 1);
    }

    inline std::string checkInput (const uint8_t* data, size_t size)
    {
        return checkInput (fixture(), data, size);
    }
}
