#include "model/PresetRecovery.h"
#include "model/FileReplacer.h"
#include "protocol/SysExCodec.h"

#include <cstring>

namespace
{
    constexpr juce::uint32 fileMagic = 0x56435256;   // "VRCV" read as a little-endian word
    constexpr juce::uint32 fileVersion = 1;
    constexpr size_t headerSize = 12;
    constexpr size_t entrySize = 4 + PATCH_SIZE;
}

PresetRecovery::PresetRecovery (PatchStore& storeToKeep, const juce::File& recoveryFile)
    : juce::Thread ("VarekRecoveryWriter"),
      store (storeToKeep),
      file (recoveryFile)
{
}

PresetRecovery::~PresetRecovery()
{
    stop();
}

//==============================================================================
juce::MemoryBlock PresetRecovery::encode (const std::vector<PatchStore::EditedPreset>& edits)
{
    juce::MemoryBlock block (headerSize + edits.size() * entrySize, true);
    auto* bytes = static_cast<uint8_t*> (block.getData());

    SysExCodec::write32 (fileMagic, 0, bytes);
    SysExCodec::write32 (fileVersion, 4, bytes);
    SysExCodec::write32 ((juce::uint32) edits.size(), 8, bytes);

    size_t at = headerSize;

    for (const auto& e : edits)
    {
        SysExCodec::write32 ((juce::uint32) e.index, (int) at, bytes);
        std::memcpy (bytes + at + 4, e.patch.bytes, PATCH_SIZE);
        at += entrySize;
    }

    return block;
}

std::vector<PatchStore::EditedPreset> PresetRecovery::decode (const juce::MemoryBlock& contents)
{
    std::vector<PatchStore::EditedPreset> edits;
    const auto* bytes = static_cast<const uint8_t*> (contents.getData());
    const size_t size = contents.getSize();

    if (size < headerSize || SysExCodec::read32 (0, bytes) != fileMagic || SysExCodec::read32 (4, bytes) != fileVersion)
        return edits;

    const auto count = (size_t) SysExCodec::read32 (8, bytes);

    // A whole file or nothing: a count that does not fit the length means it is damaged.
    if (count > (size_t) PATCHES_PER_BANK || size != headerSize + count * entrySize)
        return edits;

    bool seen[PATCHES_PER_BANK] = {};

    for (size_t n = 0; n < count; ++n)
    {
        const size_t at = headerSize + n * entrySize;
        const auto index = SysExCodec::read32 ((int) at, bytes);

        if (index >= (juce::uint32) PATCHES_PER_BANK || seen[index] || ! PatchStore::isPatchValid (bytes + at + 4))
            continue;

        seen[index] = true;
        PatchStore::EditedPreset e { (int) index, {} };
        std::memcpy (e.patch.bytes, bytes + at + 4, PATCH_SIZE);
        edits.push_back (e);
    }

    return edits;
}

std::vector<PatchStore::EditedPreset> PresetRecovery::findLeftOverEdits() const
{
    juce::MemoryBlock contents;

    if (! file.existsAsFile() || ! file.loadFileAsData (contents))
        return {};

    std::vector<PatchStore::EditedPreset> leftOver;

    for (auto& e : decode (contents))
    {
        tAllParams stored;

        if (store.getStoredPatch (e.index, stored) && std::memcmp (stored.bytes, e.patch.bytes, PATCH_SIZE) != 0)
            leftOver.push_back (e);
    }

    return leftOver;
}

//==============================================================================
void PresetRecovery::start()
{
    if (keeping.exchange (true))
        return;

    store.addListener (this);
    changed = true;   // the first pass writes what the store holds now
    startThread();
}

void PresetRecovery::stop()
{
    if (! keeping.exchange (false))
        return;

    store.removeListener (this);
    stopThread (2000);
}

void PresetRecovery::presetsChanged (bool)
{
    // Only the first change of a burst wakes the thread; it reads the store itself.
    if (! changed.exchange (true))
        notify();
}

void PresetRecovery::run()
{
    while (! threadShouldExit())
    {
        if (! changed.load())
        {
            wait (-1);
            continue;
        }

        // Nothing but stop() wakes this wait: changes made meanwhile only join the burst.
        wait (settleMs);

        if (threadShouldExit())
            break;

        changed = false;
        writeNow();
    }
}

bool PresetRecovery::writeNow()
{
    const juce::ScopedLock sl (writeLock);

    // Not only the edits not stored: a store whose write to the bank file failed is kept
    // here too, until the bank file has it.
    const auto edits = store.getWorkNotInBankFile();
    auto contents = encode (edits);

    if (lastWrittenKnown && contents == lastWritten)
        return true;

    bool ok;

    if (edits.empty())
    {
        ok = ! file.exists() || file.deleteFile();
    }
    else
    {
        file.getParentDirectory().createDirectory();
        ok = FileReplacer::replaceFileContent (file, contents.getData(), contents.getSize());
    }

    if (ok)
    {
        lastWritten = std::move (contents);
        lastWrittenKnown = true;
    }

    return ok;
}
