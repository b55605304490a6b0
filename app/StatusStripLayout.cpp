#include "app/StatusStripLayout.h"

juce::Array<int> StatusStripLayout::share (int available, const juce::Array<int>& needs, int first)
{
    const int n = needs.size();
    juce::Array<int> widths;
    widths.insertMultiple (0, 0, n);
    int left = juce::jmax (0, available);

    if (juce::isPositiveAndBelow (first, n))
    {
        widths.set (first, juce::jmin (left, juce::jmax (0, needs[first])));
        left -= widths[first];
    }

    // Fair shares: lines needing less than an equal share get their need, and what they
    // leave is shared again among the rest.
    juce::Array<int> open;
    for (int i = 0; i < n; ++i)
        if (i != first && needs[i] > 0)
            open.add (i);

    while (! open.isEmpty())
    {
        const int fair = left / open.size();
        bool servedAny = false;

        for (int k = open.size(); --k >= 0;)
        {
            const int i = open[k];

            if (needs[i] <= fair)
            {
                widths.set (i, needs[i]);
                left -= needs[i];
                open.remove (k);
                servedAny = true;
            }
        }

        if (! servedAny)
        {
            // Every line left needs more than its share: each gets the share, the first ones
            // the pixels the division leaves over.
            int extra = left - fair * open.size();

            for (auto i : open)
                widths.set (i, fair + (extra-- > 0 ? 1 : 0));

            left = 0;
            open.clear();
        }
    }

    // Room nobody needs is shared evenly by the lines, so a line about to get a text has some.
    if (left > 0 && n > 0)
    {
        int idle = 0;
        for (int i = 0; i < n; ++i)
            if (i != first && needs[i] <= 0)
                ++idle;

        const int receivers = idle > 0 ? idle : n;
        int extra = left % receivers;

        for (int i = 0; i < n; ++i)
            if (idle == 0 || (i != first && needs[i] <= 0))
                widths.set (i, widths[i] + left / receivers + (extra-- > 0 ? 1 : 0));
    }

    return widths;
}
