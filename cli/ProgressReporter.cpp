/*
 * Turns the stream of transfer statuses into a redrawn bar or a few log lines. update() remembers
 * the last running status, complete() draws that one again as full, and finish() only ends an open
 * bar line, which the destructor does too.
 */
#include "cli/ProgressReporter.h"

ProgressReporter::ProgressReporter (juce::OutputStream& stream, bool isTerminal, bool beQuiet,
                                    std::function<double()> secondsClock)
    : out (stream), terminal (isTerminal), quiet (beQuiet), clock (std::move (secondsClock))
{
    if (! clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; };
}

ProgressReporter::~ProgressReporter()
{
    finish();
}

juce::String ProgressReporter::barLine (const TransferStatus& status, int barWidth)
{
    const double fraction = juce::jlimit (0.0, 1.0, status.getFraction());
    // At a fraction of 0.4 and a width of 30 this gives 12 marks and 18 dashes.
    const int filled = juce::roundToInt (fraction * barWidth);

    juce::String line ("[");
    line << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", barWidth - filled) << "] "
         << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << "%  "
         << status.what << "  " << TransferStatus::describeAmount (status.bytesDone, status.bytesTotal);

    // A negative time means there is no estimate, and the field is left out.
    if (status.secondsLeft >= 0.0)
        line << "  " << TransferStatus::describeDuration (status.secondsLeft) << " left";

    return line;
}

void ProgressReporter::update (const TransferStatus& status)
{
    // A status that is not running is dropped here, so it cannot replace the one complete() needs.
    if (quiet || ! status.running)
        return;

    // A new transfer: timed from when the engine began it.
    if (! anyShown || status.what != last.what || status.sending != last.sending || status.bytesDone < last.bytesDone)
        startedAt = clock() - status.secondsRunning;

    last = status;
    anyShown = true;

    if (terminal)
    {
        const auto line = barLine (status);

        if (line != lastBar)
        {
            // Padded so a shorter line covers the end of a longer one.
            out << "\r" << line.paddedRight (' ', lastBar.length());
            out.flush();
            lastBar = line;
            barShown = true;
        }

        return;
    }

    // Cut down, not rounded: 0.37 gives 3 and prints 30%.
    const int tenth = juce::jlimit (0, 10, (int) (status.getFraction() * 10.0));

    if (status.what != lastWhat)
    {
        lastWhat = status.what;
        // No tenth equals -1, so the first status of a new name prints even at 0%.
        lastTenth = -1;
    }

    if (tenth != lastTenth)
    {
        lastTenth = tenth;
        out << (status.sending ? "Sending " : "Receiving ") << status.what << ": " << juce::String (tenth * 10) << "% ("
            << TransferStatus::describeAmount (status.bytesDone, status.bytesTotal) << ")\n";
        out.flush();
    }
}

void ProgressReporter::complete()
{
    if (quiet || ! anyShown)
        return;

    auto whole = last;
    whole.bytesDone = whole.bytesTotal;
    const auto took = TransferStatus::describeDuration (juce::jmax (0.0, clock() - startedAt));
    // Keeps what follows " of ": "3.1 of 3.1 MB" becomes "3.1 MB".
    const auto total = TransferStatus::describeAmount (whole.bytesTotal, whole.bytesTotal)
                           .fromFirstOccurrenceOf (" of ", false, false);

    if (terminal)
    {
        // With no time left shown, the amount is the bar's last field, so cutting at the last
        // double space removes just that, and the total and time take its place.
        whole.secondsLeft = -1.0;
        const auto line = barLine (whole).upToLastOccurrenceOf ("  ", false, false) + "  " + total + " in " + took;
        out << "\r" << line.paddedRight (' ', lastBar.length()) << "\n";
    }
    else
    {
        out << (whole.sending ? "Sending " : "Receiving ") << whole.what << ": 100% (" << total << " in " << took << ")\n";
    }

    out.flush();
    barShown = false;
    lastBar.clear();
    // The next status then counts as a new transfer with its own start time.
    anyShown = false;
    lastTenth = -1;
    lastWhat.clear();
}

void ProgressReporter::finish()
{
    // Only a terminal bar sets this, so after plain lines or complete() nothing is written.
    if (barShown)
    {
        out << "\n";
        out.flush();
        barShown = false;
        lastBar.clear();
    }
}
