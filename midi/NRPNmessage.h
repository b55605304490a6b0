#pragma once

#include <cstdint>

/**
    One parameter change as it travels over MIDI: NRPN controller 99 carries page,
    98 parameter, 6 valueMSB and 38 valueLSB. The same four bytes, in this order,
    are the records of the editor's parameter-edit queue.
*/
struct NRPNmessage_t
{
    uint8_t page = 0;       ///< controller 99, the parameter page
    uint8_t parameter = 0;  ///< controller 98, the parameter within the page
    uint8_t valueMSB = 0;   ///< controller 6, upper 7 bits of the 14-bit value
    uint8_t valueLSB = 0;   ///< controller 38, lower 7 bits of the 14-bit value

    /** The 14-bit value, valueMSB * 128 + valueLSB. */
    int getValue() const noexcept { return valueMSB * 128 + valueLSB; }
};

static_assert (sizeof (NRPNmessage_t) == 4, "the edit queue carries NRPN records as 4 bytes");

/** Which parts of the NRPN being received have arrived; flags are only ever set. */
using NRPNinit_t = uint32_t;

/** Flags of NRPNinit_t. */
enum : NRPNinit_t
{
    nrpnPageReceived      = 1,
    nrpnParameterReceived = 2,
    nrpnValueMSBReceived  = 4
};
