#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <optional>

/**
    The .syx interchange format: any of the editor's eight data file kinds held as the
    SysEx messages that carry it to or from the synthesizer, so that any SysEx tool can
    send it and any MIDI recorder's capture can be read back.

    Writing gives exactly the packets the editor sends for the item to its slot (a memory
    backup: the eight parts of a restore). Reading takes either those packets or the
    synthesizer's reply packets, skips everything that is not part of the item (bytes
    between messages, other manufacturers' messages, requests, status and screenshot
    replies), checks every packet's header, order and length and every transfer's
    checksum, and gives the item's bytes - exactly what the editor's own file of that kind
    holds - or a refusal that says what was wrong.

    Headless and free of state: usable from any thread.
*/
class SyxFile
{
public:
    /** The data file kinds, one per extension of the editor's own files. */
    enum class Kind { patch, patchBank, pattern, patternBank, sequence, sequenceBank, memoryBackup, setupData };

    static constexpr int numKinds = 8;

    /** The facts of one kind. */
    struct KindInfo
    {
        Kind kind;
        int size;                  ///< bytes of the item: the size of the editor's own file
        const char* name;          ///< "patch", "patch bank", ... "memory backup", "setup data"
        const char* extension;     ///< the editor's own file's extension: ".patch", ... ".dat", ".setup"
        const char* refusal;       ///< how a refusal starts: "Not a Varek-6 patch"
        uint8_t sendCommand;       ///< command of the editor's packets (a backup is sent in restore parts)
        uint8_t replyCommand;      ///< command of the synthesizer's reply
        int recordKind;            ///< the librarian's kind (LibraryRecord::Kind), -1 for backup and setup
        bool bank;                 ///< a bank of records
    };

    /** The facts of a kind. */
    static const KindInfo& info (Kind kind) noexcept;

    /** The kind of an editor's own file by its extension (any case; a file name or the
        extension with its dot), or none. */
    static std::optional<Kind> kindOfExtension (const juce::String& fileNameOrExtension);

    /** The librarian's single or bank kind of a record kind (0 patch, 1 pattern, 2 sequence). */
    static Kind librarianKind (int recordKind, bool bank) noexcept;

    /** ".syx" */
    static const char* const extension;

    /** The file filter's description in the choosers. */
    static const char* const description;

    /** "*.syx" */
    static const char* const wildcard;

    /** True when the file's name ends in .syx (any case). */
    static bool isSyx (const juce::File& file);

    /** Files larger than this are refused unread. A capture may hold much besides the
        item, but nothing the editor sends comes near this. */
    static constexpr juce::int64 maxFileSize = 64 * 1024 * 1024;

    //==============================================================================
    /** The packets the editor sends for an item to a slot. slot is the destination: for a
        single patch, pattern or sequence the place in the synthesizer's memory (as the
        librarian's destination chooser counts them from 0), for a bank the bank number;
        setup data and backups have no slot. Empty when size is not the kind's size. */
    static juce::MemoryBlock write (Kind kind, const void* item, size_t size, int slot,
                                    uint8_t deviceType = 6, uint8_t midiChannel = 1);

    /** Bytes of write's result for a kind. */
    static size_t writtenSize (Kind kind) noexcept;

    //==============================================================================
    /** What a .syx file holds. */
    struct Contents
    {
        /** Empty when the file holds one whole, checked item; otherwise the refusal shown to the
            user, e.g. "Not a Varek-6 patch: checksum does not match". */
        juce::String error;

        /** The item's kind; meaningful when the file holds an item, and also in most refusals. */
        Kind kind = Kind::patch;

        /** True when the item came as the synthesizer's reply packets, false for the editor's. */
        bool fromReplies = false;

        /** The slot the editor's packets named (see write), -1 for replies and kinds without a slot. */
        int slot = -1;

        /** The MIDI channel byte of the item's packets. */
        uint8_t midiChannel = 1;

        /** The item's bytes: what the editor's own file of the kind holds. Empty on a refusal. */
        juce::MemoryBlock data;

        bool ok() const noexcept    { return error.isEmpty(); }
    };

    /** Reads the bytes of a .syx file. */
    static Contents read (const void* bytes, size_t size);

    /** Reads a .syx file; a file that cannot be read or is larger than maxFileSize is refused. */
    static Contents read (const juce::File& file);

    /** The refusal for a file that holds another kind than the one wanted:
        "Not a Varek-6 memory backup: it holds a patch". */
    static juce::String wrongKindText (Kind wanted, Kind found);

    /** The refusal for bytes that hold no item of any kind. */
    static const char* const noItemText;
};
