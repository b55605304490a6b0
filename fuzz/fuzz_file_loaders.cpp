/*
 * Prepares JUCE and the fixture ahead of the first input, then requires FileLoadCheck to accept
 * each input's outcome.
 */
#include "fuzz/FileLoadCheck.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzTarget::initialiseJuce();
    FileLoadCheck::fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzTarget::require (FileLoadCheck::checkInput (data, size), "file loading");
    return 0;
}
