#pragma once

#include <JuceHeader.h>
#include "app/PageContext.h"
#include "model/ControllerMap.h"

/**
    The Settings tab's "Controller map": the list of the hardware controllers bound to the
    Edit tab's knobs (controller, channel, parameter, the range it spans), with buttons to
    remove the chosen bindings and to save the map to a file or load one. The list follows
    every change of the map, wherever it was made (a knob's "Learn controller").

    Message thread only.
*/
class ControllerMapPanel : public juce::Component,
                           private juce::TableListBoxModel,
                           private ControllerMap::Listener
{
public:
    explicit ControllerMapPanel (const PageContext& context);
    ~ControllerMapPanel() override;

    /** Removes the bindings of the rows chosen in the list. */
    void removeChosen();
    /** Asks for a file and writes the map to it; an error box when it cannot be written. */
    void saveToFile();
    /** Asks for a map file and makes it the map; an error box when it is not one. */
    void loadFromFile();

    /** The text of a cell as the list shows it: columns controllerColumn..rangeColumn. */
    juce::String cellText (int row, int column) const;

    enum Column { controllerColumn = 1, channelColumn, parameterColumn, rangeColumn };

    juce::Label title { "Controller map", "Controller map" };
    juce::TableListBox list { "Controller map list" };
    juce::TextButton removeButton { "Remove" }, saveButton { "Save map..." }, loadButton { "Load map..." };
    /** What the empty list says: how bindings are made. */
    static constexpr const char* emptyHint = "No controllers yet: right-click a knob on the Edit tab, choose "
                                             "\"Learn controller\" and move a controller.";
    /** True while the list is empty and says how bindings are made. */
    bool isShowingEmptyHint() const;

    static constexpr const char* fileWildcard = "*.vctlmap";

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

private:
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;
    void controllerMapChanged (const ControllerMap& map) override;
    void showState();
    /** Where the file choosers start: the folder of the file chosen last, else home. */
    juce::File startFolder() const;

    PageContext context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerMapPanel)
};
