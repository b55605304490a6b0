/*
 * Turns a parameter's value into the text a user reads, and converts values between message,
 * control and stored form. getParameterDisplay looks up the parameter's table row, whose display
 * kind selects a time, an LFO rate, a choice text, a plain number or, through amountOrValue, a
 * unit that also depends on the page. Digits beyond those shown are cut off, not rounded. Nothing
 * is kept between calls. Choice names and negative LFO rates come from the control bound to the
 * ParameterData, so their text is empty when none is bound.
 */
#include "model/ParameterDisplay.h"
#include "model/ParameterData.h"
#include "model/ParameterTable.h"

#include <cmath>

namespace
{
    /** k / 10^decimals written with exactly that many decimals. Every fraction shown is an
        integer count of tenths, hundredths or thousandths, so integer arithmetic gives the
        exact digits without any rounding of binary fractions. */
    juce::String scaled (int64_t k, int decimals)
    {
        int64_t unit = 1;
        for (int i = 0; i < decimals; ++i)
            unit *= 10;

        // The sign is taken off first because the whole part alone would lose it: -50 with two
        // decimals has whole part 0 and must still read "-0.50".
        const bool negative = k < 0;
        const auto magnitude = negative ? -k : k;

        juce::String text (negative ? "-" : "");
        text << juce::String (magnitude / unit);

        // Without the padding, 105 with two decimals would read "1.5" instead of "1.05".
        if (decimals > 0)
            text << "." << juce::String (magnitude % unit).paddedLeft ('0', decimals);

        return text;
    }

    juce::String withPlus (bool plus, const juce::String& text)
    {
        return plus ? "+" + text : text;
    }

    enum class PageClass { global, master, pitch, filter, other };

    PageClass classOf (int page)
    {
        if (page <= 0)                          return PageClass::global;
        if (page == 1)                          return PageClass::master;
        if (PatchLayout::isPitchPage (page)) return PageClass::pitch;
        if (page == 24 || page == 27 || page == 31) return PageClass::filter;
        return PageClass::other;
    }

    juce::String percent (int v, bool plusWhenPositive)
    {
        // The division drops the fraction and the plus follows the result, so 40 gives 0 and reads
        // "0 %", without a sign.
        const int p = v * 100 / 4095;
        return withPlus (plusWhenPositive && p > 0, juce::String (p) + " %");
    }

    juce::String cents (int c)
    {
        if (c >= 100 || c <= -100)
            return withPlus (c > 0, scaled (c, 2) + " semi-tones");

        return withPlus (c > 0, juce::String (c) + " cents");
    }

    juce::String filterFrequency (int v, int page)
    {
        if (v > 4095)
            return "?";

        // The factor is the frequency at value 0. The exponent doubles it every 333 steps, the
        // same scale octaves() uses for the amounts of these pages.
        const float k = page == 24 ? 25.621048f : 38.850418f;
        const int f = (int) (k * expf ((float) v * 0.0020815232f));

        if (f > 23999)  return "24.0 kHz";
        if (f > 10000)  return scaled (f / 100, 1) + " kHz";
        if (f > 1000)   return scaled (f / 10, 2) + " kHz";
        return juce::String (f) + " Hz";
    }

    juce::String octaves (int v)
    {
        // 333 steps make an octave, so q counts hundredths: 333 gives 100, "+1.00 octave". From
        // ten octaves on, one decimal is kept: 4095 gives 122, "+12.2 octave".
        const int q = v * 100 / 333;

        if (q >= 1000 || q <= -1000)
            return withPlus (q > 0, scaled (v * 100 / 3330, 1) + " octave");

        return withPlus (q > 0, scaled (q, 2) + " octave");
    }

    juce::String lfoRate (const ParameterData& data, int v)
    {
        if (v > 8379)
            return "3835 Hz";

        if (v < 0)
            return data.getComboText();

        const auto x = (uint32_t) ParameterDisplay::convertLFOrate (v);
        uint32_t h;

        // Each branch computes x * 840000 / 2^19, in thousandths of a hertz. The higher ranges
        // shift x down before multiplying because 4095 * 840000 = 3439800000 already nears the
        // 32-bit limit. The largest x, 2393898, gives 3835371, the "3835 Hz" returned above for
        // anything beyond the range.
        if (x <= 4095)       h = (x * 840000u) >> 19;
        else if (x <= 65535) h = ((x >> 2) * 210000u) >> 15;
        else                 h = ((x >> 8) * 210000u) >> 9;

        if (h > 100000) return juce::String (h / 1000) + " Hz";
        if (h > 10000)  return scaled (h / 100, 1) + " Hz";
        if (h > 1000)   return scaled (h / 10, 2) + " Hz";
        return scaled (h, 3) + " Hz";
    }

    juce::String amountOrValue (DisplayKind kind, bool showPlus, int v, int page)
    {
        switch (classOf (page))
        {
            case PageClass::master:
            case PageClass::pitch:
                if (kind == DisplayKind::secondAmount)
                    return percent (v, showPlus);

                // The pitch pages keep their main value in thirds of a cent around 6000.
                if (kind == DisplayKind::mainValue && classOf (page) == PageClass::pitch)
                    return cents ((3 * v - 18000) / 3);

                // 75 steps make a semitone: 75 gives 100 cents, "+1.00 semi-tones".
                return cents (v * 100 / 75);

            case PageClass::filter:
                if (kind == DisplayKind::mainValue)    return filterFrequency (v, page);
                if (kind == DisplayKind::secondAmount) return withPlus (v > 0, juce::String (v * 100 / 4095) + " %");
                return octaves (v);

            case PageClass::global:
            case PageClass::other:
            default:
                return percent (v, showPlus);
        }
    }
}

int ParameterDisplay::checkNRPNValue (int low, int high, const NRPNmessage_t& message) noexcept
{
    // Zero travels as 8192, which is MSB 64 and LSB 0.
    const int v = message.value14() - 8192;
    return v < low ? low : (v > high ? high : v);
}

int ParameterDisplay::checkValuePitch (const NRPNmessage_t& message) noexcept
{
    return juce::jmin (3 * message.value14(), 36000);
}

int ParameterDisplay::convertEGValueToTime (int v) noexcept
{
    if (v <= 0)
        return 312076;

    return (int) (expf ((float) -v / 394.76f) * 312076.0f);
}

int ParameterDisplay::convertEGTimeToValue (int time) noexcept
{
    if (time <= 0)
        return 4095;

    // Both directions truncate, and the limits absorb what overshoots: 4095 is stored as 9, which
    // comes back as 4126 and is limited to 4095. Times above 312076 give a negative logarithm and
    // end at 0.
    const int v = (int) (logf (312076.0f / (float) time) * 394.76f);
    return juce::jlimit (0, 4095, v);
}

int ParameterDisplay::convertLFOrate (int v) noexcept
{
    v = juce::jlimit (-8379, 8379, v);
    // The largest v keeps v * v / 274 * v just below 2^31.
    return v + ((v * v / 274) * v) / 900;
}

juce::String ParameterDisplay::getTimeString (int t)
{
    // Each divisor leaves a count of the last decimal shown: 243000 / 1000 = 243, "2.43 seconds".
    if (t > 999999) return scaled (t / 10000, 1) + " seconds";
    if (t > 99999)  return scaled (t / 1000, 2) + " seconds";
    if (t > 9999)   return juce::String (t / 100) + " ms";
    if (t > 999)    return scaled (t / 10, 1) + " ms";
    return scaled (t, 2) + " ms";
}

juce::String ParameterDisplay::getParameterDisplay (const ParameterData* data)
{
    if (data == nullptr)
        return "?";

    const int v = data->getPanelValue();
    const int page = data->getPage();
    auto* field = ParameterTable::find (page, data->getParameter());

    if (field == nullptr)
        return juce::String (v);

    switch (field->display)
    {
        case DisplayKind::choice:
            return data->getComboText();

        case DisplayKind::egTime:
        {
            if (v < 1)
                return getTimeString (100);

            // Beyond the control's range the stored time reaches 0; show the shortest time instead
            // of dividing by it.
            const auto time = (uint32_t) juce::jmax (1, convertEGValueToTime (v));
            // The stored number shrinks as the time grows, hence the division: 4095 is stored as
            // 9, and 31207600 / 9 = 3467511 units of 10 microseconds, "34.6 seconds".
            return getTimeString ((int) (31207600u / time));
        }

        case DisplayKind::egDelay:
            // 1680 steps make a second: 1680 gives 100000 units, "1.00 seconds". The product is
            // formed in 64 bits so that it cannot overflow.
            return getTimeString ((int) ((int64_t) v * 100000 / 1680));

        case DisplayKind::lfoRate:
            return lfoRate (*data, v);

        case DisplayKind::mainValue:
        case DisplayKind::amount:
        case DisplayKind::secondAmount:
            return amountOrValue (field->display, field->showPlus, v, page);

        case DisplayKind::plainNumber:
        default:
            return juce::String (v);
    }
}
