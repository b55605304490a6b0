#include "model/ParameterData.h"
#include "model/ParameterTable.h"

#include <cstring>

namespace
{
    // Parameters whose value is a signed modulation amount.
    bool isBipolarAmount (int parameter) noexcept
    {
        switch (parameter)
        {
            case 5: case 20: case 26: case 30: case 31: case 35: case 36: case 40:
            case 41: case 45: case 46: case 50: case 51: case 55: case 56:
                return true;
            default:
                return false;
        }
    }

    constexpr int clockSyncPanel = 46;
    constexpr int egChoicePanel = 56;
    // What the EG choice sends for "EG": any value above 3 means the page's own envelope.
    constexpr int ownEnvelopeChoice = 4;

    /** Value of a field of the shown patch; 0 without a patch or a field. */
    int shownValue (const uint8_t* shown, int page, int parameter)
    {
        auto* row = ParameterTable::find (page, parameter);

        if (shown == nullptr || row == nullptr)
            return 0;

        auto* record = reinterpret_cast<const tAllParams*> (shown);
        return record->read (ParameterTable::recordOffset (page, parameter), row->field->type);
    }
}

ParameterData::ParameterData (int subIdToUse) : subId (subIdToUse) {}

void ParameterData::initialise (int panelControlIdToUse, int pageToUse, int parameterToUse, const juce::String& nameToUse)
{
    panelControlId = panelControlIdToUse;
    page = pageToUse;
    parameter = parameterToUse;
    createdParameter = parameterToUse;
    name = nameToUse;

    // The order matters: a later rule may override what an earlier one set.
    if (parameter == 1)
    {
        if (PatchLayout::isPitchPage (page))
        {
            max = 12000;
            noOffset = true;
            defaultValue = 6000;
        }
        else if (page == 1)
        {
            min = -4095;
        }
    }

    if (subId == comboControl)
        min = (panelControlId == clockSyncPanel) ? -33 : 0;

    if (parameter <= 56)
    {
        if (isBipolarAmount (parameter))
            min = -4095;
        else if (parameter >= 11 && parameter <= 14)
            defaultValue = 4095;
    }

    incrementStep = (panelControlId == 3 || panelControlId == 10 || panelControlId == 17) ? 100 : 75;
    if (parameter > 63 && page > 0)
        incrementStep = 1;

    // The current value starts inside the limits and encoded, so a control sent before it was
    // ever loaded sends a value it could hold.
    setValue (panelValue);
}

void ParameterData::setChoiceControl (std::unique_ptr<ParameterControl> c, int itemCount)
{
    control = std::move (c);
    incrementStep = 1;

    // A choice without items would leave max below min; keep the limits a range.
    max = juce::jmax (min, itemCount - 1);

    // The clock-sync choice holds "OFF" (0) and the divisions (-1..-33): a positive value would
    // show "OFF" while it sent a rate.
    if (isClockSyncChoice())
        max = 0;
    setValue (panelValue);
}

void ParameterData::setToggleControl (std::unique_ptr<ParameterControl> c)
{
    control = std::move (c);
    min = 0;
    max = 1;
    setValue (panelValue);
}

bool ParameterData::isClockSyncChoice() const noexcept
{
    return panelControlId == clockSyncPanel && subId == comboControl;
}

bool ParameterData::isClockSyncRate() const noexcept
{
    return panelControlId == clockSyncPanel && subId != comboControl;
}

void ParameterData::setValue (int v)
{
    panelValue = clamp (v);
    encode();
}

void ParameterData::setValueFromPatch (int v)
{
    if (control != nullptr)
        control->showValue (*this, clamp (v), v);

    setValue (v);
}

juce::String ParameterData::getComboText() const
{
    return control != nullptr ? control->getText() : juce::String();
}

bool ParameterData::isEgChoice() const noexcept
{
    return panelControlId == egChoicePanel && subId == comboControl;
}

int ParameterData::envelopeFlagBit() const noexcept
{
    if (subId != toggleControl)
        return 0;

    return panelControlId == 53 ? egRepeatBit : (panelControlId == 54 ? egRestartBit : 0);
}

int ParameterData::getSentValue() const noexcept
{
    if (isEgChoice())
        return panelValue <= 0 ? ownEnvelopeChoice : panelValue - 1;

    if (const int bit = envelopeFlagBit())
        return (otherFlags & ~bit & (egRepeatBit | egRestartBit)) | (panelValue > 0 ? bit : 0);

    return panelValue;
}

void ParameterData::encode() noexcept
{
    // Within the limits the value is never negative once offset, so plain division splits it.
    nrpnValue = getSentValue() + (noOffset ? 0 : 8192);
    msb = (uint8_t) (nrpnValue / 128);
    lsb = (uint8_t) (nrpnValue % 128);
}

NRPNmessage_t ParameterData::toNRPNmessage() const noexcept
{
    NRPNmessage_t m;
    m.page = (uint8_t) (page & 0xFF);
    m.parameter = (uint8_t) parameter;
    m.valueMSB = msb;
    m.valueLSB = lsb;
    return m;
}

uint32_t ParameterData::convertParameterDataToNRPN() const noexcept
{
    auto m = toNRPNmessage();
    uint32_t packed;
    std::memcpy (&packed, &m, sizeof (packed));
    return packed;
}

NRPNmessage_t ParameterData::convertBufferToNRPN (const uint8_t* bytes) noexcept
{
    NRPNmessage_t m;
    m.page = bytes[0];
    m.parameter = bytes[1];
    m.valueMSB = bytes[2];
    m.valueLSB = bytes[3];
    return m;
}

bool ParameterData::applySendAddressing (SendAddressing& state, const uint8_t* shown)
{
    if (fixedPage)
        return true;

    page = state.currentPage;

    const int e = state.egChoice;
    const int l = state.lfoChoice;
    const bool globalEg = e >= 0 && e <= 3;
    const bool validLfo = l >= 0 && l <= 3;

    // An envelope control addresses global EG e on page 0, or the page's own envelope.
    auto toEnvelope = [&] (int globalFirst, int pageParameter)
    {
        if (globalEg) { page = 0; parameter = globalFirst + e; }
        else          { parameter = pageParameter; }
    };

    // LFOx controls always address a global LFO; with no valid choice there is nothing to send to.
    auto toLfo = [&] (int globalFirst)
    {
        page = 0;
        parameter = globalFirst + (validLfo ? l : 0);
        return validLfo;
    };

    switch (panelControlId)
    {
        case 45:
            if (subId == comboControl)
                return toLfo (80);

            if (subId == toggleControl || subId == mainControl)
            {
                if (! toLfo (76))
                    return false;

                // The icon has no widget of its own: re-send what the synthesizer already holds
                // rather than a value of 0 that would switch single-shot off.
                if (subId == mainControl)
                    setValue (shownValue (shown, 0, parameter));
            }
            return true;

        case 46:
            if (subId == secondCombo)
                return toLfo (72);
            return toLfo (4);

        case 47:
            parameter = (subId == comboControl) ? 80 : 20;
            if (subId == comboControl)
                state.lfoChoice = panelValue;
            return true;

        case 48:
            parameter = createdParameter;
            // As on panel 45, the icon re-sends the waveform the panel shows instead of 0.
            if (subId == mainControl)
            {
                parameter = 85;
                setValue (shownValue (shown, page, parameter));
            }
            return true;

        case 51: toEnvelope (subId == comboControl ? 88 : 12, subId == comboControl ? 71 : 10);  return true;
        case 52: toEnvelope (subId == comboControl ? 104 : 20, subId == comboControl ? 75 : 11); return true;
        case 55: toEnvelope (44, 14);                                                             return true;

        case 53:
        case 54:
            if (subId != toggleControl)
            {
                toEnvelope (panelControlId == 53 ? 28 : 36, panelControlId == 53 ? 12 : 13);
                return true;
            }
            else
            {
                toEnvelope (96, 72);

                // Repeat and restart share one value. The toggle holds only its own flag (what it
                // shows); the other comes from the envelope it addresses now, so a change sends
                // exactly the flag it names.
                otherFlags = shownValue (shown, page, parameter) & (egRepeatBit | egRestartBit);
                encode();
                return true;
            }

        case 56:
            parameter = (subId == comboControl) ? 70 : 5;
            if (subId == comboControl)
                state.egChoice = getSentValue();
            return true;

        default:
            // Modulation routes and the page LFO panels send the parameter they were created with.
            parameter = createdParameter;
            return true;
    }
}
