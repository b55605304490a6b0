#pragma once

#include "model/PatchValues.h"

#include <set>

/**
    The parameters the user has locked against mutation: a knob right-clicked on the Edit
    tab keeps its value whatever "Mutate" does. Kept in the settings as text, one
    "page.parameter" pair per parameter, separated by spaces ("3.1 24.11 0.21").
*/
class ParameterLocks
{
public:
    ParameterLocks() = default;

    bool isLocked (ParameterAddress address) const;
    void setLocked (ParameterAddress address, bool locked);
    /** Locks an unlocked parameter and unlocks a locked one; returns the new state. */
    bool toggle (ParameterAddress address);

    int size() const noexcept                  { return (int) keys.size(); }
    void clear()                               { keys.clear(); }

    /** The settings text. */
    juce::String toString() const;
    /** Reads settings text; pairs that name no parameter the Edit tab reaches are left out. */
    static ParameterLocks fromString (const juce::String& text);

    bool operator== (const ParameterLocks& other) const   { return keys == other.keys; }

private:
    static int keyOf (ParameterAddress a) noexcept      { return a.page * 128 + a.parameter; }
    std::set<int> keys;
};
