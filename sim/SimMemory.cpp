/*
 * Builds and serves the synthesizer's storage as raw byte records. The constructor fills the FLASH
 * banks first, copies the preset programs out of bank 0 and then loads program 0 as the current
 * patch, so its steps depend on their order. Bank and program accessors return pointers into that
 * storage, or null out of range, and the select and store methods rely on that null to refuse a
 * bad number. Pattern and sequence records are zeroed, named and then sealed, because the checksum
 * covers the name.
 */
#include "sim/SimMemory.h"
#include "protocol/crcCalculator.h"
#include "protocol/SysExCodec.h"
#include "model/PatchLayout.h"

#include <cstring>

namespace
{
    // Fills bytes 8 to 23 with the name. Spaces go in first, so a short name is padded, a long one
    // is cut to 16 characters, and no terminating zero is written. Characters outside 32 to 126
    // become spaces. Call it before the record is sealed, since the checksum starts at byte 8.
    void writeName (uint8_t* record, const juce::String& name)
    {
        std::memset (record + 8, ' ', 16);
        const auto text = name.substring (0, 16);

        for (int i = 0; i < text.length(); ++i)
        {
            const auto c = text[i];
            record[8 + i] = (uint8_t) ((c >= 32 && c <= 126) ? c : ' ');
        }
    }

    // The factory banks are looked up by name, so the simulator still builds and runs
    // (with init patches) in a tree that does not carry them.
    const char* const factoryBankResources[] = { "FACTORY_BANK0_FINAL_rev1_bpatch",
                                                 "FACTORY_BANK1_FINAL_rev1_bpatch",
                                                 "VAREK_BANK_ORBIT_LANE_bpatch",
                                                 "VAREK_BANK_ORBIT_LANE_NUM2_bpatch" };

    // Returns false, leaving the destination untouched, when the resource is absent or smaller
    // than a bank; the caller then makes init patches. The bank must be 0 to 3, as it indexes the
    // table of names unchecked.
    bool copyFactoryBank (int bank, uint8_t* destination)
    {
        int size = 0;
        const auto* data = VarekEditResources::getNamedResource (factoryBankResources[bank], size);

        if (data == nullptr || size < SimMemory::patchBankSize)
            return false;

        std::memcpy (destination, data, (size_t) SimMemory::patchBankSize);
        return true;
    }
}

// The image starts as 0xFF, as erased FLASH reads, so whatever is not written below stays erased.
SimMemory::SimMemory()
    : flashImage ((size_t) flashSize, 0xFF),
      current ((size_t) patchSize, 0),
      presets ((size_t) presetProgramCount, std::vector<uint8_t> ((size_t) patchSize, 0)),
      patterns ((size_t) patternLocationCount, std::vector<uint8_t> ((size_t) patternSize, 0)),
      sequence ((size_t) sequenceSize, 0)
{
    for (int bank = 0; bank < patchBankCount; ++bank)
    {
        auto* image = patchBank (bank);

        // The test for bank < 4 must come first, as it keeps copyFactoryBank() inside its table of
        // four names.
        if (bank < 4 && copyFactoryBank (bank, image))
            continue;

        // Names run from "Init 4-01" to "Init 4-50" for bank 4, for example; the padding keeps
        // them all the same length.
        for (int i = 0; i < patchesPerBank; ++i)
            makeInitPatch (image + i * patchSize, "Init " + juce::String (bank) + "-" + juce::String (i + 1).paddedLeft ('0', 2));
    }

    for (int bank = 0; bank < patternBankCount; ++bank)
        for (int i = 0; i < patternsPerBank; ++i)
            makeInitPattern (patternBank (bank) + i * patternSize, "Pattern " + juce::String (bank) + "-" + juce::String (i + 1));

    for (int bank = 0; bank < sequenceBankCount; ++bank)
        for (int i = 0; i < sequencesPerBank; ++i)
            makeInitSequence (sequenceBank (bank) + i * sequenceSize, "Sequence " + juce::String (bank) + "-" + juce::String (i + 1));

    // Setup defaults: the first bytes are the switches a new instrument ships with
    // (MIDI channel 1, SysEx in and out on, external page change on); the rest is reserved.
    std::memset (setupData(), 0, (size_t) setupSize);
    setupData()[0] = 1;
    setupData()[1] = 1;
    setupData()[2] = 1;
    setupData()[3] = 1;

    // Needs patch bank 0 to be filled already. Program 4, for example, comes from byte 16384 of
    // the bank, its fifth patch.
    for (int p = 0; p < presetProgramCount; ++p)
        std::memcpy (presets[(size_t) p].data(), patchBank (0) + p * patchSize, (size_t) patchSize);

    for (int l = 0; l < patternLocationCount; ++l)
        makeInitPattern (patterns[(size_t) l].data(), "Location " + juce::String::charToString ((juce::juce_wchar) ('A' + l)));

    makeInitSequence (sequence.data(), "Sequence");
    // Until this call the current patch is all zeros; it has to follow the filling of the presets
    // it copies from.
    selectProgram (0);
}

// Writing through the pointer changes the FLASH image itself. Bank 3, for example, starts at byte
// 614400.
uint8_t* SimMemory::patchBank (int bank) noexcept
{
    return (bank >= 0 && bank < patchBankCount) ? flashImage.data() + patchBanksOffset + bank * patchBankSize : nullptr;
}

uint8_t* SimMemory::patternBank (int bank) noexcept
{
    // Bank 1, for example, starts at 2048000 + 16384 = 2064384.
    return (bank >= 0 && bank < patternBankCount) ? flashImage.data() + patternBanksOffset + bank * patternBankSize : nullptr;
}

uint8_t* SimMemory::sequenceBank (int bank) noexcept
{
    return (bank >= 0 && bank < sequenceBankCount) ? flashImage.data() + sequenceBanksOffset + bank * sequenceBankSize : nullptr;
}

uint8_t* SimMemory::presetProgram (int program) noexcept
{
    return (program >= 0 && program < presetProgramCount) ? presets[(size_t) program].data() : nullptr;
}

bool SimMemory::selectProgram (int program) noexcept
{
    const auto* source = presetProgram (program);

    if (source == nullptr)
        return false;

    // Overwrites the whole current patch, so parameter changes that were not stored are lost.
    std::memcpy (current.data(), source, (size_t) patchSize);
    currentProgram = program;
    return true;
}

// The patch must supply 4096 bytes. It may be currentPatch(), which is separate storage, but not
// the target program itself, because memcpy does not allow overlap. Selecting afterwards brings
// the current patch and program number into line with what was stored.
bool SimMemory::storeProgram (int program, const uint8_t* patch) noexcept
{
    auto* destination = presetProgram (program);

    if (destination == nullptr)
        return false;

    std::memcpy (destination, patch, (size_t) patchSize);
    return selectProgram (program);
}

uint8_t* SimMemory::patternLocation (int location) noexcept
{
    return (location >= 0 && location < patternLocationCount) ? patterns[(size_t) location].data() : nullptr;
}

bool SimMemory::storePattern (int location, const uint8_t* pattern) noexcept
{
    auto* destination = patternLocation (location);

    if (destination == nullptr)
        return false;

    std::memcpy (destination, pattern, (size_t) patternSize);
    // Only the number changes: currentPattern() points straight into the locations, so unlike the
    // patch there is no working copy to refresh.
    currentPatternLocation = location;
    return true;
}

// Needs room for 256 bytes. Clearing them first leaves zeros in all the gaps between the fields.
void SimMemory::fillInfoBlock (uint8_t* block) const noexcept
{
    std::memset (block, 0, (size_t) infoBlockSize);

    for (int i = 0; i < 3; ++i)
        SysExCodec::write32 (systemIdentifier[i], 4 * i, block);

    SysExCodec::write32 (powerCycles, 12, block);
    SysExCodec::write32 (infoValidMagic, 120, block);
    block[124] = 2;                     // layout version 2: the active patch name is present
    SysExCodec::write32 (firmwareVersion, 128, block);

    const auto date = firmwareBuildDate.toRawUTF8();
    // Copies at most 11 bytes, to 132 to 142. Byte 143 keeps its zero, so even a longer date stays
    // terminated.
    std::strncpy ((char*) block + 132, date, 11);

    // Low byte first: 0x0003 is stored as 3, then 0.
    block[144] = (uint8_t) (uiPcbVersion & 0xFF);
    block[145] = (uint8_t) (uiPcbVersion >> 8);
    // The name is taken from bytes 8 to 23 of the current patch, not from the preset, so a change
    // to the playing patch's name shows here.
    std::memcpy (block + 146, current.data() + 8, 16);
}

// Puts the magic in bytes 0 to 3 and the checksum in bytes 4 to 7. The checksum leaves out these
// eight bytes: for a 2048-byte pattern it covers the 2040 bytes from 8 on. Any later change to
// those bytes needs a new seal.
void SimMemory::sealRecord (uint8_t* record, int size, uint32_t magic)
{
    SysExCodec::write32 (magic, 0, record);
    SysExCodec::write32 (crcCalculator::crcFastSTMF4 (record + 8, size - 8), 4, record);
}

void SimMemory::makeInitPatch (uint8_t* record, const juce::String& name)
{
    // The stored form of envelope time 0, the slowest setting, which a reset page holds.
    constexpr int egTimeOfZero = 312076;

    // The record is written in place through this view, so it must be a full patch of 4096 bytes.
    auto& patch = *reinterpret_cast<tAllParams*> (record);
    patch.clear();
    writeName (record, name);

    // Only the envelope times are written here; the other global envelope fields stay as clear()
    // left them.
    for (int eg = 0; eg < PatchLayout::globalEgCount; ++eg)
        for (int f = 0; f < PatchLayout::numGlobalEgFields; ++f)
            if (PatchLayout::globalEgFields[f].form == PatchFieldForm::egTime)
                patch.write (PatchLayout::globalEgOffset (eg) + PatchLayout::globalEgFields[f].offset,
                             PatchLayout::globalEgFields[f].type, egTimeOfZero);

    for (int block = 0; block < PatchLayout::pageBlockCount; ++block)
    {
        const int base = PatchLayout::pageBlockBase + block * PatchLayout::pageBlockSize;
        // Blocks 2, 9 and 16 belong to the oscillator pitch pages 3, 10 and 17, centred at 18000.
        const bool pitchBlock = (block == 2 || block == 9 || block == 16);

        for (int f = 0; f < PatchLayout::numPageFields; ++f)
        {
            const auto& field = PatchLayout::pageFields[f];
            // The table's reset value holds unless the field's form is an envelope time or a main
            // value, which are set below instead.
            int stored = field.resetValue;

            if (field.form == PatchFieldForm::egTime)
                stored = egTimeOfZero;
            else if (field.form == PatchFieldForm::mainValue)
                stored = pitchBlock ? PatchLayout::pitchCentre : 0;

            patch.write (base + field.offset, field.type, stored);
        }
    }

    // Comes after the last write, so that the seal is made over the finished record.
    patch.reseal();
}

// Zeroing comes first, as it would wipe the name, and sealing last, as it sums the name.
void SimMemory::makeInitPattern (uint8_t* record, const juce::String& name)
{
    std::memset (record, 0, (size_t) patternSize);
    writeName (record, name);
    sealRecord (record, patternSize, patternMagic);
}

void SimMemory::makeInitSequence (uint8_t* record, const juce::String& name)
{
    std::memset (record, 0, (size_t) sequenceSize);
    writeName (record, name);
    sealRecord (record, sequenceSize, sequenceMagic);
}
