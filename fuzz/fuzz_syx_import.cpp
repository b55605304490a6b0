/*
 * Requires SyxImportCheck to pass each input, without any initialise step.
 */
#include "fuzz/FuzzTarget.h"
#include "fuzz/SyxImportCheck.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzTarget::require (SyxImportCheck::checkInput (data, size), ".syx import");
    return 0;
}
