#include "model/EditedSound.h"
#include "model/ParameterTable.h"
#include "model/PatchMorph.h"
#include "model/PatchMutator.h"
#include "model/PatchParameterWriter.h"
#include "model/PatchValues.h"
#include "model/RandomPatch.h"
#include "model/SoundParameters.h"

namespace
{
    // Wheel notches and value-button presses on one parameter this close together are one step.
    constexpr juce::uint32 burstMs = 500;

    // Many values at once (undoing a mutation, a random sound, a restore) go as one patch: the
    // edit queue holds a few hundred edits only, and one patch is quicker for the synthesizer.
    constexpr int mostEditsSentSingly = 32;
}

EditedSound::EditedSound (PatchStore& s, Engine& e, Clock c, Question q)
    : store (s),
      engine (e),
      clock (std::move (c)),
      ask (std::move (q)),
      pacer ([this] { return now(); })
{
}

EditedSound::~EditedSound() = default;

juce::uint32 EditedSound::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void EditedSound::changed (bool redraw)
{
    if (redraw)
        store.setGUIPatch();

    if (listener != nullptr)
        listener->editedSoundChanged (redraw);
}

juce::String EditedSound::presetNumbers (const juce::Array<int>& indices)
{
    juce::StringArray numbers;

    for (int i : indices)
        numbers.add (juce::String (i + 1).paddedLeft ('0', 2));

    return (indices.size() == 1 ? "preset " : "presets ") + numbers.joinIntoString (", ");
}

//==============================================================================
juce::UndoManager& EditedSound::history()
{
    const int preset = juce::jlimit (0, PATCHES_PER_BANK - 1, store.getPatchNumber());
    auto& h = histories[(size_t) preset];
    const auto replacement = store.getReplacementCount (preset);

    // Steps recorded on a sound that has since been replaced whole would write its old values
    // into the new one.
    if (h.steps == nullptr || h.replacement != replacement)
    {
        h.steps = std::make_unique<juce::UndoManager>();
        h.replacement = replacement;

        if (lastStep.preset == preset)
            lastStep = {};
    }

    return *h.steps;
}

juce::UndoManager* EditedSound::getHistory (int preset) const
{
    if (! juce::isPositiveAndBelow (preset, PATCHES_PER_BANK))
        return nullptr;

    auto& h = histories[(size_t) preset];
    return h.replacement == store.getReplacementCount (preset) ? h.steps.get() : nullptr;
}

bool EditedSound::canUndo()                   { return history().canUndo(); }
bool EditedSound::canRedo()                   { return history().canRedo(); }
juce::String EditedSound::getUndoDescription() { return history().getUndoDescription(); }
juce::String EditedSound::getRedoDescription() { return history().getRedoDescription(); }

//==============================================================================
void EditedSound::applyStepValues (const juce::Array<NRPNmessage_t>& values, bool redraw)
{
    if (values.size() > mostEditsSentSingly)
    {
        store.modifyActivePatch ([&values] (tAllParams& patch)
        {
            for (auto& m : values)
                PatchParameterWriter::write (patch, m);
        });

        engine.sendActivePatch();
        changed (redraw);
        return;
    }

    const int preset = store.getPatchNumber();

    for (const auto& m : values)
    {
        // Applied here at once, so the working copy always holds every edit made (what a
        // next step reads as its "before"); the engine applies the same message again when it
        // sends it, which changes nothing - and not at all once another preset is active.
        PatchParameterWriter::applyToActivePatch (store, m);
        engine.queueEdit (preset, m);
    }

    if (redraw)
        changed (true);
}

void EditedSound::edit (const juce::String& stepName, const NRPNmessage_t& message, Gesture gesture, int gestureNumber)
{
    // A morph still sending goes first: this edit must not be overtaken by its older values.
    finishMorph();

    // Editing while comparing plays the edits again first; this change then adds to them.
    leaveCompare (true);

    const ParameterAddress address { message.page, message.parameter };
    const auto before = PatchValues::messageFor (store.getActivePatch(), address);

    // Sending what the patch already holds (a click on an icon, a button at its limit) is no
    // step: there is nothing to undo.
    if (before.value14() == message.value14() && ParameterTable::find (address.page, address.parameter) != nullptr)
    {
        applyStepValues ({ message }, false);
        return;
    }

    const int preset = store.getPatchNumber();
    const auto t = now();
    auto& h = history();
    bool continuing = lastStep.preset == preset && lastStep.address == address && lastStep.gesture == gesture;

    if (gesture == Gesture::drag)
        continuing = continuing && lastStep.number == gestureNumber;
    else if (gesture == Gesture::burst)
        continuing = continuing && t - lastStep.time <= burstMs;
    else
        continuing = false;

    if (! continuing)
        h.beginNewTransaction (stepName);

    h.perform (new PatchEditStep (*this, { PatchEditStep::Change { before, message } }));
    lastStep = { preset, address, gesture, gestureNumber, t };
    changed (false);
}

void EditedSound::recordWholePatchStep (const juce::String& stepName, const tAllParams& before,
                                        const tAllParams& after, bool alreadyDone)
{
    auto changes = PatchEditStep::changesBetween (before, after);

    if (changes.isEmpty())
        return;

    auto& h = history();
    h.beginNewTransaction (stepName);
    h.perform (new PatchEditStep (*this, std::move (changes), alreadyDone));
    lastStep = {};
    changed (true);
}

void EditedSound::changeWholePatch (const juce::String& stepName, const tAllParams& newPatch)
{
    settle();
    recordWholePatchStep (stepName, store.getActivePatch(), newPatch, false);
}

void EditedSound::replaceActivePatch (const juce::String& stepName, const tAllParams& newPatch)
{
    settle();

    const auto before = store.getActivePatch();
    const auto changes = PatchEditStep::changesBetween (before, newPatch);

    if (changes.isEmpty())
        return;

    // Only the parameters change: the name and every byte no parameter covers stay.
    store.modifyActivePatch ([&changes] (tAllParams& patch)
    {
        for (auto& c : changes)
            PatchParameterWriter::write (patch, c.after);
    });

    engine.sendActivePatch();
    recordWholePatchStep (stepName, before, store.getActivePatch(), true);
}

void EditedSound::mutate (juce::int64 seed, int amount, const ParameterLocks& locks)
{
    // Settled before the sound is read: while comparing, the working copy plays the stored
    // sound, and a mutation of that would throw the edits away.
    settle();
    replaceActivePatch ("Mutate", PatchMutator (seed).mutate (store.getActivePatch(), amount, locks));
    restartMorph();
}

void EditedSound::randomSound (juce::int64 seed)
{
    settle();
    replaceActivePatch ("Random", RandomPatch (seed).make (store.getActivePatch()));
    restartMorph();
}

//==============================================================================
void EditedSound::undo()   { takeStep (false); }
void EditedSound::redo()   { takeStep (true); }

void EditedSound::takeStep (bool forward)
{
    settle();
    lastStep = {};

    if (forward)
        history().redo();
    else
        history().undo();

    // The morph's start and its record of what it last sent no longer describe the sound:
    // moving the bar on from them would send only part of the blend.
    restartMorph();
    changed (false);
}

//==============================================================================
bool EditedSound::startCompare()
{
    if (store.isComparing() || ! store.isPresetEdited (store.getPatchNumber()))
        return false;

    finishMorph();
    store.holdEditsForCompare();

    // The synthesizer (and the working copy with it) plays the stored version of every
    // parameter the edits changed; the edits wait aside in the store.
    const auto edits = store.getEditsHeldForCompare();
    const auto stored = store.getOriginalPatch();
    juce::Array<NRPNmessage_t> values;

    for (auto& address : PatchValues::differences (edits, stored))
        values.add (PatchValues::messageFor (stored, address));

    lastStep = {};
    applyStepValues (values, true);
    return true;
}

void EditedSound::leaveCompare (bool playEdits)
{
    if (! store.isComparing())
        return;

    if (playEdits)
    {
        const auto edits = store.getEditsHeldForCompare();
        const auto stored = store.getOriginalPatch();
        juce::Array<NRPNmessage_t> values;

        for (auto& address : PatchValues::differences (edits, stored))
            values.add (PatchValues::messageFor (edits, address));

        applyStepValues (values, false);
    }

    store.endCompare();
    lastStep = {};
    changed (playEdits);
}

void EditedSound::settle()
{
    finishMorph();
    leaveCompare (true);
}

//==============================================================================
bool EditedSound::choosePreset (int n)
{
    if (! juce::isPositiveAndBelow (n, PATCHES_PER_BANK))
        return false;

    // The preset being left gets everything meant for it before the other is chosen.
    settle();

    if (! engine.selectPreset (n))
        return false;

    // The synthesizer plays the chosen preset from here, whatever it auditioned before.
    playingOtherSound = false;
    lastStep = {};
    restartMorph();
    changed (true);
    return true;
}

bool EditedSound::storePreset (int i)
{
    if (! juce::isPositiveAndBelow (i, PATCHES_PER_BANK))
        return false;

    // A morph half way paced out would store a sound between its two patches.
    settle();
    store.storeEditedPatch (i);
    changed (true);
    return store.savePresets();
}

void EditedSound::restorePreset (int i)
{
    if (! juce::isPositiveAndBelow (i, PATCHES_PER_BANK))
        return;

    finishMorph();

    tAllParams edits, stored;
    store.getEditedPatch (i, edits);
    store.getStoredPatch (i, stored);
    const bool active = i == store.getPatchNumber();

    if (active)
        leaveCompare (false);   // the edits held aside are what is being discarded

    store.restoreEditedPatch (i);

    if (active)
    {
        engine.sendActivePatch();

        // One step, so an accidental "restore" can be taken back.
        recordWholePatchStep ("restore", edits, stored, true);
        restartMorph();
    }

    changed (true);
}

bool EditedSound::confirmReplacing (const juce::Array<int>& presets)
{
    juce::Array<int> edited;

    for (int i : presets)
        if (store.isPresetEdited (i))
            edited.addIfNotAlreadyThere (i);

    if (edited.isEmpty())
        return true;

    edited.sort();
    const bool one = edited.size() == 1;
    const auto message = "Replace " + presetNumbers (edited) + (one ? ", which has" : ", which have")
                         + " edits you have not stored?";

    enum { replace = 0, cancel = 1 };
    return ask && ask ("VarekEdit", message, { "Replace", "Cancel" }, cancel) == replace;
}

bool EditedSound::replacePresets (const std::vector<PatchStore::EditedPreset>& patches, PatchStore::Replacement how)
{
    juce::Array<int> targets;

    for (auto& p : patches)
        if (PatchStore::isPatchValid (p.patch.bytes))
            targets.add (p.index);

    if (targets.isEmpty() || ! confirmReplacing (targets))
        return false;

    const int active = store.getPatchNumber();
    const bool activeReplaced = targets.contains (active);

    if (activeReplaced)
    {
        // What is pending belongs to the sound being replaced: it goes first, then the new
        // sound replaces it whole.
        finishMorph();
        leaveCompare (false);
    }

    bool any = false;

    for (auto& p : patches)
        any = store.updatePatch (p.index, p.patch.bytes, how) || any;

    if (activeReplaced)
    {
        engine.sendActivePatch();
        playingOtherSound = false;
        lastStep = {};
        restartMorph();
    }

    changed (true);

    if (any)
        store.savePresetsIfChanged();   // the bank file keeps what was put in, at once

    return any;
}

void EditedSound::bringBackEdits (const std::vector<PatchStore::EditedPreset>& edits)
{
    bool activeChanged = false;

    for (auto& e : edits)
        if (store.bringBackEdits (e.index, e.patch.bytes) && e.index == store.getPatchNumber())
            activeChanged = true;

    // The panel shows the edits brought back: the synthesizer must play them too.
    if (activeChanged)
    {
        engine.sendActivePatch();
        restartMorph();
    }

    changed (true);
}

void EditedSound::playActiveSoundAgain()
{
    if (! playingOtherSound)
        return;

    if (engine.sendActivePatch())
        playingOtherSound = false;
}

//==============================================================================
void EditedSound::setMorphPartner (std::optional<tAllParams> newPartner)
{
    finishMorph();

    // The morph starts from the edited sound, never from the stored one shown while comparing.
    leaveCompare (true);
    partner = std::move (newPartner);
    startMorphFromActiveSound();
}

void EditedSound::startMorphFromActiveSound()
{
    morphStart = store.getActivePatch();
    lastQueued = morphStart;
    morphPreset = store.getPatchNumber();

    if (listener != nullptr)
        listener->morphRestarted();
}

void EditedSound::restartMorph()
{
    finishMorph();
    startMorphFromActiveSound();
}

void EditedSound::setMorphDragging (bool isDragging)
{
    morphDragging = isDragging;

    if (! isDragging)
        sendDueMorphEdits();
}

void EditedSound::morphTo (double position)
{
    if (! partner.has_value())
        return;

    leaveCompare (true);

    // Another preset became active (chosen elsewhere): the morph starts from it.
    if (store.getPatchNumber() != morphPreset)
    {
        finishMorph();
        morphStart = store.getActivePatch();
        lastQueued = morphStart;
        morphPreset = store.getPatchNumber();
    }

    const auto image = PatchMorph::blend (morphStart, *partner, position);

    for (auto& p : SoundParameters::all())
    {
        if (PatchValues::differs (lastQueued, image, p.address))
        {
            if (! morphStepStart.has_value())
                morphStepStart = store.getActivePatch();

            pacer.push (PatchValues::messageFor (image, p.address));
        }
    }

    lastQueued = image;
    sendDueMorphEdits();
}

bool EditedSound::sendDueMorphEdits()
{
    // Values blended for one preset never land on another: should the active preset have
    // changed without passing here, what still waits is dropped and the morph starts again.
    if (! pacer.isEmpty() && store.getPatchNumber() != morphPreset)
    {
        pacer.clear();
        morphStepStart.reset();
        startMorphFromActiveSound();
        return false;
    }

    applyMorphEdits (pacer.takeDue());

    if (pacer.isEmpty() && ! morphDragging)
        recordMorphStep();

    return ! pacer.isEmpty();
}

void EditedSound::finishMorph()
{
    applyMorphEdits (pacer.takeAll());
    recordMorphStep();
}

void EditedSound::applyMorphEdits (const std::vector<NRPNmessage_t>& edits)
{
    if (edits.empty())
        return;

    juce::Array<NRPNmessage_t> values;

    for (auto& e : edits)
        values.add (e);

    applyStepValues (values, true);
}

void EditedSound::recordMorphStep()
{
    // Once its last edit has gone out: the step holds what the synthesizer was sent.
    if (! morphStepStart.has_value())
        return;

    const auto before = *morphStepStart;
    morphStepStart.reset();
    recordWholePatchStep ("Morph", before, store.getActivePatch(), true);
}
