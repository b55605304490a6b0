#pragma once

#include <JuceHeader.h>
#include "library/PatchLibrary.h"
#include "model/PatchRecord.h"

#include <functional>

/**
    The Edit tab's "History": every stored version of the active preset that something
    replaced (a store, a drop, "Copy all", ...), newest first, with its date and name.

    Selecting a version auditions it: the synthesizer plays it as its sound, the preset stays
    as it is. A version's tooltip lists what differs from the sound being edited, both values
    in the synthesizer's units, as Compare does. "Bring back" makes the selected version the
    preset's edited sound (one undo step; stored only when the user stores). Closing ends the
    audition: the synthesizer plays the edited sound again.

    What it does with the versions is given as functions, so it knows no window, engine or
    library of its own. Message thread only.
*/
class PresetHistoryPanel : public juce::Component,
                           private juce::ListBoxModel,
                           private juce::Timer
{
public:
    struct Actions
    {
        /** The active preset's versions, newest first. */
        std::function<juce::Array<PresetVersion>()> list;
        /** A version's record; false when it cannot be read. */
        std::function<bool (juce::int64 versionId, tAllParams& record)> read;
        /** Plays a patch as the synthesizer's sound; false when it cannot go now (busy): tried again. */
        std::function<bool (const tAllParams& patch)> audition;
        /** What differs between a version and the sound being edited, one parameter a line. */
        std::function<juce::String (const tAllParams& version)> describe;
        /** Makes a version the active preset's edited sound, as one step (none: no "Bring back"). */
        std::function<void (const tAllParams& version)> bringBack;
        /** The panel was closed: the synthesizer plays the edited sound again. */
        std::function<void()> closed;
    };

    explicit PresetHistoryPanel (Actions actions);
    ~PresetHistoryPanel() override;

    /** Lists the versions again, under a title ("History of preset 03"). */
    void reload (const juce::String& title);

    /** The versions listed now. */
    const juce::Array<PresetVersion>& getVersions() const noexcept     { return versions; }

    /** "2026-12-18 10:40  Warm Pad  (stored over)": a row as the list shows it. */
    static juce::String rowText (const PresetVersion& version);

    /** The tooltip of a row: what differs from the edited sound (empty for no row). */
    juce::String getTooltipForRow (int row) override;

    /** Ends the audition and hides the panel. */
    void close();

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label titleLabel;
    juce::ListBox list { "Preset history", this };
    juce::TextButton bringBackButton { "Bring back" }, closeButton { "Close" };

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void timerCallback() override;
    bool readRow (int row, tAllParams& record) const;

    Actions actions;
    juce::Array<PresetVersion> versions;
    int auditionPending = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetHistoryPanel)
};
