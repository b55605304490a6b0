/*
 * Works out what a data file is and takes it where it belongs in the window. The extension gives a
 * first answer; for a .syx file the contents then replace it, so the branches after that see one
 * of the other kinds. Librarian records are loaded at once, banks after a question, while the
 * remaining kinds only bring up the firmware tab with a note. Turning a command line into files is
 * a separate step that opens nothing.
 */
#include "app/DataFileOpener.h"
#include "app/Dialogs.h"
#include "app/HoldingWindowComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "model/LibraryRecord.h"
#include "protocol/SyxFile.h"

namespace
{
    constexpr int librarianTab = 2;
    constexpr int firmwareTab = 3;

    // Options of the editor that take a value; the value is not a file.
    const char* const optionsWithValue[] = { "--quit-after-ms", "--render-png", "--tab", "--size",
                                             "--settings-dir", "--after-ms", "--lossy-above" };
}

// recordKind is written only when a single or bank extension matches; otherwise the caller's value
// stays as it was.
DataFileOpener::Kind DataFileOpener::kindOf (const juce::File& file, int* recordKind)
{
    // The extension keeps its dot and is lower-cased, so "A.MBIN" compares equal to ".mbin".
    const auto extension = file.getFileExtension().toLowerCase();

    // Counting from patch to sequence relies on the record kinds being consecutive numbers.
    for (int k = LibraryRecord::patch; k <= LibraryRecord::sequence; ++k)
    {
        const auto& info = LibraryRecord::info (k);

        if (extension == info.singleExtension || extension == info.bankExtension)
        {
            if (recordKind != nullptr)
                *recordKind = k;

            return extension == info.bankExtension ? Kind::bank : Kind::single;
        }
    }

    if (extension == SyxFile::extension)  return Kind::sysEx;
    if (extension == ".dat")    return Kind::memoryBackup;
    if (extension == ".setup")  return Kind::setupData;
    if (extension == ".mbin")   return Kind::firmware;
    return Kind::none;
}

bool DataFileOpener::open (HoldingWindowComponent& window, const juce::File& file)
{
    // Comes first because the dialogs are reached through applicationCommon; without it there is
    // no way to report anything, so the refusal is silent.
    if (window.applicationCommon == nullptr || window.patchPatternSequence == nullptr)
        return false;

    auto& dialogs = window.applicationCommon->getDialogs();
    int recordKind = 0;
    auto kind = kindOf (file, &recordKind);

    // Judged before the file is looked for, so an unknown extension gets this message even when
    // the file does not exist.
    if (kind == Kind::none)
    {
        dialogs.showError ("VarekEdit does not open files like " + file.getFileName() + ".");
        return false;
    }

    if (! file.existsAsFile())
    {
        dialogs.showError ("Cannot find " + file.getFullPathName() + ".");
        return false;
    }

    if (kind == Kind::sysEx)
    {
        const auto syx = SyxFile::read (file);

        if (! syx.ok())
        {
            dialogs.showError (syx.error);
            return false;
        }

        // A negative recordKind means the contents are not a librarian record. Of those, whatever
        // is not a memory backup counts as setup data, so a kind added to SyxFile would end up
        // there too.
        const auto& held = SyxFile::info (syx.kind);
        recordKind = held.recordKind;
        kind = held.recordKind >= 0 ? (held.bank ? Kind::bank : Kind::single)
             : syx.kind == SyxFile::Kind::memoryBackup ? Kind::memoryBackup : Kind::setupData;
    }

    if (kind == Kind::single || kind == Kind::bank)
    {
        const auto& info = LibraryRecord::info (recordKind);
        // The tab is switched before the question, so the user sees the librarian while deciding;
        // it stays in front after "Cancel".
        window.setActiveTab (librarianTab);

        if (kind == Kind::bank)
        {
            const auto question = "Load " + file.getFileName() + " into the librarian?\nIt replaces all "
                                  + juce::String (info.recordsPerBank) + " " + info.singleName + " slots there.";

            // Answer 0 is "Load". Escape gives 1, the same as "Cancel", so dismissing the box
            // replaces nothing.
            if (dialogs.askQuestion (juce::MessageBoxIconType::QuestionIcon, "Load " + juce::String (info.bankName),
                                     question, { "Load", "Cancel" }, 1) != 0)
                return false;
        }

        // The file itself is handed on, along with the kind and bank flag found above, which for a
        // .syx file came from its contents.
        return window.patchPatternSequence->loadFile (file, recordKind, kind == Kind::bank);
    }

    // Files that go to the synthesizer whole are sent only by the user's own click.
    const char* what = kind == Kind::memoryBackup ? "a memory backup" : kind == Kind::setupData ? "setup data" : "firmware";
    const char* button = kind == Kind::memoryBackup ? "Send bulk data" : kind == Kind::setupData ? "Send setup data"
                                                                                                  : "Update firmware";
    window.setActiveTab (firmwareTab);
    window.updatePath (file.getFullPathName());
    dialogs.showMessageBox (juce::MessageBoxIconType::InfoIcon, "Open " + file.getFileName(),
                            file.getFileName() + " holds " + what + " for the Varek-6. To send it, click \""
                                + button + "\" on this tab and choose the file.",
                            "OK");
    // True here means shown to the user, not sent.
    return true;
}

juce::Array<juce::File> DataFileOpener::filesIn (const juce::String& commandLine, const juce::File& workingFolder)
{
    juce::StringArray args;
    // Quoted parts stay in one token with their quotes on, which is why each token is unquoted
    // below. With --tab 2 "my bank.syx" the tokens are --tab, 2 and the quoted name; the first two
    // are skipped and one file results.
    args.addTokens (commandLine, true);
    args.trim();
    // Runs of spaces leave empty tokens, which would otherwise be taken as file names.
    args.removeEmptyStrings();

    juce::Array<juce::File> files;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i].unquoted();

        if (arg.startsWith ("--"))
        {
            // Steps over the option's value, so the 2 of "--tab 2" is not opened as a file. Only
            // the exact spelling counts; if the value is absent, the index passes the end and the
            // loop stops.
            for (auto* option : optionsWithValue)
                if (arg == option)
                    ++i;

            continue;
        }

        files.add (juce::File::isAbsolutePath (arg) ? juce::File (arg) : workingFolder.getChildFile (arg));
    }

    return files;
}
