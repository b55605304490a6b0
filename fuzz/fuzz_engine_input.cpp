/*
 * Sets up JUCE and the check's fixture before the first input, then requires EngineInputCheck to
 * pass each one.
 */
#include "fuzz/EngineInputCheck.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzTarget::initialiseJuce();
    EngineInputCheck::fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzTarget::require (EngineInputCheck::checkInput (data, size), "engine input");
    return 0;
}
