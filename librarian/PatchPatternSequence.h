#pragma once

#include <JuceHeader.h>
#include <cstdint>

class HoldingWindowComponent;

/**
    The "Patch/Pattern/Sequence" tab: the librarian. This form keeps what the synthesizer
    sends for it - the current patch, pattern or sequence and whole banks - and saves
    received memory backups and setup data to files; its lists and buttons arrive with
    the tab.
*/
class PatchPatternSequence : public juce::Component
{
public:
    PatchPatternSequence (HoldingWindowComponent* owner, juce::LookAndFeel* look);
    ~PatchPatternSequence() override;

    static constexpr int patchSize = 4096;
    static constexpr int patternSize = 2048;
    static constexpr int sequenceSize = 53248;
    static constexpr int patchSlots = 50;
    static constexpr int patternSlots = 8;
    static constexpr int sequenceSlots = 8;

    /** A received record (4096, 2048 or 53248 bytes at data) goes into the current slot of its kind. */
    void populateCurrentPatch (const uint8_t* data);
    void populateCurrentPattern (const uint8_t* data);
    void populateCurrentSequence (const uint8_t* data);

    /** A received bank image (204800, 16384 or 425984 bytes at data) fills every slot of its kind. */
    void populateAllPatches (const uint8_t* data);
    void populateAllPatterns (const uint8_t* data);
    void populateAllSequences (const uint8_t* data);

    /** Offers to save a received memory backup (code 12, 3145728 bytes) or setup block
        (code 45, 256 bytes) to a file the user chooses; other codes do nothing. */
    void saveData (int commandCode, const uint8_t* data);

    /** The slots of each kind, slot 0 first, records back to back. */
    const juce::MemoryBlock& getPatchSlots() const noexcept       { return patches; }
    const juce::MemoryBlock& getPatternSlots() const noexcept     { return patterns; }
    const juce::MemoryBlock& getSequenceSlots() const noexcept    { return sequences; }

    /** The slot that receives a single record, per kind (0 until the lists exist). */
    int getCurrentIndex() const noexcept                          { return currentIndex; }

    void resized() override;

private:
    void received (const juce::String& what);

    HoldingWindowComponent* holdingWindow;
    juce::MemoryBlock patches { (size_t) patchSize * patchSlots, true };
    juce::MemoryBlock patterns { (size_t) patternSize * patternSlots, true };
    juce::MemoryBlock sequences { (size_t) sequenceSize * sequenceSlots, true };
    int currentIndex = 0;
    juce::Label lastReceivedLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatchPatternSequence)
};
