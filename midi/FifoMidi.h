#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    A lock-free byte queue from one producing thread to one consuming thread.

    MIDI input threads and the user interface append whole messages or records;
    the engine thread drains everything that is ready in one go. A write either
    fits whole or is refused whole, so the reader never sees part of a message.
    As with juce::AbstractFifo, a queue of capacity N holds at most N - 1 bytes.
*/
class FifoMidi : public juce::AbstractFifo
{
public:
    /** Allocates a ring of the given number of bytes. */
    explicit FifoMidi (int size);

    /** Appends all n bytes, or nothing when they do not fit; returns true when appended. */
    bool addToFifo (const uint8_t* data, int n);

    /** Removes up to n bytes, as many as are ready, into destination. */
    void readFromFifo (uint8_t* destination, int n);

    /** True when at least one byte is ready. */
    bool isAnyDataReady() const;

    /** Plain copy of n bytes. */
    static void copySomeData (uint8_t* destination, const uint8_t* source, int n);

    /** Removes every whole record of the given granularity that is ready and returns
        the number of bytes removed. The destination must hold getTotalSize() bytes. */
    int readAllFromFifo (uint8_t* destination, int granularity);

    /** The capacity given at construction. */
    int getSize() const noexcept { return size; }

private:
    juce::HeapBlock<uint8_t> buffer;
    int size;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FifoMidi)
};
