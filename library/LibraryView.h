#pragma once

#include <JuceHeader.h>
#include "app/PageContext.h"
#include "app/QuietTextEditor.h"
#include "library/LibrarySearch.h"
#include "edit/PresetHistoryPanel.h"
#include "library/PatchLibrary.h"

#include <map>

class PatchPatternSequence;

/**
    The "Library" view: every patch in the sound library, searched as the user types,
    filtered by tag, favourite and source, sorted by name, date or rating.

    Searches run on a thread of their own (LibrarySearch): the list follows when the result
    comes, and the window never waits for one. The list holds ids; the entries of the rows
    on screen are read as they are drawn.

    Selecting one entry auditions it (it is sent to the synthesizer's edit buffer; the
    presets stay as they are) and shows its fields for editing: name, tags, favourite,
    rating and comment, with the places it was seen. Entries are dragged onto a preset
    or a bank slot of the librarian beside it, sent to a preset chosen from a menu, or
    exported together as a bank file.

    Lives inside the librarian page, which is the drag container and does the sending.
*/
class LibraryView : public juce::Component,
                    private juce::ListBoxModel,
                    private juce::TextEditor::Listener,
                    private juce::ComboBox::Listener,
                    private juce::ChangeListener,
                    private juce::Timer
{
public:
    LibraryView (PatchPatternSequence& page, const PageContext& context);
    ~LibraryView() override;

    void resized() override;

    /** Runs the search again with the current text, filters and sort; when its result comes
        the list shows it, keeping the selection on the entries still shown. */
    void refresh();

    /** Waits for the search under way and shows its result (tests, benchmarks, tools). */
    void waitForSearch();

    /** The ids of the entries shown, in list order. */
    const juce::Array<juce::int64>& getShownIds() const noexcept        { return shown; }

    /** The entry shown in a row (id 0 when there is none). */
    LibraryEntry getShownEntry (int row) const;

    /** Selects one row as a click does: shows the entry and auditions it. */
    void selectRow (int row);

    /** The ids of the selected entries, in list order. */
    juce::Array<juce::int64> getSelectedIds() const;

    /** Stores what the detail fields hold into the selected entry: on Return, when a field
        loses the focus, when another entry is selected, and on every way out (the view closed
        or destroyed, the program quitting). */
    void commitDetails();

    /** Puts the first selected entry into preset presetIndex (0..49) as a drop there does. */
    void sendSelectedToPreset (int presetIndex);

    /** Makes the first selected entry the second patch of the Edit tab's morph, which starts
        from the active patch, and shows the Edit tab. The synthesizer plays the active patch
        again first: a morph sends only what changes, so it must start from what is heard. */
    void morphSelectedWithActivePatch();

    /** Writes the selected entries (at most 50) as a bank file, or as .syx the packets that
        send it. Fewer than 50 never leave empty records behind them, which would erase the
        synthesizer's patches: the user chooses where the other slots come from (the same slots
        of the librarian or of a factory bank, and is told so afterwards) or saves the
        selection as single patch files instead. False when nothing was written. */
    bool exportSelectedAsBank();

    /** The id of the entry last sent to the synthesizer's edit buffer (0: none yet). */
    juce::int64 getAuditionedId() const noexcept                     { return auditioned; }

    // Controls, public so that tests can read and use them.
    QuietTextEditor searchBox;
    juce::ComboBox tagFilter, sourceFilter, sortChooser;
    juce::ToggleButton favouritesOnly { "Favourites" };
    juce::ListBox entryList;
    juce::Label countLabel;
    QuietTextEditor nameField, tagsField, commentField;
    /** What each detail field holds, on its left. */
    juce::Label nameLabel { {}, "Name" }, tagsLabel { {}, "Tags" }, commentLabel { {}, "Comment" };
    juce::ToggleButton favouriteButton { "Favourite" };
    juce::ComboBox ratingChooser;
    juce::Label placesLabel;
    /** "Versions of preset 03": the stored versions of the preset the selected patch is in. */
    juce::TextButton versionsButton { "Versions" };
    juce::TextButton sendToPresetButton, morphButton { "Morph with this" }, exportBankButton { "Export bank..." }, closeButton { "Close" };

    /** The text of the source filter's items, by PatchLibrary source name. */
    static juce::String sourceTitle (const juce::String& source);

    /** Shows the versions of the selected entry's preset (the versions button). */
    void showVersionsOfSelectedPreset();

    /** The versions shown (null before they were first shown). */
    PresetHistoryPanel* getVersionsPanel() const noexcept            { return versionsPanel.get(); }

    /** How a place reads in the "Seen" line. */
    static juce::String describePlace (const LibraryPlace& place);

private:
    PatchPatternSequence& page;
    PageContext context;
    juce::Array<juce::int64> shown;
    mutable std::map<juce::int64, LibraryEntry> shownEntries;   // of rows drawn since the last result
    std::unique_ptr<LibrarySearch> searcher;
    juce::String lastSearchError;
    juce::int64 detailId = 0, auditioned = 0, auditionPending = 0;
    bool updatingDetails = false;
    juce::StringArray seenPlaces;
    int versionsPreset = -1;   // the selected entry's preset (the first it was seen in), or -1
    std::unique_ptr<PresetHistoryPanel> versionsPanel;

    void showPlaces();
    void showResult (const LibrarySearchResult& result);
    void showStatus (const juce::String& text);

    PatchLibrary* library() const;
    LibraryQuery currentQuery() const;
    void fillTagFilter();
    void showDetails (juce::int64 id);
    void audition (juce::int64 id);
    /** The menu of presets that "Send to preset..." opens; the one chosen gets the first
        selected entry. */
    void choosePresetToSendTo();

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryView)
};
