/*
 * Lists the replaced versions of a preset and sends the selected one out to be heard. A selection
 * stores its row in auditionPending and tries at once; if the audition is refused, a timer repeats
 * the attempt until it is accepted or the panel is closed or reloaded. Records are not kept:
 * readRow fetches one whenever it is needed, for the audition, the tooltip or the button. Rows are
 * indices into versions, so reload drops the pending row along with the old list.
 */
#include "edit/PresetHistoryPanel.h"

namespace
{
    constexpr int auditionRetryMs = 100;
}

PresetHistoryPanel::PresetHistoryPanel (Actions actionsToUse)
    : actions (std::move (actionsToUse))
{
    titleLabel.setFont (juce::Font (15.0f, juce::Font::bold));
    list.setRowHeight (22);
    list.setMultipleSelectionEnabled (false);
    bringBackButton.setTooltip ("Make the selected version this preset's edited sound (undo takes it back; store keeps it)");
    bringBackButton.setEnabled (false);

    bringBackButton.onClick = [this]
    {
        tAllParams record;

        // The record is read at the click; if no row is selected or the read fails, nothing is
        // changed.
        if (actions.bringBack && readRow (list.getSelectedRow(), record))
            actions.bringBack (record);
    };
    closeButton.onClick = [this] { close(); };

    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &list, &bringBackButton, &closeButton })
        addAndMakeVisible (c);

    // Shown where a version can become the edited sound (the Edit tab), not where it is only heard.
    bringBackButton.setVisible (actions.bringBack != nullptr);
}

PresetHistoryPanel::~PresetHistoryPanel()
{
    stopTimer();
}

juce::String PresetHistoryPanel::rowText (const PresetVersion& version)
{
    return juce::Time (version.replaced).formatted ("%Y-%m-%d %H:%M") + "  " + version.name + "  (" + version.how + ")";
}

void PresetHistoryPanel::reload (const juce::String& title)
{
    versions = actions.list ? actions.list() : juce::Array<PresetVersion>();
    titleLabel.setText (versions.isEmpty() ? title + ": no version replaced yet" : title, juce::dontSendNotification);
    // A pending row number would point to a different version in the new list. A timer still
    // running finds -1 here and stops itself.
    auditionPending = -1;
    list.deselectAllRows();
    list.updateContent();
    list.repaint();
    bringBackButton.setEnabled (false);
}

void PresetHistoryPanel::close()
{
    stopTimer();
    auditionPending = -1;
    // The list reports only changes of selection, so without this the same row could not be
    // auditioned by a click after reopening.
    list.deselectAllRows();
    setVisible (false);

    // Called last, when no retry can follow and send a version after the edited sound is back.
    if (actions.closed)
        actions.closed();
}

bool PresetHistoryPanel::readRow (int row, tAllParams& record) const
{
    // The range test comes first because it also rejects -1, the list's value for no selection,
    // before versions is indexed.
    return juce::isPositiveAndBelow (row, versions.size()) && actions.read && actions.read (versions[row].id, record);
}

int PresetHistoryPanel::getNumRows()
{
    return versions.size();
}

void PresetHistoryPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, versions.size()))
        return;

    if (selected)
        g.fillAll (findColour (juce::TextEditor::highlightColourId));

    g.setColour (findColour (juce::ListBox::textColourId));
    g.setFont (juce::Font ((float) height * 0.6f));
    g.drawText (rowText (versions.getReference (row)), 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

void PresetHistoryPanel::selectedRowsChanged (int lastRowSelected)
{
    bringBackButton.setEnabled (juce::isPositiveAndBelow (lastRowSelected, versions.size()));

    if (! juce::isPositiveAndBelow (lastRowSelected, versions.size()))
        return;

    auditionPending = lastRowSelected;
    // The first attempt runs directly, without waiting for the timer, and a newer selection
    // replaces a row still waiting.
    timerCallback();
}

void PresetHistoryPanel::timerCallback()
{
    // Makes each timer run a single shot; only a refusal below starts it again.
    stopTimer();
    tAllParams record;

    if (auditionPending < 0 || ! readRow (auditionPending, record))
        return;

    // A send under way refuses it for a moment: the newest choice goes once it is through.
    if (actions.audition && ! actions.audition (record))
    {
        startTimer (auditionRetryMs);
        return;
    }

    auditionPending = -1;
}

juce::String PresetHistoryPanel::getTooltipForRow (int row)
{
    tAllParams record;

    if (! actions.describe || ! readRow (row, record))
        return {};

    return actions.describe (record);
}

void PresetHistoryPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (findColour (juce::ListBox::outlineColourId).withAlpha (1.0f));
    g.drawRect (getLocalBounds(), 1);
}

void PresetHistoryPanel::resized()
{
    // Slices are cut from the edges inwards, so their order sets the layout. At a width of 300,
    // Close spans x 224 to 294 and Bring back 118 to 218, and the list takes what remains.
    auto area = getLocalBounds().reduced (6);
    titleLabel.setBounds (area.removeFromTop (24));
    auto buttons = area.removeFromBottom (28);
    closeButton.setBounds (buttons.removeFromRight (70).reduced (0, 2));
    buttons.removeFromRight (6);
    bringBackButton.setBounds (buttons.removeFromRight (100).reduced (0, 2));
    area.removeFromBottom (4);
    list.setBounds (area);
}
