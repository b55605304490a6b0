#pragma once

#include "midi/MidiDeviceListEntry.h"

class MIDIConnection;

/**
    The on-screen list of one of the four port lists (synth or DAW, input or output).

    The list is its own model. Clicking a row toggles it; selecting a row opens that
    port and deselecting it closes it, through the connection manager, so several
    ports of a list can be open together.
*/
class MIDIDeviceListBox : public juce::ListBox,
                          public juce::ListBoxModel
{
public:
    MIDIDeviceListBox (const juce::String& name, MIDIConnection& connection, bool isInput, bool isVarek);
    ~MIDIDeviceListBox() override;

    /** The size of the connection's list this box shows. */
    int getNumRows() override;

    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

    /** Opens and closes ports so that the open ones match the new selection. */
    void selectedRowsChanged (int lastRowSelected) override;

    /** After the list changed: selects exactly the rows whose port is open, without
        opening or closing anything. */
    void syncSelectedItemsWithDeviceList (const juce::ReferenceCountedArray<MidiDeviceListEntry>& devices);

    /** The selection as last acted upon. */
    const juce::SparseSet<int>& getLastSelectedRows() const noexcept { return lastSelectedRows; }

private:
    MIDIConnection& connection;
    const bool isInput;
    const bool isVarek;
    juce::SparseSet<int> lastSelectedRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIDeviceListBox)
};
