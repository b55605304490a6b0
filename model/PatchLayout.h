#pragma once

#include "model/PatchRecord.h"

/** How a control value is kept in its field. */
enum class PatchFieldForm
{
    plain,      ///< the value itself, clamped to the field's range
    egTime,     ///< the EG time of the value (ParameterDisplay::convertEGValueToTime)
    mainValue   ///< a page's main value: see tAllParams::setMainValue
};

/** One interpreted field of the patch record. */
struct PatchField
{
    const char* name;        ///< the field's name as the record layout calls it
    int offset;              ///< byte offset inside its block (absolute for the further global fields)
    PatchFieldType type;     ///< storage width
    int minValue;            ///< lowest control value accepted
    int maxValue;            ///< highest control value accepted
    int nrpnParameter;       ///< NRPN parameter number; for the global LFO and EG blocks, that of block 0
    PatchFieldForm form;     ///< how the control value is stored
    int resetValue;          ///< control value a page reset gives (page fields only)
};

/**
    The one description of where things live inside a tAllParams.

    The tables list every interpreted field with its offset, width, accepted
    range and NRPN parameter; everything not listed is carried unchanged.
    Every reader and writer of page fields goes through blockIndex, the single
    page-to-block rule.
*/
class PatchLayout
{
public:
    PatchLayout() = delete;

    //==============================================================================
    // Header
    static constexpr int magicOffset = 0;
    static constexpr int crcOffset = 4;
    static constexpr int nameOffset = 8;
    static constexpr int nameLength = 16;
    static constexpr int headerSize = 24;

    //==============================================================================
    // Global blocks
    static constexpr int globalLfoBase = 44;
    static constexpr int globalLfoSize = 8;
    static constexpr int globalLfoCount = 4;
    static constexpr int globalEgBase = 76;
    static constexpr int globalEgSize = 20;
    static constexpr int globalEgCount = 4;

    //==============================================================================
    // Page blocks
    static constexpr int pageBlockBase = 208;
    static constexpr int pageBlockSize = 108;
    static constexpr int pageBlockCount = 36;
    /** Offset inside a page block of the main value and of its per-unit offset. */
    static constexpr int pageValue = 0;
    static constexpr int pageValueOffset = 58;
    /** Offset inside a page block of the first modulation route, and a route's size. */
    static constexpr int modRouteBase = 60;
    static constexpr int modRouteSize = 6;
    static constexpr int modRouteCount = 6;

    /** The stored pitch never exceeds this (raw 12000 times 3). */
    static constexpr int maxStoredPitch = 36000;
    /** Stored form of the pitch centre (raw 6000). */
    static constexpr int pitchCentre = 18000;

    //==============================================================================
    /** The block a page number selects: 1..29 -> page-1, 30..34 -> page-2, above 34 -> 32.
        Page 0 (the global page) and negative numbers select no block: -1. */
    static int blockIndex (int page) noexcept;

    /** Byte offset of the block a page selects, or -1 for page 0 and below. */
    static int pageBlockOffset (int page) noexcept;

    /** Byte offset of global LFO block lfo (0..3) and global EG block eg (0..3). */
    static int globalLfoOffset (int lfo) noexcept     { return globalLfoBase + globalLfoSize * lfo; }
    static int globalEgOffset (int eg) noexcept       { return globalEgBase + globalEgSize * eg; }

    /** True for the oscillator pitch pages 3, 10 and 17, whose main value is a raw 14-bit pitch. */
    static bool isPitchPage (int page) noexcept;

    //==============================================================================
    /** The fields of each global LFO block (offsets inside the block; NRPN parameter of LFO1). */
    static const PatchField globalLfoFields[];
    static const int numGlobalLfoFields;

    /** The fields of each global EG block (offsets inside the block; NRPN parameter of EG1). */
    static const PatchField globalEgFields[];
    static const int numGlobalEgFields;

    /** The further global fields (absolute offsets), written only by page-0 NRPN messages. */
    static const PatchField globalFields[];
    static const int numGlobalFields;

    /** The fields of every page block, modulation routes included (offsets inside the block).
        The main value is listed with the range and reset value of the ordinary pages; the
        pitch pages take raw values 0..12000 instead and reset to the centre, 6000. */
    static const PatchField pageFields[];
    static const int numPageFields;

    /** The page field with this NRPN parameter number, or null. */
    static const PatchField* findPageField (int nrpnParameter) noexcept;

    /** The page field with this name ("egAttack", "m1.amount" ...), or null. */
    static const PatchField* findPageField (const char* name) noexcept;
};
