/*
 * Limits the rate of edits with an allowance that grows with time and is spent as edits leave.
 * push() queues, while takeDue() and takeAll() first refill the allowance, then charge it for what
 * they hand out.
 */
#include "model/EditPacer.h"

EditPacer::EditPacer (Clock clockToUse, int messagesPerSecond, int burstSize)
    : clock (std::move (clockToUse)),
      rate (juce::jmax (1, messagesPerSecond)),
      burst (juce::jmax (1, burstSize)),
      allowance ((juce::int64) burst * 1000),
      lastRefill (now())
{
}

juce::uint32 EditPacer::now() const
{
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void EditPacer::refill()
{
    const auto t = now();
    const auto elapsed = t - lastRefill;   // unsigned: right across the counter's wrap
    lastRefill = t;
    // Milliseconds times messages per second gives thousandths directly: 20 ms at 150 adds 3000,
    // three messages.
    allowance = juce::jmin ((juce::int64) burst * 1000, allowance + (juce::int64) elapsed * rate);
}

void EditPacer::push (const NRPNmessage_t& edit)
{
    for (auto& w : waiting)
    {
        if (w.page == edit.page && w.parameter == edit.parameter)
        {
            w = edit;
            return;
        }
    }

    // Idle time before the first edit counts, but never for more than a burst.
    if (waiting.empty())
        refill();

    waiting.push_back (edit);
}

std::vector<NRPNmessage_t> EditPacer::takeDue()
{
    refill();

    // Rounds down and keeps the rest: 2700 lets two edits go and leaves 700 towards the next.
    const int n = juce::jmin ((int) waiting.size(), (int) (allowance / 1000));
    std::vector<NRPNmessage_t> due (waiting.begin(), waiting.begin() + n);
    waiting.erase (waiting.begin(), waiting.begin() + n);
    allowance -= (juce::int64) n * 1000;
    return due;
}

std::vector<NRPNmessage_t> EditPacer::takeAll()
{
    refill();

    auto all = std::move (waiting);
    waiting.clear();
    // May send more than the allowance covers; stopping at zero means no debt delays later edits.
    allowance = juce::jmax ((juce::int64) 0, allowance - (juce::int64) all.size() * 1000);
    return all;
}

void EditPacer::clear()
{
    waiting.clear();
}
