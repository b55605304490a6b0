#include "model/FileReplacer.h"

#include <cstdio>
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
    return juce::TemporaryFile (target, juce::TemporaryFile::useHiddenFile).getFile();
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
        juce::FileOutputStream out (temporary, 16384);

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

    const bool replaced = written && std::rename (temporary.getFullPathName().toRawUTF8(),
                                                  target.getFullPathName().toRawUTF8()) == 0;

    if (! replaced)
    {
        temporary.deleteFile();
        return false;
    }

    syncFolder (target.getParentDirectory());
    return true;
}
