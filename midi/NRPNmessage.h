#pragma once

#include <cstdint>

/**
    One NRPN parameter change as it travels between the threads and over the
    wire: controller 99 carries `page`, 98 `parameter`, 6 `valueMSB` and 38
    `valueLSB`. The 14-bit value is valueMSB * 128 + valueLSB.

    The same four bytes, in this order, are the records of the edit queue, so
    the layout is fixed: four plain bytes, no padding.
*/
struct NRPNmessage_t
{
    uint8_t page = 0;        ///< parameter page, 0..35
    uint8_t parameter = 0;   ///< parameter within the page, 0..127
    uint8_t valueMSB = 0;    ///< upper 7 bits of the 14-bit value
    uint8_t valueLSB = 0;    ///< lower 7 bits of the 14-bit value

    /** The 14-bit value, 0..16383 for well-formed messages. */
    int value14() const noexcept { return (valueMSB << 7) + valueLSB; }
};

static_assert (sizeof (NRPNmessage_t) == 4, "NRPNmessage_t is a 4-byte wire and queue record");

/** Which parts of the NRPN now arriving have been seen; an RPN selection or a reset of every
    controller clears the parameter parts. */
using NRPNinit_t = uint32_t;

/** Bits of NRPNinit_t. */
enum : NRPNinit_t
{
    nrpnPageReceived = 1,
    nrpnParameterReceived = 2,
    nrpnValueMSBReceived = 4
};
