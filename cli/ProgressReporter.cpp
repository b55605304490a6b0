#include "cli/ProgressReporter.h"

ProgressReporter::ProgressReporter (juce::OutputStream& stream, bool isTerminal, bool beQuiet)
    : out (stream), terminal (isTerminal), quiet (beQuiet)
{
}

ProgressReporter::~ProgressReporter()
{
    finish();
}

juce::String ProgressReporter::barLine (const TransferStatus& status, int barWidth)
{
    const double fraction = juce::jlimit (0.0, 1.0, status.getFraction());
    const int filled = juce::roundToInt (fraction * barWidth);

    juce::String line ("[");
    line << juce::String::repeatedString ("#", filled) << juce::String::repeatedString ("-", barWidth - filled) << "] "
         << juce::String (juce::roundToInt (fraction * 100.0)).paddedLeft (' ', 3) << "%  "
         << status.what << "  " << TransferStatus::describeAmount (status.bytesDone, status.bytesTotal);

    if (status.secondsLeft >= 0.0)
        line << "  " << TransferStatus::describeDuration (status.secondsLeft) << " left";

    return line;
}

void ProgressReporter::update (const TransferStatus& status)
{
    if (quiet || ! status.running)
        return;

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

    const int tenth = juce::jlimit (0, 10, (int) (status.getFraction() * 10.0));

    if (status.what != lastWhat)
    {
        lastWhat = status.what;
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

void ProgressReporter::finish()
{
    if (barShown)
    {
        out << "\n";
        out.flush();
        barShown = false;
        lastBar.clear();
    }
}
