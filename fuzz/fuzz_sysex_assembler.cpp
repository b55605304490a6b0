/*
 * Passes each input to SysExAssemblerCheck, whose non-empty result is printed to stderr and ends
 * the process by abort.
 */
#include "fuzz/SysExAssemblerCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto failure = SysExAssemblerCheck::checkInput (data, size);

    if (! failure.empty())
    {
        std::fprintf (stderr, "SysEx assembler check failed: %s\n", failure.c_str());
        std::abort();
    }

    return 0;
}
