/*
 * Stands in for real dialogs: each call is recorded and answered at once from a queue filled
 * beforehand. File requests and questions follow the same path: take the pending action, run it,
 * record the request, then take the oldest answer. One lock guards the queues, records and
 * actions, and the getters return copies made under it.
 */
#include "app/ScriptedDialogs.h"

void ScriptedDialogs::showMessageBox (juce::MessageBoxIconType icon,
                                      const juce::String& title,
                                      const juce::String& message,
                                      const juce::String& buttonText)
{
    const juce::ScopedLock sl (lock);
    messages.push_back ({ icon, title, message, buttonText });
}

juce::File ScriptedDialogs::chooseFile (const FileRequest& request)
{
    std::function<void()> action;

    {
        const juce::ScopedLock sl (lock);
        // Swapping with an empty function takes the action out, so it runs for one request only.
        std::swap (action, duringFileRequest);
    }

    // Runs without the lock, so other threads can use this object meanwhile. An answer the action
    // queues can still serve this request, which is not yet in the record.
    if (action)
        action();

    const juce::ScopedLock sl (lock);
    fileRequests.push_back (request);

    // With no answer queued the result is an empty File.
    if (fileAnswers.empty())
        return {};

    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::whileNextFileRequestIsOpen (std::function<void()> action)
{
    const juce::ScopedLock sl (lock);
    // Replaces an action that has not run yet; actions do not queue up as answers do.
    duringFileRequest = std::move (action);
}

void ScriptedDialogs::whileNextQuestionIsOpen (std::function<void()> action)
{
    const juce::ScopedLock sl (lock);
    duringQuestion = std::move (action);
}

void ScriptedDialogs::answerNextFileRequest (const juce::File& answer)
{
    const juce::ScopedLock sl (lock);
    fileAnswers.push_back (answer);
}

std::vector<ScriptedDialogs::Message> ScriptedDialogs::getMessages() const
{
    const juce::ScopedLock sl (lock);
    return messages;
}

std::vector<Dialogs::FileRequest> ScriptedDialogs::getFileRequests() const
{
    const juce::ScopedLock sl (lock);
    return fileRequests;
}

int ScriptedDialogs::askQuestion (juce::MessageBoxIconType icon,
                                  const juce::String& title,
                                  const juce::String& message,
                                  const juce::StringArray& buttons,
                                  int dismissAnswer)
{
    std::function<void()> action;
    {
        const juce::ScopedLock sl (lock);
        std::swap (action, duringQuestion);
    }

    if (action)
        action();

    const juce::ScopedLock sl (lock);
    questions.push_back ({ icon, title, message, buttons, dismissAnswer });

    // Without a queued answer the question ends as if dismissed. A queued answer is returned as it
    // stands, not checked against the number of buttons.
    if (questionAnswers.empty())
        return dismissAnswer;

    const int answer = questionAnswers.front();
    questionAnswers.pop_front();
    return answer;
}

void ScriptedDialogs::answerNextQuestion (int buttonIndex)
{
    const juce::ScopedLock sl (lock);
    questionAnswers.push_back (buttonIndex);
}

std::vector<ScriptedDialogs::Question> ScriptedDialogs::getQuestions() const
{
    const juce::ScopedLock sl (lock);
    return questions;
}

// Empties the records only; queued answers and pending actions stay in force for the next dialogs.
void ScriptedDialogs::clearHistory()
{
    const juce::ScopedLock sl (lock);
    messages.clear();
    fileRequests.clear();
    questions.clear();
}
