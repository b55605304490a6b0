/*
 * Assembles and splits 32-bit numbers one byte at a time with shifts, so neither the host's byte
 * order nor the address's alignment affects the result.
 */
#include "protocol/Utilities.h"

uint32_t Utilities::read32 (int offset, const uint8_t* data) noexcept
{
    const uint8_t* p = data + offset;
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

void Utilities::write32 (uint32_t value, int offset, uint8_t* data) noexcept
{
    uint8_t* p = data + offset;
    p[0] = (uint8_t) value;
    p[1] = (uint8_t) (value >> 8);
    p[2] = (uint8_t) (value >> 16);
    p[3] = (uint8_t) (value >> 24);
}
