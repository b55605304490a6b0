/*
 * Walks one list in the order of adding, either asking until an entry objects or settling every
 * entry without questions.
 */
#include "app/QuitQuestions.h"

void QuitQuestions::add (Entry entry)
{
    entries.push_back (std::move (entry));
}

bool QuitQuestions::askAll() const
{
    // An entry without ask is skipped and so counts as consent; an empty list returns true.
    for (const auto& entry : entries)
        if (entry.ask && ! entry.ask())
            return false;

    return true;
}

void QuitQuestions::settleWithoutAsking() const
{
    for (const auto& entry : entries)
        if (entry.withoutAsking)
            entry.withoutAsking();
}

juce::StringArray QuitQuestions::getNames() const
{
    juce::StringArray names;

    for (const auto& entry : entries)
        names.add (entry.name);

    return names;
}
