#pragma once

#include "app/Dialogs.h"
#include <deque>
#include <vector>

/**
    Dialogs that never open a window: every message box and file request is
    recorded, and file requests are answered from a queue of canned files that
    the test fills beforehand. An unanswered request is treated as cancelled.
    Safe to use from any thread.
*/
class ScriptedDialogs : public Dialogs
{
public:
    /** One message box as it would have been shown. */
    struct Message
    {
        juce::MessageBoxIconType icon;
        juce::String title, message, buttonText;
    };

    void showMessageBox (juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& message,
                         const juce::String& buttonText) override;

    juce::File chooseFile (const FileRequest& request) override;

    /** Queues the answer to the next file request; juce::File() answers "cancel". */
    void answerNextFileRequest (const juce::File& answer);

    /** Every message box shown so far, oldest first. */
    std::vector<Message> getMessages() const;

    /** Every file request made so far, oldest first. */
    std::vector<FileRequest> getFileRequests() const;

    /** Forgets what was shown (queued answers are kept). */
    void clearHistory();

private:
    juce::CriticalSection lock;
    std::vector<Message> messages;
    std::vector<FileRequest> fileRequests;
    std::deque<juce::File> fileAnswers;
};
