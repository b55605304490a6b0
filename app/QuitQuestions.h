#pragma once

#include <JuceHeader.h>
#include <functional>
#include <vector>

/**
    Everything that is settled before the program quits, in one list and one order.

    Each entry has two ways of being settled. When the user quits from the window (close
    button, Ctrl+Q, the desktop's quit), ask() runs: it may ask a question and returns false
    to keep the program open, which ends the round (nothing after it is asked). When a signal
    quits the program there is no one to answer, and withoutAsking() runs instead: it does
    what is safe with no answer and may say so on the standard error.

    The owner adds the entries once, in the order they are to be asked; the first one that
    keeps the program open stops the round, so the most pressing question goes first.
    Message thread only.
*/
class QuitQuestions
{
public:
    struct Entry
    {
        /** A short name, for checks and for reading the order. */
        juce::String name;
        /** Asked when quitting from the window; false keeps the program open. None: true. */
        std::function<bool()> ask;
        /** Run instead when a signal quits the program. None: nothing to do. */
        std::function<void()> withoutAsking;
    };

    /** Adds an entry after those already there. */
    void add (Entry entry);

    /** Runs every entry's ask() in order; false as soon as one keeps the program open. */
    bool askAll() const;

    /** Runs every entry's withoutAsking() in order. */
    void settleWithoutAsking() const;

    /** The entries' names, in the order they are asked. */
    juce::StringArray getNames() const;

private:
    std::vector<Entry> entries;
};
