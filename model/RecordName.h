#pragma once

#include <JuceHeader.h>
#include <cstdint>

/**
    The 16-character name at offset 8 of every patch, pattern and sequence record, and the
    name buffer a rename request carries. Callable from any thread.
*/
class RecordName
{
public:
    RecordName() = delete;


    /** The 16 name bytes at offset 8 of a patch, pattern or sequence record as a 16-character
        string; every byte outside 32..126 reads as a space (trailing spaces kept). */
    static juce::String getName (const uint8_t* record);

    /** Names a record: the text is cut to its first 16 characters and written as UTF-8;
        name positions holding a byte outside 32..126 (the terminator, the bytes of a
        multi-byte character) and positions past the text become spaces. Does not reseal. */
    static void setName (const juce::String& text, uint8_t* record);

    /** Names a record from 16 raw bytes: each byte in 32..126 is copied to its position,
        every other position becomes a space (a zero byte does not end the name). */
    static void setName (const uint8_t* raw16, uint8_t* record);

    /** Fills the 17-byte buffer a rename request carries: 16 spaces, then the text cut to
        16 characters written over them as UTF-8 with a terminating zero, at most 17 bytes
        in all (a character that would not fit whole is left out). */
    static void populateNameBuffer (const juce::String& text, char* buffer17);
};
