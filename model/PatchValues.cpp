/*
 * Translates between a patch record's stored fields and the NRPN messages that set them. An
 * address of page and parameter is looked up in the parameter table, which gives the field's
 * offset, type and form; the value read there is turned into a control value and packed into two
 * 7-bit halves. Comparing two records walks the same address list and tests each field's bytes.
 */
#include "model/PatchValues.h"
#include "model/ParameterTable.h"
#include "model/ParameterDisplay.h"

#include <cstring>

namespace
{
    int fieldBytes (PatchFieldType type) noexcept
    {
        switch (type)
        {
            case PatchFieldType::u8:    return 1;
            case PatchFieldType::int16: return 2;
            case PatchFieldType::int32: break;
        }

        return 4;
    }

    /** The knob value whose EG time is `time`, when one exists; the display's conversion
        alone can land one step off, which would not store the same time again. */
    int egValueOfTime (int time)
    {
        const int v = ParameterDisplay::convertEGTimeToValue (time);

        // The converted value is tried first, then its neighbours, each checked by converting
        // back. If none gives exactly this time, the unadjusted conversion is returned as the
        // nearest guess.
        for (int candidate : { v, v + 1, v - 1 })
            if (candidate >= 0 && candidate <= 4095 && ParameterDisplay::convertEGValueToTime (candidate) == time)
                return candidate;

        return v;
    }
}

const std::vector<ParameterAddress>& PatchValues::allParameters()
{
    // Built once on first use, so the returned reference stays valid and later calls cost nothing.
    static const std::vector<ParameterAddress> addresses = []
    {
        std::vector<ParameterAddress> a;

        for (auto& row : ParameterTable::globalParameters())
            a.push_back ({ 0, row.parameter });

        // Pages 30 and 34 share their blocks with 29 and 35; blocks 33..35 are never addressed.
        for (int page = 1; page <= 35; ++page)
            if (page != 30 && page != 34)
                for (auto& row : ParameterTable::pageParameters())
                    a.push_back ({ page, row.parameter });

        return a;
    }();

    return addresses;
}

int PatchValues::controlValue (const tAllParams& patch, ParameterAddress address)
{
    auto* row = ParameterTable::find (address.page, address.parameter);
    const int offset = ParameterTable::recordOffset (address.page, address.parameter);

    // An address without a table row or a place in the record reads as 0, which a caller can't
    // tell from a stored 0.
    if (row == nullptr || offset < 0)
        return 0;

    switch (row->field->form)
    {
        case PatchFieldForm::mainValue: return patch.getMainValue (address.page);
        case PatchFieldForm::egTime:    return egValueOfTime (patch.read (offset, row->field->type));
        case PatchFieldForm::plain:     break;
    }

    return patch.read (offset, row->field->type);
}

NRPNmessage_t PatchValues::messageWithValue (ParameterAddress address, int value)
{
    const bool raw = address.parameter == 1 && PatchLayout::isPitchPage (address.page);
    // Signed values are centred on 8192: -1 becomes 8191, sent as MSB 63 and LSB 127. Clamping
    // keeps both halves within 7 bits.
    const int value14 = juce::jlimit (0, 16383, value + (raw ? 0 : 8192));

    NRPNmessage_t m;
    m.page = (uint8_t) address.page;
    m.parameter = (uint8_t) address.parameter;
    m.valueMSB = (uint8_t) (value14 >> 7);
    m.valueLSB = (uint8_t) (value14 & 0x7F);
    return m;
}

NRPNmessage_t PatchValues::messageFor (const tAllParams& patch, ParameterAddress address)
{
    return messageWithValue (address, controlValue (patch, address));
}

bool PatchValues::differs (const tAllParams& a, const tAllParams& b, ParameterAddress address)
{
    auto* row = ParameterTable::find (address.page, address.parameter);
    const int offset = ParameterTable::recordOffset (address.page, address.parameter);

    if (row == nullptr || offset < 0)
        return false;

    // Compares stored bytes, not control values, so different EG times count as different even if
    // they convert to the same knob value.
    return std::memcmp (a.bytes + offset, b.bytes + offset, (size_t) fieldBytes (row->field->type)) != 0;
}

std::vector<ParameterAddress> PatchValues::differences (const tAllParams& a, const tAllParams& b)
{
    std::vector<ParameterAddress> result;

    // Results keep the list's order: page 0 first, then ascending pages.
    for (auto& address : allParameters())
        if (differs (a, b, address))
            result.push_back (address);

    return result;
}
