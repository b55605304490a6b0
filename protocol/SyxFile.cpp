/*
 * Converts items between raw bytes and the SysEx packets that carry them. Writing looks up the
 * kind in one constant table and packs the item as one transfer, or as eight for a memory backup.
 * Reading runs in a fixed order: pick out the candidate packets, take the kind from the first
 * one's command, decide which side sent them, build the layout expected for that side, check the
 * packets against it, then decode. Decoding does no bounds checks of its own and relies on the
 * layout check having passed. Packets point into the caller's bytes, which must outlive the read.
 */
#include "protocol/SyxFile.h"
#include "model/LibraryRecord.h"
#include "protocol/SysExCommand.h"
#include "protocol/SysExCodec.h"
#include "protocol/crcCalculator.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    using Kind = SyxFile::Kind;

    // Indexed by the enum value in info(), so the entries must stay in the order of SyxFile::Kind.
    // Send and reply commands are equal except for the memory backup, which goes out as
    // restorePart and comes back as bulkFlash.
    const SyxFile::KindInfo kinds[SyxFile::numKinds] =
    {
        { Kind::patch,        PATCH_SIZE,         "patch",         ".patch",  "Not a Varek-6 patch",
          SysExCommand::patch, SysExCommand::patch, LibraryRecord::patch, false },
        { Kind::patchBank,    PATCH_BANK_SIZE,    "patch bank",    ".bpatch", "Not a Varek-6 patch bank",
          SysExCommand::patchBank, SysExCommand::patchBank, LibraryRecord::patch, true },
        { Kind::pattern,      PATTERN_SIZE,       "pattern",       ".patt",   "Not a Varek-6 pattern",
          SysExCommand::pattern, SysExCommand::pattern, LibraryRecord::pattern, false },
        { Kind::patternBank,  PATTERN_BANK_SIZE,  "pattern bank",  ".bpatt",  "Not a Varek-6 pattern bank",
          SysExCommand::patternBank, SysExCommand::patternBank, LibraryRecord::pattern, true },
        { Kind::sequence,     SEQUENCE_SIZE,      "sequence",      ".seq",    "Not a Varek-6 sequence",
          SysExCommand::sequence, SysExCommand::sequence, LibraryRecord::sequence, false },
        { Kind::sequenceBank, SEQUENCE_BANK_SIZE, "sequence bank", ".bseq",   "Not a Varek-6 sequence bank",
          SysExCommand::sequenceBank, SysExCommand::sequenceBank, LibraryRecord::sequence, true },
        { Kind::memoryBackup, BULK_DATA_SIZE,     "memory backup", ".dat",    "Not a Varek-6 memory backup",
          SysExCommand::restorePart, SysExCommand::bulkFlash, -1, false },
        { Kind::setupData,    SETUP_DATA_SIZE,    "setup data",    ".setup",  "Not Varek-6 setup data",
          SysExCommand::setupData, SysExCommand::setupData, -1, false },
    };

    constexpr uint8_t sysExStart = 0xF0;
    constexpr uint8_t sysExEnd = 0xF7;
    constexpr uint8_t modelVarek6 = 6;
    constexpr uint32_t trailerSize = 4;
    constexpr uint32_t fullHeaderSize = 12;   // common header, packet type, three parameters
    constexpr uint32_t shortHeaderSize = 9;   // common header and packet type

    // A memory restore goes as eight parts, each naming the 4096-byte sectors it fills.
    constexpr int restoreParts = 8;
    // The eight parts cover the whole item only if BULK_DATA_SIZE divides by eight, and the packer
    // accepts a part only when its size is a multiple of 4.
    constexpr uint32_t restorePartSize = (uint32_t) BULK_DATA_SIZE / restoreParts;
    constexpr int restoreSectorsPerPart = 96;

    // Adds one flag byte per started group of seven: a full 64-byte chunk gives 64 + 10 = 74
    // bytes, the bare 4-byte trailer 4 + 1 = 5.
    constexpr uint32_t encodedLength (uint32_t rawLength) noexcept
    {
        return rawLength + (rawLength + 6) / 7;
    }

    /** Undoes the packets' 7-bit encoding: each group's flag byte gives back the top bits
        of the up to seven bytes after it. */
    void decode7bit (const uint8_t* encoded, uint32_t length, uint8_t* raw) noexcept
    {
        for (uint32_t start = 0; start < length; start += 8)
        {
            const uint8_t flag = encoded[start];
            // The last group may be shorter. For 74 encoded bytes nine groups of eight give 63 raw
            // bytes, and the remaining flag and single byte give the 64th. As start is below
            // length, the subtraction cannot wrap.
            const uint32_t groupLength = std::min<uint32_t> (7, length - start - 1);

            // Shifting the flag left by k brings bit 6 to the top for the first byte and bit 0 for
            // the seventh: flag 0x40 followed by 0x01 gives 0x81.
            for (uint32_t k = 1; k <= groupLength; ++k)
                *raw++ = (uint8_t) ((encoded[start + k] & 0x7F) | ((flag << k) & 0x80));
        }
    }

    // The start sector can exceed 127, so it is split into a high and a low 7-bit parameter,
    // followed by the sector count. Part 2 starts at sector 192 and gives 1, 64, 96; part 7 starts
    // at 672 and gives 5, 32, 96.
    inline uint8_t restoreParameter (int part, int which) noexcept
    {
        const int sector = restoreSectorsPerPart * part;
        return (uint8_t) (which == 0 ? sector >> 7 : which == 1 ? sector & 0x7F : restoreSectorsPerPart);
    }

    /** One SysEx message of the file: F0 up to and including F7, or up to where it was cut. */
    struct Message
    {
        const uint8_t* bytes;
        uint32_t length;
        bool whole;

        // Needs at least eight bytes, which itemPackets ensures before it calls this or keeps the
        // message.
        uint8_t command() const noexcept   { return bytes[7]; }
        // A message too short to be a data packet gives 0, which matches no packet type and so
        // fails the type test.
        uint8_t type() const noexcept      { return length > 9 ? bytes[8] : 0; }
    };

    // restorePart needs its own test because it appears in the table only as a send command, and
    // the loop compares reply commands.
    bool isItemCommand (uint8_t command) noexcept
    {
        if (command == SysExCommand::restorePart)
            return true;

        for (const auto& k : kinds)
            if (command == k.replyCommand)
                return true;

        return false;
    }

    Kind kindOfItemCommand (uint8_t command) noexcept
    {
        if (command == SysExCommand::restorePart)
            return Kind::memoryBackup;

        for (const auto& k : kinds)
            if (command == k.replyCommand)
                return k.kind;

        // Reached only for a command that isItemCommand rejects; read() passes only commands that
        // it has accepted.
        return Kind::patch;
    }

    /** The messages that can be packets of an item: our manufacturer, an item command. Bytes
        between messages, other manufacturers' messages and our own requests and replies of
        other kinds (status, screenshots, information) are left out. */
    std::vector<Message> itemPackets (const uint8_t* bytes, size_t size)
    {
        std::vector<Message> packets;
        size_t i = 0;

        while (i < size)
        {
            if (bytes[i] != sysExStart)
            {
                ++i;
                continue;
            }

            // Any status byte ends a message; only F7 ends it whole. The byte that cut a
            // message short is looked at again, since it may start the next one.
            size_t j = i + 1;
            while (j < size && bytes[j] < 0x80)
                ++j;

            const bool whole = j < size && bytes[j] == sysExEnd;
            // The length includes F7 for a whole message and leaves out the interrupting byte for
            // a cut one. In F0 00 3B F0 the first message is three bytes long and the scan resumes
            // at the second F0.
            const Message message { bytes + i, (uint32_t) ((whole ? j + 1 : j) - i), whole };
            // Moved on before the filter below, whose continue would otherwise look at the same
            // message for ever.
            i = whole ? j + 1 : j;

            // The length test must come first: it keeps the manufacturer bytes and the command at
            // byte 7 inside the message. Cut messages pass too, so that checkPackets can name
            // them.
            const bool ours = message.length >= 8 && message.bytes[1] == 0x00
                           && message.bytes[2] == 0x3B && message.bytes[3] == 0x6D;

            // A whole message of ten bytes is a short request, such as the one a capture of a
            // backup begins with, which carries the backup's own command.
            if (! ours || (message.whole && message.length == SysExCodec::sysExShortRequestSize)
                 || ! isItemCommand (message.command()))
                continue;

            packets.push_back (message);
        }

        return packets;
    }

    /** One transfer of an item: the packets of one checksum trailer. */
    struct Transfer
    {
        uint8_t command;
        uint32_t size;
        // Set for restore parts, whose parameters follow from the part number. Other transfers may
        // name any slot, so their parameters are not compared.
        bool checkParameters;
        uint8_t parameters[3];
        uint32_t offset;          // where its bytes go in the item
    };

    // What a complete file of one kind from one side must contain, in order; checkPackets and
    // decode both walk it, so they agree on which packet belongs where.
    struct Layout
    {
        std::vector<Transfer> transfers;
        bool fromReplies = false;
        uint32_t packets = 0;
    };

    // Raw bytes in packet index of a transfer, trailer included. For size 1024 there are 1028
    // bytes: packets 0 to 15 carry 64 each and packet 16 the last 4. index must be below the
    // packet count, or the unsigned subtraction wraps.
    uint32_t chunkLength (uint32_t size, uint32_t index) noexcept
    {
        return std::min (SysExCodec::sysExChunkSize, size + trailerSize - index * SysExCodec::sysExChunkSize);
    }

    // Only a backup from the editor has several transfers, each with its own trailer and its own
    // place in the item. A backup from the synthesizer is a single transfer under the reply
    // command.
    Layout layoutOf (Kind kind, bool fromReplies)
    {
        const auto& k = SyxFile::info (kind);
        Layout layout;
        layout.fromReplies = fromReplies;

        if (kind == Kind::memoryBackup && ! fromReplies)
        {
            for (int part = 0; part < restoreParts; ++part)
                layout.transfers.push_back ({ SysExCommand::restorePart, restorePartSize, true,
                                              { restoreParameter (part, 0), restoreParameter (part, 1), restoreParameter (part, 2) },
                                              (uint32_t) part * restorePartSize });
        }
        else
        {
            layout.transfers.push_back ({ fromReplies ? k.replyCommand : k.sendCommand, (uint32_t) k.size, false, {}, 0 });
        }

        for (const auto& t : layout.transfers)
            layout.packets += SysExCodec::packetCount (t.size);

        return layout;
    }

    // index and count are within one transfer, so each restore part starts again with its own
    // first packet. A one-packet transfer is typed last in a reply but only from the editor.
    uint8_t expectedType (bool fromReplies, uint32_t index, uint32_t count) noexcept
    {
        if (fromReplies)
            return index + 1 == count ? SysExPacketType::last
                 : index == 0 ? SysExPacketType::first : SysExPacketType::middle;

        return count == 1 ? SysExPacketType::only
             : index == 0 ? SysExPacketType::first
             : index + 1 == count ? SysExPacketType::last : SysExPacketType::middle;
    }

    uint32_t headerSize (bool fromReplies, uint32_t index) noexcept
    {
        return fromReplies || index == 0 ? fullHeaderSize : shortHeaderSize;
    }

    /** Which packets the file holds: the synthesizer's replies have the full header on every
        packet, the editor's only on the first, so the second packet's length tells them apart. */
    bool holdsReplies (Kind kind, const std::vector<Message>& packets)
    {
        // The two backup commands each belong to one direction, so they settle the question
        // without looking at lengths.
        if (packets.front().command() == SysExCommand::bulkFlash)
            return true;

        if (packets.front().command() == SysExCommand::restorePart)
            return false;

        const auto size = (uint32_t) SyxFile::info (kind).size;

        // With one packet there is no second length to compare, but the type differs: last for a
        // reply, only for the editor.
        if (SysExCodec::packetCount (size) == 1)
            return packets.front().type() == SysExPacketType::last;

        // For a full 64-byte chunk a reply packet has 12 + 74 + 1 = 87 bytes and the editor's 9 +
        // 74 + 1 = 84. With no matching second packet the editor's layout is assumed, and
        // checkPackets then reports what does not fit.
        return packets.size() > 1 && packets[1].command() == packets.front().command()
            && packets[1].length == fullHeaderSize + encodedLength (chunkLength (size, 1)) + 1;
    }

    juce::String packetText (uint32_t number, uint32_t count, const char* what)
    {
        return "packet " + juce::String (number) + " of " + juce::String (count) + " " + what;
    }

    /** Checks every packet of the layout in order; returns the reason of the first fault. */
    juce::String checkPackets (const Layout& layout, const std::vector<Message>& packets)
    {
        // A message cut short is named first: it explains a count or an order that is off.
        for (size_t n = 0; n < packets.size() && n < layout.packets; ++n)
            if (! packets[n].whole)
                return packetText ((uint32_t) n + 1, layout.packets, "is cut short");

        // Packets carry no number: a missing one only shows as too few.
        if (packets.size() < layout.packets)
            return "it holds " + juce::String ((int) packets.size()) + " of its " + juce::String (layout.packets) + " packets";

        uint32_t number = 0;

        for (const auto& t : layout.transfers)
        {
            const auto count = SysExCodec::packetCount (t.size);

            for (uint32_t i = 0; i < count; ++i)
            {
                // In bounds because the count was tested above. The increment also makes number
                // the 1-based position used in the messages below.
                const auto& p = packets[number++];

                if (p.command() != t.command)
                    return packetText (number, layout.packets, "is missing");

                // Data packets carry the channel in the low four bits only.
                if (p.bytes[4] != modelVarek6 || p.bytes[5] > 0x0F || p.bytes[6] != 0)
                    return packetText (number, layout.packets, "has a wrong header");

                if (p.type() != expectedType (layout.fromReplies, i, count))
                    return packetText (number, layout.packets, "is out of order");

                const auto header = headerSize (layout.fromReplies, i);

                // decode depends on this exact length: it fixes how many raw bytes each packet
                // yields, so the payloads fit the buffer. It also guarantees that the parameters
                // at bytes 9 to 11 exist for the comparison that follows.
                if (p.length != header + encodedLength (chunkLength (t.size, i)) + 1)
                    return packetText (number, layout.packets, "has the wrong length");

                if (t.checkParameters && i == 0 && std::memcmp (p.bytes + 9, t.parameters, 3) != 0)
                    return packetText (number, layout.packets, "is out of order");
            }
        }

        // Counts leftover item packets of whatever kind, so a capture of two patches is refused
        // instead of giving the first.
        if (packets.size() > number)
            return "it holds more than one item";

        return {};
    }

    /** Decodes the checked packets into the item and tests each transfer's trailer. */
    bool decode (const Layout& layout, const std::vector<Message>& packets, juce::MemoryBlock& item)
    {
        uint32_t number = 0;
        uint32_t largest = 0;

        for (const auto& t : layout.transfers)
            largest = std::max (largest, t.size);

        // Shared by the transfers in turn, so it is sized for the largest one plus its trailer.
        juce::HeapBlock<uint8_t> raw (largest + trailerSize);

        for (const auto& t : layout.transfers)
        {
            const auto count = SysExCodec::packetCount (t.size);

            for (uint32_t i = 0; i < count; ++i)
            {
                const auto& p = packets[number++];
                const auto header = headerSize (layout.fromReplies, i);
                // Every packet but the last of a transfer decodes to 64 bytes, so packet i lands
                // at i * 64 without gaps. The final 1 subtracted leaves out F7.
                decode7bit (p.bytes + header, p.length - header - 1, raw + i * SysExCodec::sysExChunkSize);
            }

            // The trailer follows the data directly, little-endian, and covers this transfer's
            // bytes only. On a mismatch item may already hold earlier parts, so the caller must
            // discard it.
            if (SysExCodec::read32 ((int) t.size, raw) != crcCalculator::crcFastSTMF4 (raw, (int) t.size))
                return false;

            std::memcpy (static_cast<uint8_t*> (item.getData()) + t.offset, raw, t.size);
        }

        return true;
    }
}

const char* const SyxFile::extension = ".syx";
const char* const SyxFile::description = "SysEx files (*.syx)";
const char* const SyxFile::wildcard = "*.syx";
const char* const SyxFile::noItemText = "Not a Varek-6 SysEx file: it holds no patch, pattern, sequence, "
                                        "memory backup or setup data";

const SyxFile::KindInfo& SyxFile::info (Kind kind) noexcept
{
    const auto index = (int) kind;
    // A value outside the enum falls back to the patch entry, so the returned reference is valid
    // for any argument.
    return kinds[index >= 0 && index < numKinds ? index : 0];
}

std::optional<SyxFile::Kind> SyxFile::kindOfExtension (const juce::String& fileNameOrExtension)
{
    const auto text = fileNameOrExtension.toLowerCase();
    // A lone ".patch" is taken as the extension itself. Anything else is treated as a file name,
    // with a slash put in front to form an absolute path, so "my.lead.patch" gives ".patch" and
    // "patch" without a dot gives no kind.
    const auto ext = text.startsWithChar ('.') && ! text.substring (1).containsChar ('.')
                         ? text : juce::File::createFileWithoutCheckingPath ("/" + text).getFileExtension();

    for (const auto& k : kinds)
        if (ext == k.extension)
            return k.kind;

    return std::nullopt;
}

SyxFile::Kind SyxFile::librarianKind (int recordKind, bool bank) noexcept
{
    switch (recordKind)
    {
        case LibraryRecord::pattern:   return bank ? Kind::patternBank : Kind::pattern;
        case LibraryRecord::sequence:  return bank ? Kind::sequenceBank : Kind::sequence;
        default:                       return bank ? Kind::patchBank : Kind::patch;
    }
}

bool SyxFile::isSyx (const juce::File& file)
{
    return file.hasFileExtension (extension);
}

size_t SyxFile::writtenSize (Kind kind) noexcept
{
    // Each of the eight parts has its own full first header and trailer, so the size is eight
    // packed parts and not one packed whole.
    if (kind == Kind::memoryBackup)
        return (size_t) restoreParts * SysExCodec::packedSize (restorePartSize);

    return SysExCodec::packedSize ((uint32_t) info (kind).size);
}

juce::MemoryBlock SyxFile::write (Kind kind, const void* item, size_t size, int slot,
                                  uint8_t deviceType, uint8_t midiChannel)
{
    const auto& k = info (kind);

    // The packer reads a full item of the kind's size, so a null pointer or any other size gives
    // an empty block.
    if (item == nullptr || size != (size_t) k.size)
        return {};

    juce::MemoryBlock out (writtenSize (kind));
    auto* p = static_cast<uint8_t*> (out.getData());
    const auto* bytes = static_cast<const uint8_t*> (item);

    if (kind == Kind::memoryBackup)
    {
        // The packer returns the bytes it wrote, which moves p to the start of the next part.
        for (int part = 0; part < restoreParts; ++part)
            p += SysExCodec::prepareSysExPacketsFromUnpacked (p, bytes + (size_t) part * restorePartSize, restorePartSize,
                                                              SysExCommand::restorePart, restoreParameter (part, 0),
                                                              restoreParameter (part, 1), restoreParameter (part, 2),
                                                              deviceType, midiChannel);
        return out;
    }

    // As the librarian sends them: a single item to place 126's slot, a bank to its bank.
    const auto destination = (uint8_t) slot;
    // Slot 5 gives parameters 126, 5, 0 for a single patch, and bank 2 gives 2, 0, 0. read() takes
    // the slot back from the same positions, so the two must change together.
    const uint8_t p1 = kind == Kind::setupData ? 0 : k.bank ? destination : 126;
    const uint8_t p2 = kind == Kind::setupData || k.bank ? 0 : destination;

    SysExCodec::prepareSysExPacketsFromUnpacked (p, bytes, (uint32_t) size, k.sendCommand, p1, p2, 0, deviceType, midiChannel);
    return out;
}

//==============================================================================
SyxFile::Contents SyxFile::read (const void* bytes, size_t size)
{
    Contents contents;
    // Null bytes are scanned as an empty file and end in the refusal for a file without an item.
    const auto packets = itemPackets (static_cast<const uint8_t*> (bytes), bytes != nullptr ? size : 0);

    if (packets.empty())
    {
        contents.error = noItemText;
        return contents;
    }

    contents.kind = kindOfItemCommand (packets.front().command());
    const auto& k = info (contents.kind);
    // Returns a copy of contents with data still empty; kind, and fromReplies once it has been
    // determined, stay set for the caller.
    const auto refuse = [&] (const juce::String& reason)
    {
        contents.error = juce::String (k.refusal) + ": " + reason;
        return contents;
    };

    contents.fromReplies = holdsReplies (contents.kind, packets);
    const auto layout = layoutOf (contents.kind, contents.fromReplies);
    const auto fault = checkPackets (layout, packets);

    if (fault.isNotEmpty())
        return refuse (fault);

    // Allocated only for packets that have passed every test but the checksum.
    juce::MemoryBlock item ((size_t) k.size);

    if (! decode (layout, packets, item))
        return refuse ("checksum does not match");

    const auto& first = packets.front();
    contents.midiChannel = first.bytes[5];

    // Bytes 9 and 10 are the first two parameters: a bank's number is in the first, a single
    // item's slot in the second. Backups and setup data have a recordKind of -1 and keep slot at
    // -1, as replies do.
    if (! contents.fromReplies && k.recordKind >= 0)
        contents.slot = k.bank ? first.bytes[9] : first.bytes[10];

    contents.data = std::move (item);
    return contents;
}

SyxFile::Contents SyxFile::read (const juce::File& file)
{
    Contents contents;
    juce::MemoryBlock bytes;

    // Tested before loading, so an oversized file is never brought into memory. A missing file has
    // size 0 and falls to the next test.
    if (file.getSize() > maxFileSize)
        contents.error = "Not a Varek-6 SysEx file: it is too large";
    else if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        contents.error = "Not a Varek-6 SysEx file: it cannot be read";
    else
        return read (bytes.getData(), bytes.getSize());

    return contents;
}

juce::String SyxFile::wrongKindText (Kind wanted, Kind found)
{
    // "setup data" takes no article, unlike the other names: "it holds setup data" but "it holds a
    // patch bank".
    const auto held = found == Kind::setupData ? juce::String ("setup data") : "a " + juce::String (info (found).name);
    return juce::String (info (wanted).refusal) + ": it holds " + held;
}
