/*
 * Carries copies of MIDI messages from the port threads to a single reader through one ring per
 * lane. Each recording call ends in the raw-byte overload, which fills a preallocated slot, stamps
 * it with a number shared by the lanes and then publishes it. The reader merges the lanes by that
 * number. Listening must have started once before anything is recorded, since that is what
 * allocates the rings.
 */
#include "midi/MidiMonitorTap.h"

// The ring keeps one slot empty to tell full from empty, so 2 is the smallest size that can hold a
// record.
MidiMonitorTap::MidiMonitorTap (int eventsPerLane)
    : capacity (juce::jmax (2, eventsPerLane))
{
}

MidiMonitorTap::~MidiMonitorTap() = default;

void MidiMonitorTap::setClock (Clock newClock)
{
    clock = std::move (newClock);
}

double MidiMonitorTap::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

//==============================================================================
void MidiMonitorTap::record (Lane lane, MidiMonitorEvent::Direction direction, bool synthPort,
                             const juce::String& portName, const juce::MidiMessage& message) noexcept
{
    record (lane, direction, synthPort, portName, message.getRawData(), message.getRawDataSize());
}

void MidiMonitorTap::record (Lane lane, MidiMonitorEvent::Direction direction, bool synthPort,
                             const juce::String& portName, const juce::MidiBuffer& buffer) noexcept
{
    for (const auto metadata : buffer)
        record (lane, direction, synthPort, portName, metadata.data, metadata.numBytes);
}

void MidiMonitorTap::record (Lane lane, MidiMonitorEvent::Direction direction, bool synthPort,
                             const juce::String& portName, const uint8_t* data, int size) noexcept
{
    auto& queue = *lanes[lane];
    int start1, size1, start2, size2;
    queue.fifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
    {
        dropped.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    auto& e = queue.events[(size_t) (size1 > 0 ? start1 : start2)];
    // Taken only after a free slot is found, so a dropped message uses up no number.
    e.sequence = nextSequence.fetch_add (1, std::memory_order_relaxed);
    e.timeMs = now();
    e.direction = direction;
    e.synthPort = synthPort;
    e.setMessage (data, size);
    e.setPortName (portName);
    // Publishes the slot, so every field must be written before this; the reader could otherwise
    // copy a half-filled record.
    queue.fifo.finishedWrite (1);
}

//==============================================================================
void MidiMonitorTap::startListening()
{
    // Producers reach the lanes only after seeing the flag, which is set after this.
    for (auto& lane : lanes)
        if (lane == nullptr)
            lane = std::make_unique<LaneQueue> (capacity);

    discardPending();
    listening.store (true, std::memory_order_release);
}

void MidiMonitorTap::stopListening()
{
    listening.store (false, std::memory_order_release);
}

void MidiMonitorTap::discardPending() noexcept
{
    // Moves only the read positions, which belong to the reader's side, so a producer finishing a
    // late record is not disturbed.
    for (auto& lane : lanes)
        if (lane != nullptr)
            lane->fifo.finishedRead (lane->fifo.getNumReady());
}

int MidiMonitorTap::getNumReady() const noexcept
{
    int n = 0;
    for (auto& lane : lanes)
        if (lane != nullptr)
            n += lane->fifo.getNumReady();
    return n;
}

int MidiMonitorTap::read (MidiMonitorEvent* destination, int maxEvents) noexcept
{
    // The lanes are created together, so the first one stands for all.
    if (lanes[0] == nullptr)
        return 0;

    // What each lane holds now; records committed meanwhile wait for the next read.
    struct Span { int start1, size1, start2, size2, taken; };
    Span spans[numLanes];

    for (int l = 0; l < numLanes; ++l)
    {
        auto& s = spans[l];
        lanes[l]->fifo.prepareToRead (lanes[l]->fifo.getNumReady(), s.start1, s.size1, s.start2, s.size2);
        s.taken = 0;
    }

    auto at = [this, &spans] (int l, int i) -> const MidiMonitorEvent&
    {
        const auto& s = spans[l];
        // A span may wrap round the ring's end: with 8 slots and 3 records from slot 6, the sizes
        // are 2 and 1, and i = 2 gives slot 0 + 2 - 2 = 0.
        return lanes[l]->events[(size_t) (i < s.size1 ? s.start1 + i : s.start2 + i - s.size1)];
    };

    // Each lane is in order; merging them gives the one order across the ports.
    int n = 0;

    // Takes the lowest number among the lane heads: lanes holding 4, 7 and 5 yield 4, 5, 7. With
    // maxEvents 2, record 7 stays queued.
    while (n < maxEvents)
    {
        int next = -1;

        for (int l = 0; l < numLanes; ++l)
        {
            const auto& s = spans[l];
            if (s.taken < s.size1 + s.size2
                 && (next < 0 || at (l, s.taken).sequence < at (next, spans[next].taken).sequence))
                next = l;
        }

        if (next < 0)
            break;

        destination[n++] = at (next, spans[next].taken++);
    }

    // Slots are released only after copying, because a producer may overwrite them at once.
    for (int l = 0; l < numLanes; ++l)
        lanes[l]->fifo.finishedRead (spans[l].taken);

    return n;
}
