/*
 * Checks what a fresh SimMemory contains and what makeInitPatch writes. Records are reached by
 * pointer into a bank image, at the record's index times its size, and are then judged by their
 * own header, checksum and name. The first test walks all the patch, pattern and sequence banks,
 * then the preset programs and the current sound, and ends with places outside the memory. The
 * second reads one initialised patch through the same layout tables that PatchLayout offers the
 * editor.
 */
#include "tests/SimTestSupport.h"
#include "model/PatchRecord.h"
#include "protocol/crcCalculator.h"
#include "model/PatchLayout.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"

#include <cstring>
#include <set>

TEST (SimMemory, ANewInstrumentHoldsValidRecordsEverywhere)
{
    SimMemory memory;
    // Indexed by bank number, so the order matters.
    const char* factory[] = { "FACTORY_BANK0_FINAL_rev1_bpatch", "FACTORY_BANK1_FINAL_rev1_bpatch",
                              "VAREK_BANK_ORBIT_LANE_bpatch", "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" };

    for (int bank = 0; bank < SimMemory::patchBankCount; ++bank)
    {
        SCOPED_TRACE ("patch bank " + std::to_string (bank));
        const auto* image = memory.patchBank (bank);
        std::set<juce::String> names;

        for (int i = 0; i < SimMemory::patchesPerBank; ++i)
        {
            const auto* record = reinterpret_cast<const tAllParams*> (image + i * SimMemory::patchSize);
            EXPECT_TRUE (record->isValid()) << "patch " << i;
            names.insert (RecordName::getName (record->bytes));
        }

        // The set drops duplicates, so 50 entries mean that no two patches in the bank share a
        // name.
        EXPECT_EQ (names.size(), 50u);

        // The program's factory banks, where it has them, are the first four.
        int size = 0;
        // A null result means the program lacks that resource, and the comparison is left out.
        if (bank < 4)
            if (const auto* data = VarekEditResources::getNamedResource (factory[bank], size))
            {
                EXPECT_EQ (std::memcmp (image, data, (size_t) SimMemory::patchBankSize), 0);
            }
    }

    auto magicOf = [] (const uint8_t* r) { return SysExCodec::read32 (0, r); };
    // A record starts with its magic number at byte 0 and its checksum at byte 4; the checksum
    // covers byte 8 to the end, hence size - 8.
    auto crcHolds = [] (const uint8_t* r, int size) { return SysExCodec::read32 (4, r) == crcCalculator::crcFastSTMF4 (r + 8, size - 8); };

    for (int bank = 0; bank < SimMemory::patternBankCount; ++bank)
        for (int i = 0; i < SimMemory::patternsPerBank; ++i)
        {
            const auto* r = memory.patternBank (bank) + i * SimMemory::patternSize;
            EXPECT_EQ (magicOf (r), SimMemory::patternMagic);
            EXPECT_TRUE (crcHolds (r, SimMemory::patternSize));
        }

    for (int bank = 0; bank < SimMemory::sequenceBankCount; ++bank)
        for (int i = 0; i < SimMemory::sequencesPerBank; ++i)
        {
            const auto* r = memory.sequenceBank (bank) + i * SimMemory::sequenceSize;
            EXPECT_EQ (magicOf (r), SimMemory::sequenceMagic);
            EXPECT_TRUE (crcHolds (r, SimMemory::sequenceSize));
        }

    // The preset programs start as the first five patches of bank 0, and the sound is program 1.
    for (int p = 0; p < SimMemory::presetProgramCount; ++p)
        EXPECT_EQ (std::memcmp (memory.presetProgram (p), memory.patchBank (0) + p * SimMemory::patchSize, 4096), 0);

    EXPECT_EQ (memory.getCurrentProgram(), 0);
    EXPECT_EQ (std::memcmp (memory.currentPatch(), memory.presetProgram (0), 4096), 0);
    EXPECT_EQ (magicOf (memory.currentPattern()), SimMemory::patternMagic);
    EXPECT_EQ (magicOf (memory.currentSequence()), SimMemory::sequenceMagic);

    // Out-of-range places do not exist.
    EXPECT_EQ (memory.patchBank (10), nullptr);
    EXPECT_EQ (memory.patternBank (-1), nullptr);
    EXPECT_EQ (memory.sequenceBank (2), nullptr);
    // Programs are numbered 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ (memory.presetProgram (5), nullptr);
    EXPECT_EQ (memory.patternLocation (15), nullptr);
}

TEST (SimMemory, InitPatchSitsAtTheResetValues)
{
    // Filled with a non-zero pattern so that a byte makeInitPatch leaves unwritten does not pass
    // for a zero.
    std::vector<uint8_t> bytes (4096, 0xAB);
    SimMemory::makeInitPatch (bytes.data(), "Init");
    const auto& patch = *reinterpret_cast<const tAllParams*> (bytes.data());

    EXPECT_TRUE (patch.isValid());
    // Names are padded with spaces to 16 characters.
    EXPECT_EQ (RecordName::getName (bytes.data()), juce::String ("Init            "));

    // Pitch pages rest at raw 6000, the other pages sampled here at 0.
    for (int page : { 1, 2, 3, 10, 17, 24, 35 })
        EXPECT_EQ (patch.getMainValue (page), PatchLayout::isPitchPage (page) ? 6000 : 0) << page;

    const int block = PatchLayout::pageBlockOffset (24);
    // A page field lies at its block's offset plus its own offset within the page.
    EXPECT_EQ (patch.readInt32 (block + PatchLayout::findPageField ("egAttack")->offset), 312076);
    EXPECT_EQ (patch.readU8 (block + PatchLayout::findPageField ("egChoice")->offset), 255);
    // Global EGs are counted from zero, so index 2 is EG3.
    EXPECT_EQ (patch.readInt32 (PatchLayout::globalEgOffset (2) + 8), 312076);   // EG3 decay
    EXPECT_EQ (bytes[24], 0);                                                    // uninterpreted bytes are zero
}
