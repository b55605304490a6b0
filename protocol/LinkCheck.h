#pragma once

#include <JuceHeader.h>
#include "model/PatchRecord.h"
#include "protocol/EngineSettings.h"
#include "protocol/MIDIProcessor.h"

#include <functional>
#include <vector>

/**
    "Check the link": finds the fastest send rate at which data reach the synthesizer whole.

    Some USB-MIDI cables and interfaces drop or skip bytes of long SysEx messages sent too
    fast; a rate too fast for the cable shows up much later as a damaged backup. The check
    reads the device information (the round trip of a short request), reads the sound the
    synthesizer plays (its edit buffer), then at each send rate from "fastest" down sends a
    test patch to the edit buffer and reads it back byte for byte, a few rounds per rate. It
    stops at the first rate that passes every round. The test patches go to the edit buffer
    only, under a program number beyond the stored presets, so no stored preset or memory is
    touched; at the end - passed, failed or cancelled - the sound read at the start is put
    back and read again to make sure, and the engine's own send rate is set back.

    It drives the engine through its ordinary requests with ReplyDestination::linkCheck;
    whoever listens to the engine hands it the replies and ends addressed to it
    (dataReceived, transferEnded) and calls tick() on the engine's timer, where the steps
    that waited for the engine to be free are taken.

    Message thread only, like the engine's listener.
*/
class LinkCheck
{
public:
    /** What went wrong in a round. */
    enum class Problem
    {
        none,
        notTaken,   ///< the synthesizer kept the sound it had: the test patch did not arrive whole
        changed,    ///< what came back differs from what was sent
        checksum,   ///< the reply failed its checksum
        length,     ///< the reply had the wrong length
        noReply,    ///< nothing came back
        notSent     ///< the test patch could not be sent (the output closed)
    };

    /** "passed", or what went wrong ("checksum error in the reply"). */
    static juce::String describe (Problem problem);

    /** One send rate tried. */
    struct RateResult
    {
        int choice = 0;            ///< send-rate choice, 1 (fastest) .. 7 (slowest)
        int roundsPassed = 0;
        int roundsTried = 0;
        Problem problem = Problem::none;

        bool passed() const noexcept   { return roundsTried > 0 && problem == Problem::none; }
    };

    struct Report
    {
        bool finished = false;
        bool cancelled = false;
        /** Why the check could not run at all ("No synthesizer..."); empty when it ran. */
        juce::String failure;
        /** The device information, in a line or two. */
        juce::String device;
        /** The round trip of the device information request, in ms (negative: not measured). */
        double roundTripMs = -1.0;
        std::vector<RateResult> rates;
        /** The rate found: send-rate choice 1..7, or 0 when none carried the data whole. */
        int chosenChoice = 0;
        /** The sound the synthesizer played before is back (checked by reading it again). */
        bool restored = false;
        /** The synthesizer's sound was changed at all (a test patch was sent). */
        bool synthTouched = false;

        /** The report as the user reads and copies it. */
        juce::String toText() const;
    };

    struct Options
    {
        /** The settings the engine runs with: each rate tried changes only their send rate,
            and they are applied again as they are when the check ends. */
        EngineSettings settings;
        /** Rounds a rate must pass. */
        int rounds = 3;
        /** Milliseconds on a steady clock, for the round trip (none: the hi-res counter). */
        std::function<double()> clock;
    };

    /** The program number the test patches are sent under: beyond the stored presets, so
        the synthesizer takes them as its sound only. */
    static constexpr juce::uint8 soundOnlyProgram = 127;

    /** Send-rate choices, fastest first. */
    static constexpr int fastestChoice = 1, slowestChoice = 7;

    LinkCheck (MIDIProcessor& engine, Options options);
    ~LinkCheck();

    /** Begins; false (and the report says why) when no synthesizer output is open. */
    bool start();

    /** Stops trying rates: what runs is stopped, then the synthesizer's sound is put back.
        Nothing more to stop once it is putting the sound back. */
    void cancel();

    bool isRunning() const noexcept              { return step != Step::idle && step != Step::done; }
    bool isFinished() const noexcept             { return step == Step::done; }

    /** 0..1 of the work, for a progress bar. */
    double getProgress() const noexcept;

    /** What it does now, in a few words ("Trying \"fast\", round 2 of 3"). */
    juce::String getStepText() const;

    const Report& getReport() const noexcept     { return report; }

    /** The engine's listener hands over what is addressed to the check. */
    void dataReceived (ReplyDestination destination, int replyKind, const juce::uint8* data, int size);
    void transferEnded (const TransferOutcome& outcome);

    /** Takes the steps that waited for the engine to be free; the engine's timer calls it. */
    void tick();

    /** Called once when the check has finished (passed, failed, cancelled or could not run). */
    std::function<void()> onFinished;

    /** The name the send-rate box shows for a choice ("fastest" .. "slowest"). */
    static juce::String rateName (int choice);

private:
    enum class Step
    {
        idle,
        askDevice, awaitDevice,
        askOriginal, awaitOriginal,
        sendTest, awaitTest,
        sendOriginal, awaitOriginal2,
        done
    };

    void useRate (int choice);
    void placeRequest (Step waiting, std::function<TransferId()> place);
    void roundEnded (Problem problem);
    void beginRestore();
    void finish();
    double now() const;
    tAllParams makeTestPatch() const;

    MIDIProcessor& engine;
    Options options;
    Report report;
    Step step = Step::idle;

    TransferId placedId = 0;
    double placedAt = 0.0;
    juce::MemoryBlock received;
    bool receivedPatch = false;

    tAllParams original {}, sent {}, previous {};
    bool originalKnown = false;
    int choice = fastestChoice, round = 0;
    int restoreAttempts = 0;
    bool cancelRequested = false;

    JUCE_DECLARE_NON_COPYABLE (LinkCheck)
};
