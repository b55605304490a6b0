#pragma once

#include <JuceHeader.h>
#include "midi/TransferStatus.h"
#include <functional>

/**
    Shows how a transfer goes on the error stream: on a terminal a bar redrawn in place,
    with the time left; otherwise a plain line at every tenth done, so a log stays short.
*/
class ProgressReporter
{
public:
    /** The clock gives seconds (none: the high-resolution counter); it times the transfer. */
    ProgressReporter (juce::OutputStream& stream, bool isTerminal, bool quiet,
                      std::function<double()> secondsClock = {});
    ~ProgressReporter();

    /** Called with every status the engine reports (about 25 times a second). */
    void update (const TransferStatus& status);

    /** Ends a bar left on the line, so what follows starts on a line of its own. */
    void finish();

    /** The transfer shown went through whole: its bar (or line) ends at 100 % with the total
        and the time it took, e.g. "[####...]  100%  Memory restore  3.1 MB in 4:12", as the
        last status seen before the end is always short of it. Then as finish(). */
    void complete();

    /** The bar for a status, e.g. "[#########-----------]  45%  Memory restore  1.4 of 3.1 MB  0:21 left". */
    static juce::String barLine (const TransferStatus& status, int barWidth = 30);

private:
    juce::OutputStream& out;
    const bool terminal, quiet;
    std::function<double()> clock;
    TransferStatus last;
    double startedAt = 0.0;
    bool anyShown = false;
    bool barShown = false;
    juce::String lastWhat;
    int lastTenth = -1;
    juce::String lastBar;
};
