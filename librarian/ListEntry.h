#pragma once

#include <JuceHeader.h>

/** One row of a librarian list: the ready-made label the row shows. Shared by
    reference between the page, which relabels it, and the list, which paints it. */
class ListEntry : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ListEntry>;

    explicit ListEntry (const juce::String& text = {}) : label (text) {}

    /** The text the row shows. */
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ListEntry)
};
