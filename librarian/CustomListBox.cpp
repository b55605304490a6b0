/*
 * Connects a JUCE list box to the librarian page, which owns the labels and the records. Painting
 * pulls labels from the page, while selections and drops are pushed to it; the list itself changes
 * no patch. A drop is either a row number from a list or a prefixed library id, and listKind
 * decides which page method receives it.
 */
#include "librarian/CustomListBox.h"
#include "librarian/PatchPatternSequence.h"
#include "app/SharedColours.h"

CustomListBox::CustomListBox (const juce::String& name, PatchPatternSequence& owner, int kind)
    : juce::ListBox (name, nullptr), page (owner), listKind (kind)
{
    setModel (this);
    setOutlineThickness (1);
    setMultipleSelectionEnabled (false);
    setClickingTogglesRowSelection (true);
}

CustomListBox::~CustomListBox()
{
    // The ListBoxModel base is destroyed before the ListBox base, so the list must let go of its
    // model here.
    setModel (nullptr);
}

int CustomListBox::getNumRows()
{
    return page.getNumListRows (listKind);
}

void CustomListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    auto textColour = getLookAndFeel().findColour (juce::ListBox::textColourId);

    if (rowIsSelected)
    {
        g.fillAll (SharedColours::buttonYellow);
        textColour = juce::Colours::black;
    }

    // JUCE may ask for rows past the last one to fill the visible area; those have no label.
    if (row >= getNumRows())
        return;

    g.setColour (textColour);
    g.setFont ((float) height * 0.7f);
    g.drawText (page.getListRowLabel (listKind, row), 5, 0, width, height, juce::Justification::centredLeft, true);
}

void CustomListBox::selectedRowsChanged (int lastRow)
{
    // A click that deselects the row reports -1, and the page then keeps its current item.
    if (! quiet && lastRow >= 0)
        page.changeListBoxRow (lastRow);
}

juce::var CustomListBox::getDragSourceDescription (const juce::SparseSet<int>& rowsToDescribe)
{
    // A plain string without the library prefix is neither form that isInterestedInDragSource
    // accepts, so no list takes this drag.
    if (holdingType != 0)
        return "invalid";

    if (rowsToDescribe.isEmpty())
        return {};

    return rowsToDescribe[0];
}

namespace
{
    // A drag from the sound library carries "library:" and the entry's id.
    juce::int64 libraryEntryOf (const juce::var& description)
    {
        if (! description.isString())
            return 0;

        const auto text = description.toString();

        if (! text.startsWith (PatchPatternSequence::libraryDragPrefix))
            return 0;

        return text.fromFirstOccurrenceOf (PatchPatternSequence::libraryDragPrefix, false, false).getLargeIntValue();
    }
}

bool CustomListBox::isInterestedInDragSource (const SourceDetails& details)
{
    return holdingType == 0 && (details.description.isInt() || libraryEntryOf (details.description) > 0);
}

int CustomListBox::getDropTargetRow (juce::Point<int> position) const
{
    // With rows 20 pixels high and no scrolling, y = 35 gives insertion index 2 and so row 1,
    // while y = 25 gives index 1 and so row 0.
    const int insertion = getInsertionIndexForPosition (position.x, position.y);
    return insertion < 0 ? -1 : insertion - 1;
}

void CustomListBox::itemDropped (const SourceDetails& details)
{
    if (const auto entry = libraryEntryOf (details.description); entry > 0 && isInterestedInDragSource (details))
    {
        const int target = getDropTargetRow (details.localPosition);

        if (target >= 0)
            page.dropLibraryEntry (listKind, entry, target);
    }
    else if (isInterestedInDragSource (details))
    {
        const int sourceRow = (int) details.description;
        const int target = getDropTargetRow (details.localPosition);

        if (target >= 0)
        {
            if (listKind == presetsList)
                page.copyPatchToPresets (sourceRow, target);
            else
                page.copyPatchToBank (sourceRow, target);
        }
    }

    repaint();
}

void CustomListBox::selectRowQuietly (int row)
{
    // The setter puts the old value back on leaving, so selectedRowsChanged is silenced just for
    // this selection.
    const juce::ScopedValueSetter<bool> setter (quiet, true);
    selectRow (row, false, true);
}
