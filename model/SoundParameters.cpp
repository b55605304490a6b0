/*
 * Builds one table that gives each patch parameter its kind, control range and whether a control
 * reaches it, then answers lookups by address. The addresses come from PatchValues, and describe()
 * starts from the parameter table's limits and narrows them to what the page's controls can give.
 * all() fills the table on first use and keeps its order. find() turns page and number into a
 * position in that table, so both hand out the same entries for the life of the program.
 */
#include "model/SoundParameters.h"
#include "model/PanelTable.h"
#include "model/ParameterTable.h"
#include "model/PatchLayout.h"

namespace
{
    // A global LFO rate counts as continuous here too; describe() gives it its own kind
    // afterwards, on page 0 only.
    bool isContinuousDisplay (DisplayKind kind)
    {
        switch (kind)
        {
            case DisplayKind::mainValue:
            case DisplayKind::amount:
            case DisplayKind::secondAmount:
            case DisplayKind::egDelay:
            case DisplayKind::egTime:
            case DisplayKind::lfoRate:
                return true;
            case DisplayKind::plainNumber:
            case DisplayKind::choice:
                break;
        }

        return false;
    }

    /** The option box of a page for parameter 64 or 65, or null when the page has none. */
    const PanelChoice* optionBox (int page, int parameter)
    {
        for (auto& spec : PanelTable::all())
            if (spec.page == page)
            {
                for (auto* choice : { &spec.combo, &spec.secondCombo })
                    if (choice->isPresent() && choice->parameter == parameter)
                        return choice;

                // The first entry for the page settles the answer, so a page whose boxes serve
                // other parameters ends the search here.
                return nullptr;
            }

        return nullptr;
    }

    // Every address must have a row in the parameter table, since the range is read from its
    // field. An entry begins as a controlled choice, and the cases below change only what differs.
    SoundParameter describe (ParameterAddress address)
    {
        auto* row = ParameterTable::find (address.page, address.parameter);
        jassert (row != nullptr);

        SoundParameter p { address, SoundParameter::Kind::choice, row->field->minValue, row->field->maxValue, false, true };

        if (isContinuousDisplay (row->display))
            p.kind = SoundParameter::Kind::continuous;

        if (address.page == 0)
        {
            // The fields without a control: global settings rather than the sound.
            p.globalSetting = (address.parameter >= 52 && address.parameter <= 54)
                           || (address.parameter >= 64 && address.parameter <= 67);
            p.hasControl = ! p.globalSetting;

            if (row->display == DisplayKind::lfoRate)
                p.kind = SoundParameter::Kind::lfoRate;

            return p;
        }

        switch (address.parameter)
        {
            case SoundParameters::mainValue:
                // The knob's range: the pitch pages take raw 0..12000, MASTER Pitch is bipolar,
                // every other main knob turns from 0.
                if (PatchLayout::isPitchPage (address.page))
                    p.minValue = 0, p.maxValue = 12000;
                else if (address.page != SoundParameters::masterPitch)
                    p.minValue = 0;
                break;

            case SoundParameters::egChoice:
                p.kind = SoundParameter::Kind::envelopeChoice;
                break;

            case SoundParameters::optionA:
            case SoundParameters::optionB:
                // The last item's index caps the range, as a box with three items can give only 0
                // to 2. A smaller field maximum still wins.
                if (auto* box = optionBox (address.page, address.parameter))
                    p.maxValue = juce::jmin (p.maxValue, box->items.size() - 1);
                else
                    p.hasControl = false;
                break;

            default:
                break;
        }

        return p;
    }
}

const std::vector<SoundParameter>& SoundParameters::all()
{
    static const std::vector<SoundParameter> parameters = []
    {
        std::vector<SoundParameter> result;

        for (auto address : PatchValues::allParameters())
            result.push_back (describe (address));

        return result;
    }();

    return parameters;
}

const SoundParameter* SoundParameters::find (ParameterAddress address)
{
    constexpr int pages = 36, numbers = 128;

    // Looked up for every parameter of every draw: an index by address.
    static const std::vector<int> index = []
    {
        std::vector<int> i ((size_t) (pages * numbers), -1);
        auto& parameters = all();

        for (size_t n = 0; n < parameters.size(); ++n)
            i[(size_t) (parameters[n].address.page * numbers + parameters[n].address.parameter)] = (int) n;

        return i;
    }();

    // Both bounds matter before indexing: page 1 with number 130 would land on 258, the slot of
    // page 2, number 2.
    if (address.page < 0 || address.page >= pages || address.parameter < 0 || address.parameter >= numbers)
        return nullptr;

    const int n = index[(size_t) (address.page * numbers + address.parameter)];
    return n < 0 ? nullptr : &all()[(size_t) n];
}
