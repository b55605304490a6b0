#pragma once

#include <JuceHeader.h>

#include "model/PatchRecord.h"

/**
    Builds the built-in patch banks from the readable patch descriptions kept
    with the sources (tools/factory/). The generator tool writes its results to
    binaryResources/, and the test suite runs the same code to prove the
    committed images are exactly what the descriptions say.

    Description format, one statement per line, '#' starts a comment:

        include common.txt                  read another description file first
        template pluck : mono-voice         a reusable set of statements, built on others
          lpf1 900Hz egDepth=+3oct env=1ms/350ms/0%/250ms
        end
        patch "Rubber Bass" : pluck         one of the 50 patches, in bank order
          osc1.sub 70%
        end

    A statement is a target followed by assignments. Targets are the pages by
    name (master, osc1, osc1.pitch, osc1.saw, ..., lpf1, lpf1.res, hpf, lpf2,
    output; pageN for any page number), lfo1..lfo4, eg1..eg4 and global. On a
    page, a bare first value sets the main value. Keys are the record's field
    names (egAttack, lfoWaveform, m1.amount, ...) plus a few readable aliases
    (env=A/D/S/R, sync, track, input, tap, colour, gain, clip, pmsource).

    Values are raw control numbers or carry a unit that the builder converts to
    the control value the panel would show: % (of full scale), ms and s (envelope
    times and delays), Hz and kHz (filter frequencies, LFO rates), st and c (pitch
    and pitch amounts), oct (filter amounts); choice fields take the names shown
    on the panel (TRI, S+H, POLE-4, S:2, EG_DECAY, own, eg2, lfo3, 1/8t ...).
    A value outside the field's accepted range is an error, never clamped.

    Every patch starts from initPatch(); a patch's templates apply in order,
    then its own statements. The name must be 1..16 printable ASCII characters
    and unique in its bank, and a bank holds exactly 50 patches.
*/
class FactoryBankBuilder
{
public:
    FactoryBankBuilder() = delete;

    /** One built-in bank: its description file and the resource it is compiled in as. */
    struct BankSource
    {
        const char* descriptionFile;   ///< file name in the descriptions folder
        const char* resourceFile;      ///< file name in binaryResources/
        const char* resourceName;      ///< name of the embedded resource
    };

    /** The four built-in banks in bank order. */
    static const BankSource banks[4];

    /** Size of a bank in resource form: the image followed by two zero bytes. */
    static constexpr int resourceSize = PATCH_BANK_SIZE + 2;

    /** The outcome of building one bank. */
    struct Result
    {
        juce::String error;          ///< empty on success, else "file:line: what is wrong"
        juce::MemoryBlock bank;      ///< the PATCH_BANK_SIZE-byte image on success
        juce::StringArray names;     ///< the patch names in bank order

        bool ok() const noexcept     { return error.isEmpty(); }
    };

    /** Builds one bank from a description file; includes are read from the same folder. */
    static Result buildBank (const juce::File& descriptionFile);

    /** The resource form of a bank image: the image followed by two zero bytes. */
    static juce::MemoryBlock toResourceImage (const juce::MemoryBlock& bank);

    /** The patch every description starts from: every addressed page block at its reset
        values, the global envelopes at control value 0, everything else zero (the blocks no
        page selects included); named "Init", sealed. */
    static tAllParams initPatch();
};
