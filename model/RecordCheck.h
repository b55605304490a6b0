#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    The one look at every record of an item before it is sent to the synthesizer or
    converted to the packets that send it: the command-line tool, the librarian and the
    maintenance tab all ask here, so that each refuses the same records for the same reason.

    A record is empty when every byte is zero (what a cleared slot, or a bank made from fewer
    records, holds): sent in a bank it erases the synthesizer's record in that place. It is
    damaged when it is not empty and its header is not its kind's, or its checksum does not
    match bytes 8 to the end.

    Headless and free of state: usable from any thread.
*/
class RecordCheck
{
public:
    /** What the look found. Records are numbered from 1, as the librarian's rows are. */
    struct Result
    {
        /** Records in which every byte is zero. */
        juce::Array<int> empty;
        /** Records that are neither empty nor whole, each with why: "record 7 (\"Warm Pad\"):
            checksum does not match". */
        juce::Array<int> damaged;
        juce::StringArray damage;

        /** No record is damaged (empty ones may be there). */
        bool ok() const noexcept                { return damaged.isEmpty(); }
        bool hasEmpty() const noexcept          { return ! empty.isEmpty(); }

        /** The damaged records, at most the first three named: "record 3: its header is not a
            patch's; record 9 (\"Bass\"): checksum does not match". */
        juce::String describeDamage() const;

        /** The empty records as ranges: "3, 5 and 7 to 50". */
        juce::String describeEmpty() const;
    };

    /** Looks at every record of kind recordKind (LibraryRecord::Kind) in size bytes, which
        hold a whole number of records. */
    static Result check (int recordKind, const void* records, size_t size);

    /** Where the synthesizer keeps its FLASH banks inside its memory image (a backup): patch
        banks, then pattern banks, then sequence banks, back to back from the start. */
    static constexpr int memoryPatchBanks = 10, memoryPatternBanks = 7, memorySequenceBanks = 2;
    static constexpr int memoryPatchBanksOffset = 0;
    static constexpr int memoryPatternBanksOffset = memoryPatchBanksOffset + memoryPatchBanks * 204800;
    static constexpr int memorySequenceBanksOffset = memoryPatternBanksOffset + memoryPatternBanks * 16384;

    /** Looks at every record of every bank inside a memory image. Records whose bytes are all
        zero or all 0xFF (erased) are empty, which a backup may well hold; damaged ones are named
        with their bank: "patch bank 3, record 7 (\"Bass\"): checksum does not match". Only
        `damaged` and `damage` are filled. */
    static Result checkMemoryImage (const void* image, size_t size);

    /** "1 to 3, 5 and 7": record numbers as short ranges. */
    static juce::String describeNumbers (const juce::Array<int>& numbers);
};
