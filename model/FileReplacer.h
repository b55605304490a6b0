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
*/
class FileReplacer
{
public:
    /** Makes the temporary file's name for a target; the default is a hidden random
        name beside it. Tests give their own to make the write fail. */
    using TemporaryFileMaker = std::function<juce::File (const juce::File& target)>;

    /** Writes size bytes at data to target as described above; true on success. */
    static bool replaceFileContent (const juce::File& target, const void* data, size_t size,
                                    const TemporaryFileMaker& makeTemporary = {});

    /** A new hidden name in the target's folder. */
    static juce::File temporaryFileBeside (const juce::File& target);
};
