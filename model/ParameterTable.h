#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <vector>

#include "model/PatchLayout.h"

/** How the Edit tab shows a parameter's value. */
enum class DisplayKind
{
    plainNumber,
    mainValue,
    amount,
    secondAmount,
    egDelay,
    egTime,
    lfoRate,
    choice
};

/**
    One NRPN parameter: the record field it lands in (from the record layout)
    and how its value is shown.

    A global (page-0) parameter names one field at an absolute offset; a page
    parameter names the field at `offset` inside whichever page block the
    message's page selects.
*/
struct ParameterField
{
    int parameter;              ///< NRPN parameter number (the NRPN LSB)
    bool global;                ///< true: page 0; false: every page block
    int offset;                 ///< absolute offset (global) or offset inside the page block
    const PatchField* field;    ///< the record field: width, range, stored form, reset value
    DisplayKind display;
    bool showPlus;              ///< positive amounts and percentages are shown with a "+"
};

/**
    The NRPN parameter table: every page-0 and page parameter number, the
    record field it addresses and its display kind.

    Record facts (offset, width, range, stored form, reset value) come from the
    record layout and are not repeated here; this table adds the NRPN numbering
    of the global blocks and the display facts. The writer of incoming changes,
    the page reset, the value display and the tests all read it.
*/
class ParameterTable
{
public:
    ParameterTable() = delete;

    /** Field of an NRPN parameter: page 0 (and below) looks in the global fields, every other
        page in the page-block fields. Null when the parameter names no field. */
    static const ParameterField* find (int page, int parameter);

    /** All rows, in record order, for whoever must walk them (the page reset, tests). */
    static const std::vector<ParameterField>& globalParameters();
    static const std::vector<ParameterField>& pageParameters();

    /** Byte offset in the record of the field a (page, parameter) pair addresses, or -1. */
    static int recordOffset (int page, int parameter);
};
