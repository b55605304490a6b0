#include "tests/SimEndToEndFixture.h"
#include "app/LinkCheckPanel.h"
#include "app/MIDIComms.h"
#include "edit/MainComponent.h"
#include "edit/PresetHistoryPanel.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include "protocol/LinkCheck.h"
#include "protocol/SysExCommand.h"
#include "model/PatchValues.h"
#include "sim/SimMemory.h"

#include <cstring>

namespace
{
    /** The window against the simulated synthesizer, as a user clicks it. */
    class PagesWithSynth : public SimEndToEnd
    {
    protected:
        LinkCheckPanel& panel()      { return *h.window->midiComms->linkCheckPanel; }

        std::vector<uint8_t> synthSound()
        {
            return sim.withDevice ([] (SimDevice& d)
            {
                return std::vector<uint8_t> (d.getMemory().currentPatch(), d.getMemory().currentPatch() + SimMemory::patchSize);
            });
        }

        /** Turns parameter number `which` of the active preset one step and stores it, as a
            knob and "store" do; returns the stored version the store replaced. */
        tAllParams storeAnEdit (int which)
        {
            auto& common = h.common();
            tAllParams before;
            common.getStoredPatch (common.getPatchNumber(), before);

            const auto address = PatchValues::allParameters()[(size_t) which];
            const int value = PatchValues::controlValue (common.getActivePatch(), address);
            h.window->editedSound->edit ("test", PatchValues::messageWithValue (address, value > 0 ? value - 1 : value + 1),
                                         EditedSound::Gesture::single);
            h.window->editedSound->storePreset (common.getPatchNumber());
            return before;
        }
    };
}

TEST_F (PagesWithSynth, CheckTheLinkShowsItsProgressThenAReportWhoseRateCanBeUsed)
{
    connect();
    sim.setLossyAbove (3);
    const auto before = synthSound();

    panel().checkButton.onClick();
    ASSERT_NE (h.window->getLinkCheck(), nullptr);
    EXPECT_TRUE (panel().cancelButton.isVisible());
    EXPECT_FALSE (panel().checkButton.isEnabled());

    ASSERT_TRUE (h.waitUntil ([&] { return h.window->getLinkCheck()->isFinished(); }, 60000));

    // What the panel's own timer does at its next look.
    panel().refresh();
    ASSERT_TRUE (panel().reportText.isVisible());

    const auto report = panel().reportText.getText();
    EXPECT_TRUE (report.contains ("Rate chosen: \"fast\"")) << report;
    EXPECT_TRUE (report.contains ("very fast")) << report;
    EXPECT_FALSE (panel().cancelButton.isVisible());
    EXPECT_TRUE (panel().copyButton.isVisible());
    EXPECT_EQ (synthSound(), before);

    // Found, remembered, and offered.
    EXPECT_EQ (h.common().loadAppPropertyInteger (linkCheckRateId), 3);
    ASSERT_TRUE (panel().useRateButton.isVisible());
    EXPECT_EQ (panel().useRateButton.getButtonText(), "Use \"fast\"");

    h.common().saveAppPropertyInteger (MIDIsendRateId, 1);
    h.window->midiComms->initPanelSettings();
    panel().useRateButton.onClick();
    EXPECT_EQ (h.common().loadAppPropertyInteger (MIDIsendRateId), 3);
    EXPECT_EQ (h.window->midiComms->sendRateBox.getSelectedId(), 3);
    EXPECT_FALSE (panel().reportText.isVisible());

    // Copy puts the whole report on the clipboard.
    panel().checkButton.onClick();
    ASSERT_TRUE (h.waitUntil ([&] { return h.window->getLinkCheck()->isFinished(); }, 60000));
    panel().refresh();
    panel().copyButton.onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), panel().reportText.getText());
}

TEST_F (PagesWithSynth, AnAnswerDamagedTwiceAtAFasterRateThanTheCheckFoundPointsAtTheCheck)
{
    connect();

    struct Case { int found, inUse; bool hint; };
    const Case cases[] = {
        { 0, 1, true },    // never checked
        { 3, 1, true },    // faster than what the check found
        { 3, 3, false },   // the rate found
        { 3, 5, false },   // slower still
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.found) + " / " + std::to_string (c.inUse));
        h.common().saveAppPropertyInteger (linkCheckRateId, c.found);
        h.common().saveAppPropertyInteger (MIDIsendRateId, c.inUse);

        sim.injectFault (SimFault::wrongChecksum, 2, SysExCommand::info);
        // This case's own outcome, announced, before its line is read: the line of the case
        // before may still be up.
        TransferId id = 0;
        ASSERT_TRUE (h.waitUntil ([&] { return (id = h.engine().requestDeviceInfo (ReplyDestination::maintenance)) != 0; }));
        ASSERT_TRUE (h.waitUntil ([&] { return h.engine().findOutcome (id).has_value(); }, 20000));
        ASSERT_EQ (h.engine().findOutcome (id)->result, TransferOutcome::Result::damaged);

        const auto line = h.window->getMessageLineTooltip (synthInputMessage);
        EXPECT_EQ (line.contains ("Check the link"), c.hint) << line;
        sim.withDevice ([] (SimDevice& d) { d.clearFaults(); });
        settle();
        h.window->newMessage ("", synthInputMessage);
    }
}

TEST_F (PagesWithSynth, HistoryListsTheStoredVersionsAuditionsThemAndBringsOneBackAsOneStep)
{
    connect();
    auto& common = h.common();
    auto& edit = *h.window->mainComponent;
    common.awaitLibrary();

    const auto first = storeAnEdit (3);    // the factory sound, replaced by the first store
    storeAnEdit (10);                       // the first store's sound, replaced by the second
    tAllParams stored;
    common.getStoredPatch (common.getPatchNumber(), stored);
    ASSERT_TRUE (h.waitUntilSent());

    edit.toggleHistory();
    auto* history = edit.getHistoryPanel();
    ASSERT_NE (history, nullptr);
    ASSERT_TRUE (history->isVisible());

    // Newest first: the sound the last store replaced.
    const auto& versions = history->getVersions();
    ASSERT_EQ (versions.size(), 2);
    EXPECT_EQ (versions[0].how, "stored over");
    EXPECT_GE (versions[0].replaced, versions[1].replaced);

    // Its tooltip names what differs from the sound being edited, in the synthesizer's units.
    const auto tip = history->getTooltipForRow (1);
    EXPECT_TRUE (tip.contains (juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")))) << tip;
    EXPECT_FALSE (tip.contains ("The same sound")) << tip;

    // Selecting the older one plays it; the preset stays as stored.
    history->list.selectRow (1);
    ASSERT_TRUE (h.waitUntilSent());
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    EXPECT_EQ (std::memcmp (synthSound().data(), first.bytes, sizeof (first.bytes)), 0);
    tAllParams storedNow;
    common.getStoredPatch (common.getPatchNumber(), storedNow);
    EXPECT_EQ (std::memcmp (storedNow.bytes, stored.bytes, sizeof (stored.bytes)), 0);

    // "Bring back": the preset's edited sound, marked edited, one undo step.
    history->bringBackButton.onClick();
    EXPECT_TRUE (common.isPresetEdited (common.getPatchNumber()));
    EXPECT_TRUE (PatchValues::differences (common.getActivePatch(), first).empty());
    common.getStoredPatch (common.getPatchNumber(), storedNow);
    EXPECT_EQ (std::memcmp (storedNow.bytes, stored.bytes, sizeof (stored.bytes)), 0);
    EXPECT_TRUE (h.window->editedSound->canUndo());

    edit.undoStep();
    EXPECT_FALSE (common.isPresetEdited (common.getPatchNumber()));

    // Closing ends the audition: the synthesizer plays the edited sound again.
    history->close();
    ASSERT_TRUE (h.waitUntilActivePatchSent());
    ASSERT_TRUE (sim.waitUntilIdle (10000));
    const auto active = common.getActivePatch();
    EXPECT_EQ (std::memcmp (synthSound().data(), active.bytes, sizeof (active.bytes)), 0);

    // Open, it follows the preset chosen, and a store there adds the version it replaced.
    edit.toggleHistory();
    ASSERT_TRUE (h.window->editedSound->choosePreset (1));
    EXPECT_TRUE (history->titleLabel.getText().startsWith ("History of preset 02")) << history->titleLabel.getText();
    const int before = history->getVersions().size();
    storeAnEdit (4);
    EXPECT_EQ (history->getVersions().size(), before + 1);
}

TEST_F (PagesWithSynth, TheLibraryShowsTheVersionsOfAnEntrysPreset)
{
    connect();
    auto& common = h.common();
    common.awaitLibrary();
    storeAnEdit (5);
    common.keepReplacedVersionsInLibrary();

    h.window->startLibrary();
    auto& librarian = *h.window->patchPatternSequence;
    librarian.showLibrary (true);
    auto* view = librarian.getLibraryView();
    ASSERT_NE (view, nullptr);

    // The preset's sound now, found by its name among the presets.
    view->searchBox.setText (common.getPatchName (common.getPatchNumber()).trim(), false);
    view->sourceFilter.setSelectedItemIndex (2, juce::sendNotificationSync);   // "Presets"
    view->refresh();
    view->waitForSearch();
    ASSERT_FALSE (view->getShownIds().isEmpty());
    view->selectRow (0);

    ASSERT_TRUE (view->versionsButton.isEnabled());
    EXPECT_EQ (view->versionsButton.getButtonText(), "Versions of preset 01");
    view->showVersionsOfSelectedPreset();

    auto* versions = view->getVersionsPanel();
    ASSERT_NE (versions, nullptr);
    ASSERT_EQ (versions->getVersions().size(), 1);
    EXPECT_FALSE (versions->bringBackButton.isVisible());
    EXPECT_FALSE (versions->getTooltipForRow (0).isEmpty());
}
