#include "model/PatchParameterWriter.h"
#include "model/ParameterTable.h"
#include "protocol/Utilities.h"

namespace
{
    constexpr int egChoiceParameter = 70;
    constexpr int lfoChoiceParameter = 80;

    /** Stores a control value, already within the field's range, in the field's form. */
    void store (tAllParams& patch, int page, const ParameterField& row, int value) noexcept
    {
        switch (row.field->form)
        {
            case PatchFieldForm::mainValue:
                patch.setMainValue (page, value);
                break;

            case PatchFieldForm::egTime:
                patch.write (ParameterTable::recordOffset (page, row.parameter), row.field->type,
                             Utilities::convertEGValueToTime (value));
                break;

            case PatchFieldForm::plain:
            default:
                patch.write (ParameterTable::recordOffset (page, row.parameter), row.field->type, value);
                break;
        }
    }
}

PatchParameterWriter::Outcome PatchParameterWriter::applyParameterChange (tAllParams& patch,
                                                                          const NRPNmessage_t& message) noexcept
{
    const int page = message.page;
    auto* row = ParameterTable::find (page, message.parameter);
    auto outcome = Outcome::ignored;

    if (row != nullptr)
    {
        // The pitch pages carry their main value raw, without the 8192 offset.
        const bool rawPitch = row->field->form == PatchFieldForm::mainValue && PatchLayout::isPitchPage (page);
        const int value = rawPitch ? message.value14()
                                   : Utilities::checkNRPNValue (row->field->minValue, row->field->maxValue, message);

        store (patch, page, *row, value);

        outcome = (! row->global && (row->parameter == egChoiceParameter || row->parameter == lfoChoiceParameter))
                    ? Outcome::choiceWritten
                    : Outcome::written;
    }

    patch.reseal();
    return outcome;
}

bool PatchParameterWriter::resetParameterInPatch (tAllParams& patch, const NRPNmessage_t& message) noexcept
{
    const int page = message.page;

    if (PatchLayout::blockIndex (page) < 0)
        return false;

    for (auto& row : ParameterTable::pageParameters())
    {
        // The main value's reset is the centre of its range: raw 6000 on the pitch pages, else 0.
        const bool pitchMain = row.field->form == PatchFieldForm::mainValue && PatchLayout::isPitchPage (page);
        store (patch, page, row, pitchMain ? PatchLayout::pitchCentre / 3 : row.field->resetValue);
    }

    patch.reseal();
    return true;
}
