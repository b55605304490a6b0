#pragma once

#include "app/Dialogs.h"
#include <deque>
#include <functional>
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

    /** One question as it would have been asked. */
    struct Question
    {
        juce::MessageBoxIconType icon;
        juce::String title, message;
        juce::StringArray buttons;
        int dismissAnswer;
    };

    int askQuestion (juce::MessageBoxIconType icon,
                     const juce::String& title,
                     const juce::String& message,
                     const juce::StringArray& buttons,
                     int dismissAnswer) override;

    /** Queues the answer (a button index) to the next question; an unanswered question is
        dismissed. */
    void answerNextQuestion (int buttonIndex);

    /** Something that happens while the next question is open (the program goes on while
        the user reads it): run once, before the answer is given. */
    void whileNextQuestionIsOpen (std::function<void()> action);

    /** Every question asked so far, oldest first. */
    std::vector<Question> getQuestions() const;

    /** Queues the answer to the next file request; juce::File() answers "cancel". */
    void answerNextFileRequest (const juce::File& answer);

    /** Something that happens while the next file chooser is open (the user takes their time;
        the program goes on): run once, before the answer is given. */
    void whileNextFileRequestIsOpen (std::function<void()> action);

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
    std::vector<Question> questions;
    std::deque<int> questionAnswers;
    std::function<void()> duringFileRequest, duringQuestion;
};
