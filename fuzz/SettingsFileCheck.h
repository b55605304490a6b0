#pragma once

// The settings file, whatever it holds: read at start-up, each setting through the accessor
// of its type, then one setting changed and the file written back and read again. Shared by
// the libFuzzer target and the unit test that replays the corpus, so both check exactly the
// same things.

#include "app/SettingsStore.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace SettingsFileCheck
{
    enum class Type { text, integer, boolean };

    /** The type of each identifier, as the settings table gives it. */
    inline Type typeOf (int id)
    {
        switch (id)
        {
            case bgColourId: case defaultPathId: case lockedParametersId:
                return Type::text;
            case pluginGUIsizeId: case windowWidthId: case windowHeightId: case screenShotColourId:
            case MIDIsendRateId: case presetPatchNumberId: case mutateAmountId: case linkCheckRateId:
            case zoomPercentId:
                return Type::integer;
            default:
                return Type::boolean;
        }
    }

    /** What every identifier reads as, through each accessor. */
    struct Values
    {
        std::vector<juce::String> texts;
        std::vector<int> integers;
        std::vector<bool> booleans;

        static Values of (const SettingsStore& store)
        {
            Values v;
            for (int id = -1; id <= numAppPropertyIds; ++id)
            {
                v.texts.push_back (store.loadAppPropertyString (id));
                v.integers.push_back (store.loadAppPropertyInteger (id));
                v.booleans.push_back (store.loadAppPropertyBool (id));
            }
            return v;
        }
    };

    class Fixture
    {
    public:
        /** Deletes the run's scratch folder; the fixture must not run again afterwards. */
        void removeScratchFolder()   { folder.deleteRecursively(); }

        Fixture()
        {
            const juce::File shm ("/dev/shm");
            const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
            folder = base.getChildFile ("varekFuzzSettings_" + juce::Uuid().toString());
            folder.createDirectory();
            file = folder.getChildFile ("VarekEdit.settings");

            // What an absent file reads as: every identifier's default.
            SettingsStore fresh (folder);
            defaults = Values::of (fresh);
        }

        ~Fixture()   { folder.deleteRecursively(); }

        std::string run (const uint8_t* data, size_t size)
        {
            if (! write (data, size))
                return "the settings file could not be written";

            Values first;
            bool damaged = false;
            juce::File copy;

            {
                SettingsStore store (folder);

                if (store.getSettingsFile() != file)
                    return "the store opened another file";

                damaged = store.wasSettingsFileDamaged();
                copy = store.getDamagedSettingsCopy();
                first = Values::of (store);

                auto failure = checkTypes (first);
                if (! failure.empty())
                    return failure;

                if (damaged)
                {
                    juce::MemoryBlock kept;
                    // Compared by hand: the framework's comparison of two empty blocks passes
                    // memcmp a null pointer.
                    const bool loaded = copy.loadFileAsData (kept);
                    const bool whole = kept.getSize() == size
                                        && (size == 0 || std::memcmp (kept.getData(), data, size) == 0);

                    if (! loaded || ! whole)
                        return "an unreadable settings file was not copied aside whole";
                    if (! same (first, defaults))
                        return "an unreadable settings file did not read as the defaults";
                }

                store.saveAppPropertyInteger (windowWidthId, 1234);
                store.saveSettings();
            }

            copy.deleteFile();

            // What was read survives the rewrite, beside the one change.
            SettingsStore again (folder);

            if (again.wasSettingsFileDamaged())
                return "the file the store wrote cannot be read back";

            auto expected = first;
            expected.integers[1 + windowWidthId] = 1234;
            const auto second = Values::of (again);

            for (size_t i = 0; i < expected.texts.size(); ++i)
            {
                // A text that is itself XML is kept by the framework as an element and comes
                // back in its own spelling of that element.
                const bool xmlText = juce::parseXML (expected.texts[i]) != nullptr;

                if ((! xmlText && second.texts[i] != expected.texts[i]) || second.integers[i] != expected.integers[i]
                     || second.booleans[i] != expected.booleans[i])
                    return "setting " + std::to_string ((int) i - 1) + " changed when the file was written back";
            }

            return {};
        }

    private:
        juce::File folder, file;
        Values defaults;

        bool write (const uint8_t* data, size_t size)
        {
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0)
                return false;
            const bool ok = size == 0 || ::write (fd, data, size) == (ssize_t) size;
            return ::close (fd) == 0 && ok;
        }

        static bool same (const Values& a, const Values& b)
        {
            return a.texts == b.texts && a.integers == b.integers && a.booleans == b.booleans;
        }

        /** An identifier read through an accessor of another type, or one outside the table,
            reads as that type's empty value. */
        static std::string checkTypes (const Values& v)
        {
            for (int id = -1; id <= numAppPropertyIds; ++id)
            {
                const size_t i = (size_t) (id + 1);
                const bool known = id >= 0 && id < numAppPropertyIds;
                const auto type = typeOf (id);

                if ((! known || type != Type::text) && v.texts[i].isNotEmpty())
                    return "identifier " + std::to_string (id) + " read as text";
                if ((! known || type != Type::integer) && v.integers[i] != 0)
                    return "identifier " + std::to_string (id) + " read as an integer";
                if ((! known || type != Type::boolean) && v.booleans[i])
                    return "identifier " + std::to_string (id) + " read as a boolean";
            }

            return {};
        }
    };

    inline Fixture& fixture()
    {
        // Lives until the process ends; its scratch folder, in memory, goes as the fuzzer exits.
        static Fixture* instance = []
        {
            auto* made = new Fixture();
            std::atexit ([] { fixture().removeScratchFolder(); });
            return made;
        }();
        return *instance;
    }

    inline std::string checkInput (const uint8_t* data, size_t size)
    {
        return fixture().run (data, size);
    }
}
