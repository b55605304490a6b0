/*
 * Turns a transfer's byte counts and remaining time into display text, and hands out transfer ids.
 * describe() builds its line from getFraction(), describeAmount() and describeDuration(), reading
 * the fields afresh on each call. The id counter is the one piece of state kept between calls.
 */
#include "midi/TransferStatus.h"

#include <atomic>

TransferId TransferStatus::newId() noexcept
{
    // Counting up before returning makes the first id 1, so 0 stays free for the scheduler's "none
    // given"; the atomic keeps ids distinct across threads.
    static std::atomic<TransferId> last { 0 };
    return ++last;
}

double TransferStatus::getFraction() const noexcept
{
    if (bytesTotal <= 0)
        return 0.0;

    return juce::jlimit (0.0, 1.0, (double) bytesDone / (double) bytesTotal);
}

juce::String TransferStatus::noun() const
{
    // The scheduler names an upload by what it carries.
    if (what == "Firmware")
        return "firmware upload";

    const auto lower = what.toLowerCase();

    if (! sending || lower.endsWith ("restore") || lower.endsWith ("send") || lower.endsWith ("upload"))
        return lower;

    return lower + " send";
}

juce::String TransferStatus::percentText() const
{
    return juce::String (juce::roundToInt (getFraction() * 100.0)) + " %";
}

juce::int64 TransferStatus::payloadShare (juce::int64 done, juce::int64 total, juce::int64 payload)
{
    if (payload <= 0)
        return done;

    if (total <= 0)
        return 0;

    // Scales in double and rounds to nearest, with done held within 0..total: 87 of 174 wire bytes
    // with a payload of 128 gives 64.
    return (juce::int64) ((double) juce::jlimit ((juce::int64) 0, total, done) * (double) payload / (double) total + 0.5);
}

juce::String TransferStatus::describeAmount (juce::int64 done, juce::int64 total)
{
    auto inUnit = [] (juce::int64 bytes, double unit)
    {
        return juce::String ((double) bytes / unit, 1);
    };

    // The total picks the unit for both figures, so 500000 of 3145732 reads "0.5 of 3.1 MB".
    if (total >= 1000000)
        return inUnit (done, 1.0e6) + " of " + inUnit (total, 1.0e6) + " MB";

    if (total >= 1000)
        return inUnit (done, 1.0e3) + " of " + inUnit (total, 1.0e3) + " kB";

    return juce::String (done) + " of " + juce::String (total) + " bytes";
}

juce::String TransferStatus::describeDuration (double seconds)
{
    // Rounding up before choosing the format turns 59.2 into "1:00", never "60 s".
    const auto whole = (juce::int64) std::ceil (juce::jmax (0.0, seconds));

    if (whole < 60)
        return juce::String (whole) + " s";

    const auto h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
    const auto twoDigits = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };

    if (h > 0)
        return juce::String (h) + ":" + twoDigits (m) + ":" + twoDigits (s);

    return juce::String (m) + ":" + twoDigits (s);
}

juce::String TransferStatus::describe() const
{
    if (! running)
        return {};

    juce::String text;
    text << (sending ? "Sending " : "Receiving ") << what
         << " - " << juce::roundToInt (getFraction() * 100.0) << "%"
         << " - " << describeAmount (bytesDone, bytesTotal);

    // A negative secondsLeft leaves the time out.
    if (secondsLeft >= 0.0)
        text << " - " << describeDuration (secondsLeft) << " left";

    return text;
}
