#pragma once

#include <JuceHeader.h>
#include "midi/NRPNmessage.h"
#include "model/PatchRecord.h"

#include <vector>

/** An NRPN parameter's address: page 0 for the global fields, 1..35 for a page block. */
struct ParameterAddress
{
    int page;
    int parameter;

    bool operator== (const ParameterAddress& o) const noexcept  { return page == o.page && parameter == o.parameter; }
};

/**
    Reads a patch the way the synthesizer is told to set it: the value of each NRPN
    parameter, and the message that sets it. What this reads, sent back as that message,
    gives the same bytes again for every value an NRPN message can store.
*/
class PatchValues
{
public:
    PatchValues() = delete;

    /** Every parameter of a patch once: the global ones, then each page block through the
        page the Edit tab uses for it (1..29, 31, 32, 33, 35). */
    static const std::vector<ParameterAddress>& allParameters();

    /** A parameter's value in control units: a page's main value with its offset (a third of it
        on the pitch pages), an envelope time as the knob value that stores exactly that time
        when there is one, any other field as it is. 0 for an address that names no field. */
    static int controlValue (const tAllParams& patch, ParameterAddress address);

    /** The message that sets the parameter to the value it has in the patch. */
    static NRPNmessage_t messageFor (const tAllParams& patch, ParameterAddress address);

    /** A message for a control value (the pitch pages' main value goes without the offset). */
    static NRPNmessage_t messageWithValue (ParameterAddress address, int controlValue);

    /** True when the parameter's field holds different bytes in the two patches. */
    static bool differs (const tAllParams& a, const tAllParams& b, ParameterAddress address);

    /** The parameters whose fields differ, in the order of allParameters. */
    static std::vector<ParameterAddress> differences (const tAllParams& a, const tAllParams& b);
};
