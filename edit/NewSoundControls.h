#pragma once

#include <JuceHeader.h>
#include <functional>
#include "app/PageContext.h"
#include "model/EditedSound.h"
#include "model/PatchRecord.h"


class MainComponent;

/**
    The Edit tab's "Mutate", "Random" and morph controls. Like a section panel it is not a
    component: its widgets are children of the Edit tab, which places them and carries out
    what they ask for (a whole new patch as one step, sent as one patch; morph values sent
    as parameter edits). The sounds themselves come from the model (PatchMutator,
    RandomPatch, PatchMorph).

    Morphing moves the active patch, as it was when the second patch was chosen, towards the
    second patch. The sound being edited (EditedSound) keeps the morph and paces its edits so
    the synthesizer keeps up with a drag; these controls only show it and tick its pacing.
    Each drag is one step for undo, recorded once its last edit has gone out.
*/
class NewSoundControls : public juce::Slider::Listener,
                         public juce::ComboBox::Listener,
                         private juce::Timer
{
public:
    NewSoundControls (MainComponent& tab, const PageContext& context);
    ~NewSoundControls() override;

    /** Places the mutate and random controls in one area and the morph controls in another. */
    void setBounds (juce::Rectangle<int> mutateArea, juce::Rectangle<int> morphArea);

    /** The random source of the next mutations and random sounds (tests pass a fixed seed). */
    void setRandomSeed (juce::int64 seed)           { seeds.setSeed (seed); }

    /** Makes any patch the second patch of the morph (a library entry...), shown by its name. */
    void morphWith (const tAllParams& patch, const juce::String& name);

    /** Fills the morph box with the presets' names again. */
    void updatePresetNames();

    /** Sends every morph edit still waiting at once and records the morph's step: another
        change follows and must come after it. */
    void finishMorph();

    /** Forgets the morph's start: the next movement morphs from the active patch as it is. */
    void restartMorph();

    /** The morph started again from the active sound: the bar shows 0. */
    void morphRestarted();

    /** The edits waiting to be sent, and one timer tick of sending (the timer calls it). */
    int getNumWaitingEdits() const noexcept;
    void sendDueEdits();

    juce::TextButton mutateButton { "Mutate" }, randomButton { "Random" };
    juce::Slider mutateAmount { juce::Slider::LinearBar, juce::Slider::TextBoxLeft };
    /** The presets by number and name; a box too narrow for the names shows the number only,
        but its menu, which has room, always names them. */
    class PresetChoiceBox : public juce::ComboBox
    {
    public:
        /** The full text of an item, for the menu (none: the item's own text). */
        std::function<juce::String (int itemId)> fullText;

        /** The menu the box opens: every item by its full text, the chosen one ticked. */
        juce::PopupMenu menuWithFullTexts() const;

        void showPopup() override;
    };

    PresetChoiceBox morphPartner;
    juce::Slider morphSlider { juce::Slider::LinearBar, juce::Slider::TextBoxLeft };

    /** Item id of a second patch given by morphWith (the presets are 1..50). */
    static constexpr int otherPatchId = 100;

    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;

private:
    void timerCallback() override                   { sendDueEdits(); }
    void choosePartner (int id);
    void morphTo (double position);
    EditedSound& sound() const;

    MainComponent& tab;
    PageContext context;
    juce::Random seeds;
    bool hasPartner = false;

    JUCE_DECLARE_NON_COPYABLE (NewSoundControls)
};
