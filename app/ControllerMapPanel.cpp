/*
 * Shows the controller map as a four-column table and edits it through the map itself. The table
 * keeps no rows of its own: the row count and cell texts are read from the map on each call.
 * Removing or loading changes the map, whose listener call then clears the selection and refreshes
 * the table. The buttons are enabled from the selection and the map together, so that state is
 * worked out again after either changes.
 */
#include "app/ControllerMapPanel.h"
#include "app/Dialogs.h"

ControllerMapPanel::ControllerMapPanel (const PageContext& c)
    : context (c)
{
    title.setFont (juce::Font (15.0f, juce::Font::bold));
    title.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (title);

    auto& header = list.getHeader();
    const int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable;
    // The two widths are the starting one and the smallest one; -1 sets no upper limit. The ids
    // come from Column, which starts at 1 because a table header does not accept 0 as an id.
    header.addColumn ("Controller", controllerColumn, 90, 40, -1, columnFlags);
    header.addColumn ("Channel", channelColumn, 60, 40, -1, columnFlags);
    header.addColumn ("Parameter", parameterColumn, 200, 60, -1, columnFlags);
    header.addColumn ("Range", rangeColumn, 90, 40, -1, columnFlags);
    header.setStretchToFitActive (true);
    list.setModel (this);
    list.setMultipleSelectionEnabled (true);
    list.setOutlineThickness (1);
    list.setTooltip ("Hardware controllers that turn the Edit tab's knobs. Right-click a knob and choose "
                     "\"Learn controller\", then move the controller.");
    addAndMakeVisible (list);

    removeButton.setTooltip ("Remove the chosen controllers from the map: they pass through to Varek again");
    saveButton.setTooltip ("Save the controller map to a file");
    loadButton.setTooltip ("Replace the controller map with one saved before");
    removeButton.onClick = [this] { removeChosen(); };
    saveButton.onClick = [this] { saveToFile(); };
    loadButton.onClick = [this] { loadFromFile(); };

    for (auto* b : { &removeButton, &saveButton, &loadButton })
        addAndMakeVisible (*b);

    // Registered once the list has its columns and model, since controllerMapChanged works on the
    // list. showState then gives the buttons their first state.
    context.controllerMap.addListener (this);
    showState();
}

ControllerMapPanel::~ControllerMapPanel()
{
    context.controllerMap.removeListener (this);
}

juce::String ControllerMapPanel::cellText (int row, int column) const
{
    const auto& map = context.controllerMap;

    // The table can ask for rows past the end of the map: with three bindings, row 3 gives an
    // empty text instead of reading a fourth.
    if (! juce::isPositiveAndBelow (row, map.size()))
        return {};

    const auto& b = map[row];

    switch (column)
    {
        case controllerColumn: return b.controller.describe();
        case channelColumn:    return juce::String (b.controller.channel);
        case parameterColumn:  return b.parameterName;
        case rangeColumn:      return b.describeRange();
        default:               return {};
    }
}

int ControllerMapPanel::getNumRows()
{
    return context.controllerMap.size();
}

void ControllerMapPanel::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    if (selected)
        g.fillAll (juce::Colour (255, 241, 45));
}

void ControllerMapPanel::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    g.setColour (selected ? juce::Colours::black : list.findColour (juce::ListBox::textColourId));
    // resized keeps rows between 16 and 22 pixels high, so the font is between 11.2 and 15.4.
    g.setFont (juce::Font ((float) height * 0.7f));
    g.drawText (cellText (row, column), 4, 0, width - 6, height, juce::Justification::centredLeft, true);
}

void ControllerMapPanel::selectedRowsChanged (int)
{
    showState();
}

void ControllerMapPanel::deleteKeyPressed (int)
{
    removeChosen();
}

void ControllerMapPanel::removeChosen()
{
    // A copy, because controllerMapChanged clears the list's own selection while the loop still
    // needs the row numbers.
    const auto chosen = list.getSelectedRows();

    // From the last, so the rows still to go keep their numbers.
    for (int i = chosen.size(); --i >= 0;)
        context.controllerMap.remove (chosen[i]);

    list.deselectAllRows();
}

juce::File ControllerMapPanel::startFolder() const
{
    const auto last = context.lastPath();

    // juce::File wants an absolute path, so an empty or relative one falls through to the home
    // folder. The path may name a file or a folder; a file gives its parent.
    if (juce::File::isAbsolutePath (last))
        return juce::File (last).isDirectory() ? juce::File (last) : juce::File (last).getParentDirectory();

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void ControllerMapPanel::saveToFile()
{
    Dialogs::FileRequest request;
    request.save = true;
    request.title = "Save the controller map";
    request.instructions = "Save the controller map to a file";
    request.wildcard = fileWildcard;
    request.description = "VarekEdit controller map";
    request.startLocation = startFolder().getChildFile ("controllers.vctlmap");

    const auto file = context.dialogs.chooseFileToSave (request);

    // An empty file ends the save before a path is remembered or anything is written.
    if (file == juce::File())
        return;

    // Remembered before writing, so the next chooser starts in this folder even if the write
    // fails.
    context.rememberPath (file.getFullPathName());

    if (! context.controllerMap.saveToFile (file))
        context.dialogs.showError ("Could not write the controller map to " + file.getFullPathName());
}

void ControllerMapPanel::loadFromFile()
{
    Dialogs::FileRequest request;
    request.title = "Load a controller map";
    request.instructions = "Choose a controller map saved before";
    request.wildcard = fileWildcard;
    request.description = "VarekEdit controller map";
    request.startLocation = startFolder();

    const auto file = context.dialogs.chooseFile (request);

    if (file == juce::File())
        return;

    context.rememberPath (file.getFullPathName());
    juce::String reason;

    // Only a failure is handled here; after a successful load the table is refreshed through
    // controllerMapChanged.
    if (! context.controllerMap.loadFromFile (file, reason))
        context.dialogs.showError ("Could not load " + file.getFileName() + ": " + reason);
}

void ControllerMapPanel::controllerMapChanged (const ControllerMap&)
{
    // After a change a row number may stand for another binding, so the old selection is dropped
    // first. The repaint covers changes that leave the number of rows as it was, such as a new
    // range.
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
    showState();
}

void ControllerMapPanel::showState()
{
    const bool empty = context.controllerMap.isEmpty();
    // The empty hint is painted by the panel, not the list, so the panel has to be redrawn when
    // the map becomes empty or gets its first binding.
    repaint();
    removeButton.setEnabled (list.getNumSelectedRows() > 0);
    saveButton.setEnabled (! empty);
}

void ControllerMapPanel::resized()
{
    auto area = getLocalBounds();
    auto top = area.removeFromTop (juce::jmin (28, area.getHeight()));

    // The title keeps what its text needs; the three buttons share the rest of the row.
    const int titleWidth = juce::jmin (top.getWidth(), title.getFont().getStringWidth (title.getText()) + 12);
    title.setBounds (top.removeFromLeft (titleWidth));
    // Worked out once, before the loop takes width away, so the buttons come out equal: 240 pixels
    // beside the title give 80 each, 300 or more give 100.
    const int buttonWidth = juce::jmin (100, top.getWidth() / 3);

    // Placed from the right edge inwards, which puts Load at the far right and Remove nearest the
    // title.
    for (auto* b : { &loadButton, &saveButton, &removeButton })
        b->setBounds (top.removeFromRight (buttonWidth).reduced (2, 2));

    area.removeFromTop (juce::jmin (2, area.getHeight()));
    list.setBounds (area);
    // Aims at six rows within the limits: a height of 120 gives 20 pixels a row, 60 gives 16 and
    // 180 gives 22.
    list.setRowHeight (juce::jlimit (16, 22, area.getHeight() / 6));
}

bool ControllerMapPanel::isShowingEmptyHint() const
{
    return context.controllerMap.isEmpty();
}

void ControllerMapPanel::paintOverChildren (juce::Graphics& g)
{
    if (! isShowingEmptyHint())
        return;

    // Over the empty rows, in the list's own text colour.
    const auto body = list.getBounds().withTrimmedTop (list.getHeader().getHeight()).reduced (10, 4);
    g.setColour (list.findColour (juce::ListBox::textColourId));
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (emptyHint, body, juce::Justification::centred, 4, 0.9f);
}
