#pragma once

#include <cstdint>

/** Command codes of the synthesizer's SysEx messages (byte 7 of every message). */
namespace SysExCommand
{
    enum : uint8_t
    {
        bulkFlash          = 12,  ///< request: whole memory backup; data: the backup image
        restorePart        = 13,  ///< data to the synth: one part of a memory restore
        infoRequest        = 14,  ///< request: device information
        setupRequest       = 15,  ///< request: global setup data
        screenshotRequest  = 16,  ///< request: display screenshot
        statusRequest      = 17,  ///< request: status
        getPatch           = 20,  ///< request: current patch
        getPatchBank       = 21,  ///< request: patch bank (value = bank index)
        getPattern         = 25,  ///< request: current pattern
        getPatternBank     = 26,  ///< request: pattern bank (value = bank index)
        getSequence        = 30,  ///< request: current sequence
        getSequenceBank    = 31,  ///< request: sequence bank (value = bank index)
        screenshotPlain    = 40,  ///< data from the synth: 4096-byte screenshot
        info               = 42,  ///< data from the synth: device information
        screenshotRLE      = 43,  ///< data from the synth: run-length compressed screenshot
        setupData          = 45,  ///< data both ways: global setup data
        patch              = 50,  ///< data both ways: one patch
        patchBank          = 51,  ///< data both ways: 50 patches
        pattern            = 55,  ///< data both ways: one pattern
        patternBank        = 56,  ///< data both ways: 8 patterns
        sequence           = 60,  ///< data both ways: one sequence
        sequenceBank       = 61,  ///< data both ways: 8 sequences
        status             = 62,  ///< data from the synth: status block
        firmware           = 70   ///< firmware packets to the synth
    };
}

/** Packet types in byte 8 of a data packet. */
namespace SysExPacketType
{
    enum : uint8_t
    {
        first  = 0x47,  ///< first packet of several
        middle = 0x48,  ///< middle packet
        last   = 0x49,  ///< last packet (also the only packet of a one-packet reply)
        only   = 0x4A   ///< only packet of a short transfer from the editor
    };
}
