/*
 * Hands each fuzz input to ConvertRawMidiCheck and aborts, with its message on stderr, when that
 * message is not empty.
 */
#include "fuzz/ConvertRawMidiCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto failure = ConvertRawMidiCheck::checkInput (data, size);

    if (! failure.empty())
    {
        std::fprintf (stderr, "convertRawMIDI check failed: %s\n", failure.c_str());
        std::abort();
    }

    return 0;
}
