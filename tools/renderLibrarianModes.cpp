// Draws the Patch/Pattern/Sequence tab in each of its modes into PNG files, with the
// slots filled, so the page can be looked at on a machine without a display:
//   xvfb-run -a build/renderLibrarianModes /tmp/librarian [1280x720]
#include <JuceHeader.h>
#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "librarian/PatchPatternSequence.h"
#include "midi/VirtualMidiPorts.h"
#include "model/LibraryRecord.h"
#include "protocol/MIDIProcessor.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"

#include <iostream>
#include <vector>

namespace
{
    // Makes a bank image in memory, sized from the record layout of the given kind. Records are
    // numbered from 1, so prefix "Groove" names the first one "Groove 1". The checksum is renewed
    // last, once the magic and the name are in place.
    std::vector<uint8_t> namedBank (int kind, const juce::String& prefix)
    {
        const auto& info = LibraryRecord::info (kind);
        std::vector<uint8_t> bank ((size_t) info.bankSize(), 0);

        for (int i = 0; i < info.recordsPerBank; ++i)
        {
            auto* record = bank.data() + (size_t) i * (size_t) info.recordSize;
            SysExCodec::write32 (info.magic, 0, record);
            RecordName::setName (prefix + " " + juce::String (i + 1), record);
            LibraryRecord::renewCrc (record, kind);
        }

        return bank;
    }

    // Paints the component into an image at scale 1, so one component pixel is one PNG pixel. An
    // old file is deleted first because FileOutputStream appends to an existing one, which would
    // leave the old picture in front. False means the file could not be opened or written.
    bool writePng (juce::Component& c, const juce::File& file)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }
}

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: renderLibrarianModes OUTPUT_FOLDER [WIDTHxHEIGHT]" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    output.createDirectory();

    int width = 1280, height = 720;
    if (argc >= 3)
    {
        // A size without a lower-case "x" still parses: "800" gives width 800, but the height text
        // is empty, reads as 0 and is raised to 100.
        const juce::String size (argv[2]);
        width = juce::jmax (100, size.upToFirstOccurrenceOf ("x", false, false).getIntValue());
        height = juce::jmax (100, size.fromFirstOccurrenceOf ("x", false, false).getIntValue());
    }

    // A fresh folder per run keeps the window's settings apart from those of other runs.
    const auto settings = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getNonexistentChildFile ("varekLibrarianRender", {}, false);
    settings.createDirectory();
    int failures = 0;

    {
        // The window is given pointers to the dialogs and ports, so it is declared after them and
        // destroyed before them. The enclosing block ends its life before the settings folder is
        // deleted.
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        HoldingWindowComponent window ({ settings, &dialogs, &ports, {} });
        window.setSize (width, height);
        window.midiProcessor->doSlowerTasks();
        window.setActiveTab (2);

        auto& page = *window.patchPatternSequence;
        page.factoryBankChooser.setSelectedItemIndex (0, juce::sendNotificationSync);
        // The temporary bank lives until the end of this statement, so the pointer is valid only
        // during the call.
        page.populateAllPatterns (namedBank (LibraryRecord::pattern, "Groove").data());
        page.populateAllSequences (namedBank (LibraryRecord::sequence, "Song part").data());
        page.bankList.selectRow (3);

        struct View { const char* file; juce::Button* mode; bool bank; };
        const View views[] =
        {
            { "patch_single.png",    &page.patchModeButton,    false },
            { "patch_bank.png",      &page.patchModeButton,    true },
            { "pattern_single.png",  &page.patternModeButton,  false },
            { "pattern_bank.png",    &page.patternModeButton,  true },
            { "sequence_single.png", &page.sequenceModeButton, false },
            { "sequence_bank.png",   &page.sequenceModeButton, true },
        };

        // A failed image is counted and the loop goes on, so the remaining views are still written
        // and the exit code becomes 1.
        for (const auto& v : views)
        {
            v.mode->setToggleState (true, juce::sendNotification);
            (v.bank ? page.bankButton : page.singleButton).setToggleState (true, juce::sendNotification);

            const auto file = output.getChildFile (v.file);
            if (writePng (window, file))
                std::cout << file.getFullPathName() << std::endl;
            else
                ++failures;
        }
    }

    settings.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
