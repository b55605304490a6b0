#pragma once

/**
    The timing of a slow MIDI cable: bytes go through one after another at a
    fixed byte rate, so a message is through once every byte before it and its
    own bytes have passed.

    Pure arithmetic on the times it is given; a rate of 0 means no limit.
*/
class SimCable
{
public:
    /** Bytes per second; 0 (the default) lets every message through at once. 3125 is a DIN cable. */
    void setByteRate (double bytesPerSecond) noexcept;
    double getByteRate() const noexcept { return byteRate; }

    /** A message of `size` bytes handed to the cable at `nowMs`: returns the moment its last
        byte is through, and keeps the cable busy until then. */
    double schedule (double nowMs, int size) noexcept;

    /** The moment the cable has carried everything scheduled so far. */
    double getBusyUntil() const noexcept { return busyUntil; }

    /** Forgets the backlog (what a pulled plug does). */
    void reset() noexcept { busyUntil = 0.0; }

private:
    double byteRate = 0.0;
    double busyUntil = 0.0;
};
