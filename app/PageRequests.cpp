/*
 * Maps a request kind to the page that receives its reply, and to the engine call that places it.
 * Both switches must list the same kinds: one known only to place() would be sent with nobody as
 * its destination, and one known only to destinationOf() would never be sent.
 */
#include "app/PageRequests.h"

ReplyDestination PageRequests::destinationOf (int request) noexcept
{
    switch (request)
    {
        case MIDIProcessor::memoryBackup:
        case MIDIProcessor::deviceInfo:
        case MIDIProcessor::getSetupData:     return ReplyDestination::maintenance;

        case MIDIProcessor::getPatch:
        case MIDIProcessor::getPatchBank:
        case MIDIProcessor::getPattern:
        case MIDIProcessor::getPatternBank:
        case MIDIProcessor::getSequence:
        case MIDIProcessor::getSequenceBank:  return ReplyDestination::librarian;

        default:                              return ReplyDestination::nobody;
    }
}

// Looks up the destination first, then passes it to the engine call. Only the three bank requests
// read bank, which goes on exactly as given.
TransferId PageRequests::place (MIDIProcessor& engine, int request, int bank)
{
    const auto to = destinationOf (request);

    switch (request)
    {
        case MIDIProcessor::memoryBackup:     return engine.requestMemoryBackup (to);
        case MIDIProcessor::deviceInfo:       return engine.requestDeviceInfo (to);
        case MIDIProcessor::getSetupData:     return engine.requestSetupData (to);
        case MIDIProcessor::getPatch:         return engine.requestPatch (to);
        case MIDIProcessor::getPatchBank:     return engine.requestPatchBank (bank, to);
        case MIDIProcessor::getPattern:       return engine.requestPattern (to);
        case MIDIProcessor::getPatternBank:   return engine.requestPatternBank (bank, to);
        case MIDIProcessor::getSequence:      return engine.requestSequence (to);
        case MIDIProcessor::getSequenceBank:  return engine.requestSequenceBank (bank, to);
        // The same 0 as a refusal, so a caller cannot tell the two apart.
        default:                              return 0;
    }
}
