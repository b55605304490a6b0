/*
 * Holds the tables that place every interpreted field in the patch record, and the arithmetic that
 * turns a page number into the byte offset of its block. Offsets in the LFO, EG and page tables
 * are relative to a block, and those in globalFields are absolute. ParameterTable builds its rows
 * from these tables and keeps pointers to their entries, so a change to a row here reaches
 * whatever reads or writes that field through it.
 */
#include "model/PatchLayout.h"

#include <cstring>

namespace
{
    constexpr auto u8 = PatchFieldType::u8;
    constexpr auto i16 = PatchFieldType::int16;
    constexpr auto i32 = PatchFieldType::int32;
    constexpr auto plain = PatchFieldForm::plain;
    constexpr auto egTime = PatchFieldForm::egTime;
}

// Different pages can share a block: 29 and 30 both give 28, and 34 and everything above it give
// 32. Writing to one such page therefore changes what the others read. Blocks 33 to 35 are never
// selected.
int PatchLayout::blockIndex (int page) noexcept
{
    if (page < 1)  return -1;
    if (page <= 29) return page - 1;
    if (page <= 34) return page - 2;
    return 32;
}

int PatchLayout::pageBlockOffset (int page) noexcept
{
    const int block = blockIndex (page);
    // Page 3 selects block 2, so its offset is 208 + 108 * 2 = 424. The -1 must be checked before
    // anything is added to it, or it would turn into a plausible offset.
    return block < 0 ? -1 : pageBlockBase + pageBlockSize * block;
}

bool PatchLayout::isPitchPage (int page) noexcept
{
    return page == 3 || page == 10 || page == 17;
}

//==============================================================================
const PatchField PatchLayout::globalLfoFields[] =
{
    { "trigger",     0, u8,  0,   2,    72, plain, 0 },
    { "waveform",    1, u8,  0,   49,   80, plain, 0 },
    { "frequency",   2, i16, -33, 4095, 4,  plain, 0 },
    { "singleShot",  5, u8,  0,   1,    76, plain, 0 },
};
// Counted here because the header declares the array without a size, so other files cannot take
// its sizeof. A row added to the table is counted automatically.
const int PatchLayout::numGlobalLfoFields = (int) (sizeof (globalLfoFields) / sizeof (globalLfoFields[0]));

// Each NRPN number is that of block 0 and the block index is added to it, so every row needs four
// free numbers: delay takes 12 to 15. The three times are int32 because they hold the converted
// time, not the control value, which still has to lie in 0..4095.
const PatchField PatchLayout::globalEgFields[] =
{
    { "delay",        0,  i16, 0, 4095, 12,  plain,  0 },
    { "sustain",      2,  i16, 0, 4095, 36,  plain,  0 },
    { "attack",       4,  i32, 0, 4095, 20,  egTime, 0 },
    { "decay",        8,  i32, 0, 4095, 28,  egTime, 0 },
    { "release",      12, i32, 0, 4095, 44,  egTime, 0 },
    { "triggerMode",  16, u8,  0, 7,    88,  plain,  0 },
    { "shape",        17, u8,  0, 2,    104, plain,  0 },
    { "egFlags",      18, u8,  0, 3,    96,  plain,  0 },
};
const int PatchLayout::numGlobalEgFields = (int) (sizeof (globalEgFields) / sizeof (globalEgFields[0]));

// These lie between the end of the last EG block, 76 + 20 * 4 = 156, and the first page block at
// 208.
const PatchField PatchLayout::globalFields[] =
{
    { "global52", 157, u8,  0, 2,  52, plain, 0 },
    { "global53", 158, i16, 0, 2,  53, plain, 0 },
    { "global54", 162, u8,  0, 1,  54, plain, 0 },
    { "global64", 168, u8,  0, 89, 64, plain, 0 },
    { "global65", 169, u8,  0, 89, 65, plain, 0 },
    { "global66", 170, u8,  0, 89, 66, plain, 0 },
    { "global67", 171, u8,  0, 89, 67, plain, 0 },
};
const int PatchLayout::numGlobalFields = (int) (sizeof (globalFields) / sizeof (globalFields[0]));

// Offsets must stay below the block size of 108, or a field would reach into the next page's
// block. The per-unit offset at byte 58 has no row, so no NRPN parameter addresses it through this
// table. A modulation route starts at 60 + 6 * its index: m2 is index 3, so its fields are at 78,
// 80 and 82. Only egChoice resets to something other than 0.
const PatchField PatchLayout::pageFields[] =
{
    { "value",          0,  i32, -4095, 4095, 1,   PatchFieldForm::mainValue, 0 },
    { "egDelay",        4,  i16, 0,     4095, 10,  plain,  0 },
    { "egSustain",      6,  i16, 0,     4095, 13,  plain,  0 },
    { "egAttack",       8,  i32, 0,     4095, 11,  egTime, 0 },
    { "egDecay",        12, i32, 0,     4095, 12,  egTime, 0 },
    { "egRelease",      16, i32, 0,     4095, 14,  egTime, 0 },
    { "egTriggerMode",  20, u8,  0,     7,    71,  plain,  0 },
    { "egShape",        21, u8,  0,     2,    75,  plain,  0 },
    { "egFlags",        22, u8,  0,     3,    72,  plain,  0 },
    { "egChoice",       28, u8,  0,     255,  70,  plain,  255 },
    { "egDepth",        30, i16, -4095, 4095, 5,   plain,  0 },
    { "lfoChoice",      44, u8,  0,     3,    80,  plain,  0 },
    { "lfoxAmount",     46, i16, -4095, 4095, 20,  plain,  0 },
    { "lfoTrigger",     48, u8,  0,     2,    86,  plain,  0 },
    { "lfoWaveform",    49, u8,  0,     49,   85,  plain,  0 },
    { "lfoFrequency",   50, i16, 0,     4095, 25,  plain,  0 },
    { "lfoAmount",      52, i16, -4095, 4095, 26,  plain,  0 },
    { "lfoCrossMod",    54, u8,  0,     2,    88,  plain,  0 },
    { "lfoSingleShot",  55, u8,  0,     1,    87,  plain,  0 },
    { "optionA",        56, u8,  0,     7,    64,  plain,  0 },
    { "optionB",        57, u8,  0,     6,    65,  plain,  0 },

    // Modulation routes: u8 altDest, one byte not interpreted, int16 amount, int16 altAmount.
    { "note.altDest",       60, u8,  0,     8,    115, plain, 0 },
    { "note.amount",        62, i16, -4095, 4095, 55,  plain, 0 },
    { "note.altAmount",     64, i16, -4095, 4095, 56,  plain, 0 },
    { "velocity.altDest",   66, u8,  0,     8,    110, plain, 0 },
    { "velocity.amount",    68, i16, -4095, 4095, 50,  plain, 0 },
    { "velocity.altAmount", 70, i16, -4095, 4095, 51,  plain, 0 },
    { "m1.altDest",         72, u8,  0,     8,    90,  plain, 0 },
    { "m1.amount",          74, i16, -4095, 4095, 30,  plain, 0 },
    { "m1.altAmount",       76, i16, -4095, 4095, 31,  plain, 0 },
    { "m2.altDest",         78, u8,  0,     8,    95,  plain, 0 },
    { "m2.amount",          80, i16, -4095, 4095, 35,  plain, 0 },
    { "m2.altAmount",       82, i16, -4095, 4095, 36,  plain, 0 },
    { "m3.altDest",         84, u8,  0,     8,    100, plain, 0 },
    { "m3.amount",          86, i16, -4095, 4095, 40,  plain, 0 },
    { "m3.altAmount",       88, i16, -4095, 4095, 41,  plain, 0 },
    { "m4.altDest",         90, u8,  0,     8,    105, plain, 0 },
    { "m4.amount",          92, i16, -4095, 4095, 45,  plain, 0 },
    { "m4.altAmount",       94, i16, -4095, 4095, 46,  plain, 0 },
};
const int PatchLayout::numPageFields = (int) (sizeof (pageFields) / sizeof (pageFields[0]));

// Searches the page fields only; a page-0 number such as 4 is not found here, and one such as 5
// would give the page field with that number. Numbers are unique within the table, so the first
// match is the only one.
const PatchField* PatchLayout::findPageField (int nrpnParameter) noexcept
{
    for (const auto& f : pageFields)
        if (f.nrpnParameter == nrpnParameter)
            return &f;

    return nullptr;
}

// The name must match exactly, case included, so renaming a row makes lookups by its old name
// return null. A null name also gives null, as strcmp must not be called with it.
const PatchField* PatchLayout::findPageField (const char* name) noexcept
{
    if (name != nullptr)
        for (const auto& f : pageFields)
            if (std::strcmp (f.name, name) == 0)
                return &f;

    return nullptr;
}
