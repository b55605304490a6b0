#pragma once

// The properties the .syx importer must keep for any bytes at all. Shared by the libFuzzer
// target and the unit test that replays the corpus, so both check exactly the same things.
//
// Nothing is set up per run but the bytes: the importer is a plain function.

#include "protocol/SyxFile.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

namespace SyxImportCheck
{
    using Bytes = std::vector<uint8_t>;

    inline Bytes bytesOf (const juce::MemoryBlock& block)
    {
        const auto* p = static_cast<const uint8_t*> (block.getData());
        return { p, p + block.getSize() };
    }

    inline bool same (const SyxFile::Contents& a, const SyxFile::Contents& b)
    {
        return a.error == b.error && a.kind == b.kind && a.fromReplies == b.fromReplies && a.slot == b.slot
            && a.midiChannel == b.midiChannel && a.data.getSize() == b.data.getSize()
            // By hand: the framework's comparison of two empty blocks passes memcmp a null pointer.
            && (a.data.isEmpty() || std::memcmp (a.data.getData(), b.data.getData(), a.data.getSize()) == 0);
    }

    /** What every result must look like: a whole item of its kind, or a refusal and nothing. */
    inline std::string checkShape (const SyxFile::Contents& contents)
    {
        if (contents.ok())
        {
            if (contents.data.getSize() != (size_t) SyxFile::info (contents.kind).size)
                return "an accepted item is not of its kind's size";

            const bool hasSlot = ! contents.fromReplies && SyxFile::info (contents.kind).recordKind >= 0;
            if (hasSlot != (contents.slot >= 0) || contents.slot > 127)
                return "the slot does not follow the packets' form";

            return {};
        }

        if (contents.data.getSize() != 0)
            return "a refused file gives data";

        const auto prefix = contents.error == SyxFile::noItemText
                                ? juce::String()
                                : juce::String (SyxFile::info (contents.kind).refusal) + ": ";

        if (prefix.isNotEmpty() && ! contents.error.startsWith (prefix))
            return "a refusal does not name the kind it found: " + contents.error.toStdString();

        if (! contents.error.startsWith ("Not a Varek-6 ") && ! contents.error.startsWith ("Not Varek-6 "))
            return "a refusal does not say what the file is not: " + contents.error.toStdString();

        return {};
    }

    /** An accepted item, written again in the form it came in, reads back as the same. */
    inline std::string checkRewrite (const SyxFile::Contents& contents)
    {
        if (! contents.ok())
            return {};

        Bytes again;
        const auto& data = contents.data;

        if (contents.fromReplies)
        {
            const auto size = (uint32_t) data.getSize();
            again.resize (SysExCodec::packedReplySize (size));
            again.resize (SysExCodec::prepareSysExReplyPackets (again.data(), static_cast<const uint8_t*> (data.getData()), size,
                                                                SyxFile::info (contents.kind).replyCommand, 6,
                                                                contents.midiChannel));
        }
        else
        {
            again = bytesOf (SyxFile::write (contents.kind, data.getData(), data.getSize(), juce::jmax (0, contents.slot),
                                             6, contents.midiChannel));
        }

        const auto reread = SyxFile::read (again.data(), again.size());
        return same (reread, contents) ? std::string() : "what was read, written again, reads differently";
    }

    inline std::string checkFile (const uint8_t* data, size_t size, SyxFile::Contents* result = nullptr,
                                  bool rewrite = true)
    {
        auto contents = SyxFile::read (data, size);
        auto failure = checkShape (contents);

        if (failure.empty() && rewrite)
            failure = checkRewrite (contents);

        // Moved, not copied: the framework's copy of an empty block passes a null pointer to memcpy.
        if (result != nullptr)
            *result = std::move (contents);

        return failure;
    }

    //==============================================================================
    /** Reads input bytes one at a time, zeros once they run out. */
    struct Reader
    {
        const uint8_t* data;
        size_t size, at = 0;

        uint8_t next() noexcept      { return at < size ? data[at++] : 0; }
        bool more() const noexcept   { return at < size; }
    };

    /** Something a recorder may have caught between two messages, written to out (room for
        noiseRoom bytes); returns its length. */
    static constexpr size_t noiseRoom = 64;

    inline size_t noise (uint8_t type, uint8_t value, uint8_t* out)
    {
        const uint8_t v = (uint8_t) (value & 0x7F);

        auto put = [out] (std::initializer_list<uint8_t> bytes)
        {
            std::copy (bytes.begin(), bytes.end(), out);
            return bytes.size();
        };

        switch (type % 10)
        {
            case 0:                                                                    // stray data bytes
            {
                const size_t n = (size_t) (value % 3) + 1;
                std::fill (out, out + n, v);
                return n;
            }
            case 1:  return put ({ 0x90, v, 0x40 });                                   // a note on
            case 2:  return put ({ (uint8_t) (0xF8 | (value & 7)) });                  // a real-time byte
            case 3:  return put ({ 0xF0, 0x43, v, 0x00, 0xF7 });                       // another maker's message
            case 4:  return put ({ 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, v, 0x00, 0xF7 });   // one of our requests
            case 5:
            case 6:
            {
                // Our status reply, or a compressed screenshot reply.
                const uint32_t itemSize = type % 10 == 5 ? 16 : 8;
                uint8_t item[16];
                std::fill (item, item + itemSize, v);
                if (SysExCodec::packedReplySize (itemSize) > noiseRoom)
                    std::abort();   // the room above is too small for this harness's own noise
                return SysExCodec::prepareSysExReplyPackets (out, item, itemSize,
                                                             type % 10 == 5 ? SysExCommand::status
                                                                           : SysExCommand::screenshotRLE, 6, 1);
            }
            case 7:  return put ({ 0xF7 });                                            // a lone end
            case 8:  return put ({ 0xF0, 0x7E, 0x7F, 0x06, v, 0xF7 });                 // a universal message
            default: return put ({ 0xF0, 0x41, v });                                   // another maker's message, cut
        }
    }

    /** Damage done to the item's own messages before the noise goes in. */
    enum Damage { none, setByte, deleteByte, insertByte, dropMessage, duplicateMessage, swapMessages, noDamage, numDamages };

    /** A file built from the input: a setup block, as the editor sends it or as
        the synthesizer replies, maybe damaged, with noise between its messages. The same file
        is read with and without the noise.

        The pieces are kept as spans of one buffer and reused from run to run: the allocations
        of a vector per message and per piece of noise cost more than the reading under test.
        What the importer and the packers are handed is still allocated to its exact size, so
        a read past the end is caught. */
    inline std::string checkBuiltFile (const uint8_t* data, size_t size)
    {
        struct Span { size_t start, end; };
        struct Noise { size_t gap, start, end; };
        struct Scratch
        {
            std::vector<Span> messages;
            std::vector<Noise> noises;
            std::vector<uint8_t> noiseBytes = std::vector<uint8_t> (16 * noiseRoom);
        };
        static Scratch scratch;   // the fuzzer runs one input at a time

        Reader in { data, size };
        const uint8_t shape = in.next();
        // Setup data: the smallest item with first, middle and last packets, so each run is quick.
        const auto kind = SyxFile::Kind::setupData;
        const bool replies = (shape & 8) != 0;
        const auto damage = (Damage) ((shape >> 4) % numDamages);
        const uint8_t slot = (uint8_t) (in.next() & 0x7F);

        std::array<uint8_t, 16> seed {};
        for (size_t i = 0; i < seed.size(); ++i)
            seed[i] = in.next();

        Bytes item ((size_t) SyxFile::info (kind).size);
        for (size_t i = 0; i < item.size(); ++i)
            item[i] = (uint8_t) (seed[i % 16] ^ (i * 29) ^ (i >> 4));

        Bytes clean;
        if (replies)
        {
            clean.resize (SysExCodec::packedReplySize ((uint32_t) item.size()));
            clean.resize (SysExCodec::prepareSysExReplyPackets (clean.data(), item.data(), (uint32_t) item.size(),
                                                                SyxFile::info (kind).replyCommand, 6, 1));
        }
        else
        {
            clean = bytesOf (SyxFile::write (kind, item.data(), item.size(), slot));
        }

        const size_t at = (size_t) ((in.next() << 8) | in.next());
        const uint8_t value = in.next();
        const size_t at2 = (size_t) ((in.next() << 8) | in.next());

        // Byte damage first, then the file is cut into its messages (as many as F7s end).
        switch (damage)
        {
            case setByte:    clean[at % clean.size()] = value; break;
            case deleteByte: clean.erase (clean.begin() + (long) (at % clean.size())); break;
            case insertByte: clean.insert (clean.begin() + (long) (at % (clean.size() + 1)), value); break;
            // Damage to whole messages comes after the cut, below.
            case none: case dropMessage: case duplicateMessage: case swapMessages: case noDamage: case numDamages: break;
        }

        auto& messages = scratch.messages;
        messages.clear();
        size_t start = 0;
        for (size_t i = 0; i < clean.size(); ++i)
        {
            if (clean[i] == 0xF7)
            {
                messages.push_back ({ start, i + 1 });
                start = i + 1;
            }
        }
        if (start < clean.size())
            messages.push_back ({ start, clean.size() });

        const size_t k = at % messages.size(), k2 = at2 % messages.size();

        switch (damage)
        {
            case dropMessage:      messages.erase (messages.begin() + (long) k); break;
            case duplicateMessage: messages.insert (messages.begin() + (long) k, messages[k]); break;
            case swapMessages:     std::swap (messages[k], messages[k2]); break;
            // Damage to bytes came before the cut, above.
            case none: case setByte: case deleteByte: case insertByte: case noDamage: case numDamages: break;
        }

        // Noise: (gap, type, value) triples from the rest of the input; a few are enough to
        // stand between any two messages, and more would only make each run slower. Gap i
        // stands before message i, the last one after them all.
        const size_t numGaps = messages.size() + 1;
        auto& noises = scratch.noises;
        noises.clear();
        size_t noiseEnd = 0;
        for (int n = 0; n < 16 && in.more(); ++n)
        {
            const uint8_t gap = in.next(), type = in.next(), v = in.next();
            const size_t length = noise (type, v, scratch.noiseBytes.data() + noiseEnd);
            noises.push_back ({ gap % numGaps, noiseEnd, noiseEnd + length });
            noiseEnd += length;
        }

        size_t quietSize = 0, noisySize = noiseEnd;
        for (const auto& m : messages)
            quietSize += m.end - m.start;
        noisySize += quietSize;

        Bytes quiet (quietSize), noisy (noisySize);
        auto* q = quiet.data();
        auto* z = noisy.data();

        auto appendGap = [&] (size_t gap)
        {
            for (const auto& piece : noises)
                if (piece.gap == gap)
                    z = std::copy (scratch.noiseBytes.data() + piece.start, scratch.noiseBytes.data() + piece.end, z);
        };

        for (size_t i = 0; i < messages.size(); ++i)
        {
            appendGap (i);
            z = std::copy (clean.data() + messages[i].start, clean.data() + messages[i].end, z);
            q = std::copy (clean.data() + messages[i].start, clean.data() + messages[i].end, q);
        }
        appendGap (messages.size());
        if (q != quiet.data() + quietSize || z != noisy.data() + noisySize)
            std::abort();   // the sizes above and the copies disagree: a fault of this harness

        SyxFile::Contents fromQuiet, fromNoisy;
        auto failure = checkFile (quiet.data(), quiet.size(), &fromQuiet);
        if (failure.empty())
            failure = checkFile (noisy.data(), noisy.size(), &fromNoisy, false);
        if (! failure.empty())
            return failure;

        const bool byteDamage = damage == setByte || damage == deleteByte || damage == insertByte;

        // A byte of the item's own messages changed can meet noise that undoes it (an end
        // byte deleted and a lone end after it), so only whole-message damage must leave the
        // noise unseen.
        if (! byteDamage && ! same (fromQuiet, fromNoisy))
            return "noise between the messages changed the result: " + fromQuiet.error.toStdString()
                 + " / " + fromNoisy.error.toStdString();

        for (const auto* contents : { &fromQuiet, &fromNoisy })
        {
            if (contents->ok() && bytesOf (contents->data) != item)
                return "damaged packets were accepted with other data";

            if (contents->ok() && contents->kind != kind)
                return "the item was read as another kind";
        }

        if ((damage == none || damage == noDamage) && ! fromQuiet.ok())
            return "a whole file was refused: " + fromQuiet.error.toStdString();

        if (damage == none || damage == noDamage)
        {
            if (fromQuiet.fromReplies != replies || fromQuiet.slot != -1)
                return "the form or slot was read wrong";
        }

        if (damage == dropMessage && fromQuiet.ok())
            return "a file with a packet left out was accepted";

        return {};
    }

    /** Input: the first byte's low two bits 0 - the rest is a file as it is; otherwise the rest
        builds a file (checkBuiltFile). */
    inline std::string checkInput (const uint8_t* data, size_t size)
    {
        if (size == 0)
            return checkFile (data, size);

        if ((data[0] & 3) == 0)
            return checkFile (data + 1, size - 1);

        return checkBuiltFile (data, size);
    }

    /** The checks behind the fixture interface the corpus replay expects. */
    struct Fixture
    {
        std::string run (const uint8_t* data, size_t size)   { return checkInput (data, size); }
    };
}
