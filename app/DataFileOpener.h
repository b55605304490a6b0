#pragma once

#include <JuceHeader.h>

class HoldingWindowComponent;

/**
    Opens the data files given on the command line, or handed over by a later start
    (a file opened from the file manager): patches, patterns and sequences go into the
    librarian's current slot of their kind; a bank replaces every slot of its kind, so
    it asks first. Memory backups, setup data and firmware are never sent on their own:
    the Firmware/Backup/Info tab is shown with a note naming the button that sends them.
    A .syx file is taken as the kind it holds.
*/
class DataFileOpener
{
public:
    /** The file kinds the editor opens, by extension. */
    enum class Kind { none, single, bank, memoryBackup, setupData, firmware, sysEx };

    /** The kind of a file by its extension (any case); for singles and banks, the librarian
        kind (0 patches, 1 patterns, 2 sequences) goes to recordKind. A .syx file is sysEx:
        what it holds is told by its contents. */
    static Kind kindOf (const juce::File& file, int* recordKind = nullptr);

    /** Opens one file in the window, as described above. Returns true when it was taken in
        (or, for the maintenance files, shown where it is sent). */
    static bool open (HoldingWindowComponent& window, const juce::File& file);

    /** The files named by a command line (quoted as the shell would), relative ones taken
        from the given folder; options and their values are left out. */
    static juce::Array<juce::File> filesIn (const juce::String& commandLine, const juce::File& workingFolder);
};
