#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "library/SqliteDatabase.h"
#include "library/SqliteStatement.h"

/** Overwrites the first page (the root) of a table or index of a closed library file with
    garbage, leaving the file's header whole: only a read of that page meets the damage. */
inline void damagePageOf (const juce::File& file, const char* object)
{
    int page = 0, pageSize = 0;
    {
        SqliteDatabase raw (file);
        SqliteStatement root (raw, "SELECT rootpage FROM sqlite_master WHERE name = ?1");
        root.bind (1, juce::String (object));
        ASSERT_TRUE (root.step());
        page = root.columnInt (0);

        SqliteStatement size (raw, "PRAGMA page_size");
        ASSERT_TRUE (size.step());
        pageSize = size.columnInt (0);
    }

    ASSERT_GT (page, 1);
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (out.setPosition ((juce::int64) (page - 1) * pageSize));
    const auto garbage = juce::String::repeatedString ("torn", pageSize / 4);
    out.write (garbage.toRawUTF8(), (size_t) pageSize);
}
