#pragma once

#include <JuceHeader.h>

/**
    A cable that cannot keep up with SysEx sent too fast, as some USB-MIDI cables and
    interfaces cannot: now and then a byte of a message that came too soon after the one
    before is lost.

    How fast the editor sends is read from the messages themselves: a paced message carries
    the moment it was due as its time stamp, and the editor spaces its paced messages by
    twice their length at its rate, so a message that follows the one before sooner than the
    chosen send rate would have spaced it came faster than that rate. Messages sent at once
    (time stamp 0) are never measured and never lose a byte.

    Pure logic on the messages it is given; not thread-safe (the simulator serialises it).
*/
class SimLossyLink
{
public:
    /** Messages sent faster than send-rate choice `rateChoice` (1 fastest .. 7 slowest) lose
        a byte now and then; 0 (the default) loses nothing. Choice 1 loses nothing either:
        the editor sends nothing faster. */
    void setLossyAbove (int rateChoice) noexcept;
    int getLossyAbove() const noexcept                  { return lossyAbove; }

    /** One message from the editor, as the synthesizer receives it: a byte short when it came
        too fast and its turn to lose one has come. */
    juce::MidiMessage carry (const juce::MidiMessage& message);

    /** Bytes lost so far. */
    int getBytesDropped() const noexcept                { return bytesDropped; }

    /** One message in this many that come too fast loses a byte. */
    static constexpr int dropEvery = 8;

    /** The pace, in bytes per second, of the editor's paced messages at a send-rate choice. */
    static double paceOfChoice (int rateChoice) noexcept;

private:
    int lossyAbove = 0;
    double limitBytesPerSecond = 0.0;
    double lastStamp = 0.0;
    int lastLength = 0;
    int tooFast = 0;
    int bytesDropped = 0;
};
