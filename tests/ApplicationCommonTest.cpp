/*
 * Checks how settings are read, stored and written to disk, including what becomes of damaged
 * files and unusable values. The usual path is to build an ApplicationCommon on a scratch folder,
 * load and save through its typed accessors, and let saveSettings or the end of a scope write the
 * file. The result is then checked either in the raw XML or through a second object opened on the
 * same folder. Scopes matter here: a file is looked at after the object that writes it has saved
 * or gone. One table of keys, types and defaults drives the test of the accessors.
 */
#include "app/ApplicationCommon.h"
#include "app/ScriptedDialogs.h"
#include "tests/TemporaryFolder.h"
#include "app/SharedColours.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>

namespace
{
    // Selects which of the three pairs of load and save functions a setting belongs to.
    enum class Kind { boolean, integer, text };

    // Values are kept as text for all three types, so one comparison serves both the accessors and
    // the stored file.
    struct SettingCase
    {
        // Written as a plain number in the table, so the test pins which number belongs to which
        // key instead of following the names of the identifiers.
        int id;
        const char* key;
        Kind kind;
        const char* defaultText;   // the default, written as the file would hold it
        const char* otherText;     // a non-default value, as the file holds it
    };

    // In every row the second value differs from the default, so a save that did nothing cannot
    // pass for one that worked. A new setting is covered by the accessor test once it has a row
    // here.
    const SettingCase settingCases[] =
    {
        {  0, "hideNonVarek",      Kind::boolean, "1",      "0" },
        {  1, "forwardSysExtoDAW", Kind::boolean, "0",      "1" },
        {  2, "pluginGUIsize",     Kind::integer, "3",      "5" },
        {  3, "windowWidth",       Kind::integer, "800",    "1024" },
        {  4, "windowHeight",      Kind::integer, "600",    "700" },
        {  5, "bgColour",          Kind::text,    "dddddd", "ff102030" },
        {  6, "screenShotColour",  Kind::integer, "0",      "4" },
        {  7, "defaultPath",       Kind::text,    "",       "/tmp/some bank.bpatch" },
        {  8, "toolTips",          Kind::boolean, "1",      "0" },
        {  9, "thruEnabled",       Kind::boolean, "0",      "1" },
        { 10, "MIDIsendRate",      Kind::integer, "3",      "7" },
        { 11, "autoConnectVarek",  Kind::boolean, "1",      "0" },
        { 12, "liveScreenshot",    Kind::boolean, "0",      "1" },
        { 13, "autoPageChange",    Kind::boolean, "0",      "1" },
        { 14, "presetPatchNumber", Kind::integer, "0",      "49" },
        { 15, "lockedParameters",  Kind::text,    "",       "0.21 3.1" },
        { 16, "mutateAmount",      Kind::integer, "10",     "35" },
        { 17, "linkCheckRate",     Kind::integer, "0",      "4" },
    };

    // Turns the file's text into the type the accessor takes: for a boolean "0" becomes false and
    // "1" true, and integers are parsed from their digits.
    void storeThroughOwnAccessor (ApplicationCommon& common, const SettingCase& c, const juce::String& text)
    {
        switch (c.kind)
        {
            case Kind::boolean: common.saveAppPropertyBool (c.id, text.getIntValue() != 0); break;
            case Kind::integer: common.saveAppPropertyInteger (c.id, text.getIntValue()); break;
            case Kind::text:    common.saveAppPropertyString (c.id, text); break;
        }
    }

    // The reverse of storeThroughOwnAccessor: the loaded value is turned back into the text the
    // table holds, a boolean into "1" or "0".
    juce::String loadThroughOwnAccessor (const ApplicationCommon& common, const SettingCase& c)
    {
        switch (c.kind)
        {
            case Kind::boolean: return common.loadAppPropertyBool (c.id) ? "1" : "0";
            case Kind::integer: return juce::String (common.loadAppPropertyInteger (c.id));
            case Kind::text:    return common.loadAppPropertyString (c.id);
        }
        return {};
    }

    /** Reads the settings file the way a person would: key -> val text, exact key spelling. */
    std::optional<juce::String> storedText (const juce::File& file, const juce::String& key)
    {
        if (auto xml = juce::parseXMLIfTagMatches (file, "PROPERTIES"))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                if (e->getStringAttribute ("name") == key)
                    return e->getStringAttribute ("val");

        // Tells a missing key, or a file that cannot be parsed, from a key stored with an empty
        // value.
        return std::nullopt;
    }

    // Writes the file without going through ApplicationCommon, so it can hold spellings and values
    // the program itself would not write. The entries go in as they are; callers must escape
    // special characters themselves.
    void writeSettings (const juce::File& file, const juce::String& valuesXml)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                              + valuesXml + "</PROPERTIES>\n");
    }
}

// GoogleTest builds a new fixture for every test, so none sees another's files. The folder and the
// dialogs are members and so outlive the ApplicationCommon objects made in the test bodies, which
// are given a pointer to the dialogs.
class ApplicationCommonTest : public ::testing::Test
{
protected:
    TemporaryFolder folder;
    ScriptedDialogs dialogs;

    juce::File settingsFile() const { return folder.getChildFile ("VarekEdit.settings"); }
};

// HOME is copied into a string before it is changed, since setenv may invalidate the text getenv
// points to, and it is put back before the stored file is checked.
TEST_F (ApplicationCommonTest, SettingsFileLivesInTheGivenFolderOrInDotVarekEditUnderHome)
{
    {
        ApplicationCommon common (folder.get(), &dialogs);
        EXPECT_EQ (common.getSettingsFile(), settingsFile());
    }

    // The default location follows $HOME; point it at a scratch folder so the
    // real home folder is never touched.
    const juce::String oldHome (std::getenv ("HOME"));
    ::setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
    {
        ApplicationCommon common (juce::File(), &dialogs);
        EXPECT_EQ (common.getSettingsFile(), folder.getChildFile (".VarekEdit").getChildFile ("VarekEdit.settings"));
        // Nothing has created the .VarekEdit folder here, so the stored value also shows that the
        // program makes the folder itself.
        common.saveAppPropertyInteger (windowWidthId, 1000);
    }
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);

    EXPECT_EQ (storedText (folder.getChildFile (".VarekEdit/VarekEdit.settings"), "windowWidth"), juce::String ("1000"));
}

// For each row, tries the two foreign accessors first, then the right one, then a reopened file.
// In the windowWidth row, for example, the boolean and text loads give false and an empty string,
// their saves are refused, and the integer load still gives 800 before 1024 is stored.
TEST_F (ApplicationCommonTest, EachIdentifierHasItsKeyTypeAndDefaultAndWorksOnlyThroughItsOwnAccessor)
{
    for (const auto& c : settingCases)
    {
        SCOPED_TRACE (c.key);
        // Each row has to start from the defaults, not from the file the row before it wrote.
        folder.getChildFile ("VarekEdit.settings").deleteFile();

        {
            ApplicationCommon common (folder.get(), &dialogs);
            EXPECT_EQ (loadThroughOwnAccessor (common, c), juce::String (c.defaultText));

            // The accessors of the other two types neither read nor write this identifier.
            if (c.kind != Kind::boolean)  { EXPECT_FALSE (common.loadAppPropertyBool (c.id)); common.saveAppPropertyBool (c.id, true); }
            if (c.kind != Kind::integer)  { EXPECT_EQ (common.loadAppPropertyInteger (c.id), 0); common.saveAppPropertyInteger (c.id, 77); }
            if (c.kind != Kind::text)     { EXPECT_EQ (common.loadAppPropertyString (c.id), juce::String()); common.saveAppPropertyString (c.id, "ff00ff00"); }
            EXPECT_EQ (loadThroughOwnAccessor (common, c), juce::String (c.defaultText));
            // Forces out whatever is pending. Without this call a wrongly accepted value could
            // still be waiting for the timed write, and the missing file would prove nothing.
            common.saveSettings();
            EXPECT_FALSE (settingsFile().existsAsFile()) << "a refused store must not write anything";

            storeThroughOwnAccessor (common, c, c.otherText);
            EXPECT_EQ (loadThroughOwnAccessor (common, c), juce::String (c.otherText));
            common.saveSettings();
        }

        EXPECT_EQ (storedText (settingsFile(), c.key), juce::String (c.otherText));

        // A second object has to take the value from disk; the first would answer from memory even
        // if the file were wrong.
        ApplicationCommon reopened (folder.get(), &dialogs);
        EXPECT_EQ (loadThroughOwnAccessor (reopened, c), juce::String (c.otherText));
    }
}

TEST_F (ApplicationCommonTest, IdentifiersOutsideTheTableAreIgnored)
{
    ApplicationCommon common (folder.get(), &dialogs);

    // One number below the table, the first one past its end, and one far beyond it.
    for (int id : { -1, (int) numAppPropertyIds, 1000 })
    {
        common.saveAppPropertyBool (id, true);
        common.saveAppPropertyInteger (id, 5);
        common.saveAppPropertyString (id, "x");
        EXPECT_FALSE (common.loadAppPropertyBool (id));
        EXPECT_EQ (common.loadAppPropertyInteger (id), 0);
        EXPECT_EQ (common.loadAppPropertyString (id), juce::String());
    }

    // The refused saves must not count as changes either, so even an explicit save leaves no file
    // behind.
    common.saveSettings();
    EXPECT_FALSE (settingsFile().existsAsFile());
}

TEST_F (ApplicationCommonTest, KeysAreReadIgnoringCaseAndRewrittenWithoutDuplicates)
{
    // Three keys in spellings that differ from the program's own in case alone.
    writeSettings (settingsFile(),
                   "<VALUE name=\"BGCOLOUR\" val=\"ff112233\"/>\n"
                   "<VALUE name=\"windowwidth\" val=\"1111\"/>\n"
                   "<VALUE name=\"THRUENABLED\" val=\"1\"/>\n");

    {
        ApplicationCommon common (folder.get(), &dialogs);
        EXPECT_FALSE (common.wasSettingsFileDamaged());
        EXPECT_EQ (common.loadAppPropertyString (bgColourId), juce::String ("ff112233"));
        EXPECT_EQ (common.loadAppPropertyInteger (windowWidthId), 1111);
        EXPECT_TRUE (common.loadAppPropertyBool (thruEnabledId));

        // Only the colour is changed; the end of the scope then writes the file that is examined
        // below.
        common.saveAppPropertyString (bgColourId, "ff445566");
    }

    // Reads the raw entries and counts them ignoring case. Had the program added bgColour beside
    // the old BGCOLOUR, the count would be 2.
    auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    int colourEntries = 0;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        if (e->getStringAttribute ("name").equalsIgnoreCase ("bgColour"))
        {
            ++colourEntries;
            EXPECT_EQ (e->getStringAttribute ("val"), juce::String ("ff445566"));
        }

    EXPECT_EQ (colourEntries, 1);
}

TEST_F (ApplicationCommonTest, UnparsableValuesReadAsZeroOrFalseAndTheRestOfTheFileStillCounts)
{
    // Each entry has its own kind of flaw inside XML that is otherwise well formed, so the file as
    // a whole must not be taken for damaged.
    writeSettings (settingsFile(),
                   "<VALUE name=\"hideNonVarek\" val=\"yes\"/>\n"      // not a number: false
                   "<VALUE name=\"toolTips\" val=\"\"/>\n"             // present but empty: false
                   "<VALUE name=\"thruEnabled\" val=\"2\"/>\n"         // any non-zero number: true
                   "<VALUE name=\"windowWidth\" val=\"wide\"/>\n"      // 0
                   "<VALUE name=\"screenShotColour\" val=\"4abc\"/>\n" // leading digits count
                   "<VALUE name=\"MIDIsendRate\" val=\"-2\"/>\n"
                   "<VALUE name=\"bgColour\" val=\"&lt;zz&gt;\"/>\n"
                   "<VALUE name=\"noSuchSetting\" val=\"kept\"/>\n"
                   "<VALUE val=\"nameless\"/>\n"
                   "<OTHER name=\"windowHeight\" val=\"500\"/>\n");

    ApplicationCommon common (folder.get(), &dialogs);
    EXPECT_FALSE (common.wasSettingsFileDamaged());
    EXPECT_FALSE (common.loadAppPropertyBool (hideNonVarekId));
    EXPECT_FALSE (common.loadAppPropertyBool (toolTipsId));
    EXPECT_TRUE (common.loadAppPropertyBool (thruEnabledId));
    // A key that is present but not a number gives 0, not the default of 800. The height below
    // does give its default, 600, because its entry has another tag and is not read as a setting.
    EXPECT_EQ (common.loadAppPropertyInteger (windowWidthId), 0);
    EXPECT_EQ (common.loadAppPropertyInteger (windowHeightId), 600);
    EXPECT_EQ (common.loadAppPropertyInteger (screenShotColourId), 4);
    EXPECT_EQ (common.loadAppPropertyInteger (MIDIsendRateId), 3) << "a rate outside the seven choices reads as the default";
    // The escapes are resolved on reading, so the accessor returns the angle brackets themselves.
    EXPECT_EQ (common.loadAppPropertyString (bgColourId), juce::String ("<zz>"));

    // Keys this program does not know survive its writes.
    common.saveAppPropertyInteger (windowHeightId, 640);
    // The change of height just before is what causes a write; with nothing changed the old file
    // would simply remain and the check would prove nothing.
    common.saveSettings();
    EXPECT_EQ (storedText (settingsFile(), "noSuchSetting"), juce::String ("kept"));
}

// Puts each damaged file through three objects in turn: one that only reads, one that changes a
// setting and so replaces the file, and one that opens the result.
TEST_F (ApplicationCommonTest, DamagedFileGivesDefaultsAndIsKeptAsACopyBeforeTheFirstWrite)
{
    struct Damage { const char* what; juce::MemoryBlock bytes; };

    // The casts are needed because values above 0x7f do not fit a signed char, and a braced list
    // does not allow narrowing. The zero bytes are part of the data, so this array is measured
    // with sizeof and not as a string.
    const char binaryJunk[] = { 0x00, (char) 0xff, 0x13, 0x7f, (char) 0x80, 0x00, 0x41 };
    const juce::String truncated ("<?xml version=\"1.0\"?>\n<PROPERTIES>\n<VALUE name=\"windowWidth\" val=\"12");
    const juce::String otherRoot ("<?xml version=\"1.0\"?>\n<SETTINGS><VALUE name=\"windowWidth\" val=\"1000\"/></SETTINGS>");

    // Not UTF-8 at the end: the framework's reader would run past the text (the first) or
    // never finish (the second) if it were given these.
    const char notText[] = "<PROPERTIES>\xff";
    const char notTextAfterSpace[] = "<PROPERTIES> \xff";
    // Not well-formed UTF-8 inside: an overlong form (what the framework writes back of it is
    // not text), a surrogate, and a code point beyond U+10FFFF.
    const char overlongForm[] = "<PROPERTIES><VALUE name=\"bgColour\"><VU\xc1\xbaS/></VALUE></PROPERTIES>";
    const char surrogate[] = "<PROPERTIES><VALUE name=\"bgColour\" val=\"\xed\xa0\x80\"/></PROPERTIES>";
    const char beyondUnicode[] = "<PROPERTIES><VALUE name=\"bgColour\" val=\"\xf4\x90\x80\x80\"/></PROPERTIES>";

    // A value holding an element that follows text: the framework's writer, turning the value
    // back into text, would follow a null line ending.
    // Text after a processing instruction inside an element: the framework's reader would
    // never finish.
    const juce::String instructionBeforeText ("<?xml version=\"1.0\"?>\n<PROPERTIES><?x?>a</PROPERTIES>");
    // An escape cut short at the very end: the framework's reader would step past the text.
    const juce::String escapeCutShort ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"bgColour\" val=\"1\"/>&#x");
    const juce::String elementAfterText ("<PROPERTIES><VALUE name=\"bgColour\"><COL>S><VALUE name=\"bgColour\"><COL></VA</VALUE");
    // The same behind a byte order mark, which the framework's file reader steps over.
    const juce::String elementAfterTextAfterMark (juce::String::charToString (0xFEFF) + elementAfterText);

    // The character arrays made from literals end in a null that is not part of the file, hence
    // the size less one; binaryJunk has no such end and is taken whole.
    const Damage damages[] =
    {
        { "binary junk",        juce::MemoryBlock (binaryJunk, sizeof (binaryJunk)) },
        { "not UTF-8 at the end", juce::MemoryBlock (notText, sizeof (notText) - 1) },
        { "not UTF-8 after a space", juce::MemoryBlock (notTextAfterSpace, sizeof (notTextAfterSpace) - 1) },
        { "an overlong UTF-8 form", juce::MemoryBlock (overlongForm, sizeof (overlongForm) - 1) },
        { "a UTF-8 surrogate",  juce::MemoryBlock (surrogate, sizeof (surrogate) - 1) },
        { "UTF-8 beyond U+10FFFF", juce::MemoryBlock (beyondUnicode, sizeof (beyondUnicode) - 1) },
        { "truncated XML",      juce::MemoryBlock (truncated.toRawUTF8(), truncated.getNumBytesAsUTF8()) },
        { "other root element", juce::MemoryBlock (otherRoot.toRawUTF8(), otherRoot.getNumBytesAsUTF8()) },
        { "text after an instruction", juce::MemoryBlock (instructionBeforeText.toRawUTF8(), instructionBeforeText.getNumBytesAsUTF8()) },
        { "an escape cut short", juce::MemoryBlock (escapeCutShort.toRawUTF8(), escapeCutShort.getNumBytesAsUTF8()) },
        { "an element after text in a value", juce::MemoryBlock (elementAfterText.toRawUTF8(), elementAfterText.getNumBytesAsUTF8()) },
        { "an element after text behind a byte order mark", juce::MemoryBlock (elementAfterTextAfterMark.toRawUTF8(), elementAfterTextAfterMark.getNumBytesAsUTF8()) },
    };

    for (const auto& d : damages)
    {
        SCOPED_TRACE (d.what);
        // The case before left a repaired settings file and a copy of its damaged one; both must
        // go, or a stale copy could be mistaken for the new one.
        folder.get().deleteRecursively();
        folder.get().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithData (d.bytes.getData(), d.bytes.getSize()));

        {
            ApplicationCommon common (folder.get(), &dialogs);
            EXPECT_TRUE (common.wasSettingsFileDamaged());
            // Defaults must apply even where the damaged text names the setting: the file with
            // another root element gives 1000, and 800 is still expected.
            EXPECT_EQ (common.loadAppPropertyInteger (windowWidthId), 800);
            EXPECT_TRUE (common.loadAppPropertyBool (hideNonVarekId));
        }

        juce::MemoryBlock untouched;
        settingsFile().loadFileAsData (untouched);
        EXPECT_EQ (untouched, d.bytes) << "reading alone must leave the damaged file as it was";

        // Declared outside the scope because the copy is examined after the object has gone and
        // its change has been written.
        juce::File copy;
        {
            ApplicationCommon common (folder.get(), &dialogs);
            // The path is asked for before anything is saved; the file itself need not exist until
            // the first write.
            copy = common.getDamagedSettingsCopy();
            common.saveAppPropertyInteger (windowWidthId, 1024);
        }

        juce::MemoryBlock kept;
        ASSERT_TRUE (copy.existsAsFile());
        EXPECT_EQ (copy.getParentDirectory(), folder.get());
        copy.loadFileAsData (kept);
        // The copy must match byte for byte, since it is all that is left of the user's settings
        // once the file has been replaced.
        EXPECT_EQ (kept, d.bytes);
        EXPECT_EQ (storedText (settingsFile(), "windowWidth"), juce::String ("1024"));

        // Shows that the rewritten file is sound: the damage is not reported again and the saved
        // width is read back.
        ApplicationCommon repaired (folder.get(), &dialogs);
        EXPECT_FALSE (repaired.wasSettingsFileDamaged());
        EXPECT_EQ (repaired.loadAppPropertyInteger (windowWidthId), 1024);
    }
}

TEST_F (ApplicationCommonTest, SettingsPathTakenByAFolderGivesDefaultsAndIsLeftAlone)
{
    ASSERT_TRUE (settingsFile().createDirectory());
    // A file inside the folder reveals whether the program emptied or replaced it while trying to
    // save.
    ASSERT_TRUE (settingsFile().getChildFile ("inside").replaceWithText ("mine"));

    {
        ApplicationCommon common (folder.get(), &dialogs);
        EXPECT_TRUE (common.wasSettingsFileDamaged());
        EXPECT_EQ (common.loadAppPropertyString (bgColourId), juce::String ("dddddd"));
        common.saveAppPropertyString (bgColourId, "ff000000");
        // The change holds in memory for as long as the object lives, although it cannot reach the
        // disk.
        EXPECT_EQ (common.loadAppPropertyString (bgColourId), juce::String ("ff000000"));
        common.saveSettings();
    }

    EXPECT_TRUE (settingsFile().isDirectory());
    EXPECT_EQ (settingsFile().getChildFile ("inside").loadFileAsString(), juce::String ("mine"));
}

TEST_F (ApplicationCommonTest, NoFileIsWrittenWithoutAChangeAndAChangeIsWrittenEvenWhenQuittingAtOnce)
{
    {
        // Loading a default is not a change, so neither this call nor the end of the scope may
        // create a file.
        ApplicationCommon common (folder.get(), &dialogs);
        (void) common.loadAppPropertyInteger (windowWidthId);
    }
    EXPECT_FALSE (settingsFile().exists());

    {
        // Destroyed well inside the 1000 ms delay of the timed write.
        ApplicationCommon common (folder.get(), &dialogs);
        common.saveAppPropertyBool (thruEnabledId, true);
    }
    // The value can only have come from the write at destruction, as the timed one was not yet
    // due.
    EXPECT_EQ (storedText (settingsFile(), "thruEnabled"), juce::String ("1"));
}

TEST_F (ApplicationCommonTest, DefaultColourTextIsSixDigitsNamingAnOpaqueLightGrey)
{
    ApplicationCommon common (folder.get(), &dialogs);
    EXPECT_EQ (common.loadAppPropertyString (bgColourId), juce::String ("dddddd"));
    // Six digits carry no alpha, so the conversion has to supply FF. Read as a plain 32-bit number
    // the text would be 0x00DDDDDD, which is fully transparent.
    EXPECT_EQ (SharedColours::colourFromSetting (common.loadAppPropertyString (bgColourId)).getARGB(), 0xFFDDDDDDu);
}

// A value that reads as XML the framework cannot write back and read again (an instruction
// inside, an element after text) is dropped as the file is read and refused when stored; the
// other settings go on, and the file written afterwards reads back whole.
TEST_F (ApplicationCommonTest, ValuesTheFileCannotHoldAreDroppedAndRefused)
{
    // Once the escapes are resolved, the colour is an element holding text followed by another
    // element, and the path is one holding an instruction followed by text. The width is an
    // ordinary value that must survive beside them.
    const juce::String file ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>"
                             "<VALUE name=\"bgColour\" val=\"&lt;a&gt;x&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"/>"
                             "<VALUE name=\"defaultPath\" val=\"&lt;a&gt;&lt;?x?&gt;b&lt;/a&gt;\"/>"
                             "<VALUE name=\"windowWidth\" val=\"1000\"/></PROPERTIES>\n");
    ASSERT_TRUE (settingsFile().replaceWithText (file));

    {
        ApplicationCommon common (folder.get(), &dialogs);
        // The file itself is well formed, so just the two values are dropped and it does not count
        // as damaged.
        EXPECT_FALSE (common.wasSettingsFileDamaged());
        EXPECT_EQ (common.loadAppPropertyString (bgColourId), juce::String ("dddddd"));
        EXPECT_EQ (common.loadAppPropertyString (defaultPathId), juce::String());
        EXPECT_EQ (common.loadAppPropertyInteger (windowWidthId), 1000);

        common.saveAppPropertyString (defaultPathId, "<a>x<b><c/></b></a>");
        // A refused save leaves the earlier value in place, here the empty default.
        EXPECT_EQ (common.loadAppPropertyString (defaultPathId), juce::String());
        // An acceptable change, so that the file is written again and the object opened below
        // reads the program's own output.
        common.saveAppPropertyString (lockedParametersId, "1.2 3.4");
        common.saveSettings();
    }

    // Reading the file back shows that what was written is whole: the untouched width and the new
    // locked parameters are both there.
    ApplicationCommon again (folder.get(), &dialogs);
    EXPECT_FALSE (again.wasSettingsFileDamaged());
    EXPECT_EQ (again.loadAppPropertyInteger (windowWidthId), 1000);
    EXPECT_EQ (again.loadAppPropertyString (lockedParametersId), juce::String ("1.2 3.4"));
}
