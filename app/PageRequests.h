#pragma once

#include "protocol/MIDIProcessor.h"

/**
    What the window's pages ask the synthesizer for, by kind of request: the librarian its
    items and banks, the maintenance page the device information, the setup data and the
    memory backup - each reply addressed to the page that offers the request, whatever tab is
    shown when it comes. For the places that choose a request from a table or an option (the
    librarian's mode, the window renderer's --request, checks); a page's own button calls the
    engine directly.
*/
struct PageRequests
{
    /** The page that asks for requests of kind `request` (MIDIProcessor::Request), or
        ReplyDestination::nobody for a kind no page asks for. */
    static ReplyDestination destinationOf (int request) noexcept;

    /** Places request `request` with its reply for that page; `bank` (0..127) for the bank
        requests, ignored by the others. 0 when refused, or when no page asks for that kind. */
    static TransferId place (MIDIProcessor& engine, int request, int bank = -1);
};
