#pragma once

#include <JuceHeader.h>
#include <functional>

/**
    Writes a whole file so that a failed write never harms the file it replaces.

    The data goes to a temporary file in the target's folder, is flushed to the disk,
    and only then renamed over the target (a rename within one folder is atomic). If
    anything fails - the temporary file cannot be created, the disk is full, the
    rename is refused - the temporary file is removed and the target is left exactly
    as it was.

    A writer that is killed (or loses power) between creating its temporary file and
    the rename leaves that file behind. Its name keeps it out of the user's way - hidden,
    and ending in ".tmp", so no chooser filtered by the target's extension shows it and
    nothing of ours reads it - and carries the writer's process number, so the next
    writer of the same target, or the start-up read of it, can tell a stale one from
    one still being written and remove it.
*/
class FileReplacer
{
public:
    /** Makes the temporary file's name for a target; the default is temporaryFileBeside.
        Tests give their own to make the write fail. */
    using TemporaryFileMaker = std::function<juce::File (const juce::File& target)>;

    /** Writes size bytes at data to target as described above; true on success. Stale
        temporary files of the target are removed afterwards. */
    static bool replaceFileContent (const juce::File& target, const void* data, size_t size,
                                    const TemporaryFileMaker& makeTemporary = {});

    /** A new name in the target's folder: "." + the target's name + "." + this process's
        number + "-" + a random number + ".tmp". */
    static juce::File temporaryFileBeside (const juce::File& target);

    /** True when the file's name is one temporaryFileBeside makes for this target. */
    static bool isTemporaryFileOf (const juce::File& file, const juce::File& target);

    /** Tries, before the data exists, whether replaceFileContent could write size bytes to
        target: creates the temporary file it would use, reserves the room on the disk, and
        removes it again. False with the reason the user needs ("the folder ... does not exist",
        "... is read-only", "no room on the disk for 3.1 MB") when it could not. */
    static bool checkCanWrite (const juce::File& target, juce::int64 size, juce::String& reason);

    /** Removes the temporary files of the target whose writer no longer runs; returns how
        many were removed. */
    static int removeStaleTemporaries (const juce::File& target);
};
