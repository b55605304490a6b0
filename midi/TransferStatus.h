#pragma once

#include <JuceHeader.h>

/** Names one transfer - and the request that starts it - from the moment it is placed until
    it has ended. Never 0 (0 means "none") and never used twice while the program runs. */
using TransferId = juce::uint64;

/**
    What the engine tells the window about its transfers and its waiting request, in one
    snapshot the window reads on its 40 ms timer: the one hand-over of this kind from the
    engine to the user interface.

    A transfer is a paced send to the synthesizer (a patch, a bank, a restore, firmware)
    or an awaited reply from it (a bank, a backup, setup data, a single item). Its total is
    known from the start: the schedule for a send, the expected packets for a reply.
*/
struct TransferStatus
{
    /** A new identity, unique in the process. Any thread. */
    static TransferId newId() noexcept;

    /** A transfer runs. */
    bool running = false;
    /** Which one: what a cancel meant for it must name (MIDIProcessor::cancelTransfer). */
    TransferId id = 0;
    /** True for a send to the synthesizer, false for a reply from it. */
    bool sending = false;
    /** What is moving, e.g. "Memory restore", "Patch bank". */
    juce::String what;
    juce::int64 bytesDone = 0, bytesTotal = 0;
    /** Seconds since the transfer began, and an estimate of the seconds it still needs
        (negative when not yet known). */
    double secondsRunning = 0.0, secondsLeft = -1.0;
    /** Stopping it part-way needs the user's confirmation (a firmware upload). */
    bool confirmCancel = false;

    /** The name of the request that waits to be sent, or empty when none waits. */
    juce::String pendingRequest;
    /** Its identity (0 when none waits): what withdrawing it must name. */
    TransferId pendingId = 0;

    /** 0..1 of the transfer done. */
    double getFraction() const noexcept;

    /** What runs, as a sentence names it: "firmware upload", "memory restore", "patch bank
        send" for a send, "patch bank" for a reply. */
    juce::String noun() const;

    /** The share done as the user reads it: "62 %". */
    juce::String percentText() const;

    /** One line for the progress bar: what, percent, bytes done of total, time left, e.g.
        "Sending Memory restore - 42% - 1.3 of 3.1 MB - 2:41 left". */
    juce::String describe() const;

    /** The share of a payload that `done` of `total` bytes on the wire carry: a transfer is
        counted in what it carries (a 3 MB memory image), not in its 7-bit packets. With no
        payload given, the wire bytes themselves. */
    static juce::int64 payloadShare (juce::int64 done, juce::int64 total, juce::int64 payload);

    /** "1.2 of 3.1 MB", "4.1 of 5.4 kB", "120 of 354 bytes": both in the unit of the total. */
    static juce::String describeAmount (juce::int64 done, juce::int64 total);

    /** "2:41", "1:02:03", "5 s". */
    static juce::String describeDuration (double seconds);
};

/**
    How a transfer ended, or a request that never became one: one record for every identity
    handed out for a request or a paced send, kept by the engine for whoever waits on it.
*/
struct TransferOutcome
{
    enum class Result
    {
        completed,      ///< sent whole, or its reply arrived and passed its checks
        cancelled,      ///< stopped by the user part-way
        withdrawn,      ///< taken back while it still waited: nothing of it was sent
        noOutput,       ///< no output to the synthesizer was open: nothing sent
        outputClosed,   ///< the output went away part-way
        noReply,        ///< the synthesizer stopped answering; the wait was given up
        damaged,        ///< the reply failed its checks (twice, where it is asked for again)
        dropped         ///< the reply was good but the editor could not keep it
    };

    TransferId id = 0;
    /** The command request it came from (MIDIProcessor::Request), or 0 for a send placed
        directly with the transceiver. */
    int request = 0;
    /** What moved, as the progress bar named it ("Memory restore", "Patch bank"). */
    juce::String what;
    /** A send to the synthesizer, or a reply from it. */
    bool sending = false;
    Result result = Result::completed;
    /** What had moved when it ended, in what the packets carry (see TransferStatus). */
    juce::int64 bytesDone = 0, bytesTotal = 0;
    /** The line the status strip showed for its end. */
    juce::String text;

    bool succeeded() const noexcept   { return result == Result::completed; }
};
