#pragma once

/** The simulated cable between the editor and the simulated Varek-6 in end-to-end tests: far
    faster than any real port, so a whole memory crosses it in about a tenth of a second rather
    than in seconds of waiting. The engine keeps up as it does behind a busy machine: what its
    16 KB input queue cannot take at once waits in order in its input spill, which holds a whole
    memory backup. Tests of pacing, progress or an interrupted reply set slower rates of their own. */
inline constexpr double cableBytesPerSecond = 40000000.0;
