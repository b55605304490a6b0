/*
 * Puts the program's modal questions to the user and waits for the answers. The base class builds
 * its reports and the save chooser from three virtual calls, so another implementation of those
 * gets the same naming and replace rules. A save goes through chooseFile first, and only then is a
 * lacking extension added. The type choice beside the browser takes its extension from the same
 * extensionOf, which keeps both in agreement.
 */
#include "app/Dialogs.h"

void Dialogs::showError (const juce::String& message)
{
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Error", message, "OK");
}

std::function<void (const juce::String&)> Dialogs::errorReporter()
{
    return [this] (const juce::String& message) { showError (message); };
}

void Dialogs::showSorry (const juce::String& message)
{
    showMessageBox (juce::MessageBoxIconType::WarningIcon, "Sorry", message, "OK");
}

// Only the first pattern counts: "*.syx;*.mid" gives ".syx". What follows the last star must start
// with a dot and hold no wildcard, so "*", "*.*" and "*.s?x" give an empty string.
juce::String Dialogs::extensionOf (const juce::String& wildcard)
{
    const auto pattern = wildcard.upToFirstOccurrenceOf (";", false, false).trim();
    const auto extension = pattern.fromLastOccurrenceOf ("*", false, false);
    return extension.startsWithChar ('.') && ! extension.containsAnyOf ("*?") ? extension : juce::String();
}

juce::File Dialogs::chooseFileToSave (FileRequest request)
{
    request.save = true;
    const auto chosen = chooseFile (request);

    if (chosen == juce::File())
        return {};

    // The request's own type goes first, so its extension is the one added below. If it has none,
    // the first other type that has one takes its place.
    juce::StringArray extensions { extensionOf (request.wildcard) };

    for (const auto& type : request.otherTypes)
        extensions.add (extensionOf (type.wildcard));

    extensions.removeEmptyStrings();

    // Any offered extension is accepted, whichever type was selected. The length test wants
    // something before it: a bare ".dat" is not longer than its extension and becomes ".dat.dat".
    for (const auto& extension : extensions)
        if (chosen.getFileName().endsWithIgnoreCase (extension) && chosen.getFileName().length() > extension.length())
            return chosen;

    if (extensions.isEmpty())
        return chosen;

    // The chooser asked about the name typed, not about this one.
    const auto named = chosen.getSiblingFile (chosen.getFileName() + extensions[0]);

    // Escape answers 1 like "Cancel", and both return the empty file a cancelled chooser gives;
    // the chooser is not shown again.
    if (named.exists()
         && askQuestion (juce::MessageBoxIconType::WarningIcon, "Replace " + named.getFileName() + "?",
                         named.getFileName() + " already exists in " + named.getParentDirectory().getFullPathName()
                             + ". Replace it?",
                         { "Replace", "Cancel" }, 1) != 0)
        return {};

    return named;
}

//==============================================================================
void JuceDialogs::showMessageBox (juce::MessageBoxIconType icon,
                                  const juce::String& title,
                                  const juce::String& message,
                                  const juce::String& buttonText)
{
    juce::AlertWindow::showMessageBox (icon, title, message, buttonText);
}

namespace
{
    /** The "File type" choice beside the browser: switches the files listed and, when saving,
        the extension of the name typed. Owns the filters the browser is given. */
    class FileTypeChoice : public juce::FilePreviewComponent
    {
    public:
        explicit FileTypeChoice (const Dialogs::FileRequest& request)
        {
            // The request's own type is added unconditionally, so the list is never empty and
            // firstFilter() has an element to return. Types, filters and menu items share one
            // order, and typeChosen() relies on that to use a single index.
            types.push_back ({ request.wildcard, request.description });
            types.insert (types.end(), request.otherTypes.begin(), request.otherTypes.end());

            for (size_t i = 0; i < types.size(); ++i)
            {
                const auto& type = types[i];
                filters.push_back (std::make_unique<juce::WildcardFileFilter> (type.wildcard.isEmpty() ? juce::String ("*")
                                                                                                      : type.wildcard,
                                                                              juce::String(), type.description));
                // Item ids start at 1 because a combo box keeps 0 for "nothing selected".
                choice.addItem (type.description.isNotEmpty() ? type.description : type.wildcard, (int) i + 1);
            }

            label.setText ("File type", juce::dontSendNotification);
            choice.setSelectedId (1, juce::dontSendNotification);
            choice.onChange = [this] { typeChosen(); };
            addAndMakeVisible (label);
            addAndMakeVisible (choice);
        }

        const juce::FileFilter* firstFilter() const noexcept   { return filters.front().get(); }

        // Called after construction because the browser's own constructor needs this component and
        // its first filter. The browser is not owned here.
        void attach (juce::FileBrowserComponent& b, bool save)
        {
            browser = &b;
            saveMode = save;
        }

        // The base class requires this, but nothing here depends on which file is selected.
        void selectedFileChanged (const juce::File&) override {}

        void resized() override
        {
            auto area = getLocalBounds().reduced (4, 4);
            label.setBounds (area.removeFromTop (22));
            choice.setBounds (area.removeFromTop (24));
        }

    private:
        void typeChosen()
        {
            const int index = choice.getSelectedItemIndex();

            // Covers a change before attach() and a combo box with no item selected, whose index
            // is -1.
            if (browser == nullptr || index < 0 || index >= (int) filters.size())
                return;

            browser->setFileFilter (filters[(size_t) index].get());

            // "*.syx" gives ".syx"; a pattern without one extension leaves the name alone.
            const auto extension = Dialogs::extensionOf (types[(size_t) index].wildcard);

            if (saveMode && extension.isNotEmpty())
            {
                // In save mode this is the name in the text box, whether or not such a file
                // exists.
                const auto name = browser->getSelectedFile (0).getFileName();

                // The leading slash only makes the bare name an absolute path, so that File can
                // swap the extension: "take.dat" becomes "take.syx" for ".syx". Only the name goes
                // back, so the folder shown stays the same.
                if (name.isNotEmpty())
                    browser->setFileName (juce::File::createFileWithoutCheckingPath ("/" + name)
                                              .withFileExtension (extension).getFileName());
            }
        }

        std::vector<Dialogs::FileRequest::FileType> types;
        // The browser holds plain pointers to these filters, so they must live as long as it does.
        std::vector<std::unique_ptr<juce::WildcardFileFilter>> filters;
        juce::Label label;
        juce::ComboBox choice { "File type" };
        juce::FileBrowserComponent* browser = nullptr;
        bool saveMode = false;
    };
}

juce::File JuceDialogs::chooseFile (const FileRequest& request)
{
    const auto start = request.startLocation == juce::File()
                           ? juce::File::getCurrentWorkingDirectory()
                           : request.startLocation;

    // Must be declared before the browser: locals are destroyed in reverse order, so the browser
    // goes first, while the filter and side panel it points to still exist.
    FileTypeChoice types (request);

    int flags = juce::FileBrowserComponent::canSelectFiles;
    flags |= request.save ? (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting)
                          : juce::FileBrowserComponent::openMode;

    // With a single type the panel is not shown, but the object still supplies the filter.
    juce::FileBrowserComponent browser (flags, start, types.firstFilter(),
                                        request.otherTypes.empty() ? nullptr : &types);
    types.attach (browser, request.save);
    juce::FileChooserDialogBox box (request.title, request.instructions, browser,
                                    request.save, juce::Colours::darkgrey);

    // show() runs a modal loop and returns true only when the user confirms, so the selection is
    // read after it.
    if (box.show())
        return browser.getSelectedFile (0);

    return {};
}

// Answers are button indexes from 0, while the window's results are one higher.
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
    // With three buttons, result 3 becomes answer 2; a result outside 1 to 3, such as the 0 from
    // Escape, becomes dismissAnswer.
    return result >= 1 && result <= buttons.size() ? result - 1 : dismissAnswer;
}
