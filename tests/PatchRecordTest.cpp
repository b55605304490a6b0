/*
 * Checks the patch record at byte level: names, main values, typed fields, the checksum and the
 * layout tables that say where fields sit. Record tests start from a zeroed record, write through
 * one accessor and look at the raw bytes or read back through its counterpart. The setters leave
 * the checksum stale, so a record becomes valid only once reseal() has run after the last write.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "model/PatchLayout.h"
#include "model/PatchRecord.h"
#include "model/RecordName.h"

#include <cstring>
#include <set>
#include <string>

namespace
{
    // The explicit length of 16 keeps zero bytes in the string; without it the string would end at
    // the first one.
    std::string nameBytes (const tAllParams& p)
    {
        return std::string (reinterpret_cast<const char*> (p.bytes + PatchLayout::nameOffset), 16);
    }

    tAllParams zeroRecord()
    {
        tAllParams p;
        p.clear();
        return p;
    }
}

TEST (PatchRecord, NameReadShowsUnprintableBytesAsSpaces)
{
    auto p = zeroRecord();
    // Only 0x20 to 0x7E are shown as they are. A zero is replaced like other control bytes and
    // does not end the name, so the 'z' after it still appears.
    const uint8_t raw[16] = { 'A', 0x01, 'B', 0x7F, 0xFF, 'C', 0x1F, 0x80, ' ', '~', 0, 'z', 9, 10, 13, 126 };
    std::memcpy (p.bytes + 8, raw, 16);

    EXPECT_EQ (RecordName::getName (p.bytes), juce::String ("A B  C   ~ z   ~"));
    EXPECT_EQ (RecordName::getName (p.bytes).length(), 16);
}

TEST (PatchRecord, SetNameCutsPadsAndBlanksForeignBytes)
{
    struct Case { const char* utf8; const char* stored; };
    // Length and replacement count bytes of the UTF-8 text, not characters, so an accented letter
    // uses up two of the 16 places.
    const Case cases[] =
    {
        { "Twenty chars name!!!",   "Twenty chars nam" },  // 20 characters: the first 16 kept
        { "Pad",                    "Pad             " },  // 3 characters: 13 spaces follow
        { "",                       "                " },
        { "Caf\xc3\xa9 Bass",       "Caf   Bass      " },  // the two bytes of the accented letter, then the space
        { "\xe2\x82\xac""5 Lead",   "   5 Lead       " },  // a three-byte character leaves three spaces
        { "Tab\tStop",              "Tab Stop        " },
        // 16 two-byte characters: only 8 fit in 16 bytes, the terminator lands beyond the name
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
          "                " },
    };

    for (const auto& c : cases)
    {
        auto p = zeroRecord();
        std::memset (p.bytes + 8, 'x', 16);   // old name must vanish completely
        RecordName::setName (juce::String::fromUTF8 (c.utf8), p.bytes);
        EXPECT_EQ (nameBytes (p), std::string (c.stored)) << c.utf8;
        EXPECT_EQ (p.bytes[7], 0) << "bytes before the name untouched";
        EXPECT_EQ (p.bytes[24], 0) << "bytes after the name untouched";
    }
}

TEST (PatchRecord, RawSetNameDoesNotStopAtZero)
{
    auto p = zeroRecord();
    const uint8_t raw[16] = { 'A', 'B', 0, 'C', 'D', 200, 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 31 };
    RecordName::setName (raw, p.bytes);
    EXPECT_EQ (nameBytes (p), std::string ("AB CD EFGHIJKLM "));
}

TEST (PatchRecord, NameBufferForRenameRequest)
{
    struct Case { const char* utf8; std::string expected; };
    // The expected strings are built with a length of 17 so that the embedded zeros count. For a
    // short name the terminator follows the text, spaces fill the rest, and the last byte is zero
    // again.
    const Case cases[] =
    {
        { "abc", std::string ("abc\0            \0", 17) },
        { "Twenty chars name!!!", std::string ("Twenty chars nam\0", 17) },
        // 9 two-byte characters cut to 16 characters is still 9; only 8 fit before the terminator
        { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
          std::string ("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\0", 17) },
    };

    for (const auto& c : cases)
    {
        char buffer[17];
        std::memset (buffer, '#', sizeof (buffer));
        juce::String text = juce::String::fromUTF8 (c.utf8);
        RecordName::populateNameBuffer (text, buffer);
        EXPECT_EQ (std::string (buffer, 17), c.expected) << c.utf8;
    }
}

TEST (PatchRecord, BlockIndexIsTheOneSharedPageRule)
{
    // Page 0 and below have no block. Pages 29 and 30 share block 28, at 208 + 108 * 28 = 3232,
    // which shifts the later pages by one more; from page 34 on the last block, 32, is used.
    const std::pair<int, int> pageToBlock[] =
    {
        { -1, -1 }, { 0, -1 }, { 1, 0 }, { 2, 1 }, { 28, 27 }, { 29, 28 }, { 30, 28 }, { 31, 29 },
        { 33, 31 }, { 34, 32 }, { 35, 32 }, { 36, 32 }, { 127, 32 },
    };

    for (auto [page, block] : pageToBlock)
    {
        EXPECT_EQ (PatchLayout::blockIndex (page), block) << "page " << page;
        EXPECT_EQ (PatchLayout::pageBlockOffset (page), block < 0 ? -1 : 208 + 108 * block) << "page " << page;
    }

    // Writes through one page of a shared block land where its partner reads.
    for (auto [writePage, readPage] : { std::pair { 30, 29 }, std::pair { 34, 35 } })
    {
        auto p = zeroRecord();
        p.setMainValue (writePage, 1234);
        EXPECT_EQ (p.getMainValue (readPage), 1234) << writePage << " -> " << readPage;
    }
}

TEST (PatchRecord, MainValueStoredForms)
{
    struct Case { int page; int valueOffset; int control; int stored; int readBack; };
    // Pages 3, 10 and 17 store pitch as three units per raw step, so the ceiling of 36000 reads
    // back as 12000. The other pages clamp to -4095 to 4095 without a factor. In both forms the
    // clamp comes before the offset is subtracted, so 4096 on page 24 is stored as 4095 + 20 =
    // 4115.
    const Case cases[] =
    {
        { 3,   0,    6000,  18000,        6000 },
        { 10,  -378, 6000,  18378,        6000 },
        { 17,  0,    12001, 36000,        12000 },
        { 3,   50,   16383, 36000 - 50,   12000 },
        { 3,   0,    -7,    0,            0 },      // raw pitch is never negative
        { 5,   0,    -5000, -4095,        -4095 },
        { 5,   100,  -5000, -4095 - 100,  -4095 },
        { 24,  -20,  4096,  4095 + 20,    4095 },
        { 1,   0,    -300,  -300,         -300 },
    };

    for (const auto& c : cases)
    {
        auto p = zeroRecord();
        const int block = PatchLayout::pageBlockOffset (c.page);
        // The offset must be in place first, because setMainValue subtracts it from what it
        // stores.
        p.writeInt16 (block + PatchLayout::pageValueOffset, c.valueOffset);
        p.setMainValue (c.page, c.control);
        EXPECT_EQ (p.readInt32 (block + PatchLayout::pageValue), c.stored) << "page " << c.page;
        EXPECT_EQ (p.getMainValue (c.page), c.readBack) << "page " << c.page;
        EXPECT_EQ (p.readInt16 (block + PatchLayout::pageValueOffset), c.valueOffset) << "offset is never written";
    }

    auto p = zeroRecord();
    p.setMainValue (0, 999);
    EXPECT_EQ (std::memcmp (p.bytes, zeroRecord().bytes, PATCH_SIZE), 0) << "page 0 has no main value";
}

TEST (PatchRecord, FieldsAreLittleEndianAndSignExtended)
{
    auto p = zeroRecord();
    p.writeInt16 (100, -2);
    p.writeInt32 (110, 312076);
    p.writeU8 (120, 255);

    const uint8_t expected16[] = { 0xFE, 0xFF };
    // 312076 is 0x0004C30C, stored from the lowest byte up.
    const uint8_t expected32[] = { 0x0C, 0xC3, 0x04, 0x00 };
    EXPECT_EQ (std::memcmp (p.bytes + 100, expected16, 2), 0);
    EXPECT_EQ (std::memcmp (p.bytes + 110, expected32, 4), 0);
    EXPECT_EQ (p.readInt16 (100), -2);
    EXPECT_EQ (p.readInt32 (110), 312076);
    EXPECT_EQ (p.readU8 (120), 255);
    EXPECT_EQ (p.bytes[99] + p.bytes[102] + p.bytes[109] + p.bytes[114] + p.bytes[121], 0) << "neighbours untouched";
}

TEST (PatchRecord, ValidityNeedsMagicAndMatchingChecksum)
{
    auto p = zeroRecord();
    EXPECT_FALSE (p.isValid());

    p.setMainValue (24, 2000);
    RecordName::setName (juce::String ("Valid"), p.bytes);
    // Must come last, since the checksum covers the name and value written above.
    p.reseal();
    EXPECT_TRUE (p.isValid());
    EXPECT_EQ (std::memcmp (p.bytes, "mpa5", 4), 0);

    auto bodyChanged = p;
    // Byte 4095 is the last of the 4096, so this shows that the checksum reaches to the end of the
    // record.
    bodyChanged.bytes[4095] ^= 1;
    EXPECT_FALSE (bodyChanged.isValid());

    auto nameChanged = p;
    RecordName::setName (juce::String ("Other"), nameChanged.bytes);
    EXPECT_FALSE (nameChanged.isValid()) << "the name is covered by the checksum";

    auto magicDamaged = p;
    magicDamaged.bytes[0] = 'M';
    EXPECT_FALSE (magicDamaged.isValid());
    // reseal() writes the magic as well as the checksum, so a damaged header becomes valid again.
    magicDamaged.reseal();
    EXPECT_TRUE (magicDamaged.isValid());
    EXPECT_EQ (std::memcmp (magicDamaged.bytes, "mpa5", 4), 0);
}

TEST (PatchLayout, FieldsFitTheirBlocksWithoutOverlap)
{
    auto width = [] (PatchFieldType t) { return t == PatchFieldType::u8 ? 1 : t == PatchFieldType::int16 ? 2 : 4; };

    // Walks one field table and records the bytes taken so far: a second field claiming a byte, or
    // a parameter number used twice, makes insert() report false. A reserved size of 0 turns the
    // reserved check off.
    auto check = [&] (const PatchField* fields, int count, int blockSize, int reservedFrom, int reservedSize)
    {
        std::set<int> used, numbers;
        for (int i = 0; i < count; ++i)
        {
            const auto& f = fields[i];
            EXPECT_LE (f.offset + width (f.type), blockSize) << f.name;
            EXPECT_LE (f.minValue, f.maxValue) << f.name;
            EXPECT_TRUE (numbers.insert (f.nrpnParameter).second) << "parameter repeated: " << f.name;
            for (int b = f.offset; b < f.offset + width (f.type); ++b)
            {
                EXPECT_TRUE (used.insert (b).second) << "overlap at " << b << ": " << f.name;
                EXPECT_FALSE (b >= reservedFrom && b < reservedFrom + reservedSize) << f.name;
            }
        }
    };

    // The two bytes of the value offset are reserved, since no NRPN parameter may write them.
    check (PatchLayout::pageFields, PatchLayout::numPageFields, PatchLayout::pageBlockSize,
           PatchLayout::pageValueOffset, 2);
    check (PatchLayout::globalLfoFields, PatchLayout::numGlobalLfoFields, PatchLayout::globalLfoSize, 0, 0);
    check (PatchLayout::globalEgFields, PatchLayout::numGlobalEgFields, PatchLayout::globalEgSize, 0, 0);
    // The global table may not use bytes 0 to 155, which include the header, the name, the LFOs
    // and the EGs: four EGs of 20 bytes from 76 end at 156. The page blocks begin at 208 and set
    // the upper limit.
    check (PatchLayout::globalFields, PatchLayout::numGlobalFields, PatchLayout::pageBlockBase, 0, 156);

    EXPECT_EQ (PatchLayout::findPageField (90)->offset, 72);
    EXPECT_STREQ (PatchLayout::findPageField ("velocity.altAmount")->name, "velocity.altAmount");
    EXPECT_EQ (PatchLayout::findPageField (116), nullptr);
}
