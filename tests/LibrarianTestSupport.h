#pragma once

#include "librarian/PatchPatternSequence.h"
#include "model/LibraryRecord.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"
#include "tests/EngineTestSupport.h"

#include <vector>

/** The kind of librarian record an item of this size is made of (a single record or a
    bank), or -1 for any other size. */
inline int libraryKindOfSize (size_t size)
{
    for (int k = 0; k < 3; ++k)
    {
        const auto& info = LibraryRecord::info (k);
        if (size == (size_t) info.recordSize || size == (size_t) info.bankSize())
            return k;
    }

    return -1;
}

/** A patterned item whose records carry their kind's magic, so the librarian keeps them
    as they are (the checksum and name bytes are left as the pattern made them). */
inline std::vector<juce::uint8> libraryItem (size_t size, int seed = 1)
{
    auto item = patternedItem (size, seed);
    const int kind = libraryKindOfSize (size);

    if (kind >= 0)
    {
        const auto& info = LibraryRecord::info (kind);
        for (size_t at = 0; at + (size_t) info.recordSize <= size; at += (size_t) info.recordSize)
            SysExCodec::write32 (info.magic, 0, item.data() + at);
    }

    return item;
}

/** A valid record of a kind: patterned body, the given name, a matching checksum. */
inline std::vector<juce::uint8> namedRecord (int kind, const juce::String& name, int seed)
{
    const auto& info = LibraryRecord::info (kind);
    auto record = patternedItem ((size_t) info.recordSize, seed);
    SysExCodec::write32 (info.magic, 0, record.data());
    RecordName::setName (name, record.data());
    LibraryRecord::renewCrc (record.data(), kind);
    return record;
}

/** A bank of valid records named "<prefix> <n>", n from 1. */
inline std::vector<juce::uint8> namedBank (int kind, const juce::String& prefix, int seed)
{
    const auto& info = LibraryRecord::info (kind);
    std::vector<juce::uint8> bank;

    for (int i = 0; i < info.recordsPerBank; ++i)
    {
        const auto record = namedRecord (kind, prefix + " " + juce::String (i + 1), seed + i);
        bank.insert (bank.end(), record.begin(), record.end());
    }

    return bank;
}

inline std::vector<juce::uint8> bytesOf (const juce::MemoryBlock& block, size_t offset = 0, size_t size = 0)
{
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    const auto end = size == 0 ? block.getSize() : offset + size;
    return { data + offset, data + end };
}

/** The librarian page of a window whose engine thread is stopped: requests placed by the
    page stay pending where the test can read them. The page has the size of a usual window. */
class LibrarianFixture
{
public:
    EngineHarness h;

    explicit LibrarianFixture (const juce::String& settings = {})
    {
        h.open (settings);
        h.stopWorker();
        page().setSize (1280, 720);
    }

    PatchPatternSequence& page()     { return *h.window->patchPatternSequence; }

    /** Presses a button as a click does: a radio button turns on (its group reporting the
        one it turned off first); any other button reports one click. */
    void click (juce::Button& button)
    {
        if (button.getRadioGroupId() != 0)
        {
            if (! button.getToggleState())
                button.setToggleState (true, juce::sendNotification);
        }
        else
        {
            button.onClick();
        }
    }

    juce::Button& modeButton (int kind)
    {
        return kind == 0 ? (juce::Button&) page().patchModeButton
             : kind == 1 ? (juce::Button&) page().patternModeButton : (juce::Button&) page().sequenceModeButton;
    }

    void showKind (int kind, bool bank)
    {
        click (modeButton (kind));
        click (bank ? (juce::Button&) page().bankButton : (juce::Button&) page().singleButton);
    }

    /** Types a name into the editor as the user does; the write-back follows. */
    void typeName (const juce::String& text)
    {
        page().nameEditor.setText (text, false);
        page().textEditorTextChanged (page().nameEditor);
    }

    const juce::MemoryBlock& slots (int kind)
    {
        return kind == 0 ? page().getPatchSlots() : kind == 1 ? page().getPatternSlots() : page().getSequenceSlots();
    }

    std::vector<juce::uint8> slot (int kind, int index)
    {
        const auto size = (size_t) LibraryRecord::info (kind).recordSize;
        return bytesOf (slots (kind), (size_t) index * size, size);
    }

    void fillSlots (int kind, const std::vector<juce::uint8>& bank)
    {
        if (kind == 0) page().populateAllPatches (bank.data());
        else if (kind == 1) page().populateAllPatterns (bank.data());
        else page().populateAllSequences (bank.data());
    }
};
