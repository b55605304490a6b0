#include "edit/PanelControl.h"
#include "edit/MainComponent.h"
#include "edit/ParameterWidget.h"

namespace
{
    constexpr int clockSyncPanel = 46;

    /** Sizes a widget and centres it on a point; every figure is truncated to whole pixels. */
    void place (juce::Component* c, double w, double h, double cx, double cy)
    {
        if (c == nullptr)
            return;

        c->setSize ((int) w, (int) h);
        c->setCentrePosition ((int) cx, (int) cy);
    }
}

std::unique_ptr<juce::Drawable> PanelControl::createDrawable (const juce::String& resourceName)
{
    int size = 0;
    const char* data = VarekEditResources::getNamedResource (resourceName.toRawUTF8(), size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::Drawable::createFromImageData (data, (size_t) size);
}

std::unique_ptr<juce::Drawable> PanelControl::createMissingImage()
{
    auto text = std::make_unique<juce::DrawableText>();
    text->setText ("Image N/A!");
    text->setColour (juce::Colours::black);
    text->setFont (juce::Font (14.0f), true);
    text->setBoundingBox (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 80.0f, 20.0f)));
    text->setJustification (juce::Justification::centred);
    return text;
}

PanelControl::IconSet PanelControl::loadIcon (const juce::String& name)
{
    IconSet set;
    set.normal = createDrawable (name + "_svg");
    set.hover = createDrawable (name + "_hover_svg");
    set.clicked = createDrawable (name + "_clicked_svg");

    if (set.normal == nullptr)
    {
        set.normal = createMissingImage();
        set.missing = true;
    }

    // A variant that cannot be read falls back on the normal drawing rather than on nothing.
    if (set.hover == nullptr)    set.hover = set.normal->createCopy();
    if (set.clicked == nullptr)  set.clicked = set.normal->createCopy();
    return set;
}


PanelControl::PanelControl (MainComponent* ownerTab, int type, juce::Rectangle<int> cell)
    : spec (PanelTable::get (type)),
      face (PanelFace::get (type)),
      owner (ownerTab),
      location (cell)
{
    for (int i = 0; i < 5; ++i)
        parameters[(size_t) i] = std::make_unique<ParameterData> (i);

    auto& main = getParameter (ParameterData::mainControl);
    auto& second = getParameter (ParameterData::secondSlider);
    auto& comboParameter = getParameter (ParameterData::comboControl);
    auto& toggleParameter = getParameter (ParameterData::toggleControl);
    auto& secondComboParameter = getParameter (ParameterData::secondCombo);

    // The icon button selects the panel.
    icon = loadIcon (face.icon);
    mainButton = std::make_unique<juce::DrawableButton> ("button", juce::DrawableButton::ImageFitted);
    mainButton->setImages (icon.normal.get(), icon.hover.get(), icon.clicked.get(), nullptr,
                           icon.clicked.get(), icon.clicked.get(), icon.clicked.get());
    mainButton->setClickingTogglesState (true);
    mainButton->setRadioGroupId (PanelFace::radioGroup (spec));
    mainButton->onClick = [this] { mainButtonClicked(); };

    if (spec.kind == PanelKind::preset)
    {
        mainButton->setTooltip ("Change Preset");
        toggleParameter.initialise (spec.type, 0, spec.parameter, spec.name);
    }
    else
    {
        main.initialise (spec.type, spec.isFixedPage() ? spec.page : -1, spec.parameter, spec.name);
    }

    const int page = spec.isFixedPage() ? spec.page : -1;

    auto makeKnob = [this] (int minValue, int maxValue)
    {
        auto knob = std::make_unique<CustomSlider> (mainButton.get(), this);
        knob->setRange ((double) minValue, (double) maxValue, 1.0);
        knob->setPopupMenuEnabled (true);
        knob->setVelocityModeParameters (1.0, 0, 0.0, true, juce::ModifierKeys::shiftModifier);
        knob->addListener (this);
        return knob;
    };

    switch (spec.kind)
    {
        case PanelKind::fixedPage:
        case PanelKind::level:
        {
            mainSlider = makeKnob (main.getMin(), main.getMax());
            const bool pitch = spec.type == 3 || spec.type == 10 || spec.type == 17;
            mainSlider->setValue (pitch ? 6000.0 : 0.0, juce::dontSendNotification);
            mainSlider->setTooltip (spec.name);
            ParameterWidget::bind (main, *mainSlider);
            main.setFixedPage (true);
            break;
        }

        case PanelKind::modRoute:
            mainSlider = makeKnob (-4095, 4095);
            secondSlider = makeKnob (-4095, 4095);
            ParameterWidget::bind (main, *mainSlider);
            second.initialise (spec.type, -1, spec.secondSliderParameter, spec.secondSliderName);
            ParameterWidget::bind (second, *secondSlider);
            break;

        case PanelKind::unipolar:
        case PanelKind::amount:
        {
            const bool unipolar = spec.kind == PanelKind::unipolar;
            mainSlider = makeKnob (unipolar ? 0 : -4095, 4095);
            ParameterWidget::bind (main, *mainSlider);
            break;
        }

        case PanelKind::lfoWaveform:
        case PanelKind::preset:
            break;
    }

    if (spec.combo.isPresent())
    {
        comboParameter.initialise (spec.type, page, spec.combo.parameter, spec.combo.parameterName);
        combo = makeCombo (spec.combo, face.comboTooltip, comboParameter);
    }

    if (spec.secondCombo.isPresent())
    {
        secondComboParameter.initialise (spec.type, page, spec.secondCombo.parameter, spec.secondCombo.parameterName);
        secondCombo = makeCombo (spec.secondCombo, face.secondComboTooltip, secondComboParameter);
    }

    if (spec.isFixedPage())
    {
        comboParameter.setFixedPage (true);
        secondComboParameter.setFixedPage (true);
    }

    if (spec.toggle.isPresent())
    {
        toggleIcon = loadIcon (face.toggleIcon);
        toggleButton = std::make_unique<juce::DrawableButton> (face.toggleButtonName, juce::DrawableButton::ImageFitted);
        toggleButton->setImages (toggleIcon.normal.get(), toggleIcon.hover.get(), toggleIcon.clicked.get(), nullptr,
                                 toggleIcon.clicked.get(), toggleIcon.clicked.get(), toggleIcon.clicked.get());
        toggleButton->setClickingTogglesState (true);
        toggleButton->setTooltip (face.toggleTooltip);
        toggleButton->onClick = [this] { toggleClicked(); };
        toggleParameter.initialise (spec.type, -1, spec.toggle.parameter, spec.toggle.parameterName);
        ParameterWidget::bind (toggleParameter, *toggleButton);
    }

    if (owner != nullptr)
    {
        // Knobs of the page-dependent panels sit behind their boxes and buttons.
        for (auto* knob : { mainSlider.get(), secondSlider.get() })
            if (knob != nullptr)
                owner->addAndMakeVisible (knob);

        for (auto* c : { (juce::Component*) combo.get(), (juce::Component*) secondCombo.get(),
                         (juce::Component*) toggleButton.get(), (juce::Component*) mainButton.get() })
            if (c != nullptr)
                owner->addAndMakeVisible (c);
    }

    if (spec.type == 1 || spec.type == 34)
        mainButton->setToggleState (true, juce::dontSendNotification);
}

PanelControl::~PanelControl()
{
    // The widgets go before their images and parameters.
    for (auto* c : getWidgets())
        if (auto* parent = c->getParentComponent())
            parent->removeChildComponent (c);
}

std::unique_ptr<juce::ComboBox> PanelControl::makeCombo (const PanelChoice& choice, const juce::String& tooltip,
                                                         ParameterData& parameter)
{
    auto box = std::make_unique<juce::ComboBox>();
    box->addItemList (choice.items, 1);
    box->setTooltip (tooltip);
    box->setJustificationType (juce::Justification::centred);
    box->setSelectedId (1, juce::dontSendNotification);
    box->addListener (this);
    ParameterWidget::bind (parameter, *box);
    return box;
}

//==============================================================================
void PanelControl::setLocation (juce::Rectangle<int> area)
{
    const double W = area.getWidth(), H = area.getHeight();
    const double x0 = location.getX(), y0 = location.getY(), w = location.getWidth(), h = location.getHeight();

    const double g = w * W / 10000.0;                 // cell width
    const double e = h * H / 10000.0;                 // cell height
    const double mx = W * (x0 + w / 2.0) / 10000.0;
    const double my = H * (y0 + h / 2.0) / 10000.0;
    const double top = my - e / 2.0;
    const double s = juce::jmin (e, 2.0 * g);

    const int combos = (combo != nullptr ? 1 : 0) + (secondCombo != nullptr ? 1 : 0);

    // Every cell keeps a band free for the section titles and their lines: the top 15 % on
    // the oscillator, mixer and filter rows, the top and bottom 9 % on the modulation, LFO
    // and envelope rows. Below it the widgets are stacked without touching one another.
    switch (spec.kind)
    {
        case PanelKind::fixedPage:
        case PanelKind::level:
        {
            const double cx = mx + g / 2.0;
            const double comboY = top + 0.235 * e, comboH = 0.16 * e;

            place (mainSlider.get(), 0.44 * s, 0.44 * s, cx, top + 0.545 * e);

            if (spec.kind == PanelKind::fixedPage)
                place (mainButton.get(), 0.2 * s, 0.2 * s, cx, top + 0.88 * e);
            else
                place (mainButton.get(), 0.3 * g, 0.2 * e, cx, top + 0.88 * e);

            if (combos == 2)
            {
                const double t = 0.49 * g;
                place (secondCombo.get(), t, comboH, cx - t / 2.0 - 0.005 * g, comboY);
                place (combo.get(), t, comboH, cx + t / 2.0 + 0.005 * g, comboY);
            }
            else
            {
                place (combo != nullptr ? combo.get() : secondCombo.get(), 0.8 * g, comboH, cx, comboY);
            }
            break;
        }

        case PanelKind::modRoute:
        {
            // The main knob and the smaller second knob side by side, both within the cell.
            // The second knob stays below the choice box (which ends at 29 % of the cell) on
            // wide, low windows too, as a zoom on a small screen makes them.
            const double main = juce::jmin (0.42 * e, 0.5 * g);
            const double second = juce::jmin (0.2 * e, 0.3 * g);
            place (mainSlider.get(), main, main, mx - 0.1 * g, top + 0.51 * e);
            place (secondSlider.get(), second, second, mx - 0.1 * g + main / 2.0 + second / 2.0 + 0.02 * g, top + 0.42 * e);
            place (combo.get(), 0.94 * g, 0.2 * e, mx, top + 0.19 * e);
            place (mainButton.get(), 0.94 * g, 0.16 * e, mx, top + 0.82 * e);
            break;
        }

        case PanelKind::lfoWaveform:
            place (combo.get(), 0.8 * g, 0.2 * e, mx, top + 0.5 * e);
            place (mainButton.get(), 0.94 * g, 0.16 * e, mx, top + 0.82 * e);
            break;

        case PanelKind::unipolar:
        case PanelKind::amount:
        {
            const double knob = juce::jmin (0.42 * s, 0.94 * g);
            place (mainSlider.get(), knob, knob, mx, top + 0.51 * e);
            place (mainButton.get(), 0.94 * g, 0.16 * e, mx, top + 0.82 * e);

            if (combos == 2)
            {
                const double t = 0.47 * g;
                place (secondCombo.get(), t, 0.2 * e, mx - t / 2.0 - 0.005 * g, top + 0.19 * e);
                place (combo.get(), t, 0.2 * e, mx + t / 2.0 + 0.005 * g, top + 0.19 * e);
            }
            else
            {
                place (combo.get(), 0.94 * g, 0.2 * e, mx, top + 0.19 * e);
            }
            break;
        }

        case PanelKind::preset:
        {
            // The preset buttons sit in the header, between the preset chooser above them
            // and the first row's title band below.
            const double side = juce::jmin (0.5 * g, 0.04 * H);
            place (mainButton.get(), side, side, mx, 0.0905 * H);
            break;
        }
    }

    place (toggleButton.get(), 0.94 * g, 0.2 * e, mx, top + 0.19 * e);
}

void PanelControl::setLook (juce::LookAndFeel* look)
{
    for (auto* c : getWidgets())
        c->setLookAndFeel (look);
}

void PanelControl::disableParameterButton()
{
    if (mainButton->getToggleState() && mainButton->getRadioGroupId() == 2)
        mainButton->setToggleState (false, juce::dontSendNotification);
}

void PanelControl::lightIcon (bool notify)
{
    mainButton->setToggleState (true, notify ? juce::sendNotificationSync : juce::dontSendNotification);
}

//==============================================================================
void PanelControl::sliderValueChanged (juce::Slider* slider)
{
    changedByKnob (dynamic_cast<CustomSlider*> (slider));
}

void PanelControl::sliderDragStarted (juce::Slider* slider)
{
    if (owner == nullptr)
        return;

    if (slider == mainSlider.get())
        owner->knobDragStarted (getParameter (ParameterData::mainControl));
    else if (slider == secondSlider.get())
        owner->knobDragStarted (getParameter (ParameterData::secondSlider));
}

void PanelControl::sliderDragEnded (juce::Slider*)
{
    if (owner != nullptr)
        owner->knobDragEnded();
}

void PanelControl::changedByKnob (CustomSlider* knob)
{
    if (knob == nullptr || owner == nullptr)
        return;

    // While the LFO runs from the clock its rate knob means nothing.
    if (isKnobLocked())
        return;

    const bool isMain = knob == mainSlider.get();
    auto& parameter = getParameter (isMain ? ParameterData::mainControl : ParameterData::secondSlider);
    parameter.setValue ((int) knob->getValue());
    owner->parameterChangeGUI (parameter);

    // The main knob of a fixed-page panel selects its page through the icon's click. A
    // page-dependent icon only lights: its click would send the same value a second time.
    lightIcon (isMain && spec.isFixedPage());
}

void PanelControl::comboBoxChanged (juce::ComboBox* box)
{
    if (owner == nullptr || box == nullptr)
        return;

    const int id = box->getSelectedId();

    if (id <= 0)
        return;

    if (box == combo.get())
    {
        auto& parameter = getParameter (ParameterData::comboControl);

        // The EG choice holds its item like every other box; the parameter knows what each
        // item sends.
        const int value = spec.type == clockSyncPanel ? 1 - id : id - 1;

        parameter.setValue (value);
        updateKnobLock();
        owner->parameterChangeGUI (parameter);
    }
    else if (box == secondCombo.get())
    {
        auto& parameter = getParameter (ParameterData::secondCombo);
        parameter.setValue (id - 1);
        owner->parameterChangeGUI (parameter);
    }
    else
    {
        return;
    }

    lightIcon (false);

    // A lit page button means "this page is the current page": a fixed-page box selects its
    // page, as its knob does, and the parameter just changed stays the one on the text line.
    if (spec.isFixedPage())
        owner->setParameterPage (getParameter (ParameterData::mainControl), false);
}

bool PanelControl::isKnobLocked() const noexcept
{
    return spec.type == clockSyncPanel && combo != nullptr && combo->getSelectedId() > 1;
}

void PanelControl::updateKnobLock()
{
    if (spec.type == clockSyncPanel && mainSlider != nullptr)
        mainSlider->setEnabled (! isKnobLocked());
}

void PanelControl::toggleClicked()
{
    if (owner == nullptr)
        return;

    auto& parameter = getParameter (ParameterData::toggleControl);
    parameter.setValue (toggleButton->getToggleState() ? 1 : 0);
    owner->parameterChangeGUI (parameter);
    owner->updateParamText();
    lightIcon (false);
}

void PanelControl::mainButtonClicked()
{
    // The radio group first reports the button it turned off; only the one turned on counts.
    if (owner == nullptr || ! mainButton->getToggleState())
        return;

    switch (mainButton->getRadioGroupId())
    {
        case 1:
            owner->setParameterPage (getParameter (ParameterData::mainControl));
            owner->updateParamText();
            break;

        case 3:
            owner->sendProgramChange (getParameter (ParameterData::toggleControl).getParameter());
            break;

        case 2:
            if (spec.kind == PanelKind::lfoWaveform)
            {
                // The waveform icons have no value of their own: they re-send the waveform the
                // panel shows, so the synthesizer shows that parameter.
                owner->parameterChangeGUI (getParameter (ParameterData::comboControl));
            }
            else if (isKnobLocked())
            {
                // The knob is out of use while a clock division is chosen; re-sending its value
                // would switch the synchronisation off. The division is what the panel shows.
                owner->parameterChangeGUI (getParameter (ParameterData::comboControl));
            }
            else if (secondSlider != nullptr && secondSlider->isMouseHeldDown())
            {
                owner->parameterChangeGUI (getParameter (ParameterData::secondSlider));
            }
            else
            {
                owner->parameterChangeGUI (getParameter (ParameterData::mainControl));
            }
            break;

        default:
            break;
    }
}

void PanelControl::dClick (CustomSlider* knob)
{
    // A locked knob stays as it is: restoring a rate would switch the clock sync off.
    if (owner == nullptr || knob == nullptr || isKnobLocked())
        return;

    if (knob == mainSlider.get())
        owner->restoreParameterValue (&getParameter (ParameterData::mainControl), false);
    else if (knob == secondSlider.get())
        owner->restoreParameterValue (&getParameter (ParameterData::secondSlider), true);
    else
        return;

    changedByKnob (knob);
}

void PanelControl::knobMenuRequested (CustomSlider* knob)
{
    if (owner != nullptr && parameterOfKnob (knob) != nullptr)
        owner->showKnobMenu ({ spec.type, knob == secondSlider.get() ? 1 : 0 });
}

ParameterData* PanelControl::parameterOfKnob (CustomSlider* knob)
{
    if (knob != nullptr && knob == mainSlider.get())
        return &getParameter (ParameterData::mainControl);

    if (knob != nullptr && knob == secondSlider.get())
        return &getParameter (ParameterData::secondSlider);

    return nullptr;
}

void PanelControl::knobKeyMove (CustomSlider* knob, double value, bool repeats)
{
    if (owner != nullptr && parameterOfKnob (knob) != nullptr)
        owner->turnKnobFromKeys (*knob, value, repeats);
}

void PanelControl::knobTypingStarted (CustomSlider* knob, const juce::String& firstCharacter)
{
    if (auto* parameter = parameterOfKnob (knob); parameter != nullptr && owner != nullptr && ! isKnobLocked())
        owner->startTypedValue (*knob, *parameter, firstCharacter);
}

ParameterData* PanelControl::parameterOfWidget (const juce::Component* widget)
{
    if (widget == nullptr)
        return nullptr;

    if (widget == mainSlider.get())       return &getParameter (ParameterData::mainControl);
    if (widget == secondSlider.get())     return &getParameter (ParameterData::secondSlider);
    if (widget == combo.get())            return &getParameter (ParameterData::comboControl);
    if (widget == secondCombo.get())      return &getParameter (ParameterData::secondCombo);
    if (widget == toggleButton.get())     return &getParameter (ParameterData::toggleControl);

    if (widget == mainButton.get())
    {
        // The waveform panels' icon re-sends the waveform; a preset button holds no parameter.
        if (spec.kind == PanelKind::preset)
            return nullptr;

        return &getParameter (spec.kind == PanelKind::lfoWaveform ? ParameterData::comboControl
                                                                    : ParameterData::mainControl);
    }

    return nullptr;
}

juce::Array<juce::Component*> PanelControl::getWidgets() const
{
    juce::Array<juce::Component*> widgets;

    // The small toggle and the boxes sit at the top of the cell (the second box on the left),
    // the knobs below them, the icon at the bottom.
    for (auto* c : { (juce::Component*) toggleButton.get(), (juce::Component*) secondCombo.get(),
                     (juce::Component*) combo.get(), (juce::Component*) mainSlider.get(),
                     (juce::Component*) secondSlider.get(), (juce::Component*) mainButton.get() })
        if (c != nullptr)
            widgets.add (c);

    return widgets;
}
