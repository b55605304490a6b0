/*
 * Guards the held bytes with a mutex and mirrors their presence in an atomic flag, so takeAll
 * returns without locking when nothing is held.
 */
#include "midi/InputSpill.h"

bool InputSpill::add (const uint8_t* data, int size)
{
    if (data == nullptr || size <= 0)
        return true;

    const std::lock_guard<std::mutex> guard (lock);

    if (bytes.size() + (size_t) size > limit)
        return false;

    bytes.insert (bytes.end(), data, data + size);
    holding.store (true, std::memory_order_release);
    return true;
}

void InputSpill::takeAll (std::vector<uint8_t>& into)
{
    into.clear();

    if (! isHolding())
        return;

    const std::lock_guard<std::mutex> guard (lock);
    // Swapping copies no bytes, which keeps the lock short.
    into.swap (bytes);
    holding.store (false, std::memory_order_release);
}
