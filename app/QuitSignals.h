#pragma once

#include <JuceHeader.h>
#include <csignal>
#include <functional>

/**
    Turns SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C in the terminal that started the
    program, a closed terminal) into a call on the message thread, so that the program
    quits along its normal path and writes what it keeps instead of dying on the spot.

    The handler itself only writes the signal's number into a pipe, which is all a signal
    handler may safely do; the message loop watches the pipe and makes the call. One object
    at a time; the signals' former handlers come back when it goes.
*/
class QuitSignals
{
public:
    /** Installs the handlers; onSignal runs on the message thread with the signal's number. */
    explicit QuitSignals (std::function<void (int signalNumber)> onSignal);
    ~QuitSignals();

    /** True when the handlers are in place (the pipe could be made). */
    bool isActive() const noexcept              { return active; }

    /** The signals handled. */
    static constexpr int signalNumbers[] = { SIGTERM, SIGINT, SIGHUP };

private:
    static void handleSignal (int signalNumber);
    void readPipe();

    std::function<void (int)> callback;
    int pipeEnds[2] = { -1, -1 };
    struct sigaction previous[3] {};
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
