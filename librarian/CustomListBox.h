#pragma once

#include <JuceHeader.h>

class PatchPatternSequence;

/**
    One of the librarian's two lists: the bank list (kind 0) with the slots of the
    shown kind, or the presets list (kind 1) with the editor's 50 preset patches.

    The list is its own model: it paints the labels the page keeps for it, reports a
    new selection to the page, and carries one patch between the preset store and
    the patch slots by drag and drop. A drag carries only the dragged row's number;
    the list it is dropped on decides the direction.
*/
class CustomListBox : public juce::ListBox,
                      public juce::ListBoxModel,
                      public juce::DragAndDropTarget
{
public:
    enum ListKind { bankList = 0, presetsList = 1 };

    CustomListBox (const juce::String& name, PatchPatternSequence& owner, int listKind);
    ~CustomListBox() override;

    /** Number of labels the page keeps for this list. */
    int getNumRows() override;

    /** The row's label, left-justified, black on yellow when selected. */
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;

    /** Tells the page which row is now current (unless the page itself moved the selection). */
    void selectedRowsChanged (int lastRowSelected) override;

    /** "invalid" unless this list holds patches; else the first selected row's number. */
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe) override;

    /** True when this list holds patches and the description is a row number. */
    bool isInterestedInDragSource (const SourceDetails& details) override;

    /** Copies one patch for a drop on the lower half of a row (that row) or the upper
        half (the row above). */
    void itemDropped (const SourceDetails& details) override;

    /** The kind of item the list holds: 0 patches, 1 patterns, 2 sequences. Only a list
        holding patches takes part in drag and drop. */
    void setHoldingType (int kind) noexcept         { holdingType = kind; }
    int getHoldingType() const noexcept             { return holdingType; }

    int getListKind() const noexcept                { return listKind; }

    /** The row a drop at a position within this list copies to: the insertion index there
        minus one; -1 (nothing) above the middle of the first row or outside the list. */
    int getDropTargetRow (juce::Point<int> position) const;

    /** Moves the selection without telling the page. */
    void selectRowQuietly (int row);

private:
    PatchPatternSequence& page;
    const int listKind;
    int holdingType = 0;
    bool quiet = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomListBox)
};
