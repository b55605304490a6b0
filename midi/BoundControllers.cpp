/*
 * Sorts incoming controller messages into knob moves to queue and traffic to pass on. take keeps
 * each channel's NRPN selection and builds a key from it or from the plain controller number.
 * catchMove then lets learning claim the key first, checks second whether it is bound, and has
 * hand pack a caught move into five bytes, which takeMoves unpacks on the message thread. The
 * threads meet only in atomics and the queue; selections has no protection and belongs to the
 * engine thread.
 */
#include "midi/BoundControllers.h"

BoundControllers::BoundControllers()
{
    // The atomics in these arrays have no initialiser in the class, so they are zeroed here before
    // anyone reads them.
    for (auto& w : ccBits)
        w.store (0, std::memory_order_relaxed);
    for (auto& w : nrpnBits)
        w.store (0, std::memory_order_relaxed);
}

void BoundControllers::setBound (const std::vector<ControllerKey>& controllers)
{
    // The new words are built aside: clearing the shared bits and setting them again would leave a
    // controller that stays bound unbound for a moment.
    std::vector<uint32_t> cc (std::size (ccBits), 0), nrpn (std::size (nrpnBits), 0);

    for (auto& c : controllers)
    {
        // An invalid key must not get further, as its channel and number become array indexes.
        if (! c.isValid())
            continue;

        // NRPN 300 on channel 2 lands in word 1 * 512 + 9 = 521, bit 12; isBound has to use the
        // same arithmetic.
        if (c.kind == ControllerKey::Kind::nrpn)
            nrpn[(size_t) ((c.channel - 1) * nrpnWordsPerChannel + c.number / 32)] |= 1u << (c.number % 32);
        else
            cc[(size_t) ((c.channel - 1) * ccWordsPerChannel + c.number / 32)] |= 1u << (c.number % 32);
    }

    justLearned.store (0);

    // Word by word: a message read meanwhile finds its controller either bound or not.
    for (size_t i = 0; i < cc.size(); ++i)
        ccBits[i].store (cc[i], std::memory_order_release);
    // Only words that differ are written, as few of the 8192 change between two maps.
    for (size_t i = 0; i < nrpn.size(); ++i)
        if (nrpnBits[i].load (std::memory_order_relaxed) != nrpn[i])
            nrpnBits[i].store (nrpn[i], std::memory_order_release);
}

bool BoundControllers::isBound (const ControllerKey& c) const noexcept
{
    if (! c.isValid())
        return false;

    const auto& word = c.kind == ControllerKey::Kind::nrpn
                           ? nrpnBits[(c.channel - 1) * nrpnWordsPerChannel + c.number / 32]
                           : ccBits[(c.channel - 1) * ccWordsPerChannel + c.number / 32];

    return (word.load (std::memory_order_acquire) >> (c.number % 32)) & 1u;
}

uint32_t BoundControllers::packedKey (const ControllerKey& c) noexcept
{
    // The top bit keeps a packed key from ever being 0, which stands for none in justLearned.
    return 0x80000000u | ((uint32_t) c.kind << 24) | ((uint32_t) c.channel << 16) | (uint32_t) c.number;
}

bool BoundControllers::isBoundOrJustLearned (const ControllerKey& c) const noexcept
{
    return isBound (c) || justLearned.load (std::memory_order_relaxed) == packedKey (c);
}

bool BoundControllers::claimLearning() noexcept
{
    bool expected = true;
    // The plain load spares each message the costlier exchange. The exchange makes the claim
    // single, and fails if stopLearning came in between.
    return learning.load (std::memory_order_relaxed) && learning.compare_exchange_strong (expected, false);
}

bool BoundControllers::take (const juce::MidiMessage& message)
{
    if (! message.isController())
        return false;

    return take (message.getChannel(), message.getControllerNumber(), message.getControllerValue());
}

bool BoundControllers::take (int channel, int controllerNumber, int value)
{
    // The channel indexes selections, so it is checked before the reference is taken.
    if (channel < 1 || channel > 16 || controllerNumber < 0 || controllerNumber > 127)
        return false;

    auto& s = selections[channel - 1];
    const auto v = (uint8_t) (value & 127);

    switch (controllerNumber)
    {
        case 99:
            s.numberMSB = v;
            s.hasMSB = true;
            // While learning, the selection belongs to the controller being learned.
            return learning.load (std::memory_order_relaxed);

        case 98:
        {
            s.numberLSB = v;
            s.hasLSB = true;

            if (learning.load (std::memory_order_relaxed))
                return true;

            // 99 with 2 and then 98 with 44 select number 2 * 128 + 44 = 300.
            return s.complete() && isBoundOrJustLearned ({ ControllerKey::Kind::nrpn, channel, (s.numberMSB << 7) | s.numberLSB });
        }

        case 101:
        case 100:
            // Without this, data entry meant for the RPN would move the knob of the NRPN selected
            // before it.
            s.hasMSB = s.hasLSB = false;
            return false;

        case 6:
        case 38:
        {
            // Data entry with no NRPN selected belongs to an RPN or to nothing: not ours.
            if (! s.complete())
                return false;

            const ControllerKey key { ControllerKey::Kind::nrpn, channel, (s.numberMSB << 7) | s.numberLSB };
            int full;

            if (controllerNumber == 6)
            {
                s.valueMSB = v;
                // The lower bits start at 0 until 38 arrives: 6 with 5 gives 640, then 38 with 20
                // gives 660.
                full = v << 7;
            }
            else
            {
                full = (s.valueMSB << 7) | v;
            }

            return catchMove (key, full);
        }

        default:
            break;
    }

    // Channel mode messages (sound off, reset, local, omni, poly) are never a knob.
    if (controllerNumber >= 120)
        return false;

    const ControllerKey key { ControllerKey::Kind::controlChange, channel, controllerNumber };

    return catchMove (key, v);
}

bool BoundControllers::catchMove (const ControllerKey& key, int value)
{
    // Learning comes before the bound test, so a controller that already has a knob can be learned
    // again.
    if (claimLearning())
    {
        hand (key, value, true);
        return true;
    }

    if (! isBoundOrJustLearned (key))
        return false;

    hand (key, value, false);
    return true;
}

void BoundControllers::hand (const ControllerKey& c, int value, bool learned)
{
    // Learned NRPN 300 on channel 3 with value 1000 becomes 0x32, 2, 44, 7, 104.
    const uint8_t record[recordSize] = {
        (uint8_t) ((learned ? 0x20 : 0) | (c.kind == ControllerKey::Kind::nrpn ? 0x10 : 0) | ((c.channel - 1) & 0x0F)),
        (uint8_t) ((c.number >> 7) & 127), (uint8_t) (c.number & 127),
        (uint8_t) ((value >> 7) & 127), (uint8_t) (value & 127)
    };

    if (learned)
        justLearned.store (packedKey (c), std::memory_order_relaxed);

    if (! moves.addToFifo (record, recordSize))
        dropped.fetch_add (1, std::memory_order_relaxed);
}

int BoundControllers::takeMoves (ControllerMove* out, int maxMoves)
{
    // addToFifo appends whole records or nothing, so reading in steps of recordSize stays aligned.
    const int n = juce::jmin (maxMoves, moves.getNumReady() / recordSize);

    for (int i = 0; i < n; ++i)
    {
        uint8_t r[recordSize];
        moves.readFromFifo (r, recordSize);

        auto& m = out[i];
        m.learned = (r[0] & 0x20) != 0;
        m.controller.kind = (r[0] & 0x10) != 0 ? ControllerKey::Kind::nrpn : ControllerKey::Kind::controlChange;
        m.controller.channel = (r[0] & 0x0F) + 1;
        m.controller.number = (r[1] << 7) | r[2];
        m.value = (r[3] << 7) | r[4];
    }

    return n;
}

void BoundControllers::resetReceiveState() noexcept
{
    for (auto& s : selections)
        s = Selection();
}
