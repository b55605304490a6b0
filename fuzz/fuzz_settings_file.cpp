/*
 * Gets JUCE and the fixture ready once, then requires SettingsFileCheck to pass for each input it
 * is given.
 */
#include "fuzz/SettingsFileCheck.h"
#include "fuzz/FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzTarget::initialiseJuce();
    SettingsFileCheck::fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzTarget::require (SettingsFileCheck::checkInput (data, size), "settings file");
    return 0;
}
