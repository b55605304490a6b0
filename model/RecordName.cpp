#include "model/RecordName.h"
#include "model/PatchLayout.h"

#include <cstring>

namespace
{
    constexpr int nameLength = PatchLayout::nameLength;

    bool isPrintable (uint8_t c) noexcept    { return c >= 32 && c <= 126; }

    // The text cut to 16 characters as UTF-8 over 16 spaces, with its terminator:
    // the common first step of the string forms of naming.
    void writeCutText (const juce::String& text, char* buffer17)
    {
        std::memset (buffer17, ' ', nameLength);
        buffer17[nameLength] = 0;
        text.substring (0, nameLength).copyToUTF8 (buffer17, (size_t) nameLength + 1);
    }
}

juce::String RecordName::getName (const uint8_t* record)
{
    // A local buffer rather than a shared static one: names are read on the
    // engine's thread and the message thread at once.
    char name[nameLength + 1];

    for (int i = 0; i < nameLength; ++i)
    {
        const uint8_t c = record[PatchLayout::nameOffset + i];
        name[i] = isPrintable (c) ? (char) c : ' ';
    }

    name[nameLength] = 0;
    return juce::String (name);
}

void RecordName::setName (const juce::String& text, uint8_t* record)
{
    char scratch[nameLength + 1];
    writeCutText (text, scratch);
    setName (reinterpret_cast<const uint8_t*> (scratch), record);
}

void RecordName::setName (const uint8_t* raw16, uint8_t* record)
{
    for (int i = 0; i < nameLength; ++i)
        record[PatchLayout::nameOffset + i] = isPrintable (raw16[i]) ? raw16[i] : (uint8_t) ' ';
}

void RecordName::populateNameBuffer (const juce::String& text, char* buffer17)
{
    writeCutText (text, buffer17);
}
