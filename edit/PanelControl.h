#pragma once

#include <JuceHeader.h>
#include "edit/CustomSlider.h"
#include "edit/PanelFace.h"
#include "model/PanelTable.h"
#include "model/ParameterData.h"
#include <array>
#include <memory>

class MainComponent;

/**
    One section panel of the front panel: a knob or two, up to two choice boxes, maybe a
    small toggle, and the icon button that selects the panel. What the panel holds comes
    from its row of PanelTable.

    A panel is not a component: its widgets are children of the Edit tab, which it calls
    back for every change (MainComponent::parameterChangeGUI and friends). Each widget is
    bound to one of the panel's five parameters (roles: ParameterData::SubId).
*/
class PanelControl : public juce::Slider::Listener,
                     public juce::ComboBox::Listener,
                     public juce::MouseListener
{
public:
    /** Builds panel `type` (1..56) and adds its widgets to the owner when there is one. */
    PanelControl (MainComponent* owner, int type, juce::Rectangle<int> location);
    ~PanelControl() override;

    /** Places the widgets for a front panel of this size in pixels (only its size is used). */
    void setLocation (juce::Rectangle<int> area);

    /** Sets the look of every widget the panel has. */
    void setLook (juce::LookAndFeel* look);

    /** Switches the icon off (without notification) when it is lit and belongs to the
        page-dependent group. */
    void disableParameterButton();

    /** A double-click on one of the panel's knobs: restores its stored value and sends it. */
    void dClick (CustomSlider* knob);

    /** A right-click or Ctrl+click on one of the panel's knobs: its menu opens (lock for
        mutate, learn a controller). */
    void knobMenuRequested (CustomSlider* knob);

    /** A key asked one of the panel's knobs for a value: it is turned there as a drag would
        turn it; a key that repeats while held is one gesture while it repeats. */
    void knobKeyMove (CustomSlider* knob, double value, bool repeats);

    /** A digit, "-" or "+" typed on one of the panel's knobs: the value entry opens for its
        parameter with that character. */
    void knobTypingStarted (CustomSlider* knob, const juce::String& firstCharacter);

    /** The parameter one of the panel's widgets shows (an icon shows the main one), or null:
        the preset buttons show none. */
    ParameterData* parameterOfWidget (const juce::Component* widget);

    /** The parameter a knob of the panel drives (main or second), or null. */
    ParameterData* parameterOfKnob (CustomSlider* knob);

    /** True while the knob is out of use: the LFOx frequency knob while its box shows a clock
        division. Nothing may change it or send its value then. */
    bool isKnobLocked() const noexcept;

    /** Enables or disables the knob as its lock says, after the box changed without a click. */
    void updateKnobLock();

    void sliderValueChanged (juce::Slider* slider) override;
    /** A drag of one of the panel's knobs: its changes are one step for undo. */
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    //==============================================================================
    int getType() const noexcept                             { return spec.type; }
    PanelKind getKind() const noexcept                       { return spec.kind; }
    const PanelSpec& getSpec() const noexcept                { return spec; }
    juce::Rectangle<int> getLocation() const noexcept        { return location; }

    /** The parameter of a role (ParameterData::SubId, 0..4). */
    ParameterData& getParameter (int subId)                  { return *parameters[(size_t) juce::jlimit (0, 4, subId)]; }

    juce::DrawableButton* getMainButton() const noexcept     { return mainButton.get(); }
    CustomSlider* getMainSlider() const noexcept             { return mainSlider.get(); }
    CustomSlider* getSecondSlider() const noexcept           { return secondSlider.get(); }
    juce::ComboBox* getCombo() const noexcept                { return combo.get(); }
    juce::ComboBox* getSecondCombo() const noexcept          { return secondCombo.get(); }
    juce::DrawableButton* getToggleButton() const noexcept   { return toggleButton.get(); }

    /** True when the icon's SVG could not be read and the replacement text is shown. */
    bool isIconMissing() const noexcept                      { return icon.missing; }
    /** The normal drawing of the icon (or the replacement text). */
    const juce::Drawable* getIconImage() const noexcept      { return icon.normal.get(); }

    /** The drawing of a compiled-in SVG resource ("level_svg" ...), or null when there is no
        such resource or it cannot be read. */
    static std::unique_ptr<juce::Drawable> createDrawable (const juce::String& resourceName);

    /** What stands in for an icon that cannot be read: the text "Image N/A!". */
    static std::unique_ptr<juce::Drawable> createMissingImage();

    /** Every widget of the panel, in the order the keyboard visits them: top to bottom, left
        to right. */
    juce::Array<juce::Component*> getWidgets() const;

private:
    /** The panel's page, program or waveform button was clicked. */
    void mainButtonClicked();
    /** The panel's own on/off button was clicked: its parameter follows. */
    void toggleClicked();

    struct IconSet
    {
        std::unique_ptr<juce::Drawable> normal, hover, clicked;
        bool missing = false;
    };

    static IconSet loadIcon (const juce::String& name);
    std::unique_ptr<juce::ComboBox> makeCombo (const PanelChoice& choice, const juce::String& tooltip, ParameterData& parameter);
    void changedByKnob (CustomSlider* knob);
    void lightIcon (bool notify);

    const PanelSpec& spec;
    const PanelFace& face;
    MainComponent* owner;
    juce::Rectangle<int> location;

    std::array<std::unique_ptr<ParameterData>, 5> parameters;

    IconSet icon, toggleIcon;

    std::unique_ptr<juce::DrawableButton> mainButton;
    std::unique_ptr<CustomSlider> mainSlider, secondSlider;
    std::unique_ptr<juce::ComboBox> combo, secondCombo;
    std::unique_ptr<juce::DrawableButton> toggleButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelControl)
};
