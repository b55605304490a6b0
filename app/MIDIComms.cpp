/*
 * Builds the settings page and keeps its controls in step with the stored settings.
 * initPanelSettings() loads the stored values into the controls; after that a user's change goes
 * the other way, through a click handler or a listener callback into context.settings, with
 * colours also passed to context.applyColours() and the zoom to context.setZoom(). resized() saves
 * the column width, inner height and row height, and paint() draws the routing diagram from those
 * numbers, so the proportions used in both have to agree. The link check panel and the port
 * problem text change the space they need, and each then causes a new layout.
 */
#include "app/MIDIComms.h"
#include "app/ControllerMapPanel.h"
#include "app/LinkCheckPanel.h"
#include "app/SettingsStore.h"
#include "midi/MIDIDeviceListBox.h"
#include "protocol/MIDIProcessor.h"
#include "app/SharedColours.h"
#include "app/TextPlacement.h"
#include "app/WindowZoom.h"

namespace
{
    // The position in this list is what gets stored as the screenshot style, so a new style
    // belongs at the end: inserting one earlier would change what the numbers already stored
    // select.
    const char* const screenshotStyles[] = { "yellow", "red", "green", "blue", "white", "blue LCD", "mono LCD" };

    constexpr float listLabelFontHeight = 15.0f;

    void styleListLabel (juce::Label& label)
    {
        label.setFont (juce::Font (listLabelFontHeight, juce::Font::plain));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setEditable (false, false, false);
    }
}

//==============================================================================
MIDIComms::MIDIComms (const PageContext& pageContext)
    : context (pageContext)
{
    setLookAndFeel (&context.look);

    auto& engine = context.engine;

    synthInputSelector  = std::make_unique<MIDIDeviceListBox> ("Midi Input Selector Varek", engine.getPortLists(), true, true);
    synthOutputSelector = std::make_unique<MIDIDeviceListBox> ("Midi Output Selector Varek", engine.getPortLists(), false, true);
    synthInputSelector->setTooltip ("Choose MIDI Varek input(s) to connect to");
    synthOutputSelector->setTooltip ("Choose MIDI Varek output(s) to connect to");

    synthOnlyToggle.setTooltip ("Remove non-Varek devices from the 'Varek' in and out device lists, "
                                "remove Varek devices from the DAW in and out lists.");
    includeSysExToggle.setTooltip ("Forward incoming SysEx data from Varek directly to DAW output");

    themeLabel.setFont (juce::Font (14.0f));
    themeLabel.setTooltip ("Set colour of background");

    // A combo box reserves id 0 for "nothing selected", so the ids run from 1 to 7 although the
    // stored value is the index from 0 to 6.
    for (int i = 0; i < (int) std::size (screenshotStyles); ++i)
        screenshotStyleBox.addItem (screenshotStyles[i], i + 1);

    // Here the id is the send-rate choice itself, so the selected id can be stored as it is.
    for (int choice = 1; choice <= 7; ++choice)
        sendRateBox.addItem (MIDITransceiver::sendRateName (choice), choice);

    sendRateBox.setTooltip ("A faster setting speeds up data transfer to Varek but uses more CPU overhead and data "
                            "may not be received by Varek correctly.\nIf you are using the 'real' MIDI ports "
                            "(instead of USB) the faster speeds will cause data loss and so will not transfer correctly.");
    sendRateLabel.setTooltip ("A faster setting speeds up data transfer to Varek but uses more CPU overhead and data "
                              "may not be received by Varek correctly");

    for (auto* label : { &synthInputLabel, &synthOutputLabel, &dawInputLabel, &dawOutputLabel })
        styleListLabel (*label);

    logoButton = std::make_unique<juce::DrawableButton> ("varekEditLogo", juce::DrawableButton::ImageFitted);
    {
        int size = 0;
        // The vector drawing, so the logo stays sharp at any size and desktop scale.
        auto* data = VarekEditResources::getNamedResource ("varekEditIcon_svg", size);
        if (data != nullptr)
            logoImage = juce::Drawable::createFromImageData (data, (size_t) size);

        // Reached when the resource is missing or cannot be read as a drawing; the button needs
        // some image, so it gets a red text instead.
        if (logoImage == nullptr)
        {
            auto text = std::make_unique<juce::DrawableText>();
            text->setText ("Image N/A!");
            text->setColour (juce::Colours::red);
            text->setBoundingBox (juce::Parallelogram<float> ({ 0.0f, 0.0f, 100.0f, 30.0f }));
            logoImage = std::move (text);
        }

        logoButton->setImages (logoImage.get());
    }

    dawInputSelector  = std::make_unique<MIDIDeviceListBox> ("Midi Input Selector", engine.getPortLists(), true, false);
    dawOutputSelector = std::make_unique<MIDIDeviceListBox> ("Midi Output Selector", engine.getPortLists(), false, false);
    for (int percent : WindowZoom::steps)
        zoomBox.addItem (WindowZoom::describe (percent), percent);

    zoomLabel.setJustificationType (juce::Justification::centredLeft);
    zoomBox.setTooltip ("Draws the whole window larger or smaller; the keys work on every tab");
    zoomBox.onChange = [this]
    {
        // The item ids are the percentages, and 0 means nothing is selected. Choosing the zoom
        // already shown does nothing. showZoom() sends no notification, so putting the box back
        // does not enter this handler again.
        const int wanted = zoomBox.getSelectedId();

        // A step the screen cannot hold is greyed out; should one be chosen anyway, the box
        // goes back to the zoom the window shows.
        if (wanted > 0 && wanted != shownZoom && ! context.setZoom (wanted))
            showZoom (shownZoom);
    };

    dawInputSelector->setTooltip ("Choose MIDI input(s) to connect to (DAW and MIDI controllers)");
    dawOutputSelector->setTooltip ("Choose MIDI output(s) to connect to (DAW)");

    for (juce::Component* c : { (juce::Component*) &tooltipsToggle, (juce::Component*) &synthOnlyToggle,
                                (juce::Component*) &includeSysExToggle, (juce::Component*) &colourSelector,
                                (juce::Component*) &themeLabel, (juce::Component*) &screenshotStyleBox,
                                (juce::Component*) &sendRateBox, (juce::Component*) &sendRateLabel,
                                (juce::Component*) &synthInputLabel, (juce::Component*) &synthOutputLabel,
                                (juce::Component*) &autoConnectToggle, (juce::Component*) &dawInputLabel,
                                (juce::Component*) &dawOutputLabel, (juce::Component*) &thruToggle,
                                (juce::Component*) &monitorButton, (juce::Component*) logoButton.get(),
                                (juce::Component*) &zoomLabel, (juce::Component*) &zoomBox,
                                (juce::Component*) synthInputSelector.get(),
                                (juce::Component*) synthOutputSelector.get(),
                                (juce::Component*) dawInputSelector.get(), (juce::Component*) dawOutputSelector.get() })
        if (c != nullptr)
            addAndMakeVisible (c);

    // Each option is stored as soon as it is clicked; the store itself tells the engine to
    // re-read its settings (for all but the tool tips).
    const std::pair<juce::ToggleButton*, AppPropertyId> options[] = {
        { &tooltipsToggle, toolTipsId }, { &synthOnlyToggle, hideNonVarekId },
        { &includeSysExToggle, forwardSysExToDAWId }, { &autoConnectToggle, autoConnectVarekId },
        { &thruToggle, thruEnabledId } };

    for (const auto& option : options)
    {
        // The pointer and the id are copied for the lambda to capture by value, because the
        // options array is gone once the constructor returns. The toggle's state is read at the
        // click.
        auto* toggle = option.first;
        const int id = option.second;
        toggle->onClick = [this, toggle, id] { context.settings.saveAppPropertyBool (id, toggle->getToggleState()); };
    }

    midiSystemLabel.setJustificationType (juce::Justification::centredLeft);
    // Stops the label from squeezing its text sideways, so that a long problem is made to fit by
    // the font size chosen in resized().
    midiSystemLabel.setMinimumHorizontalScale (1.0f);
    addChildComponent (midiSystemLabel);

    showMidiSystemProblem (engine.getMidiSystemProblem());

    monitorButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("MIDI monitor\xe2\x80\xa6")));
    monitorButton.setTooltip ("Watch every MIDI message in and out, as the editor reads it (Ctrl+M)");
    monitorButton.onClick = [this] { context.openMidiMonitor(); };

    linkCheckPanel = std::make_unique<LinkCheckPanel> (context.linkCheckHost);
    // The panel sits in the send-rate row while it is only a button and in the left column while
    // it shows more, so a change between the two moves the controller map as well.
    linkCheckPanel->onLayoutChanged = [this] { resized(); };
    addAndMakeVisible (*linkCheckPanel);

    controllerMapPanel = std::make_unique<ControllerMapPanel> (context);
    addAndMakeVisible (*controllerMapPanel);

    screenshotStyleBox.addListener (this);
    sendRateBox.addListener (this);
    colourSelector.addChangeListener (this);

    // The listeners are attached by now, but loading sends no notifications, so the values just
    // read are not stored again.
    initPanelSettings();
}

MIDIComms::~MIDIComms()
{
    colourSelector.removeChangeListener (this);

    // A look-and-feel must not be destroyed while a component still refers to it.
    setLookAndFeel (nullptr);
}

//==============================================================================
void MIDIComms::initPanelSettings()
{
    auto& settings = context.settings;

    colourSelector.setCurrentColour (SharedColours::colourFromSetting (settings.loadAppPropertyString (bgColourId)),
                                     juce::dontSendNotification);
    // The style is stored as a zero-based index and the send rate below as an item id from 1 to 7;
    // the two setters are not interchangeable.
    screenshotStyleBox.setSelectedItemIndex (settings.loadAppPropertyInteger (screenShotColourId), juce::dontSendNotification);
    thruToggle.setToggleState (settings.loadAppPropertyBool (thruEnabledId), juce::dontSendNotification);
    tooltipsToggle.setToggleState (settings.loadAppPropertyBool (toolTipsId), juce::dontSendNotification);
    includeSysExToggle.setToggleState (settings.loadAppPropertyBool (forwardSysExToDAWId), juce::dontSendNotification);
    synthOnlyToggle.setToggleState (settings.loadAppPropertyBool (hideNonVarekId), juce::dontSendNotification);
    autoConnectToggle.setToggleState (settings.loadAppPropertyBool (autoConnectVarekId), juce::dontSendNotification);
    sendRateBox.setSelectedId (settings.loadAppPropertyInteger (MIDIsendRateId), juce::dontSendNotification);
}

void MIDIComms::showZoom (int percent)
{
    shownZoom = percent;

    // The step now in use stays enabled even if it no longer fits, so the box can show it. Without
    // a zoomFits function no step is greyed out.
    for (int step : WindowZoom::steps)
        zoomBox.setItemEnabled (step, step == percent || ! context.zoomFits || context.zoomFits (step));

    zoomBox.setSelectedId (percent, juce::dontSendNotification);
}

void MIDIComms::setTextColour (juce::Colour colour)
{
    textColour = colour;
    repaint();
}

//==============================================================================
void MIDIComms::comboBoxChanged (juce::ComboBox* box)
{
    auto& settings = context.settings;

    if (box == &sendRateBox)
    {
        settings.saveAppPropertyInteger (MIDIsendRateId, sendRateBox.getSelectedId());
    }
    else if (box == &screenshotStyleBox)
    {
        const int style = screenshotStyleBox.getSelectedItemIndex();
        settings.saveAppPropertyInteger (screenShotColourId, style);
        // applyColours() takes background and style together, so this handler and the colour
        // selector's each fetch the other value from its control, not from the settings.
        context.applyColours (colourSelector.getCurrentColour(), style);
    }
}

void MIDIComms::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto& settings = context.settings;

    if (source != &colourSelector)
        return;

    // The change message carries no value, so the colour is read from the selector. It is stored
    // as text, which initPanelSettings() turns back into a colour.
    const auto colour = colourSelector.getCurrentColour();
    settings.saveAppPropertyString (bgColourId, colour.toString());
    context.applyColours (colour, screenshotStyleBox.getSelectedItemIndex());
}

//==============================================================================
float MIDIComms::rowHeightFor (int height) noexcept
{
    // A height of 500 gives 30 and 660 gives 39.6, but 700 would give 42 and so gets 30: just past
    // the limit the rows become lower again, not higher. A negative height counts as 0.
    const float r = 0.06f * (float) juce::jmax (0, height);
    return r > 40.0f ? 30.0f : r;
}

void MIDIComms::resized()
{
    auto area = getLocalBounds().reduced (10);
    const int W = juce::jmax (0, area.getWidth());
    const int H = juce::jmax (0, area.getHeight());

    innerX = area.getX();
    innerY = area.getY();
    innerWidth = W;
    innerHeight = (float) H;
    rowHeight = rowHeightFor (H);
    // Worked out left to right in whole numbers: a width of 900 gives 450, then 900, then 300. The
    // lists at the left and right are 300 wide each, and the 300 between them is left for the
    // diagram and its switches.
    columnWidth = (W / 2) * 2 / 3;
    halfWidth = W / 2;

    // Rows are laid out in whole pixels, while the diagram uses the unrounded height: 590 gives
    // 35.4 there and 35 here.
    const int r = (int) rowHeight;
    const int c = columnWidth;

    // Places one component at the row's start and one at its end, each a column wide, leaving the
    // middle free. The row is passed by value, so both are measured from the full row.
    auto leftAndRight = [&] (juce::Rectangle<int> row, juce::Component* left, juce::Component* right)
    {
        if (left != nullptr)  left->setBounds (row.withWidth (juce::jmin (c, row.getWidth())));
        if (right != nullptr) right->setBounds (row.removeFromRight (juce::jmin (c, row.getWidth())));
    };

    {
        auto row = area.removeFromTop (r);
        synthOnlyToggle.setBounds (row.removeFromLeft (juce::jmin (c, W)));

        if (midiSystemLabel.isVisible())
        {
            // The box keeps what its text needs; the problem takes the rest, on two lines
            // and a smaller font when one line would not hold it.
            autoConnectToggle.setBounds (row.removeFromLeft (juce::jmin (row.getWidth(), 170)));
            midiSystemLabel.setBounds (row);
            // Tries 14, 13 and so on. The font is set before the test because the test takes the
            // label itself, and the size limit is checked first, so the loop ends even for a text
            // that never fits.
            for (float height = 14.0f;; height -= 1.0f)
            {
                midiSystemLabel.setFont (juce::Font (height));

                if (height <= TextPlacement::smallestFontHeight || TextPlacement::forLabel (midiSystemLabel).fits())
                    break;
            }
        }
        else
        {
            autoConnectToggle.setBounds (row);
        }
    }

    leftAndRight (area.removeFromTop (r), &synthInputLabel, &synthOutputLabel);
    // The eighth here and the quarter for the lists below are matched by the heights in
    // routingDiagram(); changing one without the other pulls the arrows away from the lists.
    leftAndRight (area.removeFromTop ((int) (innerHeight / 8.0f)), synthInputSelector.get(), synthOutputSelector.get());
    leftAndRight (area.removeFromTop (r), &dawInputLabel, &dawOutputLabel);

    // A list label too long for one line goes onto two, a size smaller if the row needs it.
    for (auto* label : { &synthInputLabel, &synthOutputLabel, &dawInputLabel, &dawOutputLabel })
    {
        // Back to full size first, or a label shrunk by an earlier, narrower layout would stay
        // small.
        label->setFont (juce::Font (listLabelFontHeight));

        // Two lines share the height less 2 pixels: a row of 30 gives 14, a row of 40 would give
        // 19 and is held at 15, and a row of no height gives 1.
        if (! TextPlacement::forLabel (*label).fits())
            label->setFont (juce::Font (juce::jlimit (1.0f, listLabelFontHeight, (float) (label->getHeight() - 2) / 2.0f)));
    }
    leftAndRight (area.removeFromTop ((int) (innerHeight / 4.0f)), dawInputSelector.get(), dawOutputSelector.get());

    {
        auto row = area.removeFromTop (r);
        sendRateLabel.setBounds (row.removeFromLeft (juce::jmin (halfWidth, W)));
        // The monitor's button at the row's far end, above the screenshot style.
        monitorButton.setBounds (row.removeFromRight (juce::jmin (row.getWidth(), 170)).reduced (0, 2));
        row.removeFromRight (10);
        // Only remembered here; the link check panel takes this place further down, unless it is
        // showing its progress or report.
        linkCheckButtonArea = row.removeFromRight (juce::jmin (row.getWidth(), 150));
    }

    {
        auto row = area.removeFromTop (r);
        sendRateBox.setBounds (row.removeFromLeft (halfWidth));
        screenshotStyleBox.setBounds (row);
    }

    {
        // Asks for eight rows but gets no more than is left. With an inner height of 500 it asks
        // for 240 and gets 163; with 700 it gets the full 240 and 48 remain.
        auto row = area.removeFromTop ((int) (8.0f * rowHeight));
        auto left = row.removeFromLeft (halfWidth);
        themeLabel.setBounds (row.removeFromTop (r));
        colourSelector.setBounds (row);

        // The zoom at the column's foot: its box as wide as its longest step needs.
        {
            // Taken from the bottom before anything else, so the panels above share what is left
            // and cannot cover the zoom.
            auto zoomRow = left.removeFromBottom (r).withTrimmedRight (10);
            zoomBox.setBounds (zoomRow.removeFromRight (juce::jmin (zoomRow.getWidth(), 100)).reduced (0, 2));
            zoomRow.removeFromRight (6);
            zoomLabel.setBounds (zoomRow);
        }

        // The controller map under the tool-tip option; while the link check shows its
        // progress or report, the map leaves it the upper half of the column.
        tooltipsToggle.setBounds (left.removeFromTop (r));
        left = left.withTrimmedRight (10);

        if (linkCheckPanel->isShowingMore())
        {
            linkCheckPanel->setBounds (left.removeFromTop (left.getHeight() / 2).reduced (0, 4));
        }
        else
        {
            linkCheckPanel->setBounds (linkCheckButtonArea);
        }

        controllerMapPanel->setBounds (left.reduced (0, 2));
    }

    remainingHeight = area.getHeight();

    // The middle column, placed by centre point in this component's coordinates.
    const float u = -0.05f * innerHeight;
    const int centreX = c + c / 2;

    // The three centres lie on the diagram's lines: this switch at the height of y1 in
    // routingDiagram(), the logo halfway between y2 and y3, and THRU at y5. With a height of 500
    // and rows of 30 that is 97, 160 and 222.
    includeSysExToggle.setSize (c / 4, r);
    includeSysExToggle.setCentrePosition (centreX, (int) (0.125f * innerHeight + u + 2.0f * rowHeight));

    logoButton->setSize ((int) (0.12f * innerHeight), c / 5);
    logoButton->setCentrePosition (centreX, (int) (0.125f * innerHeight + u + 0.125f * innerHeight + 2.0f * rowHeight));

    thruToggle.setSize (c / 4, r);
    thruToggle.setCentrePosition (centreX, (int) (0.125f * innerHeight + u + 0.25f * innerHeight + 2.0f * rowHeight));
}

//==============================================================================
std::vector<MIDIComms::DiagramElement> MIDIComms::routingDiagram (float c, float H, float r)
{
    // Heights run from the component's top. With H = 500 and r = 30, Y is 35, y1 is 97.5 and y5 is
    // 222.5, close to the middles of the lists, which resized() puts at 70 to 132 and 162 to 287.
    // Both row height and inner height enter, since the lists stand below rows of fixed height.
    const float Y = 2.0f * r - 0.05f * H;
    // With c = 300 the drawing runs from xL = 309 to xR = 600, the gap between the lists. xC = 406
    // and xA = 491 stop just short of the switches, which are 75 wide around 450, so lines meet
    // their edges.
    const float xL = 1.03f * c, g = 0.97f * c;
    const float xC = xL + g / 3.0f, xD = xL + g / 8.0f, xA = xL + 15.0f * g / 24.0f, xB = xL + 7.0f * g / 9.0f;
    const float xE = xL + 8.0f * g / 12.0f, xF = xL + 8.0f * g / 9.0f, xR = xL + g;
    const float y1 = Y + H / 8.0f, y2 = Y + 7.0f * H / 32.0f, y3 = Y + 9.0f * H / 32.0f;
    const float y4 = Y + 21.0f * H / 64.0f, y5 = Y + 3.0f * H / 8.0f;

    using P = juce::Point<float>;
    const auto A = DiagramElement::arrow, L = DiagramElement::line, D = DiagramElement::dot;

    // Synth input to the SysEx switch and on to the DAW output; synth input to the editor;
    // DAW input to THRU and on to the DAW output, to the editor and past it to the synth
    // output; the editor to both outputs.
    return {
        { A, P (xA, y5), P (xR, y5) },  { L, P (xA, y1), P (xB, y1) },  { L, P (xA, y2), P (xB, y2) },
        { D, P (xB, y2), {} },          { L, P (xB, y1), P (xB, y5) },  { D, P (xB, y5), {} },
        { A, P (xL, y1), P (xC, y1) },  { A, P (xL, y5), P (xC, y5) },  { A, P (xD, y2), P (xC, y2) },
        { A, P (xD, y3), P (xC, y3) },  { L, P (xD, y4), P (xE, y4) },  { D, P (xD, y4), {} },
        { L, P (xE, y4), P (xE, y3) },  { D, P (xE, y3), {} },          { L, P (xD, y5), P (xD, y3) },
        { L, P (xD, y1), P (xD, y2) },  { D, P (xD, y5), {} },          { D, P (xD, y1), {} },
        { L, P (xA, y3), P (xF, y3) },  { L, P (xF, y3), P (xF, y1) },  { A, P (xF, y1), P (xR, y1) },
    };
}

void MIDIComms::paint (juce::Graphics& g)
{
    g.setColour (textColour);

    // Built anew for each paint from the sizes the last resized() saved, so the diagram follows
    // the window without being stored. The child components are drawn over it.
    for (const auto& element : routingDiagram ((float) columnWidth, innerHeight, rowHeight))
    {
        switch (element.kind)
        {
            case DiagramElement::arrow:
                g.drawArrow ({ element.from, element.to }, 3.0f, 12.0f, 12.0f);
                break;
            case DiagramElement::line:
                g.drawLine ({ element.from, element.to }, 3.0f);
                break;
            case DiagramElement::dot:
                // The ellipse is given by its top left corner, so half its size of 8 is taken off
                // to centre it on the point.
                g.fillEllipse (element.from.x - 4.0f, element.from.y - 4.0f, 8.0f, 8.0f);
                break;
        }
    }
}

void MIDIComms::showMidiSystemProblem (const juce::String& problem)
{
    // Repeating the same problem costs no new layout. Visibility is compared as well as text, so a
    // label whose state does not match its text is still put right.
    if (midiSystemLabel.getText() == problem && midiSystemLabel.isVisible() == problem.isNotEmpty())
        return;

    midiSystemLabel.setText (problem, juce::dontSendNotification);
    midiSystemLabel.setTooltip (problem);
    midiSystemLabel.setVisible (problem.isNotEmpty());
    // The first row is divided differently with the label shown: the auto-connect box shrinks to
    // at most 170 and the text gets the rest.
    resized();
}
