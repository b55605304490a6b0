/*
 * Builds the lookup from an NRPN page and parameter number to the record field it addresses and
 * the way its value is shown. Field facts come from the PatchLayout tables; the two display tables
 * here add only kind and plus sign, joined by parameter number in withDisplay. The joined rows are
 * built once, on first use, and then indexed by number, so find costs one array access. The
 * indexes and the callers hold pointers into those rows, so the vectors must never change after
 * they are built.
 */
#include "model/ParameterTable.h"

#include <array>

namespace
{
    using D = DisplayKind;

    /** How a parameter number is shown; numbers without a row show as plain numbers. */
    struct Display
    {
        // The final number, with the block already added: the global table lists 4, 5, 6 and 7 for
        // the four LFOs, where PatchLayout holds only 4.
        int parameter;
        D kind;
        bool showPlus;
    };

    // Page 0 never shows a "+": its only percentage is the envelope sustain.
    constexpr Display globalDisplay[] =
    {
        {   4, D::lfoRate, false },      {   5, D::lfoRate, false },      {   6, D::lfoRate, false },      {   7, D::lfoRate, false },
        {  12, D::egDelay, false },      {  13, D::egDelay, false },      {  14, D::egDelay, false },      {  15, D::egDelay, false },
        {  20, D::egTime, false },       {  21, D::egTime, false },       {  22, D::egTime, false },       {  23, D::egTime, false },
        {  28, D::egTime, false },       {  29, D::egTime, false },       {  30, D::egTime, false },       {  31, D::egTime, false },
        {  44, D::egTime, false },       {  45, D::egTime, false },       {  46, D::egTime, false },       {  47, D::egTime, false },
        {  36, D::secondAmount, false }, {  37, D::secondAmount, false }, {  38, D::secondAmount, false }, {  39, D::secondAmount, false },
        {  72, D::choice, false },       {  73, D::choice, false },       {  74, D::choice, false },       {  75, D::choice, false },
        {  80, D::choice, false },       {  81, D::choice, false },       {  82, D::choice, false },       {  83, D::choice, false },
        {  88, D::choice, false },       {  89, D::choice, false },       {  90, D::choice, false },       {  91, D::choice, false },
        { 104, D::choice, false },       { 105, D::choice, false },       { 106, D::choice, false },       { 107, D::choice, false },
    };

    // Matched by number alone, so one row serves every page block. Parameters 72 and 87 exist as
    // page fields but have no row here, so they show as plain numbers. Number 13 takes no plus
    // because its range starts at 0, while the other secondAmount rows run from -4095 to 4095.
    constexpr Display pageDisplay[] =
    {
        {   1, D::mainValue, false },
        {   5, D::amount, true },  {  20, D::amount, true },  {  26, D::amount, true },
        {  30, D::amount, true },  {  35, D::amount, true },  {  40, D::amount, true },
        {  45, D::amount, true },  {  50, D::amount, true },  {  55, D::amount, true },
        {  13, D::secondAmount, false },
        {  31, D::secondAmount, true }, {  36, D::secondAmount, true }, {  41, D::secondAmount, true },
        {  46, D::secondAmount, true }, {  51, D::secondAmount, true }, {  56, D::secondAmount, true },
        {  10, D::egDelay, false },
        {  11, D::egTime, false }, {  12, D::egTime, false }, {  14, D::egTime, false },
        {  25, D::lfoRate, false },
        {  64, D::choice, false }, {  65, D::choice, false }, {  70, D::choice, false }, {  71, D::choice, false },
        {  75, D::choice, false }, {  80, D::choice, false }, {  85, D::choice, false }, {  86, D::choice, false },
        {  88, D::choice, false }, {  90, D::choice, false }, {  95, D::choice, false }, { 100, D::choice, false },
        { 105, D::choice, false }, { 110, D::choice, false }, { 115, D::choice, false },
    };

    // Joins one record field with its display row by a linear scan, which is cheap enough because
    // it runs only while the rows are built. The number and offset are passed separately because
    // for the LFO and EG blocks the field itself holds only those of block 0.
    template <size_t n>
    ParameterField withDisplay (int parameter, bool global, int offset, const PatchField* field, const Display (&display)[n])
    {
        for (auto& d : display)
            if (d.parameter == parameter)
                return { parameter, global, offset, field, d.kind, d.showPlus };

        return { parameter, global, offset, field, D::plainNumber, false };
    }

    // The four LFO and four EG blocks repeat their fields; block k's parameter is that of block 0 plus k.
    const std::vector<ParameterField>& buildGlobal()
    {
        // The static local is filled on the first call and lives until the program ends, which
        // keeps the row addresses handed out by find valid.
        static const std::vector<ParameterField> rows = [] {
            std::vector<ParameterField> r;

            for (int lfo = 0; lfo < PatchLayout::globalLfoCount; ++lfo)
                for (int i = 0; i < PatchLayout::numGlobalLfoFields; ++i)
                {
                    auto& f = PatchLayout::globalLfoFields[i];
                    // For lfo 2 the frequency field gives parameter 4 + 2 = 6 and absolute offset
                    // 44 + 8 * 2 + 2 = 62.
                    r.push_back (withDisplay (f.nrpnParameter + lfo, true, PatchLayout::globalLfoOffset (lfo) + f.offset, &f, globalDisplay));
                }

            for (int eg = 0; eg < PatchLayout::globalEgCount; ++eg)
                for (int i = 0; i < PatchLayout::numGlobalEgFields; ++i)
                {
                    auto& f = PatchLayout::globalEgFields[i];
                    // For eg 3 the release field gives parameter 44 + 3 = 47 and absolute offset
                    // 76 + 20 * 3 + 12 = 148.
                    r.push_back (withDisplay (f.nrpnParameter + eg, true, PatchLayout::globalEgOffset (eg) + f.offset, &f, globalDisplay));
                }

            for (int i = 0; i < PatchLayout::numGlobalFields; ++i)
            {
                auto& f = PatchLayout::globalFields[i];
                // These offsets are absolute already, so no block base is added.
                r.push_back (withDisplay (f.nrpnParameter, true, f.offset, &f, globalDisplay));
            }

            return r;
        }();
        return rows;
    }

    const std::vector<ParameterField>& buildPage()
    {
        static const std::vector<ParameterField> rows = [] {
            std::vector<ParameterField> r;

            for (int i = 0; i < PatchLayout::numPageFields; ++i)
            {
                auto& f = PatchLayout::pageFields[i];
                // The offset stays relative to the block, since one row stands for the field in
                // every page block; recordOffset adds the block's base.
                r.push_back (withDisplay (f.nrpnParameter, false, f.offset, &f, pageDisplay));
            }

            return r;
        }();
        return rows;
    }

    /** Parameter number -> row, for the 128 numbers an NRPN LSB can carry. */
    using Index = std::array<const ParameterField*, 128>;

    // Stores addresses of the vector's elements, so it must be given a vector that outlives the
    // index and is not resized. Numbers without a row stay null.
    Index buildIndex (const std::vector<ParameterField>& rows)
    {
        Index index {};
        for (auto& row : rows)
        {
            // Checked in debug builds only, so a row added to the layout tables must itself keep
            // to 0..127, block number included.
            jassert (row.parameter >= 0 && row.parameter < 128);
            jassert (index[(size_t) row.parameter] == nullptr);   // one row per parameter number
            index[(size_t) row.parameter] = &row;
        }
        return index;
    }
}

const std::vector<ParameterField>& ParameterTable::globalParameters() { return buildGlobal(); }
const std::vector<ParameterField>& ParameterTable::pageParameters()   { return buildPage(); }

const ParameterField* ParameterTable::find (int page, int parameter)
{
    // Rejects numbers outside the array before they are used as an index.
    if (parameter < 0 || parameter >= 128)
        return nullptr;

    static const Index globalIndex = buildIndex (buildGlobal());
    static const Index pageIndex = buildIndex (buildPage());

    // The same number means different things on the two sides: parameter 5 is the second LFO's
    // frequency on page 0 but egDepth on page 3.
    return (page <= 0 ? globalIndex : pageIndex)[(size_t) parameter];
}

int ParameterTable::recordOffset (int page, int parameter)
{
    auto* row = find (page, parameter);

    if (row == nullptr)
        return -1;

    // A row that is not global is found only for pages from 1 up, so pageBlockOffset cannot return
    // -1 here. Page 3, parameter 30 gives 424 + 74 = 498.
    return row->global ? row->offset : PatchLayout::pageBlockOffset (page) + row->offset;
}
