/*
 * Turns NRPN messages and page resets into field writes in a patch image. A message's page and
 * parameter select a table row, the value is brought into that row's range, and storeValue puts it
 * in the form the record uses. The entry points differ in who makes the record valid again: write
 * leaves that to its caller, applyParameterChange and resetParameterInPatch reseal the patch
 * themselves, and the two store variants hand a function to PatchStore::modifyActivePatch.
 */
#include "model/PatchParameterWriter.h"
#include "model/ParameterTable.h"
#include "model/PatchStore.h"
#include "model/ParameterDisplay.h"

namespace
{
    constexpr int egChoiceParameter = 70;
    constexpr int lfoChoiceParameter = 80;

    /** Stores a control value, already within the field's range, in the field's form. */
    void storeValue (tAllParams& patch, int page, const ParameterField& row, int value) noexcept
    {
        // The form decides the conversion: main values also need the page's offset, EG times are
        // held as times instead of control values, and any other form is written as it comes.
        switch (row.field->form)
        {
            case PatchFieldForm::mainValue:
                patch.setMainValue (page, value);
                break;

            case PatchFieldForm::egTime:
                patch.write (ParameterTable::recordOffset (page, row.parameter), row.field->type,
                             ParameterDisplay::convertEGValueToTime (value));
                break;

            case PatchFieldForm::plain:
            default:
                patch.write (ParameterTable::recordOffset (page, row.parameter), row.field->type, value);
                break;
        }
    }
}

PatchParameterWriter::Outcome PatchParameterWriter::write (tAllParams& patch, const NRPNmessage_t& message) noexcept
{
    const int page = message.page;
    auto* row = ParameterTable::find (page, message.parameter);
    auto outcome = Outcome::ignored;

    if (row != nullptr)
    {
        // The pitch pages carry their main value raw, without the 8192 offset.
        const bool rawPitch = row->field->form == PatchFieldForm::mainValue && PatchLayout::isPitchPage (page);
        // The 14-bit value of a pitch page skips the field's range here, because setMainValue
        // limits it to 0..16383 and caps the tripled result.
        const int value = rawPitch ? message.value14()
                                   : ParameterDisplay::checkNRPNValue (row->field->minValue, row->field->maxValue, message);

        storeValue (patch, page, *row, value);

        // A global field numbered 70 or 80 is excluded, so it counts as an ordinary write.
        outcome = (! row->global && (row->parameter == egChoiceParameter || row->parameter == lfoChoiceParameter))
                    ? Outcome::choiceWritten
                    : Outcome::written;
    }

    return outcome;
}

PatchParameterWriter::Outcome PatchParameterWriter::applyParameterChange (tAllParams& patch,
                                                                          const NRPNmessage_t& message) noexcept
{
    const auto outcome = write (patch, message);
    patch.reseal();
    return outcome;
}

PatchParameterWriter::Outcome PatchParameterWriter::applyToActivePatch (PatchStore& store, const NRPNmessage_t& message)
{
    auto outcome = Outcome::ignored;
    store.modifyActivePatch ([&] (tAllParams& patch) { outcome = write (patch, message); });
    return outcome;
}

bool PatchParameterWriter::reset (tAllParams& patch, int page) noexcept
{
    // Tested before the loop, since the rows' record offsets are computed from the page.
    if (PatchLayout::blockIndex (page) < 0)
        return false;

    for (auto& row : ParameterTable::pageParameters())
    {
        // The main value's reset is the centre of its range: raw 6000 on the pitch pages, else 0.
        const bool pitchMain = row.field->form == PatchFieldForm::mainValue && PatchLayout::isPitchPage (page);
        // On a pitch page setMainValue triples the 6000 again, so 18000 less the page's
        // valueOffset is what gets stored.
        storeValue (patch, page, row, pitchMain ? PatchLayout::pitchCentre / 3 : row.field->resetValue);
    }

    return true;
}

bool PatchParameterWriter::resetParameterInPatch (tAllParams& patch, const NRPNmessage_t& message) noexcept
{
    if (! reset (patch, message.page))
        return false;

    patch.reseal();
    return true;
}

bool PatchParameterWriter::resetPageOfActivePatch (PatchStore& store, const NRPNmessage_t& message)
{
    // Page 0 has no block: the store is left alone rather than resealed for nothing.
    if (PatchLayout::blockIndex (message.page) < 0)
        return false;

    store.modifyActivePatch ([&] (tAllParams& patch) { reset (patch, message.page); });
    return true;
}
