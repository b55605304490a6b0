#include "midi/FifoMidi.h"

#include <cstring>

FifoMidi::FifoMidi (int sizeToUse)
    : juce::AbstractFifo (sizeToUse),
      buffer ((size_t) sizeToUse, true),
      size (sizeToUse)
{
}

bool FifoMidi::addToFifo (const uint8_t* data, int n)
{
    if (n < 0 || getFreeSpace() < n)
        return false;

    if (n == 0)
        return true;

    int start1, size1, start2, size2;
    prepareToWrite (n, start1, size1, start2, size2);

    // prepareToWrite can only hand out less than asked when another writer raced us,
    // which the single-producer rule forbids; refuse rather than commit a torn message.
    if (size1 + size2 < n)
        return false;

    copySomeData (buffer + start1, data, size1);
    copySomeData (buffer + start2, data + size1, size2);
    finishedWrite (size1 + size2);
    return true;
}

void FifoMidi::readFromFifo (uint8_t* destination, int n)
{
    if (n <= 0)
        return;

    int start1, size1, start2, size2;
    prepareToRead (n, start1, size1, start2, size2);

    copySomeData (destination, buffer + start1, size1);
    copySomeData (destination + size1, buffer + start2, size2);
    finishedRead (size1 + size2);
}

bool FifoMidi::isAnyDataReady() const
{
    return getNumReady() > 0;
}

void FifoMidi::copySomeData (uint8_t* destination, const uint8_t* source, int n)
{
    if (n > 0)
        std::memcpy (destination, source, (size_t) n);
}

int FifoMidi::readAllFromFifo (uint8_t* destination, int granularity)
{
    if (granularity <= 0)
        return 0;

    const int ready = getNumReady();
    const int wholeRecords = granularity * (ready / granularity);
    readFromFifo (destination, wholeRecords);

    // Writers commit whole records, so this equals the number that was ready; returning
    // what was actually read keeps a caller from ever walking bytes it never received.
    return wholeRecords;
}
