/*
 * Runs the sound library page: it turns the search text and filters into queries, lists the ids
 * that come back, and lets the user hear, edit, send, morph or export the entries. A change of
 * filter goes through refresh, which posts a query, and the answer arrives in showResult, which
 * replaces the ids and restores the selection. A change of selection first stores the detail
 * fields of the old entry, then loads the new one, then auditions it if it is the only one
 * selected. The member detailId names the entry that the fields belong to, so it must change only
 * after pending edits are stored. The library can be null while it opens, so it is fetched again
 * for each use.
 */
#include "library/LibraryView.h"
#include "app/Dialogs.h"
#include "library/LibraryHolder.h"
#include "model/PatchStore.h"
#include "librarian/PatchPatternSequence.h"
#include "library/PatchCategoryGuess.h"
#include "model/LibraryRecord.h"
#include "model/ParameterNames.h"
#include "model/RecordCheck.h"
#include "app/SharedColours.h"

namespace
{
    // The order here ties each source to its item in the filter: entry i has item id i + 2,
    // because id 1 is "All sources". The constructor's loop and the range test in currentQuery
    // both use the literal 4, so a further source needs a change in both.
    const char* const sources[] = { PatchLibrary::factorySource, PatchLibrary::presetSource,
                                    PatchLibrary::synthSource, PatchLibrary::fileSource };
    // The wait before an audition that was refused is tried again.
    constexpr int auditionRetryMs = 100;

    // One star for each point, so a rating of 3 gives three and an unrated entry (0) gives an
    // empty string.
    juce::String stars (int rating)
    {
        juce::String s;

        for (int i = 0; i < rating; ++i)
            s << juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85"));

        return s;
    }
}

LibraryView::LibraryView (PatchPatternSequence& owner, const PageContext& pageContext)
    : page (owner), context (pageContext)
{
    searchBox.setTextToShowWhenEmpty ("Search name, tags, comment", juce::Colours::grey);
    searchBox.setTooltip ("Type to search; every word must appear in the name, the tags or the comment");
    searchBox.addListener (this);

    tagFilter.setTooltip ("Show only patches with this tag");
    sourceFilter.setTooltip ("Show only patches seen in this source");
    sourceFilter.addItem ("All sources", 1);

    for (int i = 0; i < 4; ++i)
        sourceFilter.addItem (sourceTitle (sources[i]), i + 2);

    sourceFilter.setSelectedId (1, juce::dontSendNotification);
    sortChooser.setTooltip ("Order of the list");
    sortChooser.addItem ("Sort by name", 1);
    sortChooser.addItem ("Sort by date", 2);
    sortChooser.addItem ("Sort by rating", 3);
    sortChooser.setSelectedId (1, juce::dontSendNotification);
    favouritesOnly.setTooltip ("Show only favourites");

    entryList.setModel (this);
    // Several rows can be selected for the bank export; sending, morphing and dragging use only
    // the first of them.
    entryList.setMultipleSelectionEnabled (true);
    entryList.setOutlineThickness (1);
    entryList.setTooltip ("Click to hear a patch; drag it onto a preset or a bank slot");

    nameField.setTooltip ("Name of the patch (16 characters)");
    nameField.setInputRestrictions (16);
    tagsField.setTooltip ("Tags, separated by spaces or commas: bass, lead, pad, keys, fx, drum, sequence...");
    commentField.setTooltip ("Your comment");

    // Empty fields say what goes in them; the tags are typed as the user likes and shown
    // with commas.
    nameField.setTextToShowWhenEmpty ("Patch name, up to 16 characters", juce::Colours::grey);
    tagsField.setTextToShowWhenEmpty ("e.g. bass dark, or bass, dark", juce::Colours::grey);
    commentField.setTextToShowWhenEmpty ("Your comment", juce::Colours::grey);

    for (auto* label : { &nameLabel, &tagsLabel, &commentLabel })
        label->setJustificationType (juce::Justification::centredRight);

    nameLabel.attachToComponent (&nameField, true);
    tagsLabel.attachToComponent (&tagsField, true);
    commentLabel.attachToComponent (&commentField, true);
    favouriteButton.setTooltip ("Mark as a favourite");
    ratingChooser.setTooltip ("Your rating");
    ratingChooser.addItem ("No rating", 1);

    // Item ids are the rating plus one, since a combo box keeps id 0 for "nothing selected":
    // rating 4 is item 5. showDetails and commitDetails convert in the two directions and must
    // agree with this.
    for (int r = 1; r <= 5; ++r)
        ratingChooser.addItem ("Rating " + juce::String (r), r + 1);

    placesLabel.setTooltip ("Where this patch was seen");
    placesLabel.setMinimumHorizontalScale (1.0f);
    countLabel.setJustificationType (juce::Justification::centredRight);

    sendToPresetButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("Send to preset\xe2\x80\xa6")));
    sendToPresetButton.setTooltip ("Put the selected patch into one of the presets");
    morphButton.setTooltip ("Morph from the patch being edited towards the selected one (on the Edit tab)");
    exportBankButton.setTooltip ("Save the selected patches (up to 50) as a bank file (.bpatch or .syx)");
    closeButton.setTooltip ("Back to the librarian's controls (Ctrl+L opens the library again)");

    for (auto* editor : { &nameField, &tagsField, &commentField })
        editor->addListener (this);

    for (auto* box : { &tagFilter, &sourceFilter, &sortChooser, &ratingChooser })
        box->addListener (this);

    favouritesOnly.onClick = [this] { refresh(); };
    // A click stores at once. showDetails sets the same button without a notification, so loading
    // an entry does not come through here.
    favouriteButton.onClick = [this] { commitDetails(); };
    exportBankButton.onClick = [this] { exportSelectedAsBank(); };
    morphButton.onClick = [this] { morphSelectedWithActivePatch(); };
    closeButton.onClick = [this] { page.showLibrary (false); };
    sendToPresetButton.onClick = [this] { choosePresetToSendTo(); };
    versionsButton.onClick = [this] { showVersionsOfSelectedPreset(); };

    for (auto* c : std::initializer_list<juce::Component*> { &searchBox, &tagFilter, &sourceFilter, &sortChooser,
                                                             &favouritesOnly, &entryList, &countLabel, &nameField,
                                                             &tagsField, &commentField, &favouriteButton, &ratingChooser,
                                                             &placesLabel, &versionsButton, &sendToPresetButton, &morphButton, &exportBankButton,
                                                             &closeButton })
        addAndMakeVisible (c);

    // Added beside their fields as those were added here; shown with them.
    for (auto* label : { &nameLabel, &tagsLabel, &commentLabel })
        label->setVisible (true);

    // Registered before the first refresh, so that a library still opening at this point brings
    // the view up to date later through changeListenerCallback.
    context.library.getLibraryChanges().addChangeListener (this);
    fillTagFilter();
    refresh();
    // No entry yet: this clears the fields, disables them and the action buttons, and puts the
    // hint in the places line.
    showDetails (0);
}

LibraryView::~LibraryView()
{
    // Text typed and not yet confirmed is kept, however the view goes.
    commitDetails();
    // Must come after commitDetails, which can call refresh and so post to the searcher or create
    // it. The searcher's callback holds a bare pointer to this view, so it has to go while the
    // view is still whole.
    searcher.reset();
    context.library.getLibraryChanges().removeChangeListener (this);
    // The view is its own list's model, and the list is a member that outlives this body; without
    // the model it can no longer call back.
    entryList.setModel (nullptr);
}

// Null until the library is open, so callers test the result each time and do not keep it in a
// member.
PatchLibrary* LibraryView::library() const
{
    return context.library.getLibrary();
}

juce::String LibraryView::sourceTitle (const juce::String& source)
{
    if (source == PatchLibrary::factorySource) return "Factory banks";
    if (source == PatchLibrary::presetSource)  return "Presets";
    if (source == PatchLibrary::synthSource)   return "Synthesizer";
    if (source == PatchLibrary::fileSource)    return "Files";
    return source;
}

// Slots count from 0 and are shown from 1, while bank numbers are shown as they are. A preset
// place with slot 2 reads "preset 3", and a factory place with bank 1 and slot 4 reads "factory
// bank 1 slot 5". A negative slot is left out, as is a negative bank of the synthesizer, and a
// file shows its name without the folder.
juce::String LibraryView::describePlace (const LibraryPlace& place)
{
    juce::String text;

    if (place.source == PatchLibrary::factorySource)      text = "factory bank " + juce::String (place.bank);
    else if (place.source == PatchLibrary::presetSource)  text = "preset";
    else if (place.source == PatchLibrary::synthSource)   text = place.bank >= 0 ? "synth bank " + juce::String (place.bank) : "synth";
    else if (place.source == PatchLibrary::fileSource)    text = juce::File (place.file).getFileName();
    else                                                  text = place.source;

    if (place.slot >= 0)
        text << (place.source == PatchLibrary::presetSource ? " " : " slot ") << (place.slot + 1);

    return text;
}

//==============================================================================
LibraryQuery LibraryView::currentQuery() const
{
    LibraryQuery query;
    query.text = searchBox.getText();
    // Item 1 is "All tags", which becomes an empty tag in the query; the other items are passed by
    // their text.
    query.tag = tagFilter.getSelectedId() > 1 ? tagFilter.getText() : juce::String();
    query.favouritesOnly = favouritesOnly.getToggleState();
    // Undoes the i + 2 of the constructor: item 3 gives index 1, the preset source, and item 1
    // gives -1, which fails the range test and leaves the source empty.
    const int source = sourceFilter.getSelectedId() - 2;
    query.source = source >= 0 && source < 4 ? juce::String (sources[source]) : juce::String();
    query.sort = sortChooser.getSelectedId() == 2 ? LibraryQuery::Sort::date
               : sortChooser.getSelectedId() == 3 ? LibraryQuery::Sort::rating : LibraryQuery::Sort::name;
    return query;
}

void LibraryView::fillTagFilter()
{
    // The choice is remembered by its text because ids follow the sorted position: one new tag
    // that sorts earlier moves all the later ones up by one.
    const auto chosen = tagFilter.getSelectedId() > 1 ? tagFilter.getText() : juce::String();
    auto tags = PatchCategoryGuess::knownTags();

    if (auto* lib = library())
        tags.addArray (lib->allTags());

    // Duplicates are compared with case, so "Bass" and "bass" stay two items, while the sort
    // ignores case and puts them side by side.
    tags.removeDuplicates (false);
    tags.sort (true);

    tagFilter.clear (juce::dontSendNotification);
    tagFilter.addItem ("All tags", 1);

    for (int i = 0; i < tags.size(); ++i)
        tagFilter.addItem (tags[i], i + 2);

    const int index = tags.indexOf (chosen);
    // A chosen tag that is gone falls back to "All tags". No notification is sent, since
    // comboBoxChanged would start a search of its own; the callers follow this with refresh.
    tagFilter.setSelectedId (index >= 0 ? index + 2 : 1, juce::dontSendNotification);
}

void LibraryView::refresh()
{
    auto* lib = library();

    if (lib == nullptr)
    {
        // Without a library there is nothing to search, so the searcher goes too; the next refresh
        // with an open library makes a new one from that library's file.
        searcher.reset();
        shown.clear();
        shownEntries.clear();
        entryList.updateContent();
        showStatus (context.library.isLibraryOpening() ? "Opening the library..." : "No library");
        return;
    }

    // Made on the first refresh that finds a library and then kept. The callback changes
    // components, so it has to run on the message thread.
    if (searcher == nullptr)
        searcher = std::make_unique<LibrarySearch> (context.library.getLibraryFile(),
                                                    [this] (const LibrarySearchResult& result) { showResult (result); });

    searcher->post (currentQuery());
}

void LibraryView::waitForSearch()
{
    // There is no searcher while there is no library, and then nothing to wait for.
    if (searcher != nullptr)
        searcher->waitForResult();
}

void LibraryView::showResult (const LibrarySearchResult& result)
{
    // A failed search leaves the rows of the last good result in the list and changes only the
    // status line.
    if (result.failed())
    {
        showStatus ("Search failed");

        // Told once per kind of failure: a damaged file fails every keystroke the same way.
        if (result.error != lastSearchError)
        {
            lastSearchError = result.error;
            context.dialogs.showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library",
                                            "The sound library could not be searched (" + result.error + ").", "OK");
        }

        return;
    }

    // A success ends the silence: the same error coming back later is told again.
    lastSearchError.clear();
    // Read before the ids are replaced, because getSelectedIds translates the list's row numbers
    // through the old ids.
    const auto selected = getSelectedIds();
    shown = result.ids;
    // Emptied with each result, so that an entry edited since is read again when its row is next
    // drawn.
    shownEntries.clear();

    entryList.updateContent();

    // The selection follows the entries and not the row numbers: an id that was in row 2 and is
    // now in row 5 gets row 5 selected, and an id the new result lacks is dropped.
    juce::SparseSet<int> rows;

    for (int i = 0; i < shown.size(); ++i)
        if (selected.contains (shown.getUnchecked (i)))
            rows.addRange ({ i, i + 1 });

    // Not a new choice of the user's: nothing is auditioned again.
    entryList.setSelectedRows (rows, juce::dontSendNotification);
    entryList.repaint();

    const auto* lib = library();
    showStatus (juce::String (shown.size()) + " of " + juce::String (result.total)
                + (lib != nullptr && lib->isReadOnly() ? " (read-only)" : ""));
}

// The tooltip is set on every call, so an explanation of the read-only state disappears once it no
// longer applies.
void LibraryView::showStatus (const juce::String& text)
{
    countLabel.setText (text, juce::dontSendNotification);

    if (const auto* lib = library(); lib != nullptr && lib->isReadOnly())
        countLabel.setTooltip (lib->getReadOnlyMessage());
    else
        countLabel.setTooltip ({});
}

// Reads an entry from the library the first time its row is asked for and answers from the cache
// after that, so repainting and scrolling back cost no further reads. An empty answer is cached as
// well and stays until the next result clears the map. A row outside the list gives an entry with
// id 0.
LibraryEntry LibraryView::getShownEntry (int row) const
{
    if (! juce::isPositiveAndBelow (row, shown.size()))
        return {};

    const auto id = shown.getUnchecked (row);

    if (const auto found = shownEntries.find (id); found != shownEntries.end())
        return found->second;

    LibraryEntry entry;

    if (auto* lib = library())
        entry = lib->getEntry (id);

    return shownEntries[id] = entry;
}

// Rows are checked against the ids because the list can briefly hold row numbers from before the
// ids changed.
juce::Array<juce::int64> LibraryView::getSelectedIds() const
{
    juce::Array<juce::int64> ids;
    const auto rows = entryList.getSelectedRows();

    for (int i = 0; i < rows.size(); ++i)
        if (juce::isPositiveAndBelow (rows[i], shown.size()))
            ids.add (shown.getUnchecked (rows[i]));

    return ids;
}

void LibraryView::selectRow (int row)
{
    // The list then calls selectedRowsChanged, which does the storing, showing and auditioning.
    entryList.selectRow (row);
}

//==============================================================================
void LibraryView::showDetails (juce::int64 id)
{
    // While this is set commitDetails returns at once. Otherwise a field that loses the focus
    // during the update, for instance by being disabled below, could store half-loaded fields into
    // the new entry. The setter restores the earlier value on return.
    const juce::ScopedValueSetter<bool> quiet (updatingDetails, true);
    LibraryEntry entry;

    if (auto* lib = library(); lib != nullptr && id != 0)
        entry = lib->getEntry (id);

    // Taken from the entry that was read and not from the argument, so an id with no entry behind
    // it counts as nothing selected.
    detailId = entry.id;
    const bool has = detailId != 0;

    nameField.setText (entry.name, false);
    tagsField.setText (entry.tags.joinIntoString (", "), false);
    commentField.setText (entry.comment, false);
    favouriteButton.setToggleState (entry.favourite, juce::dontSendNotification);
    ratingChooser.setSelectedId (entry.rating + 1, juce::dontSendNotification);

    seenPlaces.clear();
    versionsPreset = -1;

    if (has)
        for (const auto& place : library()->getPlaces (id))
        {
            // Different places can read the same, such as files of one name in two folders; such a
            // text is listed once.
            seenPlaces.addIfNotAlreadyThere (describePlace (place));

            // The first preset place with a valid slot wins, so a patch held by several presets
            // offers the versions of only one of them.
            if (versionsPreset < 0 && place.source == PatchLibrary::presetSource && juce::isPositiveAndBelow (place.slot, PATCHES_PER_BANK))
                versionsPreset = place.slot;
        }

    versionsButton.setEnabled (versionsPreset >= 0);
    versionsButton.setTooltip ("The stored versions of this preset that something replaced, to hear and compare");
    // Numbers are shown from 1 with two digits: index 2 reads "Versions of preset 03".
    versionsButton.setButtonText (versionsPreset >= 0 ? "Versions of preset " + juce::String (versionsPreset + 1).paddedLeft ('0', 2)
                                                      : juce::String ("Versions"));

    // Needs detailId and seenPlaces as set above, since it builds its line from them.
    showPlaces();

    // A read-only library keeps nothing typed: the fields say so instead of taking it.
    const auto* lib = library();
    const bool writable = has && lib != nullptr && ! lib->isReadOnly();

    for (auto* c : std::initializer_list<juce::Component*> { &nameField, &tagsField, &commentField, &favouriteButton, &ratingChooser })
        c->setEnabled (writable);

    // These only read from the library, so a read-only one does not disable them.
    for (auto* c : std::initializer_list<juce::Component*> { &sendToPresetButton, &morphButton, &exportBankButton })
        c->setEnabled (has);
}

// Called when the entry changes and again from resized, because the number of places that fit
// depends on the label's width.
void LibraryView::showPlaces()
{
    if (detailId == 0)
    {
        placesLabel.setText ("Select a patch to hear it", juce::dontSendNotification);
        return;
    }

    // As many places as the line holds, then how many more there are.
    const auto font = getLookAndFeel().getLabelFont (placesLabel);
    const auto room = (float) getLookAndFeel().getLabelBorderSize (placesLabel).subtractedFrom (placesLabel.getLocalBounds()).getWidth();
    juce::String text ("Seen: " + seenPlaces[0]);

    for (int i = 1; i < seenPlaces.size(); ++i)
    {
        const auto longer = text + "; " + seenPlaces[i];
        // The count that would follow if this place were the last to fit is measured with it,
        // which keeps room for the ending. With five places, the second is tested together with "
        // +3 more"; if it fits and the third does not, the ending added is exactly that " +3
        // more". If the second already fails, the ending is " +4 more".
        const auto more = i + 1 < seenPlaces.size() ? " +" + juce::String (seenPlaces.size() - i - 1) + " more" : juce::String();

        if (font.getStringWidthFloat (longer + more) > room)
        {
            text << " +" << (seenPlaces.size() - i) << " more";
            break;
        }

        text = longer;
    }

    placesLabel.setText (text, juce::dontSendNotification);
}

// Writes the fields back only if something differs, so it can be called freely on each loss of
// focus and each change of selection. It works on detailId and not on the list's selection, which
// may already have moved on.
void LibraryView::commitDetails()
{
    auto* lib = library();

    if (lib == nullptr || detailId == 0 || updatingDetails)
        return;

    // Starts from the stored entry so that whatever the fields do not cover is passed back
    // unchanged.
    auto entry = lib->getEntry (detailId);

    if (entry.id == 0)
        return;

    // Both states are flattened to text for one comparison; a favourite rated 3 ends in "13".
    const auto before = entry.name + "|" + entry.tags.joinIntoString (",") + "|" + entry.comment + "|"
                      + juce::String ((int) entry.favourite) + juce::String (entry.rating);

    entry.name = nameField.getText().trim();
    entry.tags = PatchLibrary::parseTags (tagsField.getText());
    entry.comment = commentField.getText();
    entry.favourite = favouriteButton.getToggleState();
    // The reverse of the plus one in showDetails. With nothing chosen the id is 0, and the lower
    // limit turns the -1 into "no rating".
    entry.rating = juce::jmax (0, ratingChooser.getSelectedId() - 1);

    const auto after = entry.name + "|" + entry.tags.joinIntoString (",") + "|" + entry.comment + "|"
                     + juce::String ((int) entry.favourite) + juce::String (entry.rating);

    if (before == after)
        return;

    // Asked before the write, because a failing write can itself make the library read-only; asked
    // afterwards, that failure would be told to the user twice.
    const bool wasReadOnly = lib->isReadOnly();

    if (! lib->updateEntry (entry))
    {
        // A write that failed has been reported (and a disk that refused it has made the
        // library read-only, which was said); a library read-only already writes nothing, so
        // what was typed is gone unless the user hears it here.
        if (wasReadOnly)
            context.dialogs.showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sound library",
                                            "Your change to \"" + entry.name + "\" was not kept. " + lib->getReadOnlyMessage(), "OK");
        return;
    }

    // The edit may have added or removed a tag, and refresh reads the chosen tag from this filter,
    // so it is filled first.
    fillTagFilter();
    refresh();
    // Loads the entry again so that the fields show it as stored, with the name trimmed and the
    // tags separated by commas.
    showDetails (detailId);
}

// Sends the entry's record to be heard, or remembers its id and lets the timer try again. There is
// one pending id and no queue: if A waits and B is then chosen, B takes its place and A is never
// sent.
void LibraryView::audition (juce::int64 id)
{
    tAllParams record;
    auto* lib = library();

    if (lib == nullptr || ! lib->getRecord (id, record))
        return;

    // A transfer under way refuses the send; the newest choice goes out once it is done.
    if (page.auditionPatch (record))
    {
        auditioned = id;
        // Clearing the pending id and stopping the timer belong together, or an older choice would
        // later replace the sound just sent.
        auditionPending = 0;
        stopTimer();
    }
    else
    {
        auditionPending = id;
        startTimer (auditionRetryMs);
    }
}

void LibraryView::timerCallback()
{
    if (auditionPending == 0)
        stopTimer();
    else
        audition (auditionPending);
}

void LibraryView::sendSelectedToPreset (int presetIndex)
{
    const auto ids = getSelectedIds();
    tAllParams record;

    // The first entry in list order is sent, which need not be the one clicked last or the one
    // whose details are shown.
    if (ids.isEmpty() || library() == nullptr || ! library()->getRecord (ids.getFirst(), record))
        return;

    page.putPatchInPreset (record, presetIndex, PatchStore::Replacement::sentToPreset);
}

void LibraryView::morphSelectedWithActivePatch()
{
    const auto ids = getSelectedIds();
    tAllParams record;

    if (ids.isEmpty() || library() == nullptr || ! library()->getRecord (ids.getFirst(), record))
        return;

    // The audition is over: a retry still waiting must not replace the sound under the morph.
    auditionPending = 0;
    stopTimer();

    // The active patch is what sounds now, so no entry of the list counts as auditioned.
    if (page.auditionPatch (context.presets.getActivePatch()))
        auditioned = 0;

    const auto name = library()->getEntry (ids.getFirst()).name;

    page.morphActivePatchWith (record, name.isNotEmpty() ? name : juce::String ("Library patch"));
}

// Collects the records, settles where the unfilled slots come from, lays the selection over them
// from slot 1 and hands the image to the page to save. Each cancelled or failed step returns false
// before a file is written.
bool LibraryView::exportSelectedAsBank()
{
    const auto ids = getSelectedIds();
    auto* lib = library();

    if (ids.isEmpty() || lib == nullptr)
        return false;

    if (ids.size() > PATCHES_PER_BANK)
    {
        context.dialogs.showError ("A bank holds 50 patches: select 50 or fewer to export");
        return false;
    }

    juce::Array<tAllParams> records;

    for (auto id : ids)
    {
        tAllParams record;

        // An unreadable record is skipped and the later ones move up: if the second of three
        // fails, the third goes into slot 2. The count used below is therefore that of the records
        // read, not of the rows selected.
        if (lib->getRecord (id, record))
            records.add (record);
    }

    if (records.isEmpty())
        return false;

    const int count = records.size();
    juce::MemoryBlock bank ((size_t) PATCH_BANK_SIZE, true);
    juce::String filledFrom;

    // A bank sent to the synthesizer replaces all 50 patches of a FLASH bank: the places the
    // selection does not fill are never left as empty records that would erase what is there.
    if (count < PATCHES_PER_BANK)
    {
        auto& dialogs = context.dialogs;
        // The slots left to fill, as text: 48 patches give "49 to 50", and 49 give just "50".
        const auto rest = juce::String (count + 1) + (count + 1 < PATCHES_PER_BANK ? " to " + juce::String (PATCHES_PER_BANK) : juce::String());

        // The values are the positions of the buttons in the question below, so the two lists must
        // keep the same order.
        enum { fromLibrarian = 0, fromFactory, asSinglePatches, cancel };
        const int answer = dialogs.askQuestion (
            juce::MessageBoxIconType::QuestionIcon, "Export bank",
            juce::String (count) + (count == 1 ? " patch fills" : " patches fill") + " the start of the bank. A bank sent to the "
                "Varek-6 replaces all 50 patches of a FLASH bank, so slot" + (count + 1 < PATCHES_PER_BANK ? "s " : " ") + rest
                + " must hold patches too: take them from the same slots of the librarian or of a factory bank, or save the "
                  "selection as single patch files instead.",
            { "Librarian's slots", "Factory bank...", "Single patches", "Cancel" }, cancel);

        if (answer == asSinglePatches)
        {
            const auto files = page.saveSinglePatches (records);

            if (files.isEmpty())
                return false;

            context.dialogs.showMessageBox (juce::MessageBoxIconType::InfoIcon, "Export",
                                            "Saved " + juce::String (files.size()) + (files.size() == 1 ? " patch file" : " patch files")
                                                + " in " + files.getFirst().getParentDirectory().getFullPathName() + ".",
                                            "OK");
            return true;
        }

        if (answer == fromLibrarian)
        {
            // Replaces the whole image; the selected patches are copied over its first slots
            // further down.
            bank = page.getPatchSlots();
            filledFrom = "the librarian's slots";
        }
        else if (answer == fromFactory)
        {
            auto names = PatchPatternSequence::getFactoryBankNames();
            const int factory = dialogs.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Export bank",
                                                     "Fill slots " + rest + " from which factory bank?",
                                                     [&] { auto b = names; b.add ("Cancel"); return b; }(), names.size());

            // "Cancel" was added after the last name, so its index equals names.size() and the
            // range test catches it together with a negative answer.
            if (factory < 0 || factory >= names.size() || ! PatchPatternSequence::getFactoryBankImage (factory, bank))
                return false;

            // Keeps the part of the name before " by "; a name without it is used whole.
            filledFrom = names[factory].upToFirstOccurrenceOf (" by ", false, false).toLowerCase();
        }
        else
        {
            return false;
        }
    }

    // Runs after the fill, which would otherwise overwrite the selection. Record i starts at byte
    // i * PATCH_SIZE, and the rest of the image keeps what the fill put there.
    for (int i = 0; i < count; ++i)
        bank.copyFrom (records.getReference (i).bytes, (size_t) i * PATCH_SIZE, PATCH_SIZE);

    const auto file = page.savePatchBankImage (bank);

    if (file == juce::File())
        return false;

    // Empty for a full bank of 50, which asked no question and needs no explanation.
    if (filledFrom.isNotEmpty())
    {
        // Said plainly: the file holds more than what was selected.
        const auto stillEmpty = RecordCheck::check (LibraryRecord::patch, bank.getData(), bank.getSize()).empty;
        auto text = "Saved " + file.getFileName() + ": slots 1" + (count > 1 ? " to " + juce::String (count) : juce::String())
                    + " hold the selected patches, the others come from " + filledFrom + ".";

        if (! stillEmpty.isEmpty())
            text << " Slot" << (stillEmpty.size() > 1 ? "s " : " ") << RecordCheck::describeNumbers (stillEmpty)
                 << (stillEmpty.size() > 1 ? " are" : " is") << " empty there, and would erase the Varek-6's patch"
                 << (stillEmpty.size() > 1 ? "es" : "") << " in " << (stillEmpty.size() > 1 ? "those places." : "that place.");

        context.dialogs.showMessageBox (juce::MessageBoxIconType::InfoIcon, "Export bank", text, "OK");
    }

    return true;
}

//==============================================================================
int LibraryView::getNumRows()
{
    return shown.size();
}

// The name gets half the row or eight row heights, whichever is less; tags and stars get the rest.
// A row 400 wide and 20 high gives the name 160, and the tags start at 165 with a width of 230.
void LibraryView::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto textColour = getLookAndFeel().findColour (juce::ListBox::textColourId);

    if (selected)
    {
        g.fillAll (SharedColours::buttonYellow);
        textColour = juce::Colours::black;
    }

    const auto entry = getShownEntry (row);

    // Nothing to draw for a row without an entry; a selected row still has its background.
    if (entry.id == 0)
        return;

    const int nameWidth = juce::jmin (width / 2, height * 8);

    g.setColour (textColour);
    g.setFont ((float) height * 0.7f);
    g.drawText ((entry.favourite ? juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xa5 ")) : juce::String()) + entry.name,
                5, 0, nameWidth - 5, height, juce::Justification::centredLeft, true);
    g.drawText (entry.tags.joinIntoString (", ") + "  " + stars (entry.rating),
                nameWidth + 5, 0, width - nameWidth - 10, height, juce::Justification::centredLeft, true);
}

void LibraryView::selectedRowsChanged (int lastRowSelected)
{
    // Must come first: the fields and detailId still belong to the entry being left, and
    // showDetails overwrites both.
    commitDetails();

    const auto ids = getSelectedIds();
    // Shows the row reported last if it is still selected. If it was the one just deselected, the
    // last selected entry in the list is shown, and with none left the id is 0, which empties the
    // fields.
    const auto id = juce::isPositiveAndBelow (lastRowSelected, shown.size()) && ids.contains (shown[lastRowSelected])
                  ? shown[lastRowSelected] : (ids.isEmpty() ? 0 : ids.getLast());
    showDetails (id);

    // Extending a selection stays silent; only a single selected entry is sent.
    if (ids.size() == 1)
        audition (id);
}

juce::var LibraryView::getDragSourceDescription (const juce::SparseSet<int>& rows)
{
    if (rows.isEmpty() || ! juce::isPositiveAndBelow (rows[0], shown.size()))
        return {};

    // Only the first dragged row travels, as the prefix followed by its id, so a drop target can
    // tell it from other drags and read the id after the prefix.
    return juce::String (PatchPatternSequence::libraryDragPrefix) + juce::String (shown.getUnchecked (rows[0]));
}

//==============================================================================
void LibraryView::textEditorTextChanged (juce::TextEditor& editor)
{
    // Search as you type; the detail fields are stored when the user leaves them.
    if (&editor == &searchBox)
        refresh();
}

void LibraryView::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &searchBox)
        commitDetails();
}

void LibraryView::textEditorFocusLost (juce::TextEditor& editor)
{
    if (&editor != &searchBox)
        commitDetails();
}

void LibraryView::comboBoxChanged (juce::ComboBox* box)
{
    // The rating belongs to the entry and is stored, while the other boxes shape the query.
    // showDetails sets the rating without a notification, so loading an entry does not store it
    // again.
    if (box == &ratingChooser)
        commitDetails();
    else
        refresh();
}

void LibraryView::showVersionsOfSelectedPreset()
{
    if (versionsPreset < 0 || library() == nullptr)
        return;

    // Built at the first use and kept. The actions read versionsPreset when they run, not when
    // they are made, so one panel serves whichever preset is current.
    if (versionsPanel == nullptr)
    {
        PresetHistoryPanel::Actions actions;

        actions.list = [this]
        {
            auto* lib = library();

            if (lib == nullptr)
                return juce::Array<PresetVersion>();

            context.library.catchUp();
            return lib->getPresetVersions (versionsPreset);
        };

        actions.read = [this] (juce::int64 versionId, tAllParams& record)
        {
            return library() != nullptr && library()->getPresetVersionRecord (versionId, record);
        };

        actions.audition = [this] (const tAllParams& patch)
        {
            // A refused send is reported back to the panel and not retried by the timer, unlike an
            // audition from the list.
            if (! page.auditionPatch (patch))
                return false;

            auditioned = 0;   // no entry of the list is what plays now
            return true;
        };

        // Against the preset as it is stored now.
        actions.describe = [this] (const tAllParams& version)
        {
            tAllParams stored;

            if (! context.presets.getStoredPatch (versionsPreset, stored))
                return juce::String();

            const auto text = ParameterNames::describeDifferences (stored, version);
            return text.isEmpty() ? juce::String ("The same sound as the preset now") : text;
        };

        versionsPanel = std::make_unique<PresetHistoryPanel> (std::move (actions));
        // Added hidden, so that it appears only after its contents and bounds are set below.
        addChildComponent (*versionsPanel);
    }

    versionsPanel->reload ("Versions of preset " + juce::String (versionsPreset + 1).paddedLeft ('0', 2));
    // Covers the list exactly; resized gives it the same area again when the view changes size.
    versionsPanel->setBounds (entryList.getBounds());
    versionsPanel->setVisible (true);
    versionsPanel->toFront (false);
}

void LibraryView::choosePresetToSendTo()
{
    juce::PopupMenu menu;

    // Item ids start at 1 because the menu answers 0 when it is dismissed; the callback takes the
    // 1 off again.
    for (int i = 0; i < PATCHES_PER_BANK; ++i)
        menu.addItem (i + 1, PatchPatternSequence::rowNumberPrefix (i) + page.presetName (i));

    // The menu returns at once and answers later, when the view may already be gone, hence the
    // safe pointer. The selection is read at the moment of the answer, not when the menu opens.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sendToPresetButton),
                        [safe = juce::Component::SafePointer<LibraryView> (this)] (int chosen)
                        {
                            if (safe != nullptr && chosen > 0)
                                safe->sendSelectedToPreset (chosen - 1);
                        });
}

void LibraryView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // New patches, or the library just opened.
    fillTagFilter();
    // Comes after the tag filter, whose selection becomes part of the query.
    refresh();
}

//==============================================================================
void LibraryView::resized()
{
    auto area = getLocalBounds();
    // A row is an eighteenth of the height within 20 to 30 pixels: a height of 450 gives 25, and
    // 900 still gives 30.
    const int rowHeight = juce::jlimit (20, 30, getHeight() / 18);
    const int gap = 4;

    auto row = area.removeFromTop (rowHeight);
    closeButton.setBounds (row.removeFromRight (juce::jmax (60, row.getWidth() / 6)));
    row.removeFromRight (gap);
    searchBox.setBounds (row);
    area.removeFromTop (gap);

    // Equal slots from the left with a gap between; the last one takes what rounding leaves.
    auto fillRow = [gap] (juce::Rectangle<int> r, std::initializer_list<juce::Component*> parts)
    {
        const int count = (int) parts.size();
        // With four parts in a width of 414 and gaps of 4, each slot is (414 - 12) / 4 = 100, and
        // the last one takes the remaining 102.
        const int width = (r.getWidth() - (count - 1) * gap) / count;
        int placed = 0;

        for (auto* part : parts)
        {
            part->setBounds (++placed == count ? r : r.removeFromLeft (width));
            r.removeFromLeft (gap);
        }
    };

    fillRow (area.removeFromTop (rowHeight), { &tagFilter, &sourceFilter, &sortChooser, &favouritesOnly });
    area.removeFromTop (gap);

    // From the bottom: the actions, the places, the comment, tags, and name with favourite and rating.
    fillRow (area.removeFromBottom (rowHeight), { &sendToPresetButton, &morphButton, &exportBankButton, &countLabel });
    area.removeFromBottom (gap);

    {
        auto placesRow = area.removeFromBottom (rowHeight);
        // Taken off the right before the label is placed; at most a third of the row, so the
        // places keep the larger share.
        versionsButton.setBounds (placesRow.removeFromRight (juce::jmin (placesRow.getWidth() / 3, 170)));
        placesRow.removeFromRight (gap);
        placesLabel.setBounds (placesRow);
    }
    area.removeFromBottom (gap);

    // The fields' labels sit in a column of their own on the left, which the attached labels
    // take from beside their fields.
    const int labelWidth = juce::jmin (area.getWidth() / 4, 70);
    commentField.setBounds (area.removeFromBottom (rowHeight).withTrimmedLeft (labelWidth));
    area.removeFromBottom (gap);
    tagsField.setBounds (area.removeFromBottom (rowHeight).withTrimmedLeft (labelWidth));
    area.removeFromBottom (gap);

    // This strip is the last one taken from the bottom, so what remains of the area after it
    // belongs to the list.
    row = area.removeFromBottom (rowHeight);
    row.removeFromLeft (labelWidth);
    nameField.setBounds (row.removeFromLeft (row.getWidth() / 2));
    row.removeFromLeft (gap);
    const int half = (row.getWidth() - gap) / 2;
    favouriteButton.setBounds (row.removeFromLeft (half));
    row.removeFromLeft (gap);
    ratingChooser.setBounds (row);
    area.removeFromBottom (gap);

    // Slightly lower than the control rows: 20 gives 18, and 30 would give 28 but is held at 26.
    entryList.setRowHeight (juce::jlimit (18, 26, rowHeight - 2));
    entryList.setBounds (area);

    if (versionsPanel != nullptr)
        versionsPanel->setBounds (area);

    // Last, because the text is fitted to the label's new width.
    showPlaces();
}
