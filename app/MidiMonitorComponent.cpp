/*
 * Shows MIDI traffic as a list of lines and keeps the list, the filter toggles and the status text
 * in step. A timer calls drain, which reads events from the tap into a buffer, runs them through
 * the decoder and adds the finished lines to the log; the list then takes its rows from the log.
 * The tap is listened to only while monitoring is on and paused is off, and startMonitoring,
 * stopMonitoring and setPaused keep to that rule through listen. A filter change goes to the log,
 * and saving writes the lines that pass it.
 */
#include "app/MidiMonitorComponent.h"
#include "app/Dialogs.h"
#include "model/FileReplacer.h"

namespace
{
    constexpr int rowHeight = 20;
    constexpr float lineFontHeight = 14.0f;
    constexpr int controlRowHeight = 30;
    constexpr int gap = 6;

    // Puts a comma before a digit when the number of digits left is a multiple of three. For
    // 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567. The test i > 0 keeps
    // 123 from starting with a comma.
    juce::String withThousands (juce::uint64 n)
    {
        auto digits = juce::String ((juce::int64) n);
        juce::String result;

        for (int i = 0; i < digits.length(); ++i)
        {
            if (i > 0 && (digits.length() - i) % 3 == 0)
                result << ",";
            result << digits[i];
        }

        return result;
    }
}

/** The column titles over the lines. */
class MidiMonitorComponent::Heading : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (lineBackground());
        g.setColour (headingColour());
        g.setFont (juce::Font (lineFontHeight, juce::Font::bold));

        // The titles use the same column function as the rows, so a change to the widths there
        // moves both together.
        const auto c = columnsFor (getWidth());
        const int h = getHeight();
        g.drawText ("Time (ms)", 0, 0, c.port - gap - c.time, h, juce::Justification::centredRight, true);
        g.drawText ("Port", c.port, 0, c.direction - c.port - gap, h, juce::Justification::centredLeft, true);
        g.drawText ("Dir", c.direction, 0, c.kind - c.direction - gap, h, juce::Justification::centredLeft, true);
        g.drawText ("Kind", c.kind, 0, c.text - c.kind - gap, h, juce::Justification::centredLeft, true);
        g.drawText ("Message", c.text, 0, getWidth() - c.text, h, juce::Justification::centredLeft, true);

        g.setColour (headingColour().withAlpha (0.4f));
        g.drawHorizontalLine (h - 1, 0.0f, (float) getWidth());
    }
};

//==============================================================================
MidiMonitorComponent::MidiMonitorComponent (MidiMonitorTap& t, Dialogs& d)
    : tap (t), dialogs (d), events (new MidiMonitorEvent[(size_t) eventsPerRead])
{
    setName ("MIDI monitor");

    for (auto* toggle : { &showInToggle, &showOutToggle })
    {
        toggle->setToggleState (true, juce::dontSendNotification);
        toggle->onClick = [this] { filterChanged(); };
        addAndMakeVisible (*toggle);
    }

    showInToggle.setTooltip ("Show the messages that came in from the synthesizer, controllers and DAW");
    showOutToggle.setTooltip ("Show the messages the editor sent to the synthesizer and the DAW");

    // A toggle's index is the numeric value of its kind. The tooltips below and the filter built
    // in filterChanged rely on the same order.
    for (int k = 0; k < numMidiMonitorKinds; ++k)
    {
        auto& toggle = kindToggles[k];
        toggle.setButtonText (MidiMonitorLine::kindName ((MidiMonitorKind) k));
        toggle.setToggleState (true, juce::dontSendNotification);
        toggle.onClick = [this] { filterChanged(); };
        addAndMakeVisible (toggle);
    }

    kindToggles[(int) MidiMonitorKind::nrpn].setTooltip ("Parameter changes: controllers 99, 98, 6 and 38 make one line");
    kindToggles[(int) MidiMonitorKind::realtime].setTooltip ("Clock, start, stop and active sensing");

    pauseButton.setTooltip ("Stop taking in messages, keeping the lines shown");
    pauseButton.onClick = [this] { setPaused (! paused); };
    clearButton.setTooltip ("Forget every line");
    clearButton.onClick = [this] { clear(); };
    saveButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("Save as text\xe2\x80\xa6")));
    saveButton.setTooltip ("Write the lines shown to a text file");
    saveButton.onClick = [this] { saveAsText(); };

    for (auto* b : { &pauseButton, &clearButton, &saveButton })
        addAndMakeVisible (*b);

    statusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);

    list.setModel (this);
    list.setRowHeight (rowHeight);
    list.setColour (juce::ListBox::backgroundColourId, lineBackground());
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::grey);
    list.setOutlineThickness (1);
    auto head = std::make_unique<Heading>();
    // Only the height counts here: the list box stretches its header to its own width and takes
    // ownership of it.
    head->setSize (100, rowHeight + 2);
    list.setHeaderComponent (std::move (head));
    addAndMakeVisible (list);

    updateStatus();
}

MidiMonitorComponent::~MidiMonitorComponent()
{
    listen (false);
    // Members are destroyed in reverse order of declaration, so the log goes before the list.
    // Detaching the model keeps the list from asking for rows of a log that is gone.
    list.setModel (nullptr);
}

//==============================================================================
void MidiMonitorComponent::listen (bool shouldListen)
{
    if (shouldListen)
    {
        tap.startListening();
        // The shown drop count starts again from zero here. A resume after Pause also comes this
        // way, so it restarts the count too.
        droppedBase = tap.getNumDropped();

        // Times count from the first moment the monitor listened.
        if (! originSet)
        {
            decoder.setTimeOrigin (tap.now());
            // Stays set for the life of the component, so lines from before and after a pause or a
            // closed window share one time scale.
            originSet = true;
        }

        startTimer (drainIntervalMs);
    }
    else
    {
        tap.stopListening();
        stopTimer();
    }
}

// Opening while paused only records that the window is open; the tap and the timer start later,
// when setPaused (false) finds monitoring set.
void MidiMonitorComponent::startMonitoring()
{
    if (monitoring)
        return;

    monitoring = true;
    // What was half received before is stale now.
    decoder.reset();

    if (! paused)
        listen (true);

    updateStatus();
}

void MidiMonitorComponent::stopMonitoring()
{
    if (! monitoring)
        return;

    // Takes in what is already queued while the timer still belongs to this session; once listen
    // (false) has run, no timer tick would fetch it.
    drain();
    monitoring = false;
    listen (false);
    updateStatus();
}

void MidiMonitorComponent::setPaused (bool shouldPause)
{
    if (paused == shouldPause)
        return;

    paused = shouldPause;
    pauseButton.setButtonText (paused ? "Resume" : "Pause");
    pauseButton.setTooltip (paused ? "Take in messages again" : "Stop taking in messages, keeping the lines shown");

    if (monitoring)
    {
        if (paused)
        {
            // Drained before listening stops, so messages that came in just before the button was
            // pressed still get their lines.
            drain();
            listen (false);
        }
        else
        {
            // Messages went by unseen during the pause, so a half-built NRPN value or a packet
            // count from before it must not be continued.
            decoder.reset();
            listen (true);
        }
    }

    updateStatus();
}

// Leaves the decoder and the tap's queues alone: a SysEx transfer under way keeps its packet
// numbers, and messages still queued appear at the next drain.
void MidiMonitorComponent::clear()
{
    log.clear();
    droppedBase = tap.getNumDropped();
    list.updateContent();
    list.repaint();
    updateStatus();
}

juce::uint64 MidiMonitorComponent::getNumDropped() const noexcept
{
    // The tap's count is never set back from here, so the base is subtracted: 120 in the tap with
    // a base of 100 shows as 20.
    return tap.getNumDropped() - droppedBase;
}

//==============================================================================
int MidiMonitorComponent::drain()
{
    // Kept for comparison at the end, because messages can be dropped without any line being added
    // and the status must still change.
    const auto droppedBefore = getNumDropped();
    int added = 0;

    // Everything ready now, in reads of a fixed buffer; at most a few times the queues' size,
    // so that a flood never keeps the message thread here.
    for (int reads = 0; reads < 8; ++reads)
    {
        // Eight reads of 2048 allow at most 16,384 events per call; the rest wait for the next
        // tick.
        const int n = tap.read (events.get(), eventsPerRead);
        MidiMonitorLine line;

        for (int i = 0; i < n; ++i)
        {
            // False means the event finished no line, as with the first controllers of an NRPN
            // change, so the result counts lines and not messages.
            if (decoder.decode (events[(size_t) i], line))
            {
                log.add (line);
                ++added;
            }
        }

        // A read that did not fill the buffer has emptied what was ready, so another one is not
        // worth making.
        if (n < eventsPerRead)
            break;
    }

    if (added > 0)
    {
        // Follow the newest line, unless the user scrolled up to read.
        auto& bar = list.getVerticalScrollBar();
        // Must be measured before updateContent, which lengthens the range and would make a list
        // at its end look scrolled up. With 100 rows of 20 pixels and 400 visible, a start of 1600
        // gives 2000, which passes the limit of 1999 and follows; a start of 1580 gives 1980 and
        // stays put.
        const bool atEnd = bar.getCurrentRangeStart() + bar.getCurrentRangeSize() >= bar.getMaximumRangeLimit() - 1.0;

        list.updateContent();

        if (atEnd)
            list.scrollToEnsureRowIsOnscreen (log.getNumShown() - 1);

        // When old lines fall out as new ones come in, the row count can stay the same while the
        // contents move up, so the rows are redrawn explicitly.
        list.repaint();
    }

    if (added > 0 || getNumDropped() != droppedBefore)
        updateStatus();

    return added;
}

void MidiMonitorComponent::timerCallback()
{
    drain();
}

void MidiMonitorComponent::filterChanged()
{
    MidiMonitorFilter filter;
    filter.showIn = showInToggle.getToggleState();
    filter.showOut = showOutToggle.getToggleState();

    for (int k = 0; k < numMidiMonitorKinds; ++k)
        filter.showKind[k] = kindToggles[k].getToggleState();

    // Without a real change the list must not be touched, since the code below scrolls to the
    // newest line and would lose the user's place.
    if (filter == log.getFilter())
        return;

    log.setFilter (filter);
    list.updateContent();
    list.scrollToEnsureRowIsOnscreen (log.getNumShown() - 1);
    list.repaint();
    updateStatus();
}

// Builds the text from the current state each time, so callers only have to call it after a
// change. With 1,234 lines kept, 200 passing the filter and the monitor paused it reads "Paused -
// 1,234 lines, 200 shown, 0 dropped". Paused wins over Closed when both hold.
void MidiMonitorComponent::updateStatus()
{
    juce::String text;

    if (paused)
        text << "Paused - ";
    else if (! monitoring)
        text << "Closed - ";

    const int lines = log.getNumLines();
    text << withThousands ((juce::uint64) lines) << (lines == 1 ? " line" : " lines");

    if (log.getNumShown() != lines)
        text << ", " << withThousands ((juce::uint64) log.getNumShown()) << " shown";

    text << ", " << withThousands (getNumDropped()) << " dropped";

    if (text != statusLabel.getText())
        statusLabel.setText (text, juce::dontSendNotification);
}

//==============================================================================
void MidiMonitorComponent::saveAsText()
{
    Dialogs::FileRequest request;
    request.save = true;
    request.title = "Save the MIDI monitor's lines";
    request.instructions = "Choose a text file for the lines shown";
    request.wildcard = "*.txt";
    request.description = "Text files";

    // The callback may be unset, and then the start location stays an empty File. A folder gets
    // the default name inside it; a file, such as one saved earlier, gets it alongside.
    auto start = getSaveLocation ? getSaveLocation() : juce::File();
    if (start.isDirectory())
        start = start.getChildFile ("MIDI monitor.txt");
    else if (start != juce::File())
        start = start.getSiblingFile ("MIDI monitor.txt");
    request.startLocation = start;

    auto file = dialogs.chooseFile (request);

    // An empty File means nothing was chosen, so the save ends without a message.
    if (file == juce::File())
        return;

    // Replaces an extension rather than adding one: "notes.log" becomes "notes.txt".
    if (! file.hasFileExtension ("txt"))
        file = file.withFileExtension ("txt");

    const auto text = log.shownLinesAsText();

    // The length is given in UTF-8 bytes, not characters, because a character outside ASCII takes
    // more than one byte and the end would be cut off.
    if (! FileReplacer::replaceFileContent (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
        dialogs.showError ("Could not write " + file.getFullPathName());
        return;
    }

    if (onSaved)
        onSaved (file);
}

//==============================================================================
int MidiMonitorComponent::getNumRows()
{
    return log.getNumShown();
}

// Each column starts where the one before it ends, plus the gap. Only the port column varies,
// between 90 and 220 pixels, and the message takes what is left. For a width of 600: port 92,
// direction 92 + 100 + 6 = 198, kind 238, text 322.
MidiMonitorComponent::Columns MidiMonitorComponent::columnsFor (int width)
{
    Columns c;
    c.time = 6;
    c.port = c.time + 80 + gap;
    c.direction = c.port + juce::jlimit (90, 220, width / 6) + gap;
    c.kind = c.direction + 34 + gap;
    c.text = c.kind + 78 + gap;
    return c;
}

void MidiMonitorComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    g.fillAll (lineBackground());

    // A list box may ask for rows past the last one to fill its height. Those get the background
    // painted above and nothing more.
    if (! juce::isPositiveAndBelow (row, log.getNumShown()))
        return;

    const auto& line = log.getShownLine (row);
    const auto c = columnsFor (width);

    g.setColour (line.direction == MidiMonitorEvent::Direction::in ? inLineColour() : outLineColour());
    g.setFont (juce::Font (lineFontHeight));
    g.drawText (line.getTimeText(), 0, 0, c.port - gap - c.time, height, juce::Justification::centredRight, true);
    g.drawText (line.getPortName(), c.port, 0, c.direction - c.port - gap, height, juce::Justification::centredLeft, true);
    g.drawText (line.getDirectionName(), c.direction, 0, c.kind - c.direction - gap, height, juce::Justification::centredLeft, true);
    g.drawText (MidiMonitorLine::kindName (line.kind), c.kind, 0, c.text - c.kind - gap, height, juce::Justification::centredLeft, true);
    g.drawText (line.getText(), c.text, 0, width - c.text - gap, height, juce::Justification::centredLeft, true);
}

//==============================================================================
void MidiMonitorComponent::setColours (juce::Colour newBackground, juce::Colour text)
{
    background = newBackground;
    statusLabel.setColour (juce::Label::textColourId, text);
    repaint();
}

void MidiMonitorComponent::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

void MidiMonitorComponent::resized()
{
    auto area = getLocalBounds().reduced (10);

    {
        auto row = area.removeFromTop (controlRowHeight);
        showInToggle.setBounds (row.removeFromLeft (60));
        showOutToggle.setBounds (row.removeFromLeft (70));
        row.removeFromLeft (gap * 2);

        pauseButton.setBounds (row.removeFromLeft (90).reduced (0, 2));
        row.removeFromLeft (gap);
        clearButton.setBounds (row.removeFromLeft (90).reduced (0, 2));
        row.removeFromLeft (gap);
        saveButton.setBounds (row.removeFromLeft (130).reduced (0, 2));
    }

    area.removeFromTop (gap);

    {
        auto row = area.removeFromTop (controlRowHeight);
        // Whole-number division, so a few pixels can stay empty at the right end of the row.
        const int w = row.getWidth() / numMidiMonitorKinds;

        for (auto& toggle : kindToggles)
            toggle.setBounds (row.removeFromLeft (w));
    }

    area.removeFromTop (gap);
    // The status is cut from the bottom before the list is placed, since the list takes all the
    // space that remains.
    statusLabel.setBounds (area.removeFromBottom (24));
    area.removeFromBottom (gap);
    list.setBounds (area);
}
