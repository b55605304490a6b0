#include "librarian/PatchPatternSequence.h"

PatchPatternSequence::PatchPatternSequence (HoldingWindowComponent* owner, juce::LookAndFeel* look)
    : holdingWindow (owner)
{
    setLookAndFeel (look);
}

PatchPatternSequence::~PatchPatternSequence()
{
    setLookAndFeel (nullptr);
}
