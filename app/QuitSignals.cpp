/*
 * Carries a signal from its handler to the message thread through a pipe. The handler writes the
 * signal's number to one end, and the event loop calls readPipe() when the other end has data. The
 * handler is static and finds the pipe through signalPipe, which is why only one object can be
 * installed at a time.
 */
#include "app/QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // The write end of the pipe, read by the handler; -1 while no object is installed.
    std::atomic<int> signalPipe { -1 };
}

QuitSignals::QuitSignals (std::function<void (int)> onSignal)
    : callback (std::move (onSignal))
{
    jassert (signalPipe.load() < 0);   // one at a time

    if (::pipe (pipeEnds) != 0)
        return;

    // Neither end ever blocks: a full pipe only drops a signal that is already waiting.
    for (int fd : pipeEnds)
    {
        ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
    }

    // Set before the handlers are installed, so that the first signal already finds the pipe.
    signalPipe = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { readPipe(); });

    struct sigaction action {};
    action.sa_handler = &QuitSignals::handleSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (size_t i = 0; i < std::size (signalNumbers); ++i)
        ::sigaction (signalNumbers[i], &action, &previous[i]);

    active = true;
}

QuitSignals::~QuitSignals()
{
    if (! active)
    {
        for (int fd : pipeEnds)
            if (fd >= 0)
                ::close (fd);
        return;
    }

    // The former handlers return first; only then is the pipe withdrawn and closed, so later
    // signals do not reach it.
    for (size_t i = 0; i < std::size (signalNumbers); ++i)
        ::sigaction (signalNumbers[i], &previous[i], nullptr);

    signalPipe = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

void QuitSignals::handleSignal (int signalNumber)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int savedErrno = errno;
    const int fd = signalPipe.load();

    if (fd >= 0)
    {
        const auto byte = (unsigned char) signalNumber;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    errno = savedErrno;
}

void QuitSignals::readPipe()
{
    unsigned char bytes[16];
    int first = 0;

    for (;;)
    {
        const auto n = ::read (pipeEnds[0], bytes, sizeof (bytes));

        if (n <= 0)
            break;

        // Signals that wait together make one call, with the earliest number: bytes 15 and 2 give
        // callback (15). Zero can mean "none" because no signal has that number.
        if (first == 0)
            first = bytes[0];
    }

    if (first != 0 && callback)
        callback (first);
}
