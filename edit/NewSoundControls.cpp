/*
 * Ties the mutate, random and morph widgets to the sound being edited. The two buttons hand it a
 * fresh seed, a choice in the morph box hands it a partner patch, and the morph slider hands it a
 * position. Morph edits may be left waiting after a move, so a timer keeps calling sendDueEdits
 * until the model reports that nothing more is due. hasPartner is set before the model is told of
 * a partner, because morphRestarted reads it to enable or disable the slider.
 */
#include "edit/NewSoundControls.h"
#include "app/SettingsStore.h"
#include "edit/MainComponent.h"
#include "model/PatchMorph.h"
#include "model/PatchMutator.h"
#include "model/RandomPatch.h"
#include "model/SoundParameters.h"

namespace
{
    // One tick every 20 ms gives the model up to 50 chances a second to send waiting morph edits.
    constexpr int tickMs = 20;
}

// The listeners are added only after the start values are set, so building the controls neither
// saves a setting nor starts a morph.
NewSoundControls::NewSoundControls (MainComponent& owner, const PageContext& pageContext)
    : tab (owner),
      context (pageContext),
      seeds (juce::Random::getSystemRandom().nextInt64())
{
    mutateButton.setTooltip ("Mutate: change a random share of the sound's parameters by up to the amount.\n"
                             "Right-click a knob to lock it: locked knobs stay as they are.");
    randomButton.setTooltip ("Random: a new sound from scratch, within musical limits");

    const int amount = context.settings.loadAppPropertyInteger (mutateAmountId);

    mutateAmount.setRange (PatchMutator::minimumAmount, PatchMutator::maximumAmount, 1.0);
    // The stored amount is clamped first, so a setting outside the mutator's range still gives a
    // valid slider value.
    mutateAmount.setValue (juce::jlimit (PatchMutator::minimumAmount, PatchMutator::maximumAmount, amount), juce::dontSendNotification);
    mutateAmount.setTextValueSuffix ("%");
    mutateAmount.setTooltip ("Mutate amount: how far a changed parameter may move, as a share of its range");

    morphPartner.setTextWhenNothingSelected ("Morph with...");
    morphPartner.setTooltip ("Morph: the patch to morph the active patch towards");
    morphPartner.setJustificationType (juce::Justification::centred);
    // Item ids are one above the preset index, as id 0 means no selection in a ComboBox: id 7
    // reads preset 6 and starts with "[07] ".
    morphPartner.fullText = [this] (int id)
    {
        return juce::String (id < 10 ? "[0" : "[") + juce::String (id) + "] "
               + context.presets.getPatchName (id - 1).trimEnd();
    };

    morphSlider.setRange (0.0, 100.0, 1.0);
    morphSlider.setValue (0.0, juce::dontSendNotification);
    morphSlider.setTextValueSuffix ("%");
    morphSlider.setTooltip ("Morph: 0% is the active patch as it was, 100% the chosen patch");
    // Stays disabled until morphRestarted runs with a partner chosen.
    morphSlider.setEnabled (false);

    // Each new sound comes from a seed of its own, so a test's fixed seed gives the same sounds.
    mutateButton.onClick = [this] { sound().mutate (seeds.nextInt64(), (int) mutateAmount.getValue(), tab.getLocks()); };
    randomButton.onClick = [this] { sound().randomSound (seeds.nextInt64()); };
    for (auto* s : { &mutateAmount, &morphSlider })
        s->addListener (this);
    morphPartner.addListener (this);

    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (juce::Component* c : { (juce::Component*) &mutateButton, (juce::Component*) &mutateAmount, (juce::Component*) &randomButton,
                                (juce::Component*) &morphPartner, (juce::Component*) &morphSlider })
        tab.addAndMakeVisible (c);

    updatePresetNames();
}

NewSoundControls::~NewSoundControls()
{
    stopTimer();
}

void NewSoundControls::setBounds (juce::Rectangle<int> mutateArea, juce::Rectangle<int> morphArea)
{
    // Three rows and two rows, spread over the height each area has.
    auto rows = [] (juce::Rectangle<int> area, std::initializer_list<juce::Component*> widgets, int rowHeight)
    {
        const int n = (int) widgets.size();
        // The height left over is shared between the rows: three rows of 20 in a height of 100
        // leave gaps of (100 - 60) / 2 = 20.
        const int gap = n > 1 ? juce::jmax (0, (area.getHeight() - n * rowHeight) / (n - 1)) : 0;
        int y = area.getY();

        for (auto* w : widgets)
        {
            w->setBounds (area.getX(), y, area.getWidth(), juce::jmin (rowHeight, area.getBottom() - y));
            y += rowHeight + gap;
        }
    };

    // A quarter of the height, at least 12, but never more than a third less 2: a height of 120
    // gives rows of 30, a height of 36 gives rows of 10. The morph rows take the same height
    // unless their own area is too low for it.
    const int mutateRow = juce::jmin (mutateArea.getHeight() / 3 - 2, juce::jmax (12, mutateArea.getHeight() / 4));
    rows (mutateArea, { &mutateButton, &mutateAmount, &randomButton }, mutateRow);
    const int morphRow = juce::jmin (morphArea.getHeight() / 2 - 2, mutateRow);
    rows (morphArea, { &morphPartner, &morphSlider }, morphRow);

    for (auto* s : { &mutateAmount, &morphSlider })
        s->setTextBoxStyle (juce::Slider::TextBoxLeft, false, s->getWidth(), s->getHeight());

    // A narrow box names the presets by number only; the names would not fit.
    const bool compact = morphPartner.getWidth() < 80;

    // The names are rewritten only when the width crosses the limit. Before the first layout the
    // property is unset and reads as false, which means full names.
    if (compact != (bool) morphPartner.getProperties()["compactNames"])
    {
        morphPartner.getProperties().set ("compactNames", compact);
        updatePresetNames();
    }
}

juce::PopupMenu NewSoundControls::PresetChoiceBox::menuWithFullTexts() const
{
    juce::PopupMenu menu;

    for (int i = 0; i < getNumItems(); ++i)
    {
        const int id = getItemId (i);
        menu.addItem (id, fullText ? fullText (id) : getItemText (i), isItemEnabled (id), id == getSelectedId());
    }

    return menu;
}

void NewSoundControls::PresetChoiceBox::showPopup()
{
    auto menu = menuWithFullTexts();
    menu.setLookAndFeel (&getLookAndFeel());

    // The menu does not block, so the box may be deleted before an item is chosen; the safe
    // pointer is then null.
    juce::Component::SafePointer<PresetChoiceBox> box (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this)
                                                  .withMinimumWidth (getWidth())
                                                  .withMaximumNumColumns (1)
                                                  .withStandardItemHeight (juce::jmax (16, getHeight())),
                        [box] (int chosen)
                        {
                            // 0 means the menu was closed without a choice. Selecting an id
                            // notifies the listeners, which leads to choosePartner.
                            if (box != nullptr && chosen != 0)
                                box->setSelectedId (chosen);
                        });
}

EditedSound& NewSoundControls::sound() const
{
    return context.editedSound;
}

int NewSoundControls::getNumWaitingEdits() const noexcept
{
    return sound().getNumWaitingMorphEdits();
}

// Items are renamed in place rather than cleared, so the selection and an item added by morphWith
// survive.
void NewSoundControls::updatePresetNames()
{
    auto& common = context.presets;
    const int selected = morphPartner.getSelectedId();

    for (int i = 0; i < PATCHES_PER_BANK; ++i)
    {
        auto text = juce::String (i < 9 ? "[0" : "[") + juce::String (i + 1) + "]";

        if (! (bool) morphPartner.getProperties()["compactNames"])
            text << " " << common.getPatchName (i).trimEnd();

        if (morphPartner.indexOfItemId (i + 1) < 0)
            morphPartner.addItem (text, i + 1);
        else
            morphPartner.changeItemText (i + 1, text);
    }

    // Selecting the same id again makes the box show the rewritten text. It must stay silent,
    // since a notification would run choosePartner and disturb a morph in progress.
    if (selected != 0)
        morphPartner.setSelectedId (selected, juce::dontSendNotification);
}

//==============================================================================
void NewSoundControls::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &mutateAmount)
    {
        context.settings.saveAppPropertyInteger (mutateAmountId, (int) mutateAmount.getValue());
    }
    else if (slider == &morphSlider)
    {
        // The slider counts in percent and the model in fractions: 25 becomes 0.25.
        morphTo (morphSlider.getValue() / 100.0);
    }
}

void NewSoundControls::sliderDragStarted (juce::Slider* slider)
{
    if (slider == &morphSlider)
        sound().setMorphDragging (true);
}

void NewSoundControls::sliderDragEnded (juce::Slider* slider)
{
    if (slider == &morphSlider)
    {
        // The drag is marked as over before sending, so this call already sees it as ended and
        // need not wait for the next tick.
        sound().setMorphDragging (false);
        sendDueEdits();
    }
}

void NewSoundControls::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &morphPartner)
        choosePartner (morphPartner.getSelectedId());
}

//==============================================================================
void NewSoundControls::morphWith (const tAllParams& patch, const juce::String& name)
{
    if (morphPartner.indexOfItemId (otherPatchId) < 0)
        morphPartner.addItem (name, otherPatchId);
    else
        morphPartner.changeItemText (otherPatchId, name);

    // Silent, because the patch goes to the model directly below and choosePartner is not to run
    // for it.
    morphPartner.setSelectedId (otherPatchId, juce::dontSendNotification);
    hasPartner = true;

    sound().setMorphPartner (patch);
}

void NewSoundControls::choosePartner (int id)
{
    auto& s = sound();

    if (id >= 1 && id <= PATCHES_PER_BANK)
    {
        // Compare is left before the partner is read: while comparing, the active preset's
        // working copy plays its stored sound.
        s.settle();
        tAllParams preset {};
        // Takes the preset with its unstored edits, not the stored version.
        s.getStore().getEditedPatch (id - 1, preset);
        hasPartner = true;
        s.setMorphPartner (preset);
    }
    else if (id != otherPatchId)
    {
        hasPartner = false;
        s.setMorphPartner (std::nullopt);
    }
    else
    {
        s.restartMorph();
    }
}

void NewSoundControls::morphRestarted()
{
    stopTimer();
    // Without dontSendNotification this would come back through sliderValueChanged as a morph to
    // position 0.
    morphSlider.setValue (0.0, juce::dontSendNotification);
    morphSlider.setEnabled (hasPartner);
}

void NewSoundControls::restartMorph()
{
    sound().restartMorph();
}

void NewSoundControls::morphTo (double position)
{
    auto& s = sound();

    if (! s.hasMorphPartner())
        return;

    s.morphTo (position);

    // A running timer is left alone: starting it again resets its countdown, so a fast drag could
    // keep putting off the next tick.
    if (s.getNumWaitingMorphEdits() > 0 && ! isTimerRunning())
        startTimer (tickMs);
}

void NewSoundControls::sendDueEdits()
{
    // Runs both from the timer and at the end of a drag, so it may have to start the timer as well
    // as stop it.
    if (! sound().sendDueMorphEdits())
        stopTimer();
    else if (! isTimerRunning())
        startTimer (tickMs);
}

void NewSoundControls::finishMorph()
{
    // Everything waiting goes out in the call below, so no further tick is needed.
    stopTimer();

    sound().finishMorph();
}
