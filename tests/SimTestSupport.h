#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>
#include <vector>

#include "protocol/SysExCodec.h"
#include "sim/SimDevice.h"

/** A simulated synthesizer driven directly, with everything it sends collected. */
struct SimHarness
{
    using Bytes = std::vector<uint8_t>;

    std::vector<Bytes> sent;
    SimDevice device { [this] (const juce::MidiMessage& m)
                       {
                           sent.emplace_back (m.getRawData(), m.getRawData() + m.getRawDataSize());
                       } };

    /** Cuts a stream of SysEx messages into the messages. */
    static std::vector<Bytes> splitMessages (const uint8_t* stream, size_t length)
    {
        std::vector<Bytes> messages;
        size_t start = 0;

        for (size_t i = 0; i < length; ++i)
            if (stream[i] == 0xF7)
            {
                messages.emplace_back (stream + start, stream + i + 1);
                start = i + 1;
            }

        return messages;
    }

    void feed (const Bytes& message)
    {
        device.receive (juce::MidiMessage (message.data(), (int) message.size()));
    }

    /** Sends the short request the editor sends and returns what came back. */
    std::vector<Bytes> request (uint8_t command, uint8_t value = 0)
    {
        sent.clear();
        Bytes message (SysExCodec::sysExShortRequestSize);
        SysExCodec::createShortRequest (message.data(), command, value, 6, 1);
        feed (message);
        return sent;
    }

    /** The editor's packets of a transfer, one message each. */
    static std::vector<Bytes> editorTransfer (uint8_t command, const Bytes& item, uint8_t p1, uint8_t p2, uint8_t p3)
    {
        Bytes stream (SysExCodec::packedSize ((uint32_t) item.size()));
        const auto length = SysExCodec::prepareSysExPacketsFromUnpacked (stream.data(), item.data(), (uint32_t) item.size(),
                                                                         command, p1, p2, p3, 6, 1);
        return splitMessages (stream.data(), length);
    }

    void sendTransfer (uint8_t command, const Bytes& item, uint8_t p1, uint8_t p2, uint8_t p3)
    {
        for (auto& packet : editorTransfer (command, item, p1, p2, p3))
            feed (packet);
    }

    /** Decodes a reply's packets as the editor does: back to back, then in place. */
    static Bytes decode (const std::vector<Bytes>& packets)
    {
        Bytes buffer;

        for (auto& p : packets)
            buffer.insert (buffer.end(), p.begin(), p.end());

        buffer.resize (SysExCodec::convertRawMIDI (buffer.data(), (uint32_t) buffer.size()));
        return buffer;
    }

    static Bytes randomBytes (size_t size, int seed)
    {
        juce::Random random (seed);
        Bytes bytes (size);

        for (auto& b : bytes)
            b = (uint8_t) random.nextInt (256);

        return bytes;
    }
};
