#pragma once

#include <JuceHeader.h>
#include <functional>
#include <memory>

/**
    One editor per settings folder. The first start takes the folder's lock and listens;
    a second start with the same folder finds the lock taken, hands its command line to
    the running editor and ends, so two editors never write the same settings and preset
    bank, and a file opened from the file manager goes to the editor already open.

    The running editor listens on a loopback port. The port and a random key are kept in
    the folder's subfolder "instance", which only its owner may enter; a command line
    counts only with the key in front of it, so no other user can hand anything over.
    What arrives is a command line and nothing more. Lines are delivered on the message
    thread, as JUCEApplication::anotherInstanceStarted does where the framework carries
    them itself.
*/
class InstanceHandOver
{
public:
    explicit InstanceHandOver (const juce::File& settingsFolder);
    ~InstanceHandOver();

    enum class Role
    {
        first,        ///< this is the only editor for the folder; it now listens
        handedOver,   ///< another editor runs and has the command line
        unreachable,  ///< another editor runs but could not be reached
        alone         ///< the folder cannot hold a lock or a port file: this editor runs unguarded
    };

    /** Takes the lock, or hands the command line to the editor holding it. While this object
        lives as the first, every command line a later start sends reaches onCommandLine. */
    Role start (const juce::String& commandLine, std::function<void (const juce::String&)> onCommandLine);

    /** The folder that holds the lock and the port file. */
    juce::File getInstanceFolder() const        { return instanceFolder; }

private:
    class Listener;

    juce::File instanceFolder;
    std::unique_ptr<juce::InterProcessLock> lock;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceHandOver)
};
