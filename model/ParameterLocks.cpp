/*
 * Keeps a set of locked parameters and converts it to and from settings text. Page and parameter
 * are packed into one integer key, which toString splits again, so a parameter number must stay
 * below 128 to survive the round trip.
 */
#include "model/ParameterLocks.h"
#include "model/SoundParameters.h"

bool ParameterLocks::isLocked (ParameterAddress address) const
{
    return keys.count (keyOf (address)) != 0;
}

void ParameterLocks::setLocked (ParameterAddress address, bool locked)
{
    if (locked)
        keys.insert (keyOf (address));
    else
        keys.erase (keyOf (address));
}

bool ParameterLocks::toggle (ParameterAddress address)
{
    const bool locked = ! isLocked (address);
    setLocked (address, locked);
    return locked;
}

juce::String ParameterLocks::toString() const
{
    juce::StringArray pairs;

    // The set is ordered, so equal locks give equal text, sorted by page and then parameter: key
    // 395 is 3 * 128 + 11, "3.11".
    for (int key : keys)
        pairs.add (juce::String (key / 128) + "." + juce::String (key % 128));

    return pairs.joinIntoString (" ");
}

ParameterLocks ParameterLocks::fromString (const juce::String& text)
{
    ParameterLocks locks;

    for (auto& pair : juce::StringArray::fromTokens (text, " ", ""))
    {
        const auto page = pair.upToFirstOccurrenceOf (".", false, false);
        const auto parameter = pair.fromFirstOccurrenceOf (".", false, false);

        // containsOnly accepts an empty string, hence the separate isEmpty tests. A bad pair is
        // skipped and the rest are still read.
        if (! page.containsOnly ("0123456789") || ! parameter.containsOnly ("0123456789")
             || page.isEmpty() || parameter.isEmpty() || page.length() > 3 || parameter.length() > 3)
            continue;

        const ParameterAddress address { page.getIntValue(), parameter.getIntValue() };

        if (SoundParameters::find (address) != nullptr)
            locks.setLocked (address, true);
    }

    return locks;
}
