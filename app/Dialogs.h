#pragma once

#include <JuceHeader.h>
#include <vector>

/**
    The one way the program asks the user something modally: message boxes and
    file choosers. Pages, the patch store and the librarian never call JUCE's
    dialogs directly; they call this interface, which the application backs with
    real modal windows (JuceDialogs) and tests back with canned answers
    (ScriptedDialogs), so that no test ever waits on a window.
*/
class Dialogs
{
public:
    /** What a file chooser is asked to show. */
    struct FileRequest
    {
        /** True for a save chooser (a name may be typed, overwriting asks first), false to open. */
        bool save = false;
        juce::String title;
        /** The instruction line shown above the browser. */
        juce::String instructions;
        /** File pattern such as "*.mbin"; several may be separated by ';'. Empty shows every file. */
        juce::String wildcard;
        /** Describes the pattern to the user, e.g. "Varek firmware file". */
        juce::String description;
        /** Where the browser starts: a file (its name is proposed) or a folder. None means
            the current working directory. */
        juce::File startLocation;

        /** A kind of file the chooser can be switched to. */
        struct FileType
        {
            juce::String wildcard, description;
        };

        /** Kinds offered besides wildcard and description (which come first), such as
            "SysEx files (*.syx)". The chooser then shows a choice of type that switches the
            files listed; in a save chooser it also gives the name typed the type's extension.
            Which type was chosen shows in the chosen file's extension. */
        std::vector<FileType> otherTypes;
    };

    virtual ~Dialogs() = default;

    /** Shows a modal message box with one button and returns once it is dismissed. */
    virtual void showMessageBox (juce::MessageBoxIconType icon,
                                 const juce::String& title,
                                 const juce::String& message,
                                 const juce::String& buttonText) = 0;

    /** Shows a modal file chooser; returns the chosen file, or juce::File() when cancelled. */
    virtual juce::File chooseFile (const FileRequest& request) = 0;

    /** Asks a question with several answers, one button each, left to right; returns the index
        of the button chosen. Dismissing the box without choosing (Escape) answers dismissAnswer. */
    virtual int askQuestion (juce::MessageBoxIconType icon,
                             const juce::String& title,
                             const juce::String& message,
                             const juce::StringArray& buttons,
                             int dismissAnswer) = 0;

    /** A save chooser whose answer always carries one of the request's extensions: a name
        typed without one gets the first type's (".dat" for "*.dat"), so that the load chooser's
        filter shows the file again. When the name so made is that of a file that exists, the
        user is asked before it is replaced ("Replace" / "Cancel"). juce::File() when cancelled. */
    juce::File chooseFileToSave (FileRequest request);

    /** The extension a type's wildcard gives a saved file: ".dat" for "*.dat", none for "*". */
    static juce::String extensionOf (const juce::String& wildcard);

    /** The program's usual failure report: warning icon, title "Error", one "OK" button. */
    void showError (const juce::String& message);

    /** The refusal shown while the synthesizer is busy: warning icon, title "Sorry", one "OK" button. */
    void showSorry (const juce::String& message);

    /** showError as a function, for the patch store; this object must outlive it. */
    std::function<void (const juce::String&)> errorReporter();
};

/** Real modal windows (modal loops are enabled in this program). */
class JuceDialogs : public Dialogs
{
public:
    void showMessageBox (juce::MessageBoxIconType icon,
                         const juce::String& title,
                         const juce::String& message,
                         const juce::String& buttonText) override;

    /** A FileChooserDialogBox around a FileBrowserComponent on a dark grey background,
        files only, asking before an existing file is overwritten; with other types, a
        "File type" choice beside the browser. */
    juce::File chooseFile (const FileRequest& request) override;

    /** An alert window with one button per answer; RETURN picks the first, Escape dismisses. */
    int askQuestion (juce::MessageBoxIconType icon,
                     const juce::String& title,
                     const juce::String& message,
                     const juce::StringArray& buttons,
                     int dismissAnswer) override;
};
