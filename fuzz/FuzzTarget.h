#pragma once

// What every fuzz target shares: JUCE brought up once per process for the targets that
// build engines or windows, and a failed check turned into the crash libFuzzer records.

#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace FuzzTarget
{
    /** The message manager, fonts and desktop that components and timers expect; made once
        and kept until the process ends. */
    inline void initialiseJuce()
    {
        static auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juceInit);
    }

    /** Aborts with the failure's text when there is one. */
    inline void require (const std::string& failure, const char* what)
    {
        if (failure.empty())
            return;

        std::fprintf (stderr, "%s check failed: %s\n", what, failure.c_str());
        std::abort();
    }
}
