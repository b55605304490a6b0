#include "sim/SimLossyLink.h"
#include "midi/MIDITransceiver.h"

#include <cmath>
#include <vector>

double SimLossyLink::paceOfChoice (int rateChoice) noexcept
{
    // A paced message is due its offset twice over at the rate after the first: spaced by
    // twice its length.
    return (double) MIDITransceiver::sendRateForChoice (rateChoice) / 2.0;
}

void SimLossyLink::setLossyAbove (int rateChoice) noexcept
{
    lossyAbove = juce::jlimit (0, 7, rateChoice);

    // Half way (on the scale the choices step along) between the chosen pace and the next
    // faster one: the chosen rate is carried whole, the next faster is not, whatever the
    // rounding of due times.
    limitBytesPerSecond = lossyAbove > 1 ? paceOfChoice (lossyAbove) * std::sqrt (1.0 / 0.55) : 0.0;
}

juce::MidiMessage SimLossyLink::carry (const juce::MidiMessage& message)
{
    const double stamp = message.getTimeStamp();
    const int length = message.getRawDataSize();

    if (! message.isSysEx() || stamp <= 0.0)
        return message;

    const bool measured = lastStamp > 0.0 && stamp > lastStamp && lastLength > 0;
    const double pace = measured ? (double) lastLength * 1000.0 / (stamp - lastStamp) : 0.0;
    lastStamp = stamp;
    lastLength = length;

    if (limitBytesPerSecond <= 0.0 || pace <= limitBytesPerSecond || length < 4)
        return message;

    if (++tooFast % dropEvery != 0)
        return message;

    // The byte in the middle goes: the message still starts with F0 and ends with F7, as a
    // cable that skips a byte leaves it.
    const auto* raw = message.getRawData();
    std::vector<juce::uint8> shorter (raw, raw + length);
    shorter.erase (shorter.begin() + length / 2);
    ++bytesDropped;
    return juce::MidiMessage (shorter.data(), (int) shorter.size(), stamp);
}
