#pragma once

#include <JuceHeader.h>

/** A fresh empty folder under the system's temporary folder, deleted with everything in it. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        // Tests run as parallel processes: a name picked by looking for a free one can be
        // picked by two of them at once, so each folder gets a name nobody else can.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("varekTest_" + juce::Uuid().toString()))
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
