#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    /** Starts the command-line tool in a folder with its standard error going to a file; its
        process id, or -1. */
    pid_t startTool (const juce::File& folder, const juce::File& errorFile, std::vector<std::string> args)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errorFile.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

        std::string path (VAREK_CLI_PATH);
        std::vector<char*> argv { path.data() };
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        // Relative names are taken from the folder the tool starts in.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        folder.setAsCurrentWorkingDirectory();
        pid_t pid = -1;
        const bool started = ::posix_spawn (&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        previous.setAsCurrentWorkingDirectory();
        posix_spawn_file_actions_destroy (&actions);
        return started ? pid : -1;
    }
}

TEST (CommandLineSignal, CtrlCDuringABackupEndsWithTheInterruptedCodeAndNoFile)
{
    TemporaryFolder folder;
    const auto errors = folder.getChildFile ("errors.txt");
    const pid_t pid = startTool (folder.get(), errors, { "--demo", "backup", "memory.dat" });
    ASSERT_GT (pid, 0);

    // Once the backup is arriving (the first progress line), the user presses Ctrl-C.
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (! errors.loadFileAsString().contains ("Receiving") && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);

    const bool arriving = errors.loadFileAsString().contains ("Receiving");
    ASSERT_EQ (::kill (pid, SIGINT), 0);

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (arriving) << errors.loadFileAsString();
    ASSERT_TRUE (WIFEXITED (status)) << "ended by the signal itself, not by the tool";
    EXPECT_EQ (WEXITSTATUS (status), 130);
    EXPECT_TRUE (errors.loadFileAsString().contains ("varekedit-cli: interrupted: stopped receiving the memory backup at "))
        << errors.loadFileAsString();

    // No file, whole or half, and no temporary file.
    const auto left = folder.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    ASSERT_EQ (left.size(), 1) << left[left.size() - 1].getFullPathName();
    EXPECT_EQ (left[0], errors);
}
