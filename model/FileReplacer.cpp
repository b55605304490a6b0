#include "model/FileReplacer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Makes a finished rename survive a power cut: the folder entry is on disk too.
    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
}

juce::File FileReplacer::temporaryFileBeside (const juce::File& target)
{
    const auto prefix = "." + target.getFileName() + "." + juce::String ((int) ::getpid()) + "-";

    for (;;)
    {
        const auto candidate = target.getSiblingFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                                      + ".tmp");
        if (! candidate.exists())
            return candidate;
    }
}

bool FileReplacer::isTemporaryFileOf (const juce::File& file, const juce::File& target)
{
    if (file.getParentDirectory() != target.getParentDirectory())
        return false;

    const auto prefix = "." + target.getFileName() + ".";
    const auto name = file.getFileName();

    if (! name.startsWith (prefix) || ! name.endsWith (".tmp"))
        return false;

    // The process number, a hyphen, and the random part in hexadecimal.
    const auto middle = name.substring (prefix.length(), name.length() - 4);
    const auto pid = middle.upToFirstOccurrenceOf ("-", false, false);
    const auto random = middle.fromFirstOccurrenceOf ("-", false, false);
    return pid.isNotEmpty() && pid.containsOnly ("0123456789")
        && random.isNotEmpty() && random.containsOnly ("0123456789abcdef");
}

int FileReplacer::removeStaleTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    if (target == juce::File() || ! folder.isDirectory())
        return 0;

    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "." + target.getFileName() + ".*.tmp",
                                                            juce::File::findFiles))
    {
        const auto file = entry.getFile();

        if (! isTemporaryFileOf (file, target))
            continue;

        // Still being written when its writer runs (a second copy of the program saving the
        // same file; or a process that took over the number, which only delays the removal).
        const auto pid = (pid_t) file.getFileName().fromFirstOccurrenceOf ("." + target.getFileName() + ".", false, false)
                                                   .getIntValue();
        const bool writerRuns = pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);

        if (! writerRuns && file.deleteFile())
            ++removed;
    }

    return removed;
}

bool FileReplacer::replaceFileContent (const juce::File& target, const void* data, size_t size,
                                       const TemporaryFileMaker& makeTemporary)
{
    if (target == juce::File() || target.isDirectory() || (data == nullptr && size > 0))
        return false;

    const auto temporary = makeTemporary ? makeTemporary (target) : temporaryFileBeside (target);

    if (temporary == juce::File() || temporary == target)
        return false;

    bool written = false;

    {
        // Unbuffered: a buffered stream takes a small write into memory and reports success,
        // and the short write that a full disk or a file size limit makes of it later, when
        // the buffer goes out, is never reported. Each write here reaches the file at once,
        // and its result is checked.
        juce::FileOutputStream out (temporary, 0);

        // A fresh temporary file is empty; anything already there is cut off first.
        const bool empty = out.openedOk()
                            && (out.getPosition() == 0 || (out.setPosition (0) && out.truncate().wasOk()));

        if (empty)
        {
            written = size == 0 || out.write (data, size);
            out.flush();   // also waits until the data is on the disk
            written = written && out.getStatus().wasOk() && out.getPosition() == (juce::int64) size;
        }
    }

    // What the disk holds, not what the stream counted.
    written = written && temporary.getSize() == (juce::int64) size;

    const bool replaced = written && std::rename (temporary.getFullPathName().toRawUTF8(),
                                                  target.getFullPathName().toRawUTF8()) == 0;

    if (! replaced)
    {
        temporary.deleteFile();
        return false;
    }

    syncFolder (target.getParentDirectory());
    removeStaleTemporaries (target);
    return true;
}

bool FileReplacer::checkCanWrite (const juce::File& target, juce::int64 size, juce::String& reason)
{
    const auto folder = target.getParentDirectory();

    if (target.isDirectory())
    {
        reason = "it is a folder";
        return false;
    }

    if (! folder.isDirectory())
    {
        reason = folder.exists() ? folder.getFullPathName() + " is not a folder"
                                 : "the folder " + folder.getFullPathName() + " does not exist";
        return false;
    }

    const auto temporary = temporaryFileBeside (target);
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    int error = fd < 0 ? errno : 0;

    if (fd >= 0)
    {
        // The room for the whole file, so that a full disk shows now and not after the transfer.
        if (size > 0)
            error = ::posix_fallocate (fd, 0, (off_t) size);

        // A file system without reservations says so; that is no reason to refuse.
        if (error == EOPNOTSUPP || error == EINVAL)
            error = 0;

        ::close (fd);
        ::unlink (temporary.getFullPathName().toRawUTF8());
    }

    switch (error)
    {
        case 0:
            return true;

        case EACCES:
        case EPERM:
            reason = "no permission to write in " + folder.getFullPathName();
            break;

        case EROFS:
            reason = folder.getFullPathName() + " is read-only";
            break;

        case ENOSPC:
        case EDQUOT:
            reason = "no room on the disk for " + juce::File::descriptionOfSizeInBytes (size);
            break;

        case EFBIG:
            reason = "a file of " + juce::File::descriptionOfSizeInBytes (size) + " is larger than this program may write";
            break;

        default:
            reason = std::strerror (error);
            break;
    }

    return false;
}
