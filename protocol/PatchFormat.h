#pragma once

#include <cstdint>

// The patch record as the synthesizer stores and sends it, as far as the checksum and the
// transfers need to know it; its fields are the model's (tAllParams, PatchLayout).

/** Size of one patch record, the same image the synthesizer stores and sends. */
constexpr int PATCH_SIZE = 4096;

/** Patches in one bank, and the size of a bank image (records back to back, no header). */
constexpr int PATCHES_PER_BANK = 50;
constexpr int PATCH_BANK_SIZE = PATCH_SIZE * PATCHES_PER_BANK;

/** The characters "mpa5" read as a little-endian 32-bit word: the tag of a patch record. */
constexpr uint32_t PATCH_MAGIC = 0x3561706D;
