#pragma once

/** A fault the simulated synthesizer can put into its replies, on request. */
enum class SimFault
{
    none,
    wrongChecksum,        ///< the trailer does not match the item (the item itself is intact)
    wrongLength,          ///< the item is one 32-bit word longer than its command carries, with a matching trailer
                          ///< (a compressed screenshot, which may have any length, is cut to half instead)
    foreignManufacturer,  ///< every packet carries another manufacturer's identifier
    cutShort,             ///< the reply stops half way: the first half of its packets (or of a lone packet's payload)
    silence,              ///< no reply at all
    garbage               ///< in place of the reply, a few SysEx messages of random data bytes under no known header
};
