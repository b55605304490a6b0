#include "midi/MIDIDeviceListBox.h"
#include "midi/MIDIConnection.h"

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
}

MIDIDeviceListBox::~MIDIDeviceListBox()
{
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

    if (auto entry = connection.getMidiDevice (rowNumber, isInput, isVarek))
        g.drawText (entry->name, 5, 0, width, height, juce::Justification::centredLeft, true);
}

void MIDIDeviceListBox::selectedRowsChanged (int)
{
    const auto newSelection = getSelectedRows();
    if (newSelection == lastSelectedRows)
        return;

    // Taken before acting: opening and closing may resynchronise the selection.
    const auto previous = lastSelectedRows;
    lastSelectedRows = newSelection;

    for (int i = 0; i < previous.size(); ++i)
        if (! newSelection.contains (previous[i]))
            connection.closeDevice (isInput, isVarek, previous[i]);

    for (int i = 0; i < newSelection.size(); ++i)
        if (! previous.contains (newSelection[i]))
            connection.openDevice (isInput, isVarek, newSelection[i]);
}

void MIDIDeviceListBox::syncSelectedItemsWithDeviceList (const juce::ReferenceCountedArray<MidiDeviceListEntry>& devices)
{
    juce::SparseSet<int> open;

    for (int i = 0; i < devices.size(); ++i)
        if (devices[i]->inDevice != nullptr || devices[i]->outDevice != nullptr)
            open.addRange ({ i, i + 1 });

    lastSelectedRows = open;
    updateContent();
    setSelectedRows (open, juce::dontSendNotification);
}
