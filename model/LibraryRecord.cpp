/*
 * Keeps the facts of the three record kinds in one table and answers questions about raw record
 * bytes from it. A command code is turned into a kind first; that kind then selects the row whose
 * magic and size steer the header check and the checksum. Nothing is held between calls, and the
 * caller owns the bytes.
 */
#include "model/LibraryRecord.h"
#include "protocol/SysExCodec.h"
#include "protocol/crcCalculator.h"

namespace
{
    // Row order must follow the Kind values, since the kind is used directly as the index.
    const LibraryRecord::KindInfo kinds[] =
    {
        { PATCH_SIZE, PATCHES_PER_BANK, PATCH_MAGIC, 50, 51, "patch", "patch bank", ".patch", ".bpatch",
          "Patch file", "Bank of patches file", "Patch file size error", "Patch bank file size error" },
        { PATTERN_SIZE, PATTERNS_PER_BANK, PATTERN_MAGIC, 55, 56, "pattern", "pattern bank", ".patt", ".bpatt",
          "Pattern file", "Bank of patterns file", "Pattern file size error", "Pattern bank file size error" },
        { SEQUENCE_SIZE, SEQUENCES_PER_BANK, SEQUENCE_MAGIC, 60, 61, "sequence", "sequence bank", ".seq", ".bseq",
          "Sequence file", "Bank of sequences file", "Sequence file size error", "Sequence bank file size error" },
    };
}

const LibraryRecord::KindInfo& LibraryRecord::info (int kind) noexcept
{
    // A -1 from kindOfCommand would land on the patch row here, so test for it before calling.
    return kinds[(kind >= 0 && kind <= 2) ? kind : 0];
}

juce::String LibraryRecord::plural (const juce::String& name)
{
    // "patch" ends in "ch" and takes "es", while "patch bank" becomes "patch banks".
    return name.endsWith ("ch") ? name + "es" : name + "s";
}

int LibraryRecord::kindOfCommand (int commandCode) noexcept
{
    for (int k = 0; k < 3; ++k)
        if (commandCode == kinds[k].singleCommand || commandCode == kinds[k].bankCommand)
            return k;

    return -1;
}

bool LibraryRecord::hasMagic (const uint8_t* record, int kind) noexcept
{
    // The null test comes first so that nothing is read through a null record.
    return record != nullptr && SysExCodec::read32 (0, record) == info (kind).magic;
}

void LibraryRecord::renewCrc (uint8_t* record, int kind) noexcept
{
    const int size = info (kind).recordSize;
    // Run this after the last edit from byte 8 on, the name included. The stored value lies
    // outside the summed range, so writing it does not invalidate itself.
    SysExCodec::write32 (crcCalculator::crcFastSTMF4 (record + 8, size - 8), 4, record);
}

bool LibraryRecord::crcMatches (const uint8_t* record, int kind) noexcept
{
    const int size = info (kind).recordSize;
    return SysExCodec::read32 (4, record) == crcCalculator::crcFastSTMF4 (record + 8, size - 8);
}

juce::String LibraryRecord::legalFileName (const juce::String& itemName, const juce::String& fallback)
{
    // "../a" loses its slash here, shrinks to ".a" in the loop and ends as "a". One pass is not
    // enough for "....", which first becomes "..". The fallback is returned unchecked.
    auto name = juce::File::createLegalFileName (itemName);

    // Runs of dots become one: ".." never reaches the chooser, even inside a name.
    while (name.contains (".."))
        name = name.replace ("..", ".");

    name = name.trimCharactersAtStart (". ").trimEnd();
    return name.isEmpty() ? fallback : name;
}
