#pragma once

/**
    Who the reply to a request goes to. It travels with the request, so the reply reaches
    whoever asked, whatever the user looks at when it arrives: a patch the librarian asked
    for fills a librarian slot even if the user has switched to the Edit tab meanwhile.

    A plain value rather than a pointer to the receiver: it crosses from the placing thread
    to the worker and back to the timer with the request and its reply, and a value cannot
    outlive what it names.
*/
enum class ReplyDestination
{
    nobody,        ///< a reply no request waits for: checked and reported, handed to no one
    editedSound,   ///< the Edit tab: a patch replaces the one being edited, on the worker
    librarian,     ///< the Patch/Pattern/Sequence page's slots
    maintenance,   ///< the Firmware/Backup/Info page: device information, backup, setup data
    commandLine,   ///< the command-line tool
    linkCheck      ///< the check of the link's safe send rate, whichever program runs it
};
