/*
 * Starts JUCE and builds the fixture before any input arrives, then requires ScreenshotDecodeCheck
 * to pass each input.
 */
#include "fuzz/FuzzTarget.h"
#include "fuzz/ScreenshotDecodeCheck.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzTarget::initialiseJuce();
    ScreenshotDecodeCheck::fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzTarget::require (ScreenshotDecodeCheck::checkInput (data, size), "screenshot decoding");
    return 0;
}
