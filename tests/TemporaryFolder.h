#pragma once

#include <JuceHeader.h>

/** A fresh empty folder under the system's temporary folder, deleted with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("varekTest", {}, false))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder()  { folder.deleteRecursively(); }

    const juce::File& get() const noexcept                        { return folder; }
    juce::File getChildFile (const juce::String& name) const      { return folder.getChildFile (name); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
