#include "app/InstanceHandOver.h"
#include <sys/stat.h>

namespace
{
    // A command line is a few paths; anything much longer is not one of ours.
    constexpr size_t largestMessage = 256 * 1024;
    constexpr int connectTimeoutMs = 2000;
    constexpr juce::uint32 magic = 0x56724564;   // "VrEd"
    const char* const loopback = "127.0.0.1";

    /** A key nobody can guess, from the system's random source. */
    juce::String makeKey()
    {
        juce::MemoryBlock bytes;
        juce::FileInputStream in (juce::File ("/dev/urandom"));

        if (! in.openedOk() || in.readIntoMemoryBlock (bytes, 16) != 16)
            return {};

        return juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
    }

    /** One connection from a later start: takes one keyed command line. */
    class Incoming : public juce::InterprocessConnection
    {
    public:
        Incoming (const juce::String& keyToExpect, std::function<void (const juce::String&)> handler)
            : juce::InterprocessConnection (true, magic), key (keyToExpect), onCommandLine (std::move (handler)) {}

        ~Incoming() override    { disconnect(); }

        void connectionMade() override {}
        void connectionLost() override {}

        void messageReceived (const juce::MemoryBlock& message) override
        {
            if (message.getSize() > largestMessage)
                return;

            const auto text = message.toString();

            if (key.isEmpty() || text.upToFirstOccurrenceOf ("\n", false, false) != key)
                return;

            if (onCommandLine != nullptr)
                onCommandLine (text.fromFirstOccurrenceOf ("\n", false, false));
        }

    private:
        const juce::String key;
        std::function<void (const juce::String&)> onCommandLine;
    };

    class Outgoing : public juce::InterprocessConnection
    {
    public:
        Outgoing() : juce::InterprocessConnection (false, magic) {}
        ~Outgoing() override    { disconnect(); }

        void connectionMade() override {}
        void connectionLost() override {}
        void messageReceived (const juce::MemoryBlock&) override {}
    };
}

/** Waits on the loopback port (a blocking accept: no wake-ups while nobody calls). */
class InstanceHandOver::Listener : public juce::InterprocessConnectionServer
{
public:
    Listener (const juce::String& keyToExpect, std::function<void (const juce::String&)> handler)
        : key (keyToExpect), onCommandLine (std::move (handler)) {}

    ~Listener() override
    {
        stop();
        const juce::ScopedLock sl (lock);
        connections.clear();
    }

    juce::InterprocessConnection* createConnectionObject() override
    {
        const juce::ScopedLock sl (lock);

        // Connections that have finished are let go as new ones come.
        for (int i = connections.size(); --i >= 0;)
            if (! connections[i]->isConnected())
                connections.remove (i);

        return connections.add (new Incoming (key, onCommandLine));
    }

private:
    const juce::String key;
    std::function<void (const juce::String&)> onCommandLine;
    juce::CriticalSection lock;
    juce::OwnedArray<juce::InterprocessConnection> connections;
};

InstanceHandOver::InstanceHandOver (const juce::File& settingsFolder)
    : instanceFolder (settingsFolder.getChildFile ("instance"))
{
}

InstanceHandOver::~InstanceHandOver()
{
    listener.reset();

    if (lock != nullptr)
        instanceFolder.getChildFile ("port").deleteFile();

    lock.reset();
}

InstanceHandOver::Role InstanceHandOver::start (const juce::String& commandLine,
                                                std::function<void (const juce::String&)> onCommandLine)
{
    // Only the owner may enter the folder, so nobody else can read the key or take the lock.
    if (! instanceFolder.createDirectory()
         || ::chmod (instanceFolder.getFullPathName().toRawUTF8(), S_IRWXU) != 0)
        return Role::alone;

    const auto portFile = instanceFolder.getChildFile ("port");
    lock = std::make_unique<juce::InterProcessLock> (instanceFolder.getChildFile ("lock").getFullPathName());

    if (lock->enter (0))
    {
        const auto key = makeKey();
        listener = std::make_unique<Listener> (key, std::move (onCommandLine));

        if (key.isNotEmpty() && listener->beginWaitingForSocket (0, loopback)
             && portFile.replaceWithText (juce::String (listener->getBoundPort()) + " " + key))
            return Role::first;

        listener.reset();
        return Role::alone;
    }

    lock.reset();

    // The first editor writes the port file just after taking the lock: a start in that
    // moment waits for it.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) connectTimeoutMs;

    while (! portFile.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);

    const auto portAndKey = juce::StringArray::fromTokens (portFile.loadFileAsString(), " ", {});
    const int port = portAndKey[0].getIntValue();
    const auto message = portAndKey[1] + "\n" + commandLine;
    Outgoing sender;

    if (portAndKey.size() == 2 && port > 0 && port < 65536
         && sender.connectToSocket (loopback, port, connectTimeoutMs)
         && sender.sendMessage (juce::MemoryBlock (message.toRawUTF8(), message.getNumBytesAsUTF8())))
        return Role::handedOver;

    return Role::unreachable;
}
