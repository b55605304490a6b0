#pragma once

#include <JuceHeader.h>
#include <cstdint>

#include "model/PatchRecord.h"

/** Size of one pattern record, patterns in a bank, and the size of a pattern bank image. */
constexpr int PATTERN_SIZE = 2048;
constexpr int PATTERNS_PER_BANK = 8;
constexpr int PATTERN_BANK_SIZE = PATTERN_SIZE * PATTERNS_PER_BANK;

/** Size of one sequence record, sequences in a bank, and the size of a sequence bank image. */
constexpr int SEQUENCE_SIZE = 53248;
constexpr int SEQUENCES_PER_BANK = 8;
constexpr int SEQUENCE_BANK_SIZE = SEQUENCE_SIZE * SEQUENCES_PER_BANK;

/** The tags at offset 0 of pattern and sequence records (patches: PATCH_MAGIC). */
constexpr uint32_t PATTERN_MAGIC = 0xF3559321;
constexpr uint32_t SEQUENCE_MAGIC = 0xFE099312;

/** The synthesizer's whole data memory and its global setup block, both kept as opaque images. */
constexpr int BULK_DATA_SIZE = 3145728;
constexpr int SETUP_DATA_SIZE = 256;

/**
    What the editor knows about the three kinds of record the librarian handles:
    patches, patterns and sequences. Every record starts with the same header -
    magic (4 bytes), crc over byte 8 to the end (4 bytes), name (16 bytes) - and
    is otherwise carried unchanged. Banks are records back to back, slot 0 first.
*/
struct LibraryRecord
{
    enum Kind { patch = 0, pattern = 1, sequence = 2 };

    /** The facts of one kind: sizes, tag, transfer codes and file texts. */
    struct KindInfo
    {
        int recordSize;
        int recordsPerBank;
        uint32_t magic;
        uint8_t singleCommand, bankCommand;
        const char* singleName;          ///< "patch", used in chooser titles
        const char* bankName;            ///< "patch bank"
        const char* singleExtension;     ///< ".patch"
        const char* bankExtension;       ///< ".bpatch"
        const char* singleDescription;   ///< "Patch file"
        const char* bankDescription;     ///< "Bank of patches file"
        const char* singleSizeError;     ///< "Patch file size error"
        const char* bankSizeError;       ///< "Patch bank file size error"

        int bankSize() const noexcept    { return recordSize * recordsPerBank; }
    };

    /** The plural of a kind's name: "patch" gives "patches", "pattern" "patterns". */
    static juce::String plural (const juce::String& name);

    /** The facts of kind 0..2 (any other value reads as patch). */
    static const KindInfo& info (int kind) noexcept;

    /** The kind a transfer's command code names (50/51, 55/56, 60/61), or -1. */
    static int kindOfCommand (int commandCode) noexcept;

    /** True when the record's magic is its kind's. The checksum is not looked at. */
    static bool hasMagic (const uint8_t* record, int kind) noexcept;

    /** Computes the checksum of bytes 8 to the end and stores it at offset 4. */
    static void renewCrc (uint8_t* record, int kind) noexcept;

    /** True when the stored checksum matches bytes 8 to the end. */
    static bool crcMatches (const uint8_t* record, int kind) noexcept;

    /** A name that can be proposed as a file name in the chooser's folder, made from an item's
        name (which came from the synthesizer or a file): no path separators, no "..", no leading
        dot or space, no characters a file name must not hold. When nothing is left, the
        fallback ("patch" gives "patch.patch"). The extension is not added. */
    static juce::String legalFileName (const juce::String& itemName, const juce::String& fallback);
};
