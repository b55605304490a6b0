#include "librarian/PatchPatternSequence.h"
#include "app/Dialogs.h"
#include "app/HoldingWindowComponent.h"

namespace
{
    constexpr int bulkCode = 12;
    constexpr int setupCode = 45;
    constexpr int bulkSize = 3145728;
    constexpr int setupSize = 256;
}

PatchPatternSequence::PatchPatternSequence (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner)
{
    setLookAndFeel (look);
    addAndMakeVisible (lastReceivedLabel);
}

PatchPatternSequence::~PatchPatternSequence()
{
    setLookAndFeel (nullptr);
}

void PatchPatternSequence::received (const juce::String& what)
{
    lastReceivedLabel.setText ("Last received: " + what, juce::dontSendNotification);
}

void PatchPatternSequence::populateCurrentPatch (const uint8_t* data)
{
    patches.copyFrom (data, currentIndex * patchSize, (size_t) patchSize);
    received ("patch");
}

void PatchPatternSequence::populateCurrentPattern (const uint8_t* data)
{
    // Patterns and sequences have eight slots only; a record for a slot beyond is dropped.
    if (currentIndex >= patternSlots)
        return;

    patterns.copyFrom (data, currentIndex * patternSize, (size_t) patternSize);
    received ("pattern");
}

void PatchPatternSequence::populateCurrentSequence (const uint8_t* data)
{
    if (currentIndex >= sequenceSlots)
        return;

    sequences.copyFrom (data, currentIndex * sequenceSize, (size_t) sequenceSize);
    received ("sequence");
}

void PatchPatternSequence::populateAllPatches (const uint8_t* data)
{
    patches.copyFrom (data, 0, patches.getSize());
    received ("patch bank");
}

void PatchPatternSequence::populateAllPatterns (const uint8_t* data)
{
    patterns.copyFrom (data, 0, patterns.getSize());
    received ("pattern bank");
}

void PatchPatternSequence::populateAllSequences (const uint8_t* data)
{
    sequences.copyFrom (data, 0, sequences.getSize());
    received ("sequence bank");
}

void PatchPatternSequence::saveData (int commandCode, const uint8_t* data)
{
    if ((commandCode != bulkCode && commandCode != setupCode) || data == nullptr || holdingWindow == nullptr)
        return;

    const bool bulk = commandCode == bulkCode;
    auto& dialogs = holdingWindow->applicationCommon->getDialogs();

    Dialogs::FileRequest request;
    request.save = true;
    request.title = bulk ? "Save bulk data" : "Save setup data";
    request.instructions = "Please choose the file that you want to save...";
    request.wildcard = bulk ? "*.dat" : "*.setup";
    request.description = bulk ? "Varek bulk data file" : "Varek setup data file";
    request.startLocation = juce::File (holdingWindow->getDefaultPath());

    const auto file = dialogs.chooseFile (request);

    if (file == juce::File())
        return;

    holdingWindow->updatePath (file.getFullPathName());
    file.deleteFile();

    juce::FileOutputStream out (file, 16384);

    if (! out.openedOk())
    {
        dialogs.showError ("Problem opening file");
        return;
    }

    // A full disk must not pass for a saved backup.
    const bool written = out.write (data, (size_t) (bulk ? bulkSize : setupSize));
    out.flush();

    if (! written || out.getStatus().failed())
    {
        dialogs.showError ("Problem writing file");
        return;
    }

    received (bulk ? "bulk data, saved" : "setup data, saved");
}

void PatchPatternSequence::resized()
{
    lastReceivedLabel.setBounds (getLocalBounds().reduced (10).removeFromTop (24));
}
