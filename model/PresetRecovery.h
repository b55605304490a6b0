#pragma once

#include <JuceHeader.h>
#include "model/PatchStore.h"

#include <atomic>
#include <vector>

/**
    Keeps the edits not yet stored safe from a crash or a kill: a recovery file beside the
    preset bank always holds the edited versions of the presets that differ from what the
    bank file holds (edits neither stored nor discarded, and stores whose write to the bank
    file failed), and goes away once there are none.

    After start(), every change of the presets wakes a thread of its own, which lets a burst
    of changes (a knob being turned) settle for a quarter of a second and then writes the file
    through the whole-file writer, so it is never more than about a second behind and never
    half written. Nothing is written before start(): a file left by an earlier run stays until
    it has been offered back (findLeftOverEdits) and either brought back or discarded.

    The file: "VRCV", a version (1) and the number of presets as little-endian 32-bit words,
    then for each preset its number (32 bits) and its 4096-byte edited version.
*/
class PresetRecovery : private juce::Thread,
                       private PatchStore::Listener
{
public:
    PresetRecovery (PatchStore& store, const juce::File& file);
    ~PresetRecovery() override;

    /** The recovery file. */
    const juce::File& getFile() const noexcept                  { return file; }

    /** The edits in the file that still differ from the stored presets (an unreadable or
        damaged file has none). */
    std::vector<PatchStore::EditedPreset> findLeftOverEdits() const;

    /** Begins keeping the file in step with the store. */
    void start();

    /** Stops keeping it; the thread has ended when this returns. The file stays as last written. */
    void stop();

    /** True between start() and stop(). */
    bool isKeeping() const noexcept                              { return keeping.load(); }

    /** Writes the file now from the store as it is (removes it when nothing is unstored);
        true when the file says what the store says. Any thread; the quit path calls it last. */
    bool writeNow();

    /** The file's contents for a set of edits, and the edits a file's contents hold (empty for
        contents that are not a whole, valid recovery file). */
    static juce::MemoryBlock encode (const std::vector<PatchStore::EditedPreset>& edits);
    static std::vector<PatchStore::EditedPreset> decode (const juce::MemoryBlock& contents);

    /** How long a burst of changes may settle before the file is written. */
    static constexpr int settleMs = 250;

private:
    void presetsChanged (bool storedVersionsChanged) override;
    void run() override;

    PatchStore& store;
    const juce::File file;

    std::atomic<bool> keeping { false }, changed { false };

    // Serialises writes between the thread and a caller of writeNow.
    juce::CriticalSection writeLock;
    juce::MemoryBlock lastWritten;
    bool lastWrittenKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetRecovery)
};
