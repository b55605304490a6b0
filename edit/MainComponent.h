#pragma once

#include <JuceHeader.h>
#include "app/PageContext.h"
#include "app/QuietTextEditor.h"
#include "app/CustomLook.h"
#include "edit/PanelControl.h"
#include "edit/DisplayCopy.h"
#include "edit/KnobControllers.h"
#include "edit/NewSoundControls.h"
#include "edit/PanelGraphic.h"
#include "edit/PanelKeyboard.h"
#include "edit/PresetHistoryPanel.h"
#include "model/ParameterLocks.h"
#include "model/EditedSound.h"
#include "model/PatchRecord.h"
#include <array>
#include <cstdint>
#include <memory>

class MIDIProcessor;
class ParameterData;

/**
    The "Edit" tab: a drawing of the synthesizer's front panel whose knobs, boxes and
    buttons edit the active patch live, with the preset chooser, store/restore/rename,
    the parameter text line and its value buttons, the on-screen keyboard and four
    controller sliders, and the live copy of the synthesizer's display.

    Everything it sends goes through the engine's calls (MIDIProcessor); the synthesizer's
    patch it asks for comes back to the sound being edited, whatever tab is shown then. The controls are loaded only from the GUI
    snapshot of the patch store (updatePanel), never from the active patch itself.
    Message thread only.
*/
class MainComponent : public juce::Component,
                      public juce::ComboBox::Listener,
                      public juce::TextEditor::Listener,
                      public juce::MidiKeyboardStateListener,
                      public juce::Slider::Listener,
                      private juce::FocusChangeListener,
                      private EditedSound::Listener
{
public:
    explicit MainComponent (const PageContext& context);
    ~MainComponent() override;

    //==============================================================================
    /** Creates the twelve section titles and the 56 panels, makes MASTER Pitch the active
        parameter and asks for a panel refresh (request 19). */
    void initControls();

    /** Loads the two toggles from the settings "autoPageChange" and "liveScreenshot". */
    void initPanelSettings();

    /** Takes the background colour the front panel's decoration is drawn with, and the
        screenshot style; the display copy is drawn again in the new colours. */
    void setColours (const juce::Colour& background, int screenshotStyle);

    //==============================================================================
    /** Every control change of a panel and every value button ends here: leaves rename
        mode, points a page-dependent parameter at its page, makes it the active parameter
        and sends it (request 18). */
    void parameterChangeGUI (ParameterData& parameter);

    /** A fixed-page panel's page button was switched on: its page becomes the current page
        and the page-dependent panels are switched off. With makeActive the parameter also
        becomes the active parameter (a knob or a click); a box of the panel keeps its own. */
    void setParameterPage (ParameterData& parameter, bool makeActive = true);

    /** Loads into a knob the value its parameter has in the stored copy of the active preset;
        `second` picks a modulation route's alternate amount. The caller sends it. */
    void restoreParameterValue (ParameterData* parameter, bool second);

    /** Sends a program change (request 16); no patch of the editor changes. */
    void sendProgramChange (int program);

    //==============================================================================
    // Undo, redo and compare

    /** A knob of a panel is being dragged: its changes until knobDragEnded are one step. */
    void knobDragStarted (ParameterData& parameter);
    void knobDragEnded();

    /** Takes back the active preset's last step, or makes its next one again: the values are
        applied, sent and shown at once. */
    void undoStep();
    void redoStep();

    /** Makes the active patch the given one as one undoable step (a mutation, a whole patch
        made elsewhere): every parameter that differs is applied and sent, and the panel shows
        the result. Bytes that no parameter covers (the name) are left as they are. */
    void changeWholePatch (const juce::String& stepName, const tAllParams& newPatch);

    /** Makes the active patch the given one as one undoable step that is sent as one patch
        (what "Mutate" and "Random" make): the parameters that differ are written into the
        active preset, the synthesizer gets the whole patch, and the panel shows it. */
    void replaceActivePatch (const juce::String& stepName, const tAllParams& newPatch);

    //==============================================================================
    // Mutate, random and morph

    /** Makes any patch (a library entry...) the second patch of the morph, shown by its name:
        the morph slider then moves the active patch towards it. */
    void morphWith (const tAllParams& patch, const juce::String& name);

    /** The parameters locked against mutation. */
    const ParameterLocks& getLocks() const noexcept            { return locks; }
    /** Locks or unlocks the parameter a knob drives now, keeps the locks in the settings and
        shows them on the knobs. */
    void toggleLock (ParameterData& parameter);
    /** The parameter a knob's parameter addresses now (page-dependent knobs follow the page
        and the EG and LFO choices shown). */
    ParameterAddress addressOf (ParameterData& parameter);

    NewSoundControls& getNewSoundControls() noexcept           { return *newSounds; }

    //==============================================================================
    // A knob's menu (a right-click or a Ctrl+click on it) and the controllers turning knobs

    /** The menu of a knob: "Lock for mutate", "Learn controller" (and "Stop learning" while it
        waits for its controller), and "Forget ..." for each controller that turns it. */
    juce::PopupMenu knobMenu (const KnobId& knob);
    /** Does what the knob's menu item `item` says. */
    void knobMenuChosen (const KnobId& knob, int item);
    /** Shows the knob's menu beside it; the item chosen is done when the menu closes. */
    void showKnobMenu (const KnobId& knob);

    enum KnobMenuItem { knobMenuLock = 1, knobMenuLearn = 2, knobMenuStopLearning = 3, knobMenuForget = 100 };

    /** Shows a menu for a component and calls back with the item chosen (0: none); none set:
        the menu opens beside the component and does not wait. Tests choose for the user. */
    std::function<void (const juce::PopupMenu&, juce::Component& target, std::function<void (int)> chosen)> showPopupMenu;

    /** Turns a knob as a drag does, for a controller: the change is sent and kept for undo, a
        controller's sweep being one step. */
    void turnKnobByController (CustomSlider& knob, int value);

    KnobControllers& getKnobControllers() noexcept             { return *knobControllers; }

    /** The history of a preset's steps this session, or null before its first step. */
    juce::UndoManager* getHistory (int preset) const;

    /** Lets the synthesizer play the stored version of the active preset; the edits wait. */
    void startCompare();
    /** Ends comparing; with playEdits the synthesizer plays the edited version again (without,
        the edits are being discarded or replaced anyway). */
    void leaveCompare (bool playEdits);

    /** What differs between the stored and the edited version of the active preset, one
        parameter a line ("OSC1 Pitch: +12.00 semi-tones -> +7.00 semi-tones"), at most twelve
        lines and then how many more: the compare button's tooltip. */
    juce::String describeEdits() const;

    /** What differs between two patches, one parameter a line with both values in the
        synthesizer's units ("OSC1 Pitch: +12.00 semi-tones -> +7.00 semi-tones"), at most twelve
        lines and then how many more; empty when nothing differs. */
    static juce::String describeDifferences (const tAllParams& before, const tAllParams& after);

    //==============================================================================
    // History: the stored versions of the active preset that something replaced

    /** Opens "History" for the active preset (or closes it when open). */
    void toggleHistory();

    /** The History panel (null before it was first opened). */
    PresetHistoryPanel* getHistoryPanel() const noexcept       { return historyPanel.get(); }

    /** Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. */
    bool keyPressed (const juce::KeyPress& key) override;

    //==============================================================================
    // Keyboard control

    /** A key turned a panel's knob to a value: sent and recorded as a drag's change is. Keys
        that repeat while held (arrows, Page Up/Down) make one step while they follow quickly,
        as held value buttons do; the others one step each. */
    void turnKnobFromKeys (juce::Slider& knob, double value, bool repeats);

    /** A character typed on a control starts the value entry for its parameter with that
        character; RETURN takes the value, and the keyboard goes back to the control. */
    void startTypedValue (juce::Component& control, ParameterData& parameter, const juce::String& firstCharacter);

    /** The parameter line shows a control's parameter when the control takes the keyboard
        (nothing is sent); a page-dependent one is addressed as a change would address it. */
    void showParameterOf (juce::Component* focusedControl);

    /** The Edit tab's controls in the order Tab visits them: the presets, the column beside
        the display copy, the sections of the front panel (each left to right, top to bottom),
        the mutate and morph controls in their sections, the keyboard and its wheels, and the
        parameter line with its buttons. */
    juce::Array<juce::Component*> getControlsInKeyboardOrder() const;

    //==============================================================================
    /** Loads every panel from the GUI snapshot; sends nothing. */
    void updatePanel();
    /** Shows the active parameter's name, value and value in units. */
    void updateParamText();
    /** Rewrites the preset chooser's texts; with addItems they are added as new items. */
    void updatePresetComboBox (bool addItems);
    /** Called after the chooser's texts were rewritten: the librarian's list of the presets
        follows. */
    std::function<void()> onPresetListChanged;

    /** Refreshes the preset chooser when the preset list or the active preset's edited state
        changed (engine timer). */
    void updatePatchComboText();

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    /** Takes a typed value: a whole number sets the active parameter (clamped) and sends it;
        anything else is ignored and the line shows the value again. */
    void valueTyped (const juce::String& text);

    //==============================================================================
    /** The name of the patch the panel was last loaded from. */
    juce::String getPatchNameText() const                      { return shownPatchName; }

    /** Panel of a type 1..56. */
    PanelControl& getPanel (int type) const                    { return *panels[juce::jlimit (1, 56, type) - 1]; }
    int getNumPanels() const noexcept                          { return panels.size(); }
    const juce::OwnedArray<PanelGraphic>& getGraphics() const noexcept  { return graphics; }

    ParameterData* getActiveParameter() const noexcept         { return activeParameter; }
    int getCurrentPage() const noexcept                        { return currentPage; }
    int getEgChoiceShown() const noexcept                      { return egChoiceShown; }
    int getLfoChoiceShown() const noexcept                     { return lfoChoiceShown; }
    bool isNameEditMode() const noexcept                       { return nameEditMode; }
    CustomLook& getOwnLook() noexcept                          { return ownLook; }

    /** The end points of the fifteen background lines in panel units. Horizontal lines are
        drawn through the free band around their height (getTitleLineY), and the short
        vertical lines hang from them. */
    static const juce::Array<juce::Line<float>>& getBackgroundLines();

    /** Where the horizontal line of panel height unitY is drawn, in pixels. */
    float getTitleLineY (float unitY) const;

    /** The colour that shows behind the front panel: the background colour over the window's
        own fill. Lines, titles and the logo are drawn in its contrasting colour. */
    juce::Colour getColourBehind() const;

    // The widgets, public so the shell and the tests can reach them as a user would.
    juce::Label nameLabel, valueNumberLabel;
    juce::TextButton sendButton { "Send" }, requestButton { "Request" };
    juce::TextButton plusButton { "+" }, minusButton { "-" }, plusPlusButton { "++" }, minusMinusButton { "--" };
    juce::TextButton storeButton { "store" }, restoreButton { "restore" }, renameButton { "rename" };
    juce::TextButton resetPageButton { "reset page" }, resetButton { "reset" };
    juce::TextButton undoButton { "undo" }, redoButton { "redo" };

    /** The compare toggle; its tooltip lists the edits when it is asked for. */
    class CompareButton : public juce::TextButton
    {
    public:
        CompareButton() : juce::TextButton ("Compare") {}
        std::function<juce::String()> describe;
        juce::String getTooltip() override          { return describe ? describe() : juce::TextButton::getTooltip(); }
    };
    CompareButton compareButton;
    /** Opens the active preset's stored versions (PresetHistoryPanel). */
    juce::TextButton historyButton { "History" };
    juce::ToggleButton screenCaptureToggle, autoPageChangeToggle;
    juce::ComboBox presetCombo;
    /** Where a new name is typed while "rename" is on, over the preset chooser: at most the
        record's 16 characters, Return keeps it, Escape leaves the name as it was. */
    QuietTextEditor renameField;
    juce::MidiKeyboardState keyboardState;
    PanelKeyboard keyboard { keyboardState };
    juce::OwnedArray<juce::Slider> controllerSliders;
    std::unique_ptr<juce::DrawableButton> logo;
    /** The live copy of the synthesizer's display. */
    DisplayCopy displayCopy;

    /** The value text line: editable, RETURN confirms a typed value. */
    class ValueLabel : public juce::Label
    {
    public:
        std::function<void (const juce::String&)> onValueTyped;
        /** The editor is about to close, whether a value was taken or not. */
        std::function<void()> onEditorClosing;
        /** What RETURN in the open editor does: the typed text is taken. */
        void confirmTypedText()     { if (auto* e = getCurrentTextEditor()) textEditorReturnKeyPressed (*e); }
        /** Opens the editor from the keyboard: RETURN or Space opens it as it is, a digit,
            "-" or "+" opens it with that character typed. */
        bool keyPressed (const juce::KeyPress& key) override;
        /** Opens the editor with this text in place of the value shown, the caret after it. */
        void openWithText (const juce::String& text);
    protected:
        void textWasEdited() override;
        void editorAboutToBeHidden (juce::TextEditor*) override;
    };
    ValueLabel valueTextLabel;

private:
    /** What every whole-patch step does first: a running morph ends, rename and compare
        are left. */
    void beginWholePatchStep();
    /** Plays a channel message of the keyboard or the wheels through the engine. */
    void playMessage (const uint8_t (&bytes)[3]);
    void sendSelectedPreset();
    void leaveRenameMode();
    bool canChangeActiveParameter() const;
    void setActiveParameterValue (int value);
    void stepActiveParameter (int delta);
    /** By the active parameter's coarse step, up (1) or down (-1): "++" and "--". */
    void stepActiveParameterCoarsely (int direction);
    /** "Request": asks for the synthesizer's patch, once unstored edits may be replaced. */
    void requestSynthPatch();
    /** "reset page": the active parameter's page back to its defaults, as one step. */
    void resetActivePage();
    /** "store" and "restore" of the preset chosen. */
    void storeSelectedPreset();
    void restoreSelectedPreset();
    void startRename();
    void finishRename();
    void cancelRename();

    using StepSource = EditedSound::Gesture;

    /** Applies, sends and records one control's edit as a step (or as part of the step of the
        same drag or burst). */
    void sendEdit (const juce::String& stepName, const NRPNmessage_t& message, StepSource source);
    void editedSoundChanged (bool redraw) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;
    /** Numbers the controls for Tab in getControlsInKeyboardOrder's order. */
    void orderControlsForKeyboard();
    void morphRestarted() override;
    void updateLockMarks();
    void redrawFromWorkingCopy();
    void updateUndoButtons();
    void layoutTitles();
    int selectedPreset() const;
    static juce::String presetText (int index, const juce::String& name, bool edited);

    PageContext context;
    juce::LookAndFeel* look;
    CustomLook ownLook { 1 };

    int currentPage = 1;
    ParameterData* activeParameter = nullptr;
    int egChoiceShown = 255;
    int lfoChoiceShown = 0;
    bool nameEditMode = false;
    std::array<juce::String, PATCHES_PER_BANK> lastSentNames;   // per preset, empty at start
    juce::Colour backgroundColour;
    juce::String shownPatchName;

    StepSource stepSource = StepSource::single;
    ParameterData* draggedParameter = nullptr;
    int dragNumber = 0;
    /** The control a typed value came from: the keyboard goes back to it afterwards. */
    juce::Component::SafePointer<juce::Component> typedValueFrom;

    juce::OwnedArray<PanelControl> panels;
    juce::OwnedArray<PanelGraphic> graphics;
    ParameterLocks locks;
    std::unique_ptr<NewSoundControls> newSounds;
    std::unique_ptr<KnobControllers> knobControllers;

    struct TitleLine { float unitY, pixelY, band; };
    juce::Array<TitleLine> titleLines;

    std::unique_ptr<juce::Drawable> logoImage;
    juce::Colour logoInk { juce::Colours::black };

    std::unique_ptr<PresetHistoryPanel> historyPanel;

    /** Which preset, and which stored version of it, History lists. */
    struct HistoryKey
    {
        int preset = -1;
        uint32_t storedCrc = 0;
        bool operator!= (const HistoryKey& other) const noexcept { return preset != other.preset || storedCrc != other.storedCrc; }
    };
    HistoryKey historyShown;
    HistoryKey historyShows() const;
    void reloadHistory();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
