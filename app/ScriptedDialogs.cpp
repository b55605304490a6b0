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
    const juce::ScopedLock sl (lock);
    fileRequests.push_back (request);

    if (fileAnswers.empty())
        return {};

    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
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

void ScriptedDialogs::clearHistory()
{
    const juce::ScopedLock sl (lock);
    messages.clear();
    fileRequests.clear();
}
