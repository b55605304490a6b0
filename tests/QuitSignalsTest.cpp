#include "app/QuitSignals.h"
#include "model/PatchStore.h"
#include "model/PresetRecovery.h"
#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

TEST (QuitSignals, EachSignalReachesTheMessageThreadInsteadOfEndingTheProcess)
{
    for (int signalNumber : QuitSignals::signalNumbers)
    {
        SCOPED_TRACE (signalNumber);
        int received = 0;
        bool onMessageThread = false;

        {
            QuitSignals signals ([&] (int n)
            {
                received = n;
                onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            });
            ASSERT_TRUE (signals.isActive());

            std::raise (signalNumber);
            EXPECT_EQ (received, 0) << "nothing happens inside the handler";

            const auto end = juce::Time::getMillisecondCounter() + 10000;
            while (received == 0 && juce::Time::getMillisecondCounter() < end)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        EXPECT_EQ (received, signalNumber);
        EXPECT_TRUE (onMessageThread);
    }

    // Gone with the object: the former handlers are back.
    struct sigaction current {};
    ::sigaction (SIGTERM, nullptr, &current);
    EXPECT_EQ (current.sa_handler, SIG_DFL);
}

namespace
{
    /** Starts the program with HOME changed; returns its process id, or -1. */
    pid_t startProgram (const juce::File& home)
    {
        std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString() };

        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0)
                environment.emplace_back (*e);

        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string path (VAREK_APP_PATH);
        char* argv[] = { path.data(), nullptr };
        pid_t pid = -1;
        return ::posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
    }

    /** Waits for the process to end; its wait status, or -1 when it did not end in time (it is
        then killed). */
    int waitForExit (pid_t pid, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        int status = 0;

        while (juce::Time::getMillisecondCounter() < end)
        {
            if (::waitpid (pid, &status, WNOHANG) == pid)
                return status;

            juce::Thread::sleep (20);
        }

        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        return -1;
    }
}

TEST (QuitSignals, TermEndsTheProgramAlongItsNormalQuitPathAndKeepsUnstoredEdits)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb when there is none)";

    TemporaryFolder home;
    const auto folder = home.getChildFile (".VarekEdit");
    folder.createDirectory();

    // Edits a previous run left: the program starts by asking about them, and a signal
    // arrives while it asks.
    PatchStore factory;
    PatchStore::EditedPreset edit { 3, {} };
    factory.getStoredPatch (3, edit.patch);
    edit.patch.writeU8 (600, edit.patch.readU8 (600) ^ 0x21);
    edit.patch.reseal();
    const auto recovery = PresetRecovery::encode ({ edit });
    const auto recoveryFile = folder.getChildFile ("presetEdits.recovery");
    recoveryFile.replaceWithData (recovery.getData(), recovery.getSize());

    const pid_t pid = startProgram (home.get());
    ASSERT_GT (pid, 0);

    // Up and running: the settings file appears about a second after the window took its size.
    const auto settings = folder.getChildFile ("VarekEdit.settings");
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    while (! settings.existsAsFile() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (50);
    ASSERT_TRUE (settings.existsAsFile());

    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    const int status = waitForExit (pid, 30000);

    ASSERT_NE (status, -1) << "the program did not end";
    ASSERT_TRUE (WIFEXITED (status)) << "ended by the signal itself, not by quitting";
    EXPECT_EQ (WEXITSTATUS (status), 0);

    // The edits are still there for the next start.
    juce::MemoryBlock after;
    ASSERT_TRUE (recoveryFile.loadFileAsData (after));
    const auto kept = PresetRecovery::decode (after);
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].index, 3);
    EXPECT_EQ (0, std::memcmp (kept[0].patch.bytes, edit.patch.bytes, PATCH_SIZE));
}
