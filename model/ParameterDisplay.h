#pragma once

#include <JuceHeader.h>

#include "midi/NRPNmessage.h"

class ParameterData;

/**
    Parameter values between their three forms: the 14-bit value an NRPN message carries,
    the value stored in the patch (envelope times, LFO rates) and the text shown in the
    synthesizer's units. Callable from any thread.
*/
class ParameterDisplay
{
public:
    ParameterDisplay() = delete;


    /** The message's value minus the 8192 offset, limited to low..high. */
    static int checkNRPNValue (int low, int high, const NRPNmessage_t& message) noexcept;

    /** A pitch page's raw main value (no offset) in stored units: min (3 * raw, 36000). */
    static int checkValuePitch (const NRPNmessage_t& message) noexcept;

    /** The parameter's current value in the synthesizer's units ("+50 cents", "1.81 kHz",
        "179 ms", ...), chosen by its page and parameter number; "?" when there is nothing to show. */
    static juce::String getParameterDisplay (const ParameterData* data);

    /** A time given in units of 10 microseconds, as "0.59 ms", "179 ms", "2.43 seconds", ... */
    static juce::String getTimeString (int t);

    /** Envelope control value 0..4095 to the time stored in the patch (312076 down to 9). */
    static int convertEGValueToTime (int v) noexcept;

    /** Stored envelope time back to a control value, 0..4095 (4095 for times of 0 or less). */
    static int convertEGTimeToValue (int time) noexcept;

    /** The curved LFO rate value of v, with v first limited to -8379..8379. */
    static int convertLFOrate (int v) noexcept;
};
