#pragma once

#include <JuceHeader.h>
#include "midi/BoundControllers.h"
#include "midi/TransferStatus.h"
#include "protocol/ReplyDestination.h"

/**
    Everything the engine hands to whoever shows its results: the window, or a headless
    user such as the command-line tool. The engine's 40 ms timer calls it, on the message
    thread, in this order each tick: panel, status texts, pending state, transfer progress,
    activity, the controllers of the controller map that moved, a received reply (with the
    end of the transfer that brought it), then the other transfers that ended.

    The engine knows nothing of pages or windows; it calls this interface only. Every
    call has an empty default, so a user implements what it needs.
*/
class EngineListener
{
public:
    virtual ~EngineListener() = default;

    /** Once per tick; patchChanged is true when the active patch changed since the last
        tick (the panel's controls must be read again). */
    virtual void panelRedraw (bool /*patchChanged*/) {}

    /** A new status text for message line `kind` (MessageKind). */
    virtual void statusText (const juce::String& /*text*/, int /*kind*/) {}

    /** Once per tick: a command request is pending or not. */
    virtual void pendingState (bool /*requestPending*/) {}

    /** Once per tick: the transfer under way and the request waiting. */
    virtual void transferProgress (const TransferStatus& /*status*/) {}

    /** The MIDI activity since the last tick. */
    struct Activity
    {
        bool midiIn = false, midiOut = false, sysExOut = false, sysExIn = false;
    };

    /** Once per tick, with what moved since the last one (possibly nothing). */
    virtual void activity (const Activity& /*what*/) {}

    /** A reply that passed its checks, for `destination` - whoever placed the request it
        answers - with its kind (MIDIProcessor::ReplyKind) and the decoded item followed by its
        4-byte trailer. The data is valid during the call. */
    virtual void dataReceived (ReplyDestination /*destination*/, int /*replyKind*/,
                               const juce::uint8* /*data*/, int /*size*/) {}

    /** A transfer or waiting request has ended (TransferOutcome says how). Called once for
        every identity the engine handed out, after the reply's data when it fetched one. */
    virtual void transferEnded (const TransferOutcome& /*outcome*/) {}

    /** A controller of the controller map moved, or the controller being learned arrived
        (move.learned), in the order they came from the controllers/DAW input. */
    virtual void controllerMoved (const ControllerMove& /*move*/) {}

    /** A new display picture, decoded: 128 x 64 pixels, 4096 bytes. */
    virtual void screenshotReceived (const juce::uint8* /*image*/, int /*size*/) {}

    /** True when further ticks would change nothing it shows (every status text and
        activity light already gone out), so the engine may let its timer rest. */
    virtual bool isAtRest() const { return true; }
};
