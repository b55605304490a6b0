/*
 * Keeps the lines under running numbers: those from first up to but not including added are held,
 * each in the slot given by its number modulo maxLines. The second ring stores these numbers, not
 * slots, in ascending order. Adding, clearing and refiltering must keep both rings in step, so a
 * shown number always refers to a line still held.
 */
#include "app/MidiMonitorLog.h"

MidiMonitorLog::MidiMonitorLog()
    : lines (new MidiMonitorLine[(size_t) maxLines]),
      shown (new juce::uint64[(size_t) maxLines])
{
}

MidiMonitorLog::~MidiMonitorLog() = default;

void MidiMonitorLog::add (const MidiMonitorLine& line) noexcept
{
    if (added - first == (juce::uint64) maxLines)
    {
        // The oldest line goes; if it was shown, it is the oldest one shown.
        if (shownCount > 0 && shown[(size_t) shownStart] == first)
        {
            shownStart = (shownStart + 1) % maxLines;
            --shownCount;
        }

        ++first;
    }

    const auto number = added++;
    slot (number) = line;

    if (filter.accepts (line))
        shown[(size_t) ((shownStart + shownCount++) % maxLines)] = number;
}

void MidiMonitorLog::clear() noexcept
{
    // No record is erased: the range of held numbers merely becomes empty, and later lines
    // overwrite the slots.
    first = added;
    shownStart = shownCount = 0;
}

const MidiMonitorLine& MidiMonitorLog::getLine (int i) const noexcept
{
    jassert (i >= 0 && i < getNumLines());
    // With first = 5 and i = 9998 the number is 10003, which lies in slot 3.
    return lines[(size_t) ((first + (juce::uint64) i) % maxLines)];
}

const MidiMonitorLine& MidiMonitorLog::getShownLine (int i) const noexcept
{
    jassert (i >= 0 && i < shownCount);
    return lines[(size_t) (shown[(size_t) ((shownStart + i) % maxLines)] % maxLines)];
}

void MidiMonitorLog::setFilter (const MidiMonitorFilter& newFilter) noexcept
{
    filter = newFilter;
    shownStart = shownCount = 0;

    for (auto number = first; number < added; ++number)
        if (filter.accepts (slot (number)))
            shown[(size_t) shownCount++] = number;
}

juce::String MidiMonitorLog::shownLinesAsText() const
{
    juce::MemoryOutputStream out;
    out << "Time (ms)\tPort\tDirection\tKind\tMessage\n";

    for (int i = 0; i < shownCount; ++i)
        out << getShownLine (i).toText() << "\n";

    return out.toString();
}
