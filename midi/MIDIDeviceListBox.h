#pragma once

#include <JuceHeader.h>

#include "midi/MIDIConnection.h"

/**
    The on-screen list of one of the four port lists (synth or DAW, input or output).

    The list is its own model and the connection manager's view of that list, attached
    while it lives. Clicking a row toggles it; the selection is the list's chosen rows, so
    selecting a row opens that port and deselecting it closes it, through the connection
    manager, and several ports of a list can be open together. Message thread only.
*/
class MIDIDeviceListBox : public juce::ListBox,
                          public juce::ListBoxModel,
                          private MIDIConnection::PortListView
{
public:
    MIDIDeviceListBox (const juce::String& name, MIDIConnection& connection, bool isInput, bool isVarek);
    ~MIDIDeviceListBox() override;

    /** The size of the connection's list this box shows. */
    int getNumRows() override;

    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

    /** Opens and closes ports so that the open ones match the new selection. */
    void selectedRowsChanged (int lastRowSelected) override;

private:
    /** Selects the chosen rows without opening or closing anything; after the list changed,
        reads it again and has the page that shows it (and the routing between the lists)
        redrawn. */
    void showChosenRows (const juce::SparseSet<int>& chosen, bool entriesChanged) override;

    MIDIConnection& connection;
    const bool isInput;
    const bool isVarek;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIDeviceListBox)
};
