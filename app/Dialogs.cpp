#include "app/Dialogs.h"

void Dialogs::showError (const juce::String& message)
{
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Error", message, "OK");
}

void Dialogs::showSorry (const juce::String& message)
{
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sorry", message, "OK");
}

//==============================================================================
void JuceDialogs::showMessageBox (juce::MessageBoxIconType icon,
                                  const juce::String& title,
                                  const juce::String& message,
                                  const juce::String& buttonText)
{
    juce::AlertWindow::showMessageBox (icon, title, message, buttonText);
}

juce::File JuceDialogs::chooseFile (const FileRequest& request)
{
    const auto start = request.startLocation == juce::File()
                           ? juce::File::getCurrentWorkingDirectory()
                           : request.startLocation;

    juce::WildcardFileFilter filter (request.wildcard.isEmpty() ? juce::String ("*") : request.wildcard,
                                     juce::String(), request.description);

    int flags = juce::FileBrowserComponent::canSelectFiles;
    flags |= request.save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                          : juce::FileBrowserComponent::openMode;

    juce::FileBrowserComponent browser (flags, start, &filter, nullptr);
    juce::FileChooserDialogBox box (request.title, request.instructions, browser,
                                    request.save, juce::Colours::darkgrey);

    if (box.show())
        return browser.getSelectedFile (0);

    return {};
}

int JuceDialogs::askQuestion (juce::MessageBoxIconType icon,
                              const juce::String& title,
                              const juce::String& message,
                              const juce::StringArray& buttons,
                              int dismissAnswer)
{
    juce::AlertWindow window (title, message, icon);

    // Result 0 is the window's own dismissal; button i answers i + 1.
    for (int i = 0; i < buttons.size(); ++i)
        window.addButton (buttons[i], i + 1, i == 0 ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress());

    window.setEscapeKeyCancels (true);
    const int result = window.runModalLoop();
    return result >= 1 && result <= buttons.size() ? result - 1 : dismissAnswer;
}
