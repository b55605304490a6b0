/*
 * Checks RecordCheck's verdicts and its wording on library banks, single records and a whole
 * memory image. Each test starts from sound data made by the library helpers or copied from
 * SimMemory, expects it to pass, then changes chosen bytes and compares the reported record
 * numbers and text. Empty slots are expected to be listed apart from damage and to leave the
 * result ok. The offset assertions come first because the image test places its changes with
 * SimMemory's offsets, while the check reads at its own.
 */
#include "model/RecordCheck.h"
#include "model/LibraryRecord.h"
#include "sim/SimMemory.h"
#include "tests/LibrarianTestSupport.h"
#include <gtest/gtest.h>

// The check reads a backup where the synthesizer keeps its banks.
static_assert (RecordCheck::memoryPatternBanksOffset == SimMemory::patternBanksOffset, "pattern banks where the synthesizer keeps them");
static_assert (RecordCheck::memorySequenceBanksOffset == SimMemory::sequenceBanksOffset, "sequence banks where the synthesizer keeps them");

TEST (RecordCheck, EveryRecordOfABankIsLookedAtAndEachFaultIsNamed)
{
    constexpr int patch = LibraryRecord::patch, pattern = LibraryRecord::pattern, sequence = LibraryRecord::sequence;

    struct Case
    {
        const char* what;
        int kind;
        std::function<void (std::vector<juce::uint8>&, int recordSize)> damage;
        // Record numbers counted from 1. `empty` holds just the first two expected numbers; the
        // text from describeEmpty() covers the rest of the range.
        std::vector<int> damaged, empty;
        const char* description;
    };

    const Case cases[] =
    {
        { "whole bank",          patch,    [] (auto&, int) {},                                               {},     {}, "" },
        { "a body byte changed", patch,    [] (auto& b, int size) { b[(size_t) size * 6 + 900] ^= 0x01; },    { 7 },  {}, "record 7 (\"Bank 7\"): checksum does not match" },
        { "a header lost",       pattern,  [] (auto& b, int size) { b[(size_t) size * 2] ^= 0xFF; },          { 3 },  {}, "record 3: its header is not a pattern's" },
        { "a stored checksum",   sequence, [] (auto& b, int size) { b[(size_t) size * 7 + 5] ^= 0x40; },      { 8 },  {}, "record 8 (\"Bank 8\"): checksum does not match" },
        { "cleared slots",       patch,    [] (auto& b, int size)
                                           {
                                               // Whole slots are zeroed, so they count as empty
                                               // rather than as lost headers. Index 3 is record 4,
                                               // and index 10 to the end is records 11 to 50.
                                               std::fill (b.begin() + size * 3, b.begin() + size * 4, 0);
                                               std::fill (b.begin() + size * 10, b.end(), 0);
                                           },                                                                {},     { 4, 11 }, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Built afresh for each case, so one case's damage can't show up in the next.
        auto bank = namedBank (c.kind, "Bank", 3);
        c.damage (bank, LibraryRecord::info (c.kind).recordSize);

        const auto result = RecordCheck::check (c.kind, bank.data(), bank.size());
        EXPECT_EQ (std::vector<int> (result.damaged.begin(), result.damaged.end()), c.damaged);
        EXPECT_EQ (result.ok(), c.damaged.empty());
        EXPECT_EQ (result.describeDamage(), juce::String (c.description));

        if (! c.empty.empty())
        {
            // Stops the test here if nothing was found empty, before the elements are read.
            ASSERT_FALSE (result.empty.isEmpty());
            EXPECT_EQ (result.empty.getFirst(), c.empty[0]);
            EXPECT_EQ (result.empty[1], c.empty[1]);
            EXPECT_EQ (result.describeEmpty(), juce::String ("4 and 11 to 50"));
        }
        else
        {
            EXPECT_FALSE (result.hasEmpty());
        }
    }
}

TEST (RecordCheck, ASingleRecordIsItAndRandomBytesAreNoRecords)
{
    auto record = namedRecord (LibraryRecord::patch, "Solo", 9);
    EXPECT_TRUE (RecordCheck::check (LibraryRecord::patch, record.data(), record.size()).ok());

    // One flipped bit in the body leaves header and name readable, so the text can still quote the
    // name. A lone record is called "it" instead of by number.
    record[2000] ^= 0x10;
    EXPECT_EQ (RecordCheck::check (LibraryRecord::patch, record.data(), record.size()).describeDamage(),
               juce::String ("it (\"Solo\"): checksum does not match"));

    // Random bytes the size of a bank: every record refused, the first three named.
    juce::Random random (17);
    std::vector<juce::uint8> noise (PATCH_BANK_SIZE);
    for (auto& b : noise)
        b = (juce::uint8) random.nextInt (256);

    // The length is a whole number of patches, so the refusals come from the contents: 3 named and
    // 47 counted make 50.
    const auto result = RecordCheck::check (LibraryRecord::patch, noise.data(), noise.size());
    EXPECT_EQ (result.damaged.size(), PATCHES_PER_BANK);
    EXPECT_EQ (result.describeDamage(), juce::String ("record 1: its header is not a patch's; record 2: its header is not a patch's; "
                                                      "record 3: its header is not a patch's and 47 more"));

    // Not a whole number of records.
    EXPECT_FALSE (RecordCheck::check (LibraryRecord::patch, noise.data(), 5000).ok());
}

TEST (RecordCheck, AMemoryImageIsCheckedBankByBankAndErasedPlacesAreEmpty)
{
    SimMemory memory;
    // A copy, so the edits below leave the simulated memory itself as it was.
    std::vector<juce::uint8> image (memory.flash(), memory.flash() + SimMemory::flashSize);
    EXPECT_TRUE (RecordCheck::checkMemoryImage (image.data(), image.size()).ok()) << "as the synthesizer comes";

    // A place never written (erased FLASH) and one cleared are both fine in a backup.
    std::fill_n (image.begin() + SimMemory::patchBanksOffset + PATCH_BANK_SIZE * 5 + PATCH_SIZE * 3, PATCH_SIZE, 0xFF);
    // Zeros here and 0xFF above: both fills must pass as empty.
    std::fill_n (image.begin() + SimMemory::sequenceBanksOffset, SEQUENCE_SIZE, 0);
    EXPECT_TRUE (RecordCheck::checkMemoryImage (image.data(), image.size()).ok());

    // One byte changed inside the third pattern bank's sixth pattern.
    image[(size_t) (SimMemory::patternBanksOffset + PATTERN_BANK_SIZE * 2 + PATTERN_SIZE * 5 + 700)] ^= 0x08;
    const auto result = RecordCheck::checkMemoryImage (image.data(), image.size());
    ASSERT_FALSE (result.ok());
    // Banks count from 0 and records from 1: bank offset 2 gives "bank 2", pattern offset 5 gives
    // "record 6". The name between the quotes is left uncompared.
    EXPECT_TRUE (result.describeDamage().startsWith ("pattern bank 2, record 6 (\"")) << result.describeDamage();
    EXPECT_TRUE (result.describeDamage().endsWith ("\"): checksum does not match")) << result.describeDamage();

    // Too short for a full image, so it must be refused whatever the bytes hold.
    EXPECT_FALSE (RecordCheck::checkMemoryImage (image.data(), 1000).ok());
}
