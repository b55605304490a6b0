/*
 * Shows one of the connection's port lists and hands the user's selection back to it. Row counts
 * and names are read from the connection on demand, so no copy here can go stale. A selection
 * change goes out through chooseRows; in the other direction the connection calls showChosenRows
 * to set the selection.
 */
#include "midi/MIDIDeviceListBox.h"

namespace
{
    // The selection colour of the program's buttons.
    const juce::Colour selectedRowColour (255, 241, 45);
}

MIDIDeviceListBox::MIDIDeviceListBox (const juce::String& name, MIDIConnection& c, bool input, bool varek)
    : juce::ListBox (name, nullptr),
      connection (c),
      isInput (input),
      isVarek (varek)
{
    setOutlineThickness (1);
    setMultipleSelectionEnabled (true);
    setClickingTogglesRowSelection (true);
    setModel (this);
    connection.setPortListView (isInput, isVarek, this);
}

MIDIDeviceListBox::~MIDIDeviceListBox()
{
    // Detached first, so the connection keeps no pointer to a view that is being destroyed.
    connection.setPortListView (isInput, isVarek, nullptr);
    setModel (nullptr);
}

int MIDIDeviceListBox::getNumRows()
{
    return isInput ? connection.getNumMidiInputs (isVarek)
                   : connection.getNumMidiOutputs (isVarek);
}

void MIDIDeviceListBox::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    auto textColour = getLookAndFeel().findColour (juce::ListBox::textColourId);

    if (rowIsSelected)
    {
        g.fillAll (selectedRowColour);
        textColour = juce::Colours::black;
    }

    g.setColour (textColour);
    g.setFont ((float) height * 0.7f);

    // A row without an entry gets its background but no text.
    if (auto entry = connection.getMidiDevice (rowNumber, isInput, isVarek))
        g.drawText (entry->name, 5, 0, width, height, juce::Justification::centredLeft, true);
}

void MIDIDeviceListBox::selectedRowsChanged (int)
{
    connection.chooseRows (isInput, isVarek, getSelectedRows());
}

void MIDIDeviceListBox::showChosenRows (const juce::SparseSet<int>& chosen, bool entriesChanged)
{
    if (entriesChanged)
        updateContent();

    // Without a notification selectedRowsChanged does not run, so an update from the connection
    // cannot loop back into chooseRows.
    if (entriesChanged || getSelectedRows() != chosen)
        setSelectedRows (chosen, juce::dontSendNotification);

    if (entriesChanged)
        if (auto* page = getParentComponent())
            page->repaint();
}
