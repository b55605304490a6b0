#include "app/Dialogs.h"
#include "app/ScriptedDialogs.h"
#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>
#include <functional>

TEST (ScriptedDialogs, RecordsMessagesAndAnswersFileRequestsInOrderThenCancels)
{
    ScriptedDialogs dialogs;
    const juce::File first ("/tmp/a.patch"), second ("/tmp/b.bpatch");
    // Two answers are queued for three requests, so the last chooseFile finds the queue empty.
    dialogs.answerNextFileRequest (first);
    dialogs.answerNextFileRequest (second);

    dialogs.showError ("Patch bank file size error");
    dialogs.showSorry ("Already busy with another MIDI request");

    Dialogs::FileRequest request;
    request.save = true;
    request.title = "Save patch";
    request.wildcard = "*.patch";

    EXPECT_EQ (dialogs.chooseFile (request), first);
    EXPECT_EQ (dialogs.chooseFile (request), second);
    EXPECT_EQ (dialogs.chooseFile (request), juce::File()) << "an unanswered request is a cancel";

    const auto messages = dialogs.getMessages();
    // ASSERT, because indexing a shorter list below would read past its end.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (messages[0].title, juce::String ("Error"));
    EXPECT_EQ (messages[0].message, juce::String ("Patch bank file size error"));
    EXPECT_EQ (messages[0].buttonText, juce::String ("OK"));
    EXPECT_EQ (messages[1].title, juce::String ("Sorry"));
    EXPECT_EQ (messages[1].buttonText, juce::String ("OK"));

    const auto requests = dialogs.getFileRequests();
    // The request that went unanswered is recorded too: three calls, two answers.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_TRUE (requests[2].save);
    EXPECT_EQ (requests[2].title, juce::String ("Save patch"));
}

namespace
{
    /** Runs inside the modal loop the dialog starts: hands the top modal component to
        `act`, which inspects it and ends its modal state. */
    void whenModalAppears (std::function<void (juce::Component&)> act)
    {
        // callAsync only queues the lambda, so it must be posted before the dialog opens. `act` is
        // captured by copy because this function returns before the lambda runs.
        juce::MessageManager::callAsync ([act]
        {
            auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            ASSERT_NE (modal, nullptr);
            act (*modal);
        });
    }
}

TEST (JuceDialogs, MessageBoxShowsItsTitleAndReturnsWhenDismissed)
{
    JuceDialogs dialogs;
    juce::String seenTitle;
    bool wasAlert = false;

    whenModalAppears ([&] (juce::Component& c)
    {
        seenTitle = c.getName();
        wasAlert = dynamic_cast<juce::AlertWindow*> (&c) != nullptr;
        // Without this the modal loop would keep running and showError would not return.
        c.exitModalState (0);
    });

    dialogs.showError ("Problem opening file");
    EXPECT_TRUE (wasAlert);
    EXPECT_EQ (seenTitle, juce::String ("Error"));
}

TEST (JuceDialogs, FileChooserReturnsNothingWhenCancelledAndTheProposedFileWhenAccepted)
{
    TemporaryFolder folder;
    JuceDialogs dialogs;

    Dialogs::FileRequest request;
    request.save = true;
    request.title = "Save patch bank";
    request.instructions = "Please choose the filename and location...";
    request.wildcard = "*.bpatch";
    request.description = "Patch bank";
    request.startLocation = folder.getChildFile ("bank_0.bpatch");

    juce::String seenTitle;
    whenModalAppears ([&] (juce::Component& c) { seenTitle = c.getName(); c.exitModalState (0); });
    EXPECT_EQ (dialogs.chooseFile (request), juce::File());
    EXPECT_EQ (seenTitle, juce::String ("Save patch bank"));

    // Each posted callback serves one dialog, so the second chooseFile needs its own. Result 1
    // accepts the proposed name, where 0 cancelled.
    whenModalAppears ([] (juce::Component& c) { c.exitModalState (1); });
    EXPECT_EQ (dialogs.chooseFile (request), folder.getChildFile ("bank_0.bpatch"));
}

namespace
{
    // Searches depth first and returns the first descendant that has both the type and the exact
    // name, or null. An empty name matches an unnamed component.
    template <typename Type>
    Type* findChild (juce::Component& parent, const juce::String& name)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* found = dynamic_cast<Type*> (child); found != nullptr && child->getName() == name)
                return found;

            if (auto* deeper = findChild<Type> (*child, name))
                return deeper;
        }

        return nullptr;
    }
}

TEST (JuceDialogs, AFileTypeChoiceSwitchesTheListAndTheExtensionOfTheNameToSave)
{
    TemporaryFolder folder;
    folder.getChildFile ("old.bpatch").create();
    folder.getChildFile ("old.syx").create();
    JuceDialogs dialogs;

    Dialogs::FileRequest request;
    request.save = true;
    request.title = "Save patch bank";
    request.wildcard = "*.bpatch";
    request.description = "Bank of patches file";
    request.otherTypes = { { "*.syx", "SysEx files (*.syx)" } };
    request.startLocation = folder.getChildFile ("bank_3.bpatch");

    juce::StringArray offered;
    whenModalAppears ([&] (juce::Component& c)
    {
        auto* choice = findChild<juce::ComboBox> (c, "File type");
        auto* browser = findChild<juce::FileBrowserComponent> (c, {});

        if (choice == nullptr)
        {
            // An ASSERT would leave the lambda with the dialog still open and the test hanging, so
            // the failure is recorded and the dialog cancelled by hand.
            ADD_FAILURE() << "no file type choice";
            c.exitModalState (0);
            return;
        }

        for (int i = 0; i < choice->getNumItems(); ++i)
            offered.add (choice->getItemText (i));

        // The synchronous notification runs the change handler before returning, so the new file
        // name can be read on the next line.
        choice->setSelectedItemIndex (1, juce::sendNotificationSync);
        EXPECT_EQ (browser != nullptr ? browser->getSelectedFile (0).getFileName() : juce::String(), "bank_3.syx");
        c.exitModalState (1);
    });

    EXPECT_EQ (dialogs.chooseFile (request), folder.getChildFile ("bank_3.syx"));
    EXPECT_EQ (offered, juce::StringArray ({ "Bank of patches file", "SysEx files (*.syx)" }));
}
