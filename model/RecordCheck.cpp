/*
 * Sorts fixed-size records into empty, damaged and whole, and turns the outcome into short texts
 * for messages. Both checks first test the overall size, since the record loop steps through the
 * bytes without bounds checks of its own, and then hand each run of records to checkRecords, which
 * appends to a Result. A single item keeps its empty records in that Result, while a memory image
 * passes on only the damage. The describe methods work from the finished lists alone.
 */
#include "model/RecordCheck.h"
#include "model/LibraryRecord.h"
#include "model/RecordName.h"

#include <algorithm>

namespace
{
    bool allBytes (const uint8_t* bytes, size_t size, uint8_t value)
    {
        return std::all_of (bytes, bytes + size, [value] (uint8_t b) { return b == value; });
    }

    /** Looks at count records of a kind at bytes; numbers and names go into result with the
        prefix before each description. */
    void checkRecords (int recordKind, const uint8_t* bytes, size_t count, const juce::String& prefix,
                       bool erasedIsEmpty, RecordCheck::Result& result)
    {
        const auto& kind = LibraryRecord::info (recordKind);
        const auto recordSize = (size_t) kind.recordSize;

        for (size_t i = 0; i < count; ++i)
        {
            const auto* record = bytes + i * recordSize;
            const int number = (int) i + 1;
            // One record alone is "it"; in a bank each is named by its number.
            const auto which = prefix + (count > 1 ? "record " + juce::String (number) : juce::String ("it"));

            // Emptiness is tested first, because a cleared record would otherwise go on to the
            // header test. A record full of 0xFF counts as empty only when the caller allows it.
            if (allBytes (record, recordSize, 0) || (erasedIsEmpty && allBytes (record, recordSize, 0xFF)))
            {
                result.empty.add (number);
                continue;
            }

            juce::String why;

            // Only the first failure is reported, and the name is read only once the header has
            // matched. With several records the text starts "record 7: its header"; with one, "it"
            // plus "s" gives "its header".
            if (! LibraryRecord::hasMagic (record, recordKind))
                why = which + (count > 1 ? ": its" : "s") + " header is not a " + kind.singleName + "'s";
            else if (! LibraryRecord::crcMatches (record, recordKind))
                why = which + " (\"" + RecordName::getName (record).trimEnd() + "\"): checksum does not match";

            if (why.isNotEmpty())
            {
                // Number and reason are added together, so both lists keep the same length and
                // order.
                result.damaged.add (number);
                result.damage.add (why);
            }
        }
    }
}

RecordCheck::Result RecordCheck::check (int recordKind, const void* records, size_t size)
{
    Result result;
    const auto& kind = LibraryRecord::info (recordKind);
    const auto recordSize = (size_t) kind.recordSize;

    if (records == nullptr || size == 0 || size % recordSize != 0)
    {
        // The 1 stands for the input as a whole: ok() looks only at this list, so it must not stay
        // empty.
        result.damaged.add (1);
        result.damage.add ("not a whole number of " + juce::String (kind.singleName) + " records");
        return result;
    }

    checkRecords (recordKind, static_cast<const uint8_t*> (records), size / recordSize, {}, false, result);
    return result;
}

RecordCheck::Result RecordCheck::checkMemoryImage (const void* image, size_t size)
{
    Result result;

    if (image == nullptr || size != (size_t) BULK_DATA_SIZE)
    {
        result.damaged.add (1);
        result.damage.add ("not a memory image of " + juce::String (BULK_DATA_SIZE) + " bytes");
        return result;
    }

    struct Area { int kind, offset, banks; };
    // Patterns start at 10 * 204800 = 2048000 and sequences 7 * 16384 further on, at 2162688. The
    // loop below steps by bankSize(), which has to agree with those sizes.
    const Area areas[] = { { LibraryRecord::patch,    memoryPatchBanksOffset,    memoryPatchBanks },
                           { LibraryRecord::pattern,  memoryPatternBanksOffset,  memoryPatternBanks },
                           { LibraryRecord::sequence, memorySequenceBanksOffset, memorySequenceBanks } };

    for (const auto& area : areas)
    {
        const auto& kind = LibraryRecord::info (area.kind);

        for (int bank = 0; bank < area.banks; ++bank)
        {
            // Erased FLASH reads as 0xFF: a place never written is as empty as a cleared one.
            Result inBank;
            checkRecords (area.kind, static_cast<const uint8_t*> (image) + area.offset + bank * kind.bankSize(),
                          (size_t) kind.recordsPerBank, juce::String (kind.bankName) + " " + juce::String (bank) + ", ",
                          true, inBank);
            result.damage.addArray (inBank.damage);

            // Numbers restart at 1 in each bank, so one may occur several times here; only the
            // text tells the banks apart.
            for (int n : inBank.damaged)
                result.damaged.add (n);
        }
    }

    return result;
}

juce::String RecordCheck::Result::describeDamage() const
{
    constexpr int named = 3;
    juce::StringArray shown;

    for (int i = 0; i < juce::jmin (named, damage.size()); ++i)
        shown.add (damage[i]);

    auto text = shown.joinIntoString ("; ");

    // Five damaged records give three reasons and "and 2 more".
    if (damage.size() > named)
        text << " and " << (damage.size() - named) << " more";

    return text;
}

juce::String RecordCheck::Result::describeEmpty() const
{
    return describeNumbers (empty);
}

juce::String RecordCheck::describeNumbers (const juce::Array<int>& numbers)
{
    juce::StringArray ranges;

    // Expects ascending numbers: 1, 2, 3, 5, 7 becomes "1 to 3", "5" and "7". A repeated number
    // starts a new range.
    for (int i = 0; i < numbers.size();)
    {
        int j = i;

        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;

        ranges.add (j == i ? juce::String (numbers[i]) : juce::String (numbers[i]) + " to " + juce::String (numbers[j]));
        i = j + 1;
    }

    // No numbers give an empty text, and the last-element index below needs at least one range.
    if (ranges.size() <= 1)
        return ranges.joinIntoString ({});

    const auto last = ranges[ranges.size() - 1];
    ranges.remove (ranges.size() - 1);
    return ranges.joinIntoString (", ") + " and " + last;
}
