#include "model/PatchMorph.h"
#include "model/ParameterTable.h"
#include "model/PatchLayout.h"
#include "model/PatchParameterWriter.h"
#include "model/SoundParameters.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    int widthOf (PatchFieldType type) noexcept
    {
        return type == PatchFieldType::u8 ? 1 : (type == PatchFieldType::int16 ? 2 : 4);
    }

    bool takesNearerEnd (const SoundParameter& p, int a, int b)
    {
        switch (p.kind)
        {
            case SoundParameter::Kind::continuous:  return false;
            // A clock division has no neighbour among the free-running rates.
            case SoundParameter::Kind::lfoRate:     return a < 0 || b < 0;
            case SoundParameter::Kind::choice:
            case SoundParameter::Kind::envelopeChoice:
                break;
        }

        return true;
    }
}

tAllParams PatchMorph::blend (const tAllParams& a, const tAllParams& b, double position)
{
    const double t = juce::jlimit (0.0, 1.0, position);
    auto result = a;

    for (auto& p : SoundParameters::all())
    {
        auto* row = ParameterTable::find (p.address.page, p.address.parameter);
        const int offset = ParameterTable::recordOffset (p.address.page, p.address.parameter);

        if (row == nullptr || offset < 0)
            continue;

        const auto type = row->field->type;

        if (row->field->form == PatchFieldForm::mainValue)
        {
            // The sound is the stored value plus the page's offset, and the offsets of the two
            // patches may differ: the result keeps the first patch's offset (the synthesizer
            // applies its own to what it is sent), so the sum is what is blended.
            const int block = offset - PatchLayout::pageValue;
            const auto offsetA = (juce::int64) a.readInt16 (block + PatchLayout::pageValueOffset);
            const auto sumA = (juce::int64) a.readInt32 (offset) + offsetA;
            const auto sumB = (juce::int64) b.readInt32 (offset) + (juce::int64) b.readInt16 (block + PatchLayout::pageValueOffset);

            if (t <= 0.0 || sumA == sumB)
                continue;

            const auto sum = t >= 1.0 ? sumB : (juce::int64) juce::roundToInt ((double) sumA + (double) (sumB - sumA) * t);
            result.writeInt32 (offset, (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                                           (juce::int64) std::numeric_limits<int>::max(), sum - offsetA));

            if (t < 1.0)
                PatchParameterWriter::write (result, PatchValues::messageFor (result, p.address));
            continue;
        }

        const int stored = a.read (offset, type), other = b.read (offset, type);

        if (t <= 0.0 || stored == other)
            continue;

        if (t >= 1.0 || takesNearerEnd (p, stored, other))
        {
            if (t >= 0.5)
                std::memcpy (result.bytes + offset, b.bytes + offset, (size_t) widthOf (type));
            continue;
        }

        result.write (offset, type, juce::roundToInt (stored + (other - stored) * t));

        // The in-between value the synthesizer can be told: what an NRPN message stores for it.
        PatchParameterWriter::write (result, PatchValues::messageFor (result, p.address));
    }

    result.reseal();
    return result;
}
