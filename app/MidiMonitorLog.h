#pragma once

#include "app/MidiMonitorFilter.h"
#include "app/MidiMonitorLine.h"

#include <memory>

/**
    The MIDI monitor's lines: the last maxLines of them, in a ring of records taken once,
    so that its memory stays the same under any flood. Adding a line to a full log
    overwrites the oldest.

    The filter picks the lines shown; the shown lines are kept as a second ring of line
    numbers, updated as lines come and go, so that adding a line costs the same whatever
    the filter and a new filter costs one pass over the lines kept.

    Message thread only.
*/
class MidiMonitorLog
{
public:
    static constexpr int maxLines = 10000;

    MidiMonitorLog();
    ~MidiMonitorLog();

    /** Adds a line, dropping the oldest when the log is full. */
    void add (const MidiMonitorLine& line) noexcept;

    /** Forgets every line; the number of lines added so far is kept. */
    void clear() noexcept;

    /** Lines kept: at most maxLines. */
    int getNumLines() const noexcept                { return (int) (added - first); }
    /** Line i of those kept, 0 being the oldest. */
    const MidiMonitorLine& getLine (int i) const noexcept;
    /** Every line ever added, including those since dropped or cleared. */
    juce::uint64 getNumAdded() const noexcept       { return added; }

    //==============================================================================
    void setFilter (const MidiMonitorFilter& newFilter) noexcept;
    const MidiMonitorFilter& getFilter() const noexcept     { return filter; }

    /** Lines the filter shows, oldest first. */
    int getNumShown() const noexcept                { return shownCount; }
    const MidiMonitorLine& getShownLine (int i) const noexcept;

    /** The lines shown, one per row of text, with a heading row: what Save writes. */
    juce::String shownLinesAsText() const;

    /** Bytes this log holds; the same from construction on. */
    static constexpr size_t storageBytes() noexcept
    {
        return sizeof (MidiMonitorLine) * maxLines + sizeof (juce::uint64) * maxLines;
    }

private:
    MidiMonitorLine& slot (juce::uint64 number) noexcept    { return lines[(size_t) (number % maxLines)]; }

    std::unique_ptr<MidiMonitorLine[]> lines;
    // Line numbers of the lines shown, a ring parallel to the lines: never more than those kept.
    std::unique_ptr<juce::uint64[]> shown;
    juce::uint64 added = 0, first = 0;
    int shownStart = 0, shownCount = 0;
    MidiMonitorFilter filter;

    JUCE_DECLARE_NON_COPYABLE (MidiMonitorLog)
};
