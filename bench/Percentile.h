#pragma once

#include <algorithm>
#include <vector>

/** The sample found the fraction p (0..1) of the way through the sorted samples (the nearest
    one, no interpolation); 0 when there are none. Shared by the latency benchmarks so that
    their p99 figures are computed alike. */
inline double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto index = (size_t) std::min ((double) values.size() - 1.0, p * (double) (values.size() - 1) + 0.5);
    return values[index];
}
