/*
 * Finds the fastest send rate at which a patch comes back from the synthesizer exactly as it was
 * sent. A check reads the device information and the current sound, then sends renamed copies of
 * that sound, reads each one back and compares the bytes, moving to the next slower rate after a
 * failed round. tick() places sends and requests and retries refused ones, while dataReceived()
 * stores a reply and transferEnded() then judges it and picks the next step. Once a test patch has
 * gone out, the original sound is sent back before finish() restores the caller's engine settings.
 */
#include "protocol/LinkCheck.h"
#include "model/DeviceInfo.h"
#include "model/RecordName.h"

#include <cstring>

juce::String LinkCheck::rateName (int choice)
{
    return MIDITransceiver::sendRateName (choice);
}

juce::String LinkCheck::describe (Problem problem)
{
    switch (problem)
    {
        case Problem::none:      return "passed";
        case Problem::notTaken:  return "the test patch did not arrive whole";
        case Problem::changed:   return "what came back differs from what was sent";
        case Problem::checksum:  return "checksum error in the reply";
        case Problem::length:    return "the reply had the wrong length";
        case Problem::noReply:   return "no reply";
        case Problem::notSent:   return "the test patch could not be sent";
    }

    return {};
}

juce::String LinkCheck::Report::toText() const
{
    juce::String text;
    text << "Link check" << (cancelled ? " (cancelled)" : "") << "\n";

    // A failure ends the check before any rate is tried, so the rate and restore lines below would
    // have nothing to tell.
    if (failure.isNotEmpty())
    {
        text << failure << "\n";
        return text;
    }

    if (device.isNotEmpty())
        text << "Synthesizer: " << device << "\n";

    if (roundTripMs >= 0.0)
        text << "Round-trip time: " << juce::String (roundTripMs, 1) << " ms\n";

    for (const auto& r : rates)
    {
        text << "  " << rateName (r.choice).paddedRight (' ', 10) << " ";

        // A rate stops at its first failed round, so the number of rounds tried is also the number
        // of the one that failed: two passes and then an error read as "failed in round 3".
        if (r.passed())
            text << "passed, " << r.roundsPassed << " of " << r.roundsTried << " rounds\n";
        else
            text << "failed in round " << r.roundsTried << ": " << describe (r.problem) << "\n";
    }

    // A cancelled check without a chosen rate must not blame the cable, because slower rates may
    // not have been tried. A cancel during the restore still names the rate found before it.
    if (chosenChoice > 0)
        text << "Rate chosen: \"" << rateName (chosenChoice) << "\"\n";
    else if (! cancelled && ! rates.empty())
        text << "No rate carried the data whole: check the cable and the interface.\n";
    else
        text << "No rate chosen.\n";

    if (synthTouched)
        text << (restored ? "The synthesizer's sound was put back as it was.\n"
                          : "The synthesizer's sound could not be put back: select its preset again.\n");

    return text;
}

//==============================================================================
LinkCheck::LinkCheck (MIDIProcessor& engineToUse, Options optionsToUse)
    : engine (engineToUse), options (std::move (optionsToUse))
{
    // Zero or negative counts become one round, which also keeps the divisor in getProgress()
    // above zero.
    options.rounds = juce::jmax (1, options.rounds);
}

LinkCheck::~LinkCheck()
{
    // Never leave the engine at a rate being tried.
    if (isRunning())
        engine.updateMIDISettings (options.settings);
}

double LinkCheck::now() const
{
    return options.clock ? options.clock() : juce::Time::getMillisecondCounterHiRes();
}

void LinkCheck::useRate (int rateChoice)
{
    // Works on a copy that differs from the caller's settings in the send rate alone, so
    // options.settings stays intact for finish() and the destructor to put back.
    auto settings = options.settings;
    settings.sendRate = MIDITransceiver::sendRateForChoice (rateChoice);
    engine.updateMIDISettings (settings);
}

bool LinkCheck::start()
{
    if (isRunning())
        return false;

    report = Report();
    cancelRequested = false;
    originalKnown = false;
    restoreAttempts = 0;
    choice = fastestChoice;
    round = 0;

    if (! engine.isSynthOutputOpen())
    {
        // This way out also runs finish(), so onFinished is called before start() returns false
        // and the reason is in the report.
        report.failure = "No synthesizer: no output to the Varek-6 is open. Connect it (Settings tab) and check again.";
        step = Step::done;
        finish();
        return false;
    }

    step = Step::askDevice;
    // The first request goes out at once; if the engine refuses it, the step stays at askDevice
    // and later ticks repeat it.
    tick();
    return true;
}

void LinkCheck::cancel()
{
    if (! isRunning() || cancelRequested)
        return;

    cancelRequested = true;
    report.cancelled = true;

    switch (step)
    {
        case Step::askDevice:
        case Step::askOriginal:
            // Nothing sent yet: nothing to put back.
            finish();
            break;

        case Step::awaitDevice:
        case Step::awaitOriginal:
            // The request may still be waiting or already be under way. Withdrawing it is tried
            // first, and the transfer is stopped only if nothing was waiting under this id.
            if (! engine.cancelPendingRequest (placedId))
                engine.cancelTransfer (placedId);
            finish();
            break;

        case Step::sendTest:
            // An earlier round may have left a test patch in the synthesizer, so beginRestore()
            // decides whether there is a sound to put back.
            beginRestore();
            break;

        case Step::awaitTest:
            // The test patch still on its way stops at a packet boundary; a request waiting
            // behind it is withdrawn. The sound goes back either way.
            engine.cancelSendTransfer();
            if (! engine.cancelPendingRequest (placedId))
                engine.cancelTransfer (placedId);
            beginRestore();
            break;

        // A restore under way is left to run to its end; the cancel is only noted in the report.
        case Step::sendOriginal:
        case Step::awaitOriginal2:
        case Step::idle:
        case Step::done:
            break;
    }
}

double LinkCheck::getProgress() const noexcept
{
    if (step == Step::done)
        return 1.0;

    const double rounds = (double) ((slowestChoice - fastestChoice + 1) * options.rounds);
    // Counts the rounds before the current one as if every faster rate had used all of its rounds.
    // With four rates of three rounds, the second round of the second rate gives 3 + 1 = 4 of 12,
    // and so 0.1 + 0.8 * 4 / 12, about 0.37. A rate that fails early makes the value jump ahead.
    const double done = (double) ((choice - fastestChoice) * options.rounds + round);

    switch (step)
    {
        case Step::idle:            return 0.0;
        case Step::askDevice:
        case Step::awaitDevice:     return 0.0;
        case Step::askOriginal:
        case Step::awaitOriginal:   return 0.05;
        case Step::sendTest:
        case Step::awaitTest:       return 0.1 + 0.8 * done / rounds;
        case Step::sendOriginal:
        case Step::awaitOriginal2:  return 0.95;
        case Step::done:            return 1.0;
    }

    return 0.0;
}

juce::String LinkCheck::getStepText() const
{
    switch (step)
    {
        case Step::idle:            return {};
        case Step::askDevice:
        case Step::awaitDevice:     return "Reading the device information";
        case Step::askOriginal:
        case Step::awaitOriginal:   return "Reading the synthesizer's sound";
        case Step::sendTest:
        case Step::awaitTest:       return "Trying \"" + rateName (choice) + "\", round " + juce::String (round + 1)
                                         + " of " + juce::String (options.rounds);
        case Step::sendOriginal:
        case Step::awaitOriginal2:  return "Putting the synthesizer's sound back";
        case Step::done:            return report.cancelled ? "Cancelled" : "Finished";
    }

    return {};
}

//==============================================================================
void LinkCheck::placeRequest (Step waiting, std::function<TransferId()> place)
{
    // Refused while another request waits (the engine's own, for a moment): tried again
    // on the next tick.
    received.reset();
    // The old reply is dropped before the new request is placed, so a transfer that ends without
    // data cannot be judged by an earlier patch.
    receivedPatch = false;
    placedAt = now();
    placedId = place();

    // An id of 0 means refused. The step then stays as it was, which is what makes tick() try
    // again.
    if (placedId != 0)
        step = waiting;
}

tAllParams LinkCheck::makeTestPatch() const
{
    // The sound the synthesizer plays, named for the rate and round: each round sends other
    // bytes than the synthesizer holds, so a patch it threw away shows on reading back.
    auto patch = original;
    // The first round of choice 2 is named "Link 2.1". The name is written before the reseal
    // because it changes the patch's bytes.
    RecordName::setName ("Link " + juce::String (choice) + "." + juce::String (round + 1), patch.bytes);
    patch.reseal();
    return patch;
}

void LinkCheck::tick()
{
    switch (step)
    {
        case Step::askDevice:
            placeRequest (Step::awaitDevice, [this] { return engine.requestDeviceInfo (ReplyDestination::linkCheck); });
            break;

        case Step::askOriginal:
            placeRequest (Step::awaitOriginal, [this] { return engine.requestPatch (ReplyDestination::linkCheck); });
            break;

        case Step::sendTest:
        case Step::sendOriginal:
        {
            // A closed output has to be caught before sending: a 0 from sendPatch() is taken as
            // busy and repeated on each tick, which would go on for as long as the port stayed
            // closed.
            if (! engine.isSynthOutputOpen())
            {
                if (step == Step::sendTest)
                    roundEnded (Problem::notSent);
                else
                    finish();
                break;
            }

            // Refused while another transfer runs: tried again on the next tick.
            const bool restoring = step == Step::sendOriginal;
            const auto patch = restoring ? original : makeTestPatch();

            if (engine.sendPatch (soundOnlyProgram, patch) == 0)
                break;

            // Set as soon as a send is accepted, even if it is later stopped or damaged, because
            // from here on the synthesizer's sound may have changed.
            report.synthTouched = true;
            sent = patch;
            // The step moves on before the read back is placed. Were it to stay at the sending
            // step after a refused request, the next tick would send the patch again.
            step = restoring ? Step::awaitOriginal2 : Step::awaitTest;
            // The read back waits behind the send; refused now, it is placed on a later tick.
            placeRequest (step, [this] { return engine.requestPatch (ReplyDestination::linkCheck); });
            break;
        }

        case Step::awaitTest:
        case Step::awaitOriginal2:
            // The read back, refused the moment the send went, placed now.
            if (placedId == 0)
                placeRequest (step, [this] { return engine.requestPatch (ReplyDestination::linkCheck); });
            break;

        case Step::idle:
        case Step::awaitDevice:
        case Step::awaitOriginal:
        case Step::done:
            break;
    }
}

void LinkCheck::dataReceived (ReplyDestination destination, int replyKind, const juce::uint8* data, int size)
{
    if (destination != ReplyDestination::linkCheck || ! isRunning() || data == nullptr || size <= 0)
        return;

    // The bytes are copied because the engine's data is valid only during this call, while
    // transferEnded() reads them later.
    received.replaceAll (data, (size_t) size);
    // Requires at least a whole patch, so the copies and comparisons in transferEnded() do not
    // read past the end of the reply.
    receivedPatch = replyKind == MIDIProcessor::replyPatch && size >= (int) sizeof (tAllParams);

    // The time runs from placing the request to receiving its data, including any wait inside the
    // engine. Refused attempts do not count, since placeRequest() restarts the clock each time.
    if (step == Step::awaitDevice && replyKind == MIDIProcessor::replyDeviceInfo)
        report.roundTripMs = now() - placedAt;
}

void LinkCheck::transferEnded (const TransferOutcome& outcome)
{
    if (! isRunning() || placedId == 0 || outcome.id != placedId)
        return;

    // Cleared before the step is handled, because the branches below may place the next request
    // through tick() and its new id must survive.
    placedId = 0;

    auto problemOf = [&outcome, this]
    {
        using R = TransferOutcome::Result;

        switch (outcome.result)
        {
            // A transfer can complete without a usable patch, for example with a reply that is too
            // short; that counts as no reply.
            case R::completed:  return receivedPatch ? Problem::none : Problem::noReply;
            case R::damaged:    return outcome.text.contains ("length") ? Problem::length : Problem::checksum;
            case R::noOutput:
            case R::outputClosed:
            case R::withdrawn:
            case R::cancelled:  return Problem::notSent;
            case R::noReply:
            case R::dropped:    return Problem::noReply;
        }

        return Problem::noReply;
    };

    switch (step)
    {
        case Step::awaitDevice:
            // The block size is checked here rather than through problemOf(), which accepts
            // patches only and would reject device information.
            if (outcome.result != TransferOutcome::Result::completed || received.getSize() < (size_t) DeviceInfo::blockSize)
            {
                report.failure = outcome.result == TransferOutcome::Result::noReply
                               ? "No synthesizer answered: the Varek-6 did not reply to a request for its device "
                                 "information. Check that it is switched on and that its SysEx input and output are enabled."
                               : "The synthesizer's device information did not arrive whole (" + outcome.text
                                 + "): the link is unreliable even for a short reply.";
                finish();
                return;
            }

            {
                juce::StringArray lines;
                lines.addLines (DeviceInfo::describe (static_cast<const juce::uint8*> (received.getData())));
                lines.trim();
                lines.removeEmptyStrings();
                juce::StringArray kept;

                for (const auto& line : lines)
                    if (line.startsWith ("Firmware version"))
                        kept.add ("Varek-6, " + line.replace (" : ", " "));

                report.device = kept.isEmpty() ? juce::String ("Varek-6") : kept.joinIntoString (", ");
            }

            step = Step::askOriginal;
            tick();
            return;

        case Step::awaitOriginal:
        {
            const auto problem = problemOf();

            if (problem != Problem::none)
            {
                report.failure = "The synthesizer's sound could not be read (" + describe (problem)
                               + "), so nothing was sent to it. Try again at a slower rate.";
                finish();
                return;
            }

            std::memcpy (original.bytes, received.getData(), sizeof (original.bytes));
            // Until the first test patch arrives, the synthesizer holds the original, so that is
            // what an ignored send would bring back.
            previous = original;
            originalKnown = true;
            choice = fastestChoice;
            round = 0;
            report.rates.push_back ({ choice, 0, 0, Problem::none });
            // The trial rate applies from here on; the device information and the original sound
            // were read with the caller's own settings.
            useRate (choice);
            step = Step::sendTest;
            tick();
            return;
        }

        case Step::awaitTest:
        {
            auto problem = problemOf();

            if (problem == Problem::none)
            {
                const auto* back = static_cast<const juce::uint8*> (received.getData());

                // The name differs in each round, which tells a lost patch from a damaged one. If
                // "Link 3.2" was sent and "Link 3.1" comes back unchanged, the synthesizer kept
                // the previous patch: notTaken. Bytes that match neither patch mean changed.
                if (std::memcmp (back, sent.bytes, sizeof (sent.bytes)) != 0)
                    problem = std::memcmp (back, previous.bytes, sizeof (previous.bytes)) == 0 ? Problem::notTaken
                                                                                             : Problem::changed;

                // Updated only after the comparison, and even when it failed, so it holds what the
                // synthesizer was last seen to have.
                std::memcpy (previous.bytes, back, sizeof (previous.bytes));
            }

            roundEnded (problem);
            return;
        }

        case Step::awaitOriginal2:
        {
            const bool back = problemOf() == Problem::none
                           && std::memcmp (received.getData(), original.bytes, sizeof (original.bytes)) == 0;

            // beginRestore() counted the first attempt, so one that fails with the count at 1 is
            // repeated, and a second failure at 2 ends the check with the sound reported as not
            // restored.
            if (back || restoreAttempts >= 2)
            {
                report.restored = back;
                finish();
                return;
            }

            // Once more at the slowest rate, which every cable carries.
            ++restoreAttempts;
            useRate (slowestChoice);
            step = Step::sendOriginal;
            tick();
            return;
        }

        case Step::idle:
        case Step::askDevice:
        case Step::askOriginal:
        case Step::sendTest:
        case Step::sendOriginal:
        case Step::done:
            break;
    }
}

// Books the round and picks what follows: another round at this rate, the restore once all rounds
// have passed, or the next slower rate. With three rounds, a failure in the second leaves two
// tried and one passed, and the next rate begins again at round 0.
void LinkCheck::roundEnded (Problem problem)
{
    auto& result = report.rates.back();
    ++result.roundsTried;

    if (problem == Problem::none)
        ++result.roundsPassed;
    else
        result.problem = problem;

    // After a cancel, cancel() starts the restore itself, so starting another round or a second
    // restore here would collide with it.
    if (cancelRequested)
        return;

    if (problem == Problem::none && result.roundsTried < options.rounds)
    {
        ++round;
        step = Step::sendTest;
        tick();
        return;
    }

    if (problem == Problem::none)
    {
        // Rates are tried from the fastest down, so the first to pass all its rounds is the
        // fastest that carried the data, and slower ones are not tried.
        report.chosenChoice = choice;
        beginRestore();
        return;
    }

    // A patch that could not be sent says nothing about the rate, so going slower would not help.
    if (problem == Problem::notSent || choice >= slowestChoice)
    {
        beginRestore();
        return;
    }

    ++choice;
    round = 0;
    // Adding an entry may move the others in memory, so result must not be used after this.
    report.rates.push_back ({ choice, 0, 0, Problem::none });
    useRate (choice);
    step = Step::sendTest;
    tick();
}

void LinkCheck::beginRestore()
{
    // With no original read, or nothing sent yet, there is no sound to put back and the check ends
    // directly.
    if (! originalKnown || ! report.synthTouched)
    {
        finish();
        return;
    }

    // At the rate just found to carry it whole, else at the slowest.
    useRate (report.chosenChoice > 0 ? report.chosenChoice : slowestChoice);
    ++restoreAttempts;
    step = Step::sendOriginal;
    tick();
}

void LinkCheck::finish()
{
    // The caller's settings and the finished state are in place before onFinished runs, so the
    // callback sees a complete report and an engine no longer at a trial rate.
    engine.updateMIDISettings (options.settings);
    step = Step::done;
    placedId = 0;
    report.finished = true;

    if (onFinished)
        onFinished();
}
