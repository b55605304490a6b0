#include "edit/MainComponent.h"
#include "app/Dialogs.h"
#include "app/SettingsStore.h"
#include "library/LibraryHolder.h"
#include "model/ParameterData.h"
#include "model/ParameterTable.h"
#include "model/PatchParameterWriter.h"
#include "model/ParameterNames.h"
#include "protocol/LinkCheck.h"
#include "protocol/MIDIProcessor.h"
#include "model/ParameterDisplay.h"
#include "edit/ScreenshotColours.h"
#include "app/SharedColours.h"

namespace
{
    // The compare tooltip lists at most this many differences.
    constexpr int maxCompareLines = 12;

    /** A control value of the patch as the panel shows it: main values with their offset
        (a third on the pitch pages), envelope times as knob values, everything else as
        stored. Page 0 and below read the global fields. */
    int fieldValue (const tAllParams& patch, int page, int parameter)
    {
        auto* row = ParameterTable::find (page, parameter);

        if (row == nullptr || (page > 0 && PatchLayout::pageBlockOffset (page) < 0))
            return 0;

        if (row->field->form == PatchFieldForm::mainValue)
            return patch.getMainValue (page);

        const int raw = patch.read (ParameterTable::recordOffset (page, parameter), row->field->type);
        return row->field->form == PatchFieldForm::egTime ? ParameterDisplay::convertEGTimeToValue (raw) : raw;
    }

    /** Where an envelope control of the panel reads and writes: global EG e (page 0), or
        the page's own envelope. */
    struct EnvelopeField { int page, parameter; };

    EnvelopeField envelopeField (int eg, int currentPage, int globalFirst, int pageParameter)
    {
        if (eg >= 0 && eg <= 3)
            return { 0, globalFirst + eg };

        return { currentPage, pageParameter };
    }

    // The rows' title lines in panel units: the oscillator, mixer and filter rows have theirs
    // in the band at the top of each row; the modulation, LFO and envelope rows between rows.
    constexpr float row0 = 1265.0f, row1 = 2995.0f, row2 = 4725.0f, row3 = 6455.0f, row4 = 8185.0f;
    constexpr float modulationRow = 3043.375f, lfoRow = 4730.125f, envelopeRow = 6416.8745f, lastRow = 8103.6245f;

    struct Title { const char* resource; float x, lineY; };

    const Title titles[] = {
        { "oscillator1_svg",        3320.0f,     row0 },
        { "oscillator2_svg",        3320.0f,     row1 },
        { "oscillator3_svg",        3320.0f,     row2 },
        { "mixer_svg",              830.0f,      row3 },
        { "lowpassfilter1_svg",     2905.0f,     row3 },
        { "highpassfilter_svg",     4980.0f,     row3 },
        { "lowpassfilter2_svg",     2905.0f,     row4 },
        { "output_svg",             4980.0f,     row4 },
        { "modulation_svg",         7936.875f,   modulationRow },
        { "lfo_svg",                6909.75f,    lfoRow },
        { "lfoname_svg",            8964.0f,     lfoRow },
        { "envelopegenerator_svg",  7936.875f,   envelopeRow },
    };

    /** Titles are at most this share of the tab's height, and keep this margin to the widgets
        above and below their band. */
    constexpr float titleHeightShare = 0.03f;
    constexpr float titleMargin = 2.0f;

    /** A child the titles make room for: shown, with a size, and one the user can touch - not
        an overlay such as the keyboard focus ring, which lies over the control it marks. */
    bool takesRoom (juce::Component& child)
    {
        bool self = false, children = false;
        child.getInterceptsMouseClicks (self, children);
        return child.isVisible() && ! child.getBounds().isEmpty() && (self || children);
    }

    const char* const controllerTooltips[] = { "modulation wheel (controller #1)", "breath (controller #2)",
                                               "(controller #3)", "foot (controller #4)" };
}

//==============================================================================
void MainComponent::ValueLabel::textWasEdited()
{
    if (onValueTyped)
        onValueTyped (getText());
}

void MainComponent::ValueLabel::editorAboutToBeHidden (juce::TextEditor*)
{
    if (onEditorClosing)
        onEditorClosing();
}

bool MainComponent::ValueLabel::keyPressed (const juce::KeyPress& key)
{
    if (key.getModifiers().isAnyModifierKeyDown() && ! key.getModifiers().isShiftDown())
        return false;

    if (key == juce::KeyPress::returnKey || key == juce::KeyPress::spaceKey)
    {
        showEditor();
        return true;
    }

    if (CustomSlider::startsTypedValue (key))
    {
        openWithText (juce::String::charToString (key.getTextCharacter()));
        return true;
    }

    return false;
}

void MainComponent::ValueLabel::openWithText (const juce::String& text)
{
    showEditor();

    if (auto* field = getCurrentTextEditor())
    {
        field->setText (text, false);
        field->moveCaretToEnd();
    }
}

const juce::Array<juce::Line<float>>& MainComponent::getBackgroundLines()
{
    static const juce::Array<juce::Line<float>> lines = []
    {
        juce::Array<juce::Line<float>> l;
        l.add ({ 830.0f, row0, 5810.0f, row0 });

        for (auto y : { row1, row2, row3 })
            l.add ({ 207.5f, y, 5810.0f, y });

        l.add ({ 1660.0f, row4, 5810.0f, row4 });
        l.add ({ 1660.0f, row0, 1660.0f, row0 + 300.0f });

        for (auto x : { 1660.0f, 4150.0f })
        {
            l.add ({ x, row3, x, row3 + 300.0f });
            l.add ({ x, row4, x, row4 + 300.0f });
        }

        l.add ({ 7936.875f, lfoRow, 7936.875f, lfoRow + 300.0f });

        for (auto y : { modulationRow, lfoRow, envelopeRow, lastRow })
            l.add ({ 6225.0f, y, 9648.75f, y });

        return l;
    }();

    return lines;
}

float MainComponent::getTitleLineY (float unitY) const
{
    for (auto& row : titleLines)
        if (row.unitY == unitY)
            return row.pixelY;

    const float scale = (float) juce::jmax (getHeight() - 20, 0) / 10000.0f;
    return unitY * scale;
}

void MainComponent::layoutTitles()
{
    const float unitX = (float) juce::jmax (getWidth() - 20, 0) / 10000.0f;
    const float unitY = (float) juce::jmax (getHeight() - 20, 0) / 10000.0f;

    // Each horizontal line runs through the free band between the widgets above it and
    // those below it, over its whole length; its titles fill that band.
    titleLines.clearQuick();

    for (auto& line : getBackgroundLines())
    {
        if (line.getStartY() != line.getEndY())
            continue;

        const float nominal = line.getStartY() * unitY;
        const auto span = juce::Range<float> (line.getStartX() * unitX, line.getEndX() * unitX);
        float above = 0.0f, below = (float) getHeight();

        for (auto* child : getChildren())
        {
            if (! takesRoom (*child))
                continue;

            const auto b = child->getBounds().toFloat();

            if (! span.intersects ({ b.getX(), b.getRight() }))
                continue;

            if (b.getCentreY() < nominal)
                above = juce::jmax (above, b.getBottom());
            else
                below = juce::jmin (below, b.getY());
        }

        titleLines.add ({ line.getStartY(), (above + below) / 2.0f, juce::jmax (0.0f, below - above) });
    }

    const float largest = titleHeightShare * (float) getHeight();

    for (auto* graphic : graphics)
    {
        float y = graphic->getLineY() * unitY;

        for (auto& row : titleLines)
            if (row.unitY == graphic->getLineY())
                y = row.pixelY;

        // The title sits on its line and grows up to the nearest widgets above and below it
        // within its own width (widgets near the line's far ends do not limit it); where one
        // side has less room it moves towards the other, still covering the line.
        const float centreX = graphic->getX() * unitX;
        const float widest = largest * graphic->getAspectRatio() + 2.0f * titleMargin;
        const auto across = juce::Range<float> (centreX - widest / 2.0f, centreX + widest / 2.0f);
        float up = largest + titleMargin, down = largest + titleMargin;

        for (auto* child : getChildren())
        {
            if (! takesRoom (*child))
                continue;

            const auto b = child->getBounds().toFloat();

            if (! across.intersects ({ b.getX(), b.getRight() }))
                continue;

            if (b.getCentreY() < y)
                up = juce::jmin (up, y - b.getBottom());
            else
                down = juce::jmin (down, b.getY() - y);
        }

        const float height = juce::jlimit (0.0f, largest, up + down - 2.0f * titleMargin);
        const float lowest = y - up + titleMargin, highest = y + down - titleMargin - height;
        const float top = juce::jlimit (juce::jmin (lowest, highest), juce::jmax (lowest, highest), y - height / 2.0f);
        const float width = height * graphic->getAspectRatio();
        graphic->setArea ({ centreX - width / 2.0f, top, width, height });
    }
}

//==============================================================================
MainComponent::MainComponent (const PageContext& pageContext)
    : context (pageContext),
      look (&context.look),
      backgroundColour (SharedColours::backgroundColour)
{
    setLookAndFeel (look);

    keyboard.setName ("MIDI Keyboard");
    keyboardState.addListener (this);
    addAndMakeVisible (keyboard);

    for (auto* label : { &nameLabel, (juce::Label*) &valueTextLabel, &valueNumberLabel })
    {
        label->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*label);
    }

    valueTextLabel.setFont (juce::Font (24.0f));
    valueNumberLabel.setFont (juce::Font (12.0f));
    valueTextLabel.setTooltip ("Enter new value then press RETURN");
    // Only RETURN confirms a typed value; leaving the field in any other way discards it.
    valueTextLabel.setEditable (false, true, true);
    valueTextLabel.onValueTyped = [this] (const juce::String& text) { valueTyped (text); };
    // A value typed on a control hands the keyboard back to it, taken or not.
    valueTextLabel.onEditorClosing = [this]
    {
        if (auto* from = typedValueFrom.getComponent(); from != nullptr && from->isShowing())
            from->grabKeyboardFocus();

        typedValueFrom = nullptr;
    };

    sendButton.setTooltip ("Send patch settings to Varek");
    requestButton.setTooltip ("Get current patch settings\nfrom Varek and update controls");
    screenCaptureToggle.setTooltip ("Continually request\nlive screenshots from Varek.\n"
                                    "Check Varek setup for sysex in and out enabled.");
    autoPageChangeToggle.setTooltip ("Send NRPN message so display matches control changes.\n"
                                     "Make sure the Varek setting 'EXT. PAGE CHANGE' is ON.");
    storeButton.setTooltip ("click to commit changes to the active patch");
    restoreButton.setTooltip ("click to undo changes from the active preset");
    renameButton.setTooltip ("Click to rename the current patch");
    resetPageButton.setTooltip ("Set all values for this page to defaults");
    resetButton.setTooltip ("Set the active parameter to the default value");

    undoButton.setTooltip ("Nothing to undo");
    redoButton.setTooltip ("Nothing to redo");
    undoButton.setEnabled (false);
    redoButton.setEnabled (false);
    compareButton.setClickingTogglesState (true);
    compareButton.describe = [this] { return describeEdits(); };
    compareButton.setEnabled (false);

    screenCaptureToggle.setButtonText ("Screen capture");
    autoPageChangeToggle.setButtonText ("Auto page change");
    renameButton.setClickingTogglesState (true);

    plusButton.setRepeatSpeed (150, 30);
    minusButton.setRepeatSpeed (150, 30);
    plusPlusButton.setRepeatSpeed (400, 30);
    minusMinusButton.setRepeatSpeed (400, 30);

    for (auto* b : { (juce::Button*) &sendButton, (juce::Button*) &requestButton, (juce::Button*) &plusButton,
                     (juce::Button*) &minusButton, (juce::Button*) &plusPlusButton, (juce::Button*) &minusMinusButton,
                     (juce::Button*) &storeButton, (juce::Button*) &restoreButton, (juce::Button*) &renameButton,
                     (juce::Button*) &resetPageButton, (juce::Button*) &resetButton,
                     (juce::Button*) &undoButton, (juce::Button*) &redoButton, (juce::Button*) &compareButton,
                     (juce::Button*) &historyButton,
                     (juce::Button*) &screenCaptureToggle, (juce::Button*) &autoPageChangeToggle })
        addAndMakeVisible (*b);

    sendButton.onClick = [this] { sendSelectedPreset(); };
    requestButton.onClick = [this] { requestSynthPatch(); };

    screenCaptureToggle.onClick = [this]
    {
        context.settings.saveAppPropertyBool (liveScreenshotId, screenCaptureToggle.getToggleState());
    };
    autoPageChangeToggle.onClick = [this]
    {
        context.settings.saveAppPropertyBool (autoPageChangeId, autoPageChangeToggle.getToggleState());
    };

    // "+" and "-" step by one, "++" and "--" by the parameter's coarse step.
    plusButton.onClick = [this] { stepActiveParameter (1); };
    minusButton.onClick = [this] { stepActiveParameter (-1); };
    plusPlusButton.onClick = [this] { stepActiveParameterCoarsely (1); };
    minusMinusButton.onClick = [this] { stepActiveParameterCoarsely (-1); };

    resetButton.onClick = [this]
    {
        if (activeParameter != nullptr)
            setActiveParameterValue (activeParameter->getDefaultValue());
    };
    resetPageButton.onClick = [this] { resetActivePage(); };

    undoButton.onClick = [this] { undoStep(); };
    redoButton.onClick = [this] { redoStep(); };
    historyButton.onClick = [this] { toggleHistory(); };
    compareButton.onClick = [this]
    {
        if (compareButton.getToggleState())
            startCompare();
        else
            leaveCompare (true);
    };

    storeButton.onClick = [this] { storeSelectedPreset(); };
    restoreButton.onClick = [this] { restoreSelectedPreset(); };
    renameButton.onClick = [this]
    {
        if (renameButton.getToggleState())
            startRename();
        else
            finishRename();
    };

    for (int i = 0; i < 4; ++i)
    {
        auto* s = controllerSliders.add (new juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow));
        s->setRange (0.0, 127.0, 1.0);
        s->setPopupMenuEnabled (true);
        s->setValue (63.0, juce::dontSendNotification);
        s->setTooltip (controllerTooltips[i]);
        // Dark well, muted bar: the white value reads on both.
        s->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff263238));
        s->setColour (juce::Slider::trackColourId, juce::Colour (0xff4a6272));
        s->addListener (this);
        addAndMakeVisible (s);
    }

    addAndMakeVisible (displayCopy);

    logoImage = PanelControl::createDrawable ("varek6Logo_svg");

    if (logoImage == nullptr)
        logoImage = PanelControl::createMissingImage();

    logo = std::make_unique<juce::DrawableButton> ("varekLogo", juce::DrawableButton::ImageFitted);
    logo->setImages (logoImage.get());
    addAndMakeVisible (*logo);

    presetCombo.addListener (this);
    presetCombo.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (presetCombo);

    // A patch name is what the synthesizer's display shows: 16 printable characters.
    juce::String nameCharacters;
    for (char c = ' '; c <= '~'; ++c)
        nameCharacters << juce::String::charToString ((juce::juce_wchar) c);

    renameField.setInputRestrictions (PatchLayout::nameLength, nameCharacters);
    renameField.setTooltip ("The new name, up to 16 characters: Return keeps it, Escape leaves the name as it was");
    renameField.onReturnKey = [this] { finishRename(); };
    renameField.onEscapeKey = [this] { cancelRename(); };
    addChildComponent (renameField);

    initControls();

    for (auto* panel : panels)
        panel->setLook (PanelFace::usesOwnLook (panel->getSpec()) ? (juce::LookAndFeel*) &ownLook : look);

    locks = ParameterLocks::fromString (context.settings.loadAppPropertyString (lockedParametersId));

    newSounds = std::make_unique<NewSoundControls> (*this, context);
    knobControllers = std::make_unique<KnobControllers> (*this, context.controllerMap, context.engine, context.now);

    for (auto* s : { &newSounds->mutateAmount, &newSounds->morphSlider })
    {
        s->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff263238));
        s->setColour (juce::Slider::trackColourId, juce::Colour (0xff4a6272));
    }

    updatePresetComboBox (true);

    presetCombo.setSelectedId (context.presets.getPatchNumber() + 1, juce::dontSendNotification);

    updatePanel();
    initPanelSettings();

    context.editedSound.setListener (this);

    // Keys not used by a control (undo and redo) reach the tab.
    setWantsKeyboardFocus (true);
    orderControlsForKeyboard();
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

MainComponent::~MainComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    context.editedSound.setListener (nullptr);

    keyboardState.removeListener (this);
    knobControllers.reset();
    newSounds.reset();
    panels.clear();
    setLookAndFeel (nullptr);
}

void MainComponent::initControls()
{
    for (auto& t : titles)
    {
        int size = 0;
        const char* data = VarekEditResources::getNamedResource (t.resource, size);
        graphics.add (new PanelGraphic (data, size, t.x, t.lineY));
    }

    for (auto& spec : PanelTable::all())
        panels.add (new PanelControl (this, spec.type, PanelFace::get (spec.type).location));

    activeParameter = &panels[0]->getParameter (ParameterData::mainControl);
    context.engine.requestPanelRedraw();
}

void MainComponent::initPanelSettings()
{
    auto& common = context.settings;
    autoPageChangeToggle.setToggleState (common.loadAppPropertyBool (autoPageChangeId), juce::dontSendNotification);
    screenCaptureToggle.setToggleState (common.loadAppPropertyBool (liveScreenshotId), juce::dontSendNotification);
}

void MainComponent::setColours (const juce::Colour& background, int screenshotStyle)
{
    backgroundColour = background;

    // The logo is drawn in black; like the lines and titles it takes the colour that reads.
    const auto ink = SharedColours::contrastingTextColour (getColourBehind());

    if (logoImage != nullptr && ink != logoInk)
    {
        logoImage->replaceColour (logoInk, ink);
        logoInk = ink;
        logo->setImages (logoImage.get());
    }

    // The window sets the style's colours after the pages have theirs; they are set here
    // first so that the copy on screen is drawn again in the new ones at once.
    ScreenshotColours::setScreenShotColour (screenshotStyle);
    displayCopy.redraw();
    repaint();
}

//==============================================================================
void MainComponent::parameterChangeGUI (ParameterData& parameter)
{
    leaveRenameMode();

    // Editing while comparing plays the edits again first; this change then adds to them. The
    // redraw that brings the edits back on screen must not take the value just chosen.
    if (context.editedSound.isComparing())
    {
        const int chosen = parameter.getPanelValue();
        leaveCompare (true);
        parameter.setValueFromPatch (chosen);

        const int type = parameter.getPanelControlId();
        if (type >= 1 && type <= panels.size())
            getPanel (type).updateKnobLock();
    }

    bool addressable = true;

    if (! parameter.isFixedPage())
    {
        SendAddressing state { currentPage, egChoiceShown, lfoChoiceShown };
        tAllParams shown {};

        // The working copy: it already holds every edit made here, sent or not.
        shown = context.presets.getActivePatch();

        addressable = parameter.applySendAddressing (state, shown.bytes);
        egChoiceShown = state.egChoice;
        lfoChoiceShown = state.lfoChoice;
    }

    activeParameter = &parameter;

    // An LFOx control while the page names no LFO1..4 has nowhere to go.
    if (! addressable)
        return;

    const auto source = &parameter == draggedParameter ? StepSource::drag : stepSource;
    sendEdit (parameter.getName(), parameter.toNRPNmessage(), source);
}

//==============================================================================
juce::UndoManager* MainComponent::getHistory (int preset) const
{
    return context.editedSound.getHistory (preset);
}

void MainComponent::sendEdit (const juce::String& stepName, const NRPNmessage_t& message, StepSource source)
{
    context.editedSound.edit (stepName, message, source, dragNumber);
}

void MainComponent::editedSoundChanged (bool redraw)
{
    if (redraw)
    {
        updatePanel();
        updateParamText();
    }

    updateUndoButtons();

    // History follows the preset it shows: another preset chosen, or this one stored (a new
    // version kept), lists again.
    if (redraw && historyPanel != nullptr && historyPanel->isVisible() && historyShows() != historyShown)
        reloadHistory();
}

MainComponent::HistoryKey MainComponent::historyShows() const
{
    tAllParams stored;
    context.presets.getStoredPatch (context.presets.getPatchNumber(), stored);
    return { context.presets.getPatchNumber(), stored.getStoredCrc() };
}

void MainComponent::reloadHistory()
{
    historyShown = historyShows();
    historyPanel->reload ("History of preset " + juce::String (historyShown.preset + 1).paddedLeft ('0', 2));
}

void MainComponent::morphRestarted()
{
    if (newSounds != nullptr)
        newSounds->morphRestarted();
}

void MainComponent::beginWholePatchStep()
{
    leaveRenameMode();
    context.editedSound.settle();
}

void MainComponent::changeWholePatch (const juce::String& stepName, const tAllParams& newPatch)
{
    beginWholePatchStep();
    context.editedSound.changeWholePatch (stepName, newPatch);
}

void MainComponent::replaceActivePatch (const juce::String& stepName, const tAllParams& newPatch)
{
    beginWholePatchStep();
    context.editedSound.replaceActivePatch (stepName, newPatch);
}

void MainComponent::morphWith (const tAllParams& patch, const juce::String& name)
{
    if (newSounds != nullptr)
        newSounds->morphWith (patch, name);
}

ParameterAddress MainComponent::addressOf (ParameterData& parameter)
{
    if (parameter.isFixedPage())
        return { parameter.getPage(), parameter.getParameter() };

    // Where the knob would send now; the addressing is done again before every send anyway.
    SendAddressing state { currentPage, egChoiceShown, lfoChoiceShown };
    const tAllParams shown = context.presets.getActivePatch();

    // Asking leaves the parameter as it was.
    const int page = parameter.getPage(), number = parameter.getParameter();
    const bool addressable = parameter.applySendAddressing (state, shown.bytes);
    const ParameterAddress address { parameter.getPage(), parameter.getParameter() };
    parameter.setPage (page);
    parameter.setParameter (number);

    return addressable ? address : ParameterAddress { -1, -1 };
}

void MainComponent::toggleLock (ParameterData& parameter)
{
    const auto address = addressOf (parameter);

    if (address.page < 0)
        return;

    locks.toggle (address);

    context.settings.saveAppPropertyString (lockedParametersId, locks.toString());

    updateLockMarks();
}

//==============================================================================
void MainComponent::turnKnobByController (CustomSlider& knob, int value)
{
    // A controller's sweep is one step for undo while its values follow quickly, as the
    // wheel's notches are.
    const juce::ScopedValueSetter<StepSource> asBurst (stepSource, StepSource::burst);
    knob.setValue (value, juce::sendNotificationSync);
}

juce::PopupMenu MainComponent::knobMenu (const KnobId& knob)
{
    juce::PopupMenu menu;
    auto* slider = KnobControllers::knobOf (*this, knob);
    auto* parameter = slider != nullptr ? getPanel (knob.panelType).parameterOfKnob (slider) : nullptr;

    if (parameter == nullptr)
        return menu;

    const auto address = addressOf (*parameter);
    menu.addItem (knobMenuLock, "Lock for mutate", address.page >= 0, address.page >= 0 && locks.isLocked (address));

    const bool learningThis = knobControllers->getLearningKnob() == knob;
    menu.addItem (knobMenuLearn, "Learn controller", true, learningThis);

    if (learningThis)
        menu.addItem (knobMenuStopLearning, "Stop learning");

    const auto bound = context.controllerMap.controllersOf (knob);

    if (! bound.empty())
        menu.addSeparator();

    for (int i = 0; i < (int) bound.size(); ++i)
        menu.addItem (knobMenuForget + i, "Forget " + bound[(size_t) i].describe() + " (channel "
                                              + juce::String (bound[(size_t) i].channel) + ")");

    return menu;
}

void MainComponent::knobMenuChosen (const KnobId& knob, int item)
{
    auto* slider = KnobControllers::knobOf (*this, knob);
    auto* parameter = slider != nullptr ? getPanel (knob.panelType).parameterOfKnob (slider) : nullptr;

    if (parameter == nullptr)
        return;

    if (item == knobMenuLock)
    {
        toggleLock (*parameter);
    }
    else if (item == knobMenuLearn)
    {
        knobControllers->learnFor (knob);
    }
    else if (item == knobMenuStopLearning)
    {
        knobControllers->stopLearning();
    }
    else if (item >= knobMenuForget)
    {
        const auto bound = context.controllerMap.controllersOf (knob);

        if (item - knobMenuForget < (int) bound.size())
            context.controllerMap.unbind (bound[(size_t) (item - knobMenuForget)]);
    }
}

void MainComponent::showKnobMenu (const KnobId& knob)
{
    auto* slider = KnobControllers::knobOf (*this, knob);

    if (slider == nullptr)
        return;

    auto menu = knobMenu (knob);
    auto chosen = [safe = juce::Component::SafePointer<MainComponent> (this), knob] (int item)
    {
        if (safe != nullptr && item != 0)
            safe->knobMenuChosen (knob, item);
    };

    if (showPopupMenu)
        showPopupMenu (menu, *slider, chosen);
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (slider), chosen);
}

void MainComponent::updateLockMarks()
{
    for (auto* panel : panels)
    {
        for (auto* knob : { panel->getMainSlider(), panel->getSecondSlider() })
        {
            if (knob == nullptr)
                continue;

            auto* parameter = panel->parameterOfKnob (knob);
            knob->setLockShown (parameter != nullptr && locks.isLocked (addressOf (*parameter)));
        }
    }
}

void MainComponent::redrawFromWorkingCopy()
{
    context.presets.setGUIPatch();
    updatePanel();
    updateParamText();
}

void MainComponent::undoStep()
{
    leaveRenameMode();

    context.editedSound.undo();

    updateUndoButtons();
}

void MainComponent::redoStep()
{
    leaveRenameMode();

    context.editedSound.redo();

    updateUndoButtons();
}

void MainComponent::updateUndoButtons()
{
    auto& sound = context.editedSound;
    const bool canUndo = sound.canUndo(), canRedo = sound.canRedo();
    const auto undoTip = canUndo ? "Undo " + sound.getUndoDescription() : juce::String ("Nothing to undo");
    const auto redoTip = canRedo ? "Redo " + sound.getRedoDescription() : juce::String ("Nothing to redo");

    if (undoButton.isEnabled() != canUndo)        undoButton.setEnabled (canUndo);
    if (redoButton.isEnabled() != canRedo)        redoButton.setEnabled (canRedo);
    if (undoButton.getTooltip() != undoTip)       undoButton.setTooltip (undoTip);
    if (redoButton.getTooltip() != redoTip)       redoButton.setTooltip (redoTip);

    auto& store = sound.getStore();
    const bool comparing = store.isComparing();
    const bool canCompare = comparing || store.isPresetEdited (store.getPatchNumber());

    if (compareButton.getToggleState() != comparing)   compareButton.setToggleState (comparing, juce::dontSendNotification);
    if (compareButton.isEnabled() != canCompare)       compareButton.setEnabled (canCompare);
}

void MainComponent::knobDragStarted (ParameterData& parameter)
{
    draggedParameter = &parameter;
    ++dragNumber;
}

void MainComponent::knobDragEnded()
{
    draggedParameter = nullptr;
}

//==============================================================================
void MainComponent::startCompare()
{
    leaveRenameMode();

    context.editedSound.startCompare();

    updateUndoButtons();
}

void MainComponent::leaveCompare (bool playEdits)
{
    context.editedSound.leaveCompare (playEdits);

    updateUndoButtons();
}

juce::String MainComponent::describeEdits() const
{
    const auto text = describeDifferences (context.presets.getOriginalPatch(), context.presets.getEditsHeldForCompare());
    return text.isEmpty() ? juce::String ("No edits to compare") : text;
}

juce::String MainComponent::describeDifferences (const tAllParams& before, const tAllParams& after)
{
    return ParameterNames::describeDifferences (before, after, maxCompareLines);
}

void MainComponent::toggleHistory()
{
    if (historyPanel != nullptr && historyPanel->isVisible())
    {
        historyPanel->close();
        return;
    }

    if (historyPanel == nullptr)
    {
        PresetHistoryPanel::Actions actions;

        actions.list = [this]
        {
            auto* library = context.library.getLibrary();

            if (library == nullptr)
                return juce::Array<PresetVersion>();

            // A store a moment ago is listed too, not only once its message has come round.
            context.library.catchUp();
            return library->getPresetVersions (context.presets.getPatchNumber());
        };

        actions.read = [this] (juce::int64 id, tAllParams& record)
        {
            auto* library = context.library.getLibrary();
            return library != nullptr && library->getPresetVersionRecord (id, record);
        };

        actions.audition = [this] (const tAllParams& patch)
        {
            auto* e = &context.engine;

            // Past the five preset programs: the synthesizer's sound changes, no preset does.
            // With no output open nothing is heard and nothing waits.
            if (e->sendPatch (LinkCheck::soundOnlyProgram, patch) == 0 && e->isSendTransferRunning())
                return false;

            context.editedSound.soundAuditioned();

            return true;
        };

        actions.describe = [this] (const tAllParams& version)
        {
            const auto current = context.presets.getActivePatch();
            const auto text = describeDifferences (current, version);
            return text.isEmpty() ? juce::String ("The same sound as now") : text;
        };

        actions.bringBack = [this] (const tAllParams& version)
        {
            replaceActivePatch ("bring back", version);
            updatePresetComboBox (false);
        };

        actions.closed = [this]
        {
            context.editedSound.playActiveSoundAgain();
        };

        historyPanel = std::make_unique<PresetHistoryPanel> (std::move (actions));
        addChildComponent (*historyPanel);
    }

    reloadHistory();
    historyPanel->setVisible (true);
    historyPanel->toFront (false);
    resized();
}

void MainComponent::setParameterPage (ParameterData& parameter, bool makeActive)
{
    if (! parameter.isFixedPage())
        return;

    if (makeActive)
        activeParameter = &parameter;

    currentPage = parameter.getPage();
    context.engine.requestPanelRedraw();

    for (auto* panel : panels)
        panel->disableParameterButton();
}

void MainComponent::restoreParameterValue (ParameterData* parameter, bool second)
{
    if (parameter == nullptr)
        return;

    const auto stored = context.presets.getOriginalPatch();
    const int cp = currentPage;

    // The stored value of the envelope and LFO the panel addresses now: the stored copy's own
    // choices may name others, and the panel must keep showing what its edits go to.

    const int type = parameter->getPanelControlId();
    const auto& spec = PanelTable::get (type);
    const int e = egChoiceShown, l = lfoChoiceShown;
    int value;

    if (parameter->isFixedPage())
    {
        if (parameter->getSubId() != ParameterData::mainControl)
            return;

        value = fieldValue (stored, spec.page, 1);
    }
    else if (spec.kind == PanelKind::modRoute)
    {
        value = fieldValue (stored, cp, second ? spec.secondSliderParameter : spec.parameter);
    }
    else
    {
        switch (type)
        {
            case 46:
                if (l < 0 || l > 3)
                    return;
                value = fieldValue (stored, 0, 4 + l);
                break;
            case 47: value = fieldValue (stored, cp, 20); break;
            case 49: value = fieldValue (stored, cp, 25); break;
            case 50: value = fieldValue (stored, cp, 26); break;
            case 51: { auto f = envelopeField (e, cp, 12, 10); value = fieldValue (stored, f.page, f.parameter); break; }
            case 52: { auto f = envelopeField (e, cp, 20, 11); value = fieldValue (stored, f.page, f.parameter); break; }
            case 53: { auto f = envelopeField (e, cp, 28, 12); value = fieldValue (stored, f.page, f.parameter); break; }
            case 54: { auto f = envelopeField (e, cp, 36, 13); value = fieldValue (stored, f.page, f.parameter); break; }
            case 55: { auto f = envelopeField (e, cp, 44, 14); value = fieldValue (stored, f.page, f.parameter); break; }
            case 56: value = fieldValue (stored, cp, 5); break;
            default: return;
        }
    }

    parameter->setValueFromPatch (value);
}

void MainComponent::sendProgramChange (int program)
{
    context.engine.changeProgram (program & 0xFF);
}

//==============================================================================
void MainComponent::updatePanel()
{
    auto& common = context.presets;

    if (common.isActivePatchEdited())
        updatePresetComboBox (false);

    const auto patch = common.getGUIPatch();
    shownPatchName = PatchStore::getPatchName (patch.bytes).trimEnd();

    const int cp = currentPage;
    egChoiceShown = fieldValue (patch, cp, 70);
    lfoChoiceShown = fieldValue (patch, cp, 80);

    const int e = egChoiceShown, l = lfoChoiceShown;
    const bool lfoValid = l >= 0 && l <= 3;

    auto load = [&] (PanelControl& panel, int subId, int page, int parameter)
    {
        panel.getParameter (subId).setValueFromPatch (fieldValue (patch, page, parameter));
    };

    for (auto* panel : panels)
    {
        const auto& spec = panel->getSpec();

        if (spec.isFixedPage())
        {
            load (*panel, ParameterData::mainControl, spec.page, 1);

            if (spec.combo.isPresent())
                load (*panel, ParameterData::comboControl, spec.page, spec.combo.parameter);
            if (spec.secondCombo.isPresent())
                load (*panel, ParameterData::secondCombo, spec.page, spec.secondCombo.parameter);
            continue;
        }

        switch (spec.type)
        {
            case 39: case 40: case 41: case 42: case 43: case 44:
                load (*panel, ParameterData::mainControl, cp, spec.parameter);
                load (*panel, ParameterData::secondSlider, cp, spec.secondSliderParameter);
                load (*panel, ParameterData::comboControl, cp, spec.combo.parameter);
                break;

            case 45:
                if (lfoValid)
                {
                    load (*panel, ParameterData::comboControl, 0, 80 + l);
                    load (*panel, ParameterData::toggleControl, 0, 76 + l);
                }
                break;

            case 46:
                if (lfoValid)
                {
                    load (*panel, ParameterData::mainControl, 0, 4 + l);
                    load (*panel, ParameterData::comboControl, 0, 4 + l);
                    load (*panel, ParameterData::secondCombo, 0, 72 + l);
                }
                break;

            case 47: load (*panel, ParameterData::mainControl, cp, 20); load (*panel, ParameterData::comboControl, cp, 80); break;
            case 48: load (*panel, ParameterData::comboControl, cp, 85); load (*panel, ParameterData::toggleControl, cp, 87); break;
            case 49: load (*panel, ParameterData::mainControl, cp, 25); load (*panel, ParameterData::comboControl, cp, 86); break;
            case 50: load (*panel, ParameterData::mainControl, cp, 26); load (*panel, ParameterData::comboControl, cp, 88); break;

            case 51:
            {
                auto f = envelopeField (e, cp, 12, 10);
                auto c = envelopeField (e, cp, 88, 71);
                load (*panel, ParameterData::mainControl, f.page, f.parameter);
                load (*panel, ParameterData::comboControl, c.page, c.parameter);
                break;
            }

            case 52:
            {
                auto f = envelopeField (e, cp, 20, 11);
                auto c = envelopeField (e, cp, 104, 75);
                load (*panel, ParameterData::mainControl, f.page, f.parameter);
                load (*panel, ParameterData::comboControl, c.page, c.parameter);
                break;
            }

            case 53:
            case 54:
            {
                auto f = spec.type == 53 ? envelopeField (e, cp, 28, 12) : envelopeField (e, cp, 36, 13);
                auto envelopeFlags = envelopeField (e, cp, 96, 72);
                load (*panel, ParameterData::mainControl, f.page, f.parameter);
                const int bit = spec.type == 53 ? ParameterData::egRepeatBit : ParameterData::egRestartBit;
                panel->getParameter (ParameterData::toggleControl)
                      .setValueFromPatch ((fieldValue (patch, envelopeFlags.page, envelopeFlags.parameter) & bit) != 0 ? 1 : 0);
                break;
            }

            case 55:
            {
                auto f = envelopeField (e, cp, 44, 14);
                load (*panel, ParameterData::mainControl, f.page, f.parameter);
                break;
            }

            case 56:
                load (*panel, ParameterData::mainControl, cp, 5);
                panel->getParameter (ParameterData::comboControl).setValueFromPatch (e > 3 || e < 0 ? 0 : e + 1);
                break;

            default:
                break;
        }
    }

    // Page-dependent knobs now address the parameters of this page and choice.
    updateLockMarks();
}

void MainComponent::updateParamText()
{
    if (activeParameter == nullptr)
        return;

    // A value being typed is not overwritten under the user's fingers.
    if (! valueTextLabel.isBeingEdited())
        valueTextLabel.setText (ParameterDisplay::getParameterDisplay (activeParameter), juce::dontSendNotification);

    valueNumberLabel.setText (juce::String (activeParameter->getPanelValue()), juce::dontSendNotification);
    nameLabel.setText (activeParameter->getName(), juce::dontSendNotification);
}

juce::String MainComponent::presetText (int index, const juce::String& name, bool edited)
{
    const juce::String number = index < 9 ? "[0" + juce::String (index + 1) + "] "
                                          : "[" + juce::String (index + 1) + "] ";
    return (edited ? "*" : "") + number + name;
}

void MainComponent::updatePresetComboBox (bool addItems)
{
    auto& common = context.presets;

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        const auto text = presetText (i, common.getPatchName (i), common.isPresetEdited (i));

        if (addItems)
            presetCombo.addItem (text, i + 1);
        else
            presetCombo.changeItemText (i + 1, text);
    }

    // The text being typed for a rename stays as it is.
    if (! addItems && ! nameEditMode)
    {
        const int index = selectedPreset();
        presetCombo.setText (presetCombo.getItemText (index), juce::dontSendNotification);
    }

    if (newSounds != nullptr)
        newSounds->updatePresetNames();

    // The librarian lists the same presets.
    if (onPresetListChanged != nullptr)
        onPresetListChanged();
}

void MainComponent::updatePatchComboText()
{
    if (context.presets.isActivePatchEdited())
        updatePresetComboBox (false);

    // The chooser shows the preset that is active, whatever made it so; not while a name
    // is being typed into it.
    if (! nameEditMode)
    {
        const int activeId = context.presets.getPatchNumber() + 1;

        if (presetCombo.getSelectedId() != activeId)
            presetCombo.setSelectedId (activeId, juce::dontSendNotification);
    }

    // The buttons follow the active preset (its history, whether it has edits).
    updateUndoButtons();
}

int MainComponent::selectedPreset() const
{
    const int index = presetCombo.getSelectedItemIndex();

    if (index >= 0)
        return index;

    return context.presets.getPatchNumber();
}

//==============================================================================
void MainComponent::sendSelectedPreset()
{
    context.editedSound.choosePreset (selectedPreset());

    updateUndoButtons();
}

void MainComponent::leaveRenameMode()
{
    // Every knob movement passes here; outside rename mode there is nothing to undo, and the
    // preset list (the edited mark) follows the patch at the next tick anyway.
    if (! nameEditMode && ! renameField.isVisible() && ! renameButton.getToggleState())
        return;

    cancelRename();
}

void MainComponent::cancelRename()
{
    nameEditMode = false;
    renameField.setVisible (false);
    updatePresetComboBox (false);
    renameButton.setToggleState (false, juce::dontSendNotification);
}

bool MainComponent::canChangeActiveParameter() const
{
    if (activeParameter == nullptr)
        return false;

    // The LFOx frequency knob is out of use while its box shows a clock division: a value sent
    // for it would switch the synchronisation off behind the box's back.
    const int type = activeParameter->getPanelControlId();
    return ! (type >= 1 && type <= panels.size() && activeParameter->getSubId() == ParameterData::mainControl
               && getPanel (type).isKnobLocked());
}

void MainComponent::setActiveParameterValue (int value)
{
    if (! canChangeActiveParameter())
        return;

    activeParameter->setValueFromPatch (value);

    const int type = activeParameter->getPanelControlId();
    if (type >= 1 && type <= panels.size())
        getPanel (type).updateKnobLock();

    parameterChangeGUI (*activeParameter);
}

void MainComponent::stepActiveParameter (int delta)
{
    if (activeParameter == nullptr)
        return;

    // The value buttons held down and the wheel come in bursts; each burst is one step.
    const juce::ScopedValueSetter<StepSource> burst (stepSource, StepSource::burst);
    setActiveParameterValue (activeParameter->getPanelValue() + delta);
}

void MainComponent::valueTyped (const juce::String& text)
{
    const auto typed = text.trim();
    const auto digits = typed.startsWithChar ('-') || typed.startsWithChar ('+') ? typed.substring (1) : typed;

    if (activeParameter != nullptr && digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 9)
        setActiveParameterValue (typed.getIntValue());

    // Whatever was typed, the line goes back to showing the parameter's value.
    valueTextLabel.setText ({}, juce::dontSendNotification);
    updateParamText();
}

void MainComponent::stepActiveParameterCoarsely (int direction)
{
    if (activeParameter != nullptr)
        stepActiveParameter (direction * activeParameter->getIncrementStep (true));
}

void MainComponent::requestSynthPatch()
{
    // The synthesizer's patch will replace the active preset: its unstored edits are not
    // thrown away without asking.
    auto& sound = context.editedSound;

    // Placed as the user's own: the status strip says when it waits for a synthesizer or
    // cannot be placed.
    if (sound.confirmReplacing ({ sound.getActivePreset() }))
        context.placeUserRequest (MIDIProcessor::getPatch, [] (MIDIProcessor& e)
                                  { return e.requestPatch (ReplyDestination::editedSound); });
}

void MainComponent::resetActivePage()
{
    // Reset here, through the edits, so it is one undoable step and reaches the synthesizer
    // in order with the edits around it.
    if (activeParameter == nullptr)
        return;

    beginWholePatchStep();
    auto after = context.presets.getActivePatch();
    PatchParameterWriter::resetParameterInPatch (after, activeParameter->toNRPNmessage());
    context.editedSound.changeWholePatch ("reset page", after);
}

void MainComponent::storeSelectedPreset()
{
    leaveRenameMode();
    context.editedSound.storePreset (selectedPreset());
    updatePanel();
    updatePresetComboBox (false);
}

void MainComponent::restoreSelectedPreset()
{
    auto& sound = context.editedSound;
    const int preset = selectedPreset();
    leaveRenameMode();
    sound.restorePreset (preset);
    updatePanel();
    updatePresetComboBox (false);

    // Restoring another preset than the active one makes it the one played.
    if (preset != sound.getActivePreset())
        sendSelectedPreset();
}

void MainComponent::startRename()
{
    nameEditMode = true;
    renameButton.setToggleState (true, juce::dontSendNotification);
    renameField.setBounds (presetCombo.getBounds());
    renameField.setText (context.presets.getCurrentPatchName().trimEnd(), false);
    renameField.setVisible (true);
    renameField.toFront (false);

    if (renameField.isShowing())
        renameField.grabKeyboardFocus();

    renameField.selectAll();
}

void MainComponent::finishRename()
{
    if (! nameEditMode)
        return;

    auto& presets = context.presets;
    const auto name = renameField.getText();
    const int preset = presets.getPatchNumber();

    // What was last sent is remembered per preset, and only once the engine took it: a name
    // refused as busy, or one last given to another preset, is still sent.
    if (name != lastSentNames[(size_t) preset])
    {
        if (! context.engine.renameActivePatch (name))
        {
            // The typed name stays in the box, and a second click on "rename" tries again.
            renameButton.setToggleState (true, juce::dontSendNotification);
            context.dialogs.showSorry ("Already busy with another MIDI request");
            return;
        }

        lastSentNames[(size_t) preset] = name;

        // The bank keeps the new name at once, whenever the synthesizer gets it.
        presets.changePatchName (preset, name);
        presets.savePresets();
    }

    cancelRename();
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &presetCombo || nameEditMode)
        return;

    sendSelectedPreset();
}

void MainComponent::sliderValueChanged (juce::Slider* slider)
{
    const int index = controllerSliders.indexOf (slider);

    if (index < 0)
        return;

    const uint8_t bytes[] = { 0xB0, (uint8_t) (index + 1), (uint8_t) juce::jlimit (0, 127, (int) slider->getValue()) };
    playMessage (bytes);
}

void MainComponent::playMessage (const uint8_t (&bytes)[3])
{
    context.engine.playMessage (juce::MidiMessage (bytes[0], bytes[1], bytes[2]));
}

void MainComponent::handleNoteOn (juce::MidiKeyboardState*, int, int note, float)
{
    const uint8_t bytes[] = { 0x90, (uint8_t) (note & 0x7F), 64 };
    playMessage (bytes);
}

void MainComponent::handleNoteOff (juce::MidiKeyboardState*, int, int note, float)
{
    const uint8_t bytes[] = { 0x80, (uint8_t) (note & 0x7F), 64 };
    playMessage (bytes);
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const int code = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());

    if (code == 'z')
    {
        if (mods.isShiftDown())
            redoStep();
        else
            undoStep();
        return true;
    }

    if (code == 'y' && ! mods.isShiftDown())
    {
        redoStep();
        return true;
    }

    return false;
}

//==============================================================================
void MainComponent::turnKnobFromKeys (juce::Slider& knob, double value, bool repeats)
{
    // A held key repeats; like a held value button its changes are one step while they
    // follow quickly. The knob's own listener sends the value, as for a drag.
    const juce::ScopedValueSetter<StepSource> gesture (stepSource, repeats ? StepSource::burst : StepSource::single);
    knob.setValue (value, juce::sendNotificationSync);
}

void MainComponent::startTypedValue (juce::Component& control, ParameterData& parameter, const juce::String& firstCharacter)
{
    showParameterOf (&control);

    // The value entry acts on the parameter line's parameter: it must be this control's.
    if (activeParameter != &parameter)
        return;

    typedValueFrom = &control;
    valueTextLabel.openWithText (firstCharacter);
}

void MainComponent::showParameterOf (juce::Component* focusedControl)
{
    ParameterData* parameter = nullptr;

    for (auto* panel : panels)
        if ((parameter = panel->parameterOfWidget (focusedControl)) != nullptr)
            break;

    // A parameter never set up (no name) is no control's.
    if (parameter == nullptr || parameter->getName().isEmpty())
        return;

    // Addressed as a change would be (page, LFO and EG shown), so that the line names and
    // shows what a key will change; nothing is sent.
    if (! parameter->isFixedPage())
    {
        SendAddressing state { currentPage, egChoiceShown, lfoChoiceShown };
        const tAllParams shown = context.presets.getActivePatch();

        if (! parameter->applySendAddressing (state, shown.bytes))
            return;

        egChoiceShown = state.egChoice;
        lfoChoiceShown = state.lfoChoice;
    }

    activeParameter = parameter;
    updateParamText();
}

void MainComponent::globalFocusChanged (juce::Component* focusedComponent)
{
    if (focusedComponent != nullptr && isParentOf (focusedComponent))
        showParameterOf (focusedComponent);
}

juce::Array<juce::Component*> MainComponent::getControlsInKeyboardOrder() const
{
    juce::Array<juce::Component*> order;
    auto add = [&order] (std::initializer_list<juce::Component*> controls)
    {
        for (auto* c : controls)
            if (c != nullptr)
                order.add (c);
    };
    auto addPanels = [&] (std::initializer_list<int> types)
    {
        for (int type : types)
            order.addArray (getPanel (type).getWidgets());
    };
    auto* self = const_cast<MainComponent*> (this);

    // The header: the presets, then the column beside the display copy.
    add ({ &self->presetCombo, &self->renameField, &self->renameButton, &self->storeButton, &self->restoreButton });
    for (int type = 34; type <= 38; ++type)
        add ({ getPanel (type).getMainButton() });
    add ({ &self->historyButton, &self->screenCaptureToggle, &self->autoPageChangeToggle,
           &self->undoButton, &self->redoButton, &self->compareButton });

    // The front panel, section by section: the three oscillators; the mixer (with the
    // mutate controls under it), the filters and the output (with the morph beside it).
    addPanels ({ 1, 2, 3, 4, 5, 6, 7 });
    addPanels ({ 8, 9, 10, 11, 12, 13, 14 });
    addPanels ({ 15, 16, 17, 18, 19, 20, 21 });
    addPanels ({ 22, 23, 29 });

    if (newSounds != nullptr)
        add ({ &newSounds->mutateButton, &newSounds->mutateAmount, &newSounds->randomButton });

    addPanels ({ 24, 25, 26 });
    addPanels ({ 27, 28 });
    addPanels ({ 30, 31, 32 });

    if (newSounds != nullptr)
        add ({ &newSounds->morphPartner, &newSounds->morphSlider });

    addPanels ({ 33 });

    // The right half: modulation, the two LFOs, the envelope.
    addPanels ({ 39, 40, 41, 42, 43, 44 });
    addPanels ({ 45, 46, 47 });
    addPanels ({ 48, 49, 50 });
    addPanels ({ 51, 52, 53, 54, 55, 56 });

    // The keyboard with its wheels, and the parameter line's cluster, column by column.
    for (auto* s : controllerSliders)
        add ({ s });
    add ({ &self->keyboard });
    add ({ &self->resetPageButton, &self->resetButton, &self->valueTextLabel,
           &self->plusPlusButton, &self->minusMinusButton, &self->plusButton, &self->minusButton,
           &self->requestButton, &self->sendButton });

    return order;
}

void MainComponent::orderControlsForKeyboard()
{
    // The logo is a picture, not a control.
    logo->setWantsKeyboardFocus (false);

    for (auto* s : controllerSliders)
        s->setWantsKeyboardFocus (true);

    if (newSounds != nullptr)
        for (auto* s : { &newSounds->mutateAmount, &newSounds->morphSlider })
            s->setWantsKeyboardFocus (true);

    // Tab stays within the tab: after the last control it comes back to the first.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    int order = 0;

    for (auto* c : getControlsInKeyboardOrder())
        c->setExplicitFocusOrder (++order);
}

void MainComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Only over the value line, and only while it shows a value. The wheel steps the value
    // itself by one, like "+" and "-": the text shown is in the synthesizer's units.
    if (event.originalComponent != &valueTextLabel || valueTextLabel.getText().isEmpty() || wheel.deltaY == 0.0f)
        return;

    stepActiveParameter (wheel.deltaY > 0.0f ? 1 : -1);
}

//==============================================================================
juce::Colour MainComponent::getColourBehind() const
{
    // The background colour may be see-through; the window's own fill then shows through it.
    return SharedColours::windowFillColour().overlaidWith (backgroundColour);
}

void MainComponent::paint (juce::Graphics& g)
{
    const float unitX = (float) juce::jmax (getWidth() - 20, 0) / 10000.0f;
    const float unitY = (float) juce::jmax (getHeight() - 20, 0) / 10000.0f;
    const auto behind = getColourBehind();
    const auto ink = SharedColours::contrastingTextColour (behind);

    g.setColour (ink);

    for (auto& line : getBackgroundLines())
    {
        const float y1 = getTitleLineY (line.getStartY());
        const float y2 = y1 + (line.getEndY() - line.getStartY()) * unitY;

        juce::Path path;
        path.startNewSubPath (line.getStartX() * unitX, y1);
        path.lineTo (line.getEndX() * unitX, y2);
        juce::Path stroked;
        juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath (stroked, path);
        g.fillPath (stroked);
    }

    for (auto* graphic : graphics)
        graphic->drawGraphic (g, ink, behind);
}

void MainComponent::resized()
{
    const int W = juce::jmax (getWidth() - 20, 0);
    const int H = juce::jmax (getHeight() - 20, 0);
    const double u = H / 24.0;
    const int v = (int) (0.7 * u);
    const int m = (int) u;
    const int l = (int) (0.138 * W);

    auto centre = [] (juce::Component& c, double w, double h, double cx, double cy)
    {
        c.setSize ((int) w, (int) h);
        c.setCentrePosition ((int) cx, (int) cy);
    };

    const double xc = W * 3527.5 / 10000.0;
    const int yc = (int) (0.038 * H);
    const int f = (int) (W * 622.5 / 10000.0);
    centre (presetCombo, 0.18 * W, 2 * v, xc, yc);
    renameField.setBounds (presetCombo.getBounds());
    centre (storeButton, f, v, xc + 2 * f, yc + 0.35 * u);
    centre (restoreButton, f, v, xc + 3 * f, yc + 0.35 * u);
    centre (renameButton, 2 * f, v, xc + 2.5 * f, yc - 0.35 * u);

    for (auto* panel : panels)
        panel->setLocation ({ 0, 0, W, H });

    // The bottom-right cluster: columns from the right edge leftwards, each filled upwards
    // from the bottom edge.
    int right = 10 + W;
    const int bottom = 10 + H;

    auto column = [&] (int width, std::initializer_list<std::pair<juce::Component*, int>> widgets)
    {
        right -= width;
        int y = bottom;

        for (auto& [c, height] : widgets)
        {
            y -= height;
            c->setBounds (right, y, width, height);
        }
    };

    column (l / 2, { { &sendButton, m }, { &requestButton, m } });
    column (l / 4, { { &minusButton, m }, { &plusButton, m } });
    column (l / 4, { { &minusMinusButton, m }, { &plusPlusButton, m } });
    column (3 * l / 2, { { &valueNumberLabel, (int) (u / 2) }, { &valueTextLabel, m }, { &nameLabel, (int) (u / 2) } });

    // The parameter line's fonts never grow past their rows (less the labels' borders).
    auto fontFor = [] (const juce::Label& label, float largest)
    {
        return juce::Font (juce::jlimit (1.0f, largest, (float) label.getHeight() - 2.0f));
    };
    nameLabel.setFont (fontFor (nameLabel, 15.0f));
    valueTextLabel.setFont (fontFor (valueTextLabel, 24.0f));
    valueNumberLabel.setFont (fontFor (valueNumberLabel, 12.0f));
    column (l / 2, { { &resetButton, m }, { &resetPageButton, m } });

    displayCopy.setBounds ((int) (W * 6225 * 0.975 / 10000), 10, (int) (0.3 * W), (int) (0.25 * H));

    screenCaptureToggle.setBounds (10 + W - l / 8 - l / 2, 10 + 2 * m, l / 2, m);
    autoPageChangeToggle.setBounds (10 + W - l / 8 - l / 2, 10 + 3 * m + m / 2, l / 2, m);
    // Undo, redo and compare: right of the display copy, below the two toggles, above the
    // modulation section.
    {
        const int left = displayCopy.getRight() + 4;
        const int width = juce::jmax (0, 10 + W - 2 - left);
        const int rowHeight = (int) (0.9 * u);
        const int half = (width - 2) / 2;
        undoButton.setBounds (left, 10 + (int) (4.7 * u), half, rowHeight);
        redoButton.setBounds (left + width - half, 10 + (int) (4.7 * u), half, rowHeight);
        compareButton.setBounds (left, 10 + (int) (5.75 * u), width, rowHeight);
        // History at the top of the same column, which is free above the two toggles.
        historyButton.setBounds (left, 10 + (int) (0.6 * u), width, rowHeight);

        // The list opens under Compare, leftwards over the panel, as wide as a row of it needs.
        if (historyPanel != nullptr)
        {
            const int panelWidth = juce::jmin (420, getWidth() - 20);
            const int panelHeight = juce::jmin (320, getHeight() - compareButton.getBottom() - 10);
            historyPanel->setBounds (juce::jmax (10, compareButton.getRight() - panelWidth), compareButton.getBottom() + 2,
                                     panelWidth, juce::jmax (0, panelHeight));
        }
    }

    const bool narrow = W < 1000;
    screenCaptureToggle.setButtonText (narrow ? "SC" : "Screen capture");
    autoPageChangeToggle.setButtonText (narrow ? "APC" : "Auto page change");

    // The logo fills the header's left part, above the first row's title band.
    logo->setBounds ((int) (0.02 * W), 10, (int) (0.22 * W), juce::jmax (0, (int) (0.11 * H) - 10));

    // The controller sliders fill the room left of the keyboard, wide enough for "127".
    const double sliderWidth = 0.024 * W, sliderGap = 0.004 * W;
    double left = 0.695 * W - 4.0 * (sliderWidth + sliderGap);

    for (auto* s : controllerSliders)
    {
        s->setBounds ((int) left, (int) (0.825 * H), (int) sliderWidth, (int) (0.1 * H));
        left += sliderWidth + sliderGap;
    }

    keyboard.setBounds ((int) (0.695 * W), (int) (0.825 * H), (int) (0.38 * W * 0.78), (int) (0.1 * H));

    // Mutate and random in the empty cell of the bottom row left of the second low-pass
    // filter, the morph in the one between its output level and the output; the morph keeps
    // below the section line that crosses the top of its cell.
    if (newSounds != nullptr)
    {
        auto cell = [&] (int gridColumn, double top)
        {
            const double unitX = W / 10000.0, unitY = H / 10000.0;
            const int x = (int) (830.0 * gridColumn * unitX + 0.06 * 830.0 * unitX);
            const int width = (int) (0.88 * 830.0 * unitX);
            const int y = (int) (top * unitY);
            return juce::Rectangle<int> (x, y, width, juce::jmax (0, (int) (9760.0 * unitY) - y));
        };

        newSounds->setBounds (cell (1, 8120.0), cell (5, 8780.0));
    }

    layoutTitles();
}
