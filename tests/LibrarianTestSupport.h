#pragma once

#include "model/LibraryRecord.h"
#include "protocol/Utilities.h"
#include "tests/EngineTestSupport.h"

#include <vector>

/** The kind of librarian record an item of this size is made of (a single record or a
    bank), or -1 for any other size. */
inline int libraryKindOfSize (size_t size)
{
    for (int k = 0; k < 3; ++k)
    {
        const auto& info = LibraryRecord::info (k);
        if (size == (size_t) info.recordSize || size == (size_t) info.bankSize())
            return k;
    }

    return -1;
}

/** A patterned item whose records carry their kind's magic, so the librarian keeps them
    as they are (the checksum and name bytes are left as the pattern made them). */
inline std::vector<juce::uint8> libraryItem (size_t size, int seed = 1)
{
    auto item = patternedItem (size, seed);
    const int kind = libraryKindOfSize (size);

    if (kind >= 0)
    {
        const auto& info = LibraryRecord::info (kind);
        for (size_t at = 0; at + (size_t) info.recordSize <= size; at += (size_t) info.recordSize)
            Utilities::write32 (info.magic, 0, item.data() + at);
    }

    return item;
}
