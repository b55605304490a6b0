#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <vector>

/**
    Everything the simulated synthesizer remembers.

    Its FLASH data memory is one 3 MiB image of 768 sectors of 4096 bytes; the
    banks and the setup data live inside it, so a memory backup is simply the
    image and a restore replaces every bank at once:

    | Sectors  | Bytes from | Contents                                 |
    |----------|-----------:|------------------------------------------|
    | 0..499   |          0 | 10 patch banks of 50 patches (204800 B)  |
    | 500..527 |    2048000 | 7 pattern banks of 8 patterns (16384 B)  |
    | 528..735 |    2162688 | 2 sequence banks of 8 sequences (425984) |
    | 736      |    3014656 | global setup data (first 256 bytes)      |
    | 737..767 |    3018752 | unused, erased (0xFF)                    |

    Its working memory holds the five preset RAM programs, the current patch
    (the sound playing: the selected program plus any parameter changes), the
    fifteen pattern locations A..O with the current pattern, and the current
    sequence. The device information block is built on request.

    Not thread-safe: the owner serialises access.
*/
class SimMemory
{
public:
    static constexpr int patchSize = 4096;
    static constexpr int patternSize = 2048;
    static constexpr int sequenceSize = 53248;

    static constexpr int patchesPerBank = 50;
    static constexpr int patternsPerBank = 8;
    static constexpr int sequencesPerBank = 8;

    static constexpr int patchBankSize = patchSize * patchesPerBank;          // 204800
    static constexpr int patternBankSize = patternSize * patternsPerBank;     // 16384
    static constexpr int sequenceBankSize = sequenceSize * sequencesPerBank;  // 425984

    static constexpr int patchBankCount = 10;
    static constexpr int patternBankCount = 7;
    static constexpr int sequenceBankCount = 2;

    static constexpr int sectorSize = 4096;
    static constexpr int sectorCount = 768;
    static constexpr int flashSize = sectorSize * sectorCount;               // 3145728

    static constexpr int patchBanksOffset = 0;
    static constexpr int patternBanksOffset = patchBanksOffset + patchBankCount * patchBankSize;
    static constexpr int sequenceBanksOffset = patternBanksOffset + patternBankCount * patternBankSize;
    static constexpr int setupOffset = sequenceBanksOffset + sequenceBankCount * sequenceBankSize;
    static constexpr int setupSize = 256;

    static_assert (patternBanksOffset % sectorSize == 0 && sequenceBanksOffset % sectorSize == 0
                       && setupOffset % sectorSize == 0, "every area starts on a sector");
    static_assert (setupOffset + sectorSize <= flashSize, "every area fits the FLASH image");

    static constexpr int presetProgramCount = 5;
    static constexpr int patternLocationCount = 15;

    static constexpr int infoBlockSize = 256;
    static constexpr uint32_t infoValidMagic = 0x39FA790B;

    static constexpr uint32_t patchMagic = 0x3561706D;     // "mpa5"
    static constexpr uint32_t patternMagic = 0xF3559321;
    static constexpr uint32_t sequenceMagic = 0xFE099312;

    /** Fills the memory as a new instrument comes: patch banks 0..3 from the program's four
        factory banks when they are built in (valid init patches otherwise and in banks 4..9),
        preset programs from the first five patches of bank 0, init patterns and sequences,
        default setup data. */
    SimMemory();

    //==============================================================================
    uint8_t* flash() noexcept { return flashImage.data(); }
    const uint8_t* flash() const noexcept { return flashImage.data(); }

    /** Bank images inside the FLASH image; null for a bank number out of range. */
    uint8_t* patchBank (int bank) noexcept;
    uint8_t* patternBank (int bank) noexcept;
    uint8_t* sequenceBank (int bank) noexcept;
    uint8_t* setupData() noexcept { return flashImage.data() + setupOffset; }

    //==============================================================================
    uint8_t* currentPatch() noexcept { return current.data(); }
    const uint8_t* currentPatch() const noexcept { return current.data(); }
    /** One of the five preset RAM programs; null out of range. */
    uint8_t* presetProgram (int program) noexcept;
    int getCurrentProgram() const noexcept { return currentProgram; }

    /** Makes a preset RAM program the sound: the current patch becomes a copy of it.
        Returns false (and changes nothing) for a program out of range. */
    bool selectProgram (int program) noexcept;

    /** Stores a patch into a preset RAM program and makes it the sound. */
    bool storeProgram (int program, const uint8_t* patch) noexcept;

    uint8_t* patternLocation (int location) noexcept;
    uint8_t* currentPattern() noexcept { return patterns[(size_t) currentPatternLocation].data(); }
    int getCurrentPatternLocation() const noexcept { return currentPatternLocation; }
    /** Stores a pattern into a location A..O (0..14) and makes it the current pattern. */
    bool storePattern (int location, const uint8_t* pattern) noexcept;

    uint8_t* currentSequence() noexcept { return sequence.data(); }

    //==============================================================================
    /** Device information fixed at the factory, and the count the firmware keeps. */
    uint32_t systemIdentifier[3] = { 0x0056524BU, 0x36U, 0x2F41C0DEU };
    uint32_t powerCycles = 17;
    uint32_t firmwareVersion = 0x00010107;
    juce::String firmwareBuildDate { "2024-11-05" };
    uint16_t uiPcbVersion = 0x0003;

    /** The 256-byte information block: identifier, power cycles, the valid tag, the firmware
        version and build date, the panel board version and the current patch's name. */
    void fillInfoBlock (uint8_t* block) const noexcept;

    //==============================================================================
    /** A valid patch of neutral settings: every page at its reset values, the pitch pages centred. */
    static void makeInitPatch (uint8_t* record, const juce::String& name);
    /** Valid empty pattern and sequence records (magic, name, checksum). */
    static void makeInitPattern (uint8_t* record, const juce::String& name);
    static void makeInitSequence (uint8_t* record, const juce::String& name);

    /** Writes the name (16 characters, space padded) and the checksum of bytes 8..size-1. */
    static void sealRecord (uint8_t* record, int size, uint32_t magic);

private:
    std::vector<uint8_t> flashImage;
    std::vector<uint8_t> current;
    std::vector<std::vector<uint8_t>> presets;
    std::vector<std::vector<uint8_t>> patterns;
    std::vector<uint8_t> sequence;
    int currentProgram = 0;
    int currentPatternLocation = 0;
};
