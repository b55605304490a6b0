/*
 * Turns message sizes into finishing times by carrying one busy-until moment from call to call.
 */
#include "sim/SimCable.h"

#include <algorithm>

void SimCable::setByteRate (double bytesPerSecond) noexcept
{
    byteRate = std::max (0.0, bytesPerSecond);
}

double SimCable::schedule (double nowMs, int size) noexcept
{
    const double start = std::max (nowMs, busyUntil);

    if (byteRate <= 0.0)
    {
        busyUntil = start;
        return start;
    }

    // At 3125 bytes per second, 10 bytes handed to an idle cable at 100 ms are through at 103.2
    // ms.
    busyUntil = start + (double) std::max (0, size) * 1000.0 / byteRate;
    return busyUntil;
}
