#pragma once

#include "protocol/MIDIProcessor.h"

/** Lists the ports and opens the first one of each of the engine's four lists (synthesizer
    and DAW, in and out), as the latency benchmarks' engines need on their virtual ports. */
inline void openFirstPortOfEveryList (MIDIProcessor& engine)
{
    for (bool input : { true, false })
        for (bool isSynth : { true, false })
        {
            engine.updateDeviceList (input, isSynth);
            engine.openDevice (input, isSynth, 0);
        }
}
