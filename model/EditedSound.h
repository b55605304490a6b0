#pragma once

#include <JuceHeader.h>
#include "model/EditPacer.h"
#include "model/ParameterLocks.h"
#include "model/PatchEditStep.h"
#include "model/PatchStore.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/**
    The sound being edited, in one place: which preset is active, its stored and edited
    copies (kept by the PatchStore), the undo history of each preset, compare, the morph with
    the edits it still has to pace out, and the edits handed to the engine.

    Everything that changes the sound or leaves it goes through here - an edit, a preset
    chosen, a store, a restore, a preset replaced from outside, compare, mutate, random, morph,
    undo and quit - and each of them settles what is pending first: a running morph sends what
    it still holds (to the preset it was made on) and records its step, compare is left. So no
    value meant for one preset can reach another, and nothing half done is stored.

    Edits go to the engine tagged with the preset they were made on; the engine applies and
    sends them only while that preset is still the active one. Each edit is also written into
    the preset's working copy here at once, so the working copy always holds every edit made
    and a step's "before" is always what the user saw.

    A preset replaced whole (a drop, a copied bank, a patch received, a bank read) starts a
    fresh history: steps recorded on its old sound would write old values into the new one.

    The Edit tab shows this and drives it; it holds no sound state of its own.
    Message thread only (the store and the engine hand-over are safe from any thread).
*/
class EditedSound : private PatchEditStep::Target
{
public:
    /** Where the sound goes: the engine. */
    class Engine
    {
    public:
        virtual ~Engine() = default;
        /** Queues one parameter edit made on the given preset; false when refused. */
        virtual bool queueEdit (int preset, const NRPNmessage_t& edit) = 0;
        /** Sends the active preset whole (once an output is open and no transfer runs). */
        virtual bool sendActivePatch() = 0;
        /** Makes preset n the active one and sends it; false when refused. */
        virtual bool selectPreset (int n) = 0;
    };

    /** Told of changes the Edit tab shows. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The active sound or its history changed; with redraw the panel must be loaded again
            from the working copy (an undo, a whole patch), without it only the buttons follow. */
        virtual void editedSoundChanged (bool redraw) = 0;
        /** The morph starts again from the active sound: its bar goes back to 0. */
        virtual void morphRestarted() {}
    };

    /** Asks the user a question: returns the index of the answer chosen, or dismissAnswer. */
    using Question = std::function<int (const juce::String& title, const juce::String& message,
                                        const juce::StringArray& answers, int dismissAnswer)>;
    using Clock = std::function<juce::uint32()>;

    EditedSound (PatchStore& store, Engine& engine, Clock clock = {}, Question ask = {});
    ~EditedSound() override;

    void setListener (Listener* newListener) noexcept           { listener = newListener; }

    PatchStore& getStore() noexcept                             { return store; }
    int getActivePreset() const                                 { return store.getPatchNumber(); }

    //==============================================================================
    // Edits, one step each

    /** How an edit joins the step before it. */
    enum class Gesture
    {
        single,   ///< a click, a choice: a step of its own
        drag,     ///< a knob drag: its changes are one step (the same gestureNumber)
        burst     ///< wheel notches and held value buttons: one step while they follow quickly
    };

    /** Applies, sends and records one control's edit. */
    void edit (const juce::String& stepName, const NRPNmessage_t& message, Gesture gesture, int gestureNumber = 0);

    /** Makes the active sound the given patch as one step: every parameter that differs is
        applied and sent (a page reset, a patch made elsewhere). */
    void changeWholePatch (const juce::String& stepName, const tAllParams& newPatch);

    /** Makes the active sound the given patch as one step sent as one whole patch; bytes no
        parameter covers (the name) stay. */
    void replaceActivePatch (const juce::String& stepName, const tAllParams& newPatch);

    /** "Mutate" and "Random": made from the edited sound (compare is left first, so the stored
        sound is never what is changed), one step each, sent as one patch. */
    void mutate (juce::int64 seed, int amount, const ParameterLocks& locks);
    void randomSound (juce::int64 seed);

    //==============================================================================
    // Undo and redo

    void undo();
    void redo();
    bool canUndo();
    bool canRedo();
    juce::String getUndoDescription();
    juce::String getRedoDescription();

    /** The active preset's history (made fresh when the preset was replaced since). */
    juce::UndoManager& history();
    /** A preset's history this session, or null before its first step or once it was replaced. */
    juce::UndoManager* getHistory (int preset) const;

    //==============================================================================
    // Compare

    /** The synthesizer plays the stored version of the active preset; the edits wait aside.
        False when there is nothing to compare. */
    bool startCompare();
    /** Ends comparing; with playEdits the edits are played again (without, they are being
        discarded or replaced anyway). */
    void leaveCompare (bool playEdits);
    bool isComparing() const                                    { return store.isComparing(); }

    //==============================================================================
    // Presets

    /** Makes another preset the active one (or sends the same one again), once what is
        pending has gone to the one being left. */
    bool choosePreset (int n);

    /** Commits the edits of preset i and writes the bank file; false when the file could not
        be written (the store is kept in the recovery file and the quit question asks). */
    bool storePreset (int i);

    /** Discards the edits of preset i (one step when it is the active one: it can be taken back). */
    void restorePreset (int i);

    /** Puts whole patches into presets (a drop, "Copy all", "Send to preset...", a bank). When
        presets to be replaced hold edits not stored, asks first ("Replace presets 03, 06,
        which have edits you have not stored?"); Cancel changes nothing and gives false. `how`
        is what the replaced presets' histories call it. */
    bool replacePresets (const std::vector<PatchStore::EditedPreset>& patches,
                         PatchStore::Replacement how = PatchStore::Replacement::dropped);

    /** Asks before a patch on its way (from the synthesizer) replaces these presets; true when
        nothing has unstored edits or the user chose "Replace". */
    bool confirmReplacing (const juce::Array<int>& presets);

    /** Puts edits found after a crash back into their presets; the synthesizer then plays the
        active one as shown. */
    void bringBackEdits (const std::vector<PatchStore::EditedPreset>& edits);

    /** Settles everything pending before the program quits or the sound is taken elsewhere:
        the morph's waiting edits go out to their preset, compare is left. */
    void settle();

    //==============================================================================
    // Auditions

    /** Another sound (a library entry) was sent for listening: the synthesizer no longer
        plays the active preset. */
    void soundAuditioned()                                      { playingOtherSound = true; }
    /** True between an audition and playActiveSoundAgain. */
    bool isPlayingOtherSound() const noexcept                   { return playingOtherSound; }
    /** After an audition, sends the active preset again so the synthesizer plays what the
        Edit tab shows; does nothing otherwise. */
    void playActiveSoundAgain();

    //==============================================================================
    // Morph

    /** The second patch of the morph (none: no morph); the morph starts from the active
        sound as it is now (compare is left first). */
    void setMorphPartner (std::optional<tAllParams> partner);
    bool hasMorphPartner() const noexcept                       { return partner.has_value(); }

    /** Moves the active sound to a position 0..1 between its start and the partner: the
        parameters that change are paced out (sendDueMorphEdits). */
    void morphTo (double position);

    /** While the bar is held the morph's step stays open. */
    void setMorphDragging (bool isDragging);

    /** Sends the morph edits that are due; true while some still wait. */
    bool sendDueMorphEdits();

    /** Sends every waiting morph edit at once and records the morph's step. */
    void finishMorph();

    /** The next movement morphs from the active sound as it is now. */
    void restartMorph();

    int getNumWaitingMorphEdits() const noexcept                { return pacer.getNumWaiting(); }

    /** "presets 03, 07" (or "preset 03"): numbers as the preset lists show them. */
    static juce::String presetNumbers (const juce::Array<int>& indices);

private:
    void applyStepValues (const juce::Array<NRPNmessage_t>& values, bool redraw) override;
    void recordWholePatchStep (const juce::String& stepName, const tAllParams& before,
                               const tAllParams& after, bool alreadyDone);
    void changed (bool redraw);
    void takeStep (bool forward);
    void applyMorphEdits (const std::vector<NRPNmessage_t>& edits);
    void recordMorphStep();
    void startMorphFromActiveSound();
    juce::uint32 now() const;

    PatchStore& store;
    Engine& engine;
    Clock clock;
    Question ask;
    Listener* listener = nullptr;

    // One history per preset for the session, made at its first step; each remembers how
    // often its preset had been replaced when it was made.
    struct History
    {
        std::unique_ptr<juce::UndoManager> steps;
        juce::uint32 replacement = 0;
    };
    std::array<History, PATCHES_PER_BANK> histories;

    /** What the last step was, to tell whether the next edit joins it. */
    struct LastStep
    {
        int preset = -1;
        ParameterAddress address { -1, -1 };
        Gesture gesture = Gesture::single;
        int number = 0;
        juce::uint32 time = 0;
    };
    LastStep lastStep;

    std::optional<tAllParams> partner;
    tAllParams morphStart {}, lastQueued {};
    int morphPreset = -1;
    bool morphDragging = false;
    std::optional<tAllParams> morphStepStart;
    EditPacer pacer;

    bool playingOtherSound = false;

    JUCE_DECLARE_NON_COPYABLE (EditedSound)
};
