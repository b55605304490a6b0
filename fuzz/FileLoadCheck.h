#pragma once

// Every file the editor reads, of any size and content, through the path a user's choice
// takes: the librarian page's Load for the six record and bank kinds, the Firmware page's
// loads of bulk data, setup data and firmware images, and the preset store's bank file.
// Shared by the libFuzzer target and the unit test that replays the corpus, so both check
// exactly the same things.
//
// The window is built once, its engine's loops stopped. Through files (the corpus replay),
// scripted dialogs answer every file request with the file of the run, which is all a run
// writes. From bytes (the fuzzer), each run hands the file's bytes to the page at the point
// where its load has read them, so a run costs what the loader does with the bytes rather
// than a write and a read of the whole file.

#include "tests/MIDIProcessorProbe.h"
#include "app/ApplicationCommon.h"
#include "app/HoldingWindowComponent.h"
#include "app/ScriptedDialogs.h"
#include "model/RecordCheck.h"
#include "librarian/CustomListBox.h"
#include "librarian/PatchPatternSequence.h"
#include "maintenance/Firmware.h"
#include "midi/VirtualMidiPorts.h"
#include "model/LibraryRecord.h"
#include "protocol/MIDIProcessor.h"
#include "protocol/SysExCommand.h"
#include "model/RecordName.h"
#include "protocol/SysExCodec.h"

#include <fcntl.h>
#include <unistd.h>

#if defined (__has_feature)
 #if __has_feature (address_sanitizer)
  #include <sanitizer/asan_interface.h>
 #endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
 #define ASAN_POISON_MEMORY_REGION(addr, size)    ((void) (addr), (void) (size))
 #define ASAN_UNPOISON_MEMORY_REGION(addr, size)  ((void) (addr), (void) (size))
#endif

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
    // The message loop's single step; a run hands the messages its load posted (the name
    // editor's change notice) to their receivers, as the loop would before the next click.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace FileLoadCheck
{
    /** The loaders, in the order the first input byte picks them. */
    enum Loader
    {
        patchFile, patchBankFile, patternFile, patternBankFile, sequenceFile, sequenceBankFile,
        bulkDataFile, setupDataFile, firmwareFile, presetBankFile, numLoaders
    };

    /** A folder of our own, in memory when the machine offers one. */
    inline juce::File scratchFolder()
    {
        const juce::File shm ("/dev/shm");
        const auto base = shm.isDirectory() ? shm : juce::File::getSpecialLocation (juce::File::tempDirectory);
        return base.getChildFile ("varekFuzz_" + juce::Uuid().toString());
    }

    /** How a run reaches the loaders: through a file the page's chooser is given, or with
        the file's bytes handed to the page where it has read them. */
    enum class Path { throughFiles, fromBytes };

    class Fixture
    {
    public:
        /** Deletes the run's scratch folder; the fixture must not run again afterwards. */
        void removeScratchFolder()   { folder.deleteRecursively(); }

        explicit Fixture (Path pathToUse = Path::throughFiles) : path (pathToUse), folder (scratchFolder())
        {
            folder.createDirectory();
            settings = folder.getChildFile ("settings");
            settings.createDirectory();

            window = std::make_unique<HoldingWindowComponent> (
                HoldingWindowComponent::Environment { settings, &dialogs, &ports, [] { return (juce::uint32) 100000; } });
            window->midiProcessor->stopThread (2000);
            window->midiProcessor->stopTimer();

            // A synthesizer is connected, so the sends checked here reach the engine at once (a
            // memory, setup or firmware send made with none is kept by the window until one is).
            ports.plugIn ("Varek-6 fuzz");
            window->midiProcessor->autoConnectMIDI();
            window->patchPatternSequence->setSize (1280, 720);
            dispatchPending();
        }

        ~Fixture()
        {
            window.reset();
            folder.deleteRecursively();
        }

        /** Input: the loader (first byte), how the file's size is chosen (second byte: 0 the
            size the loader takes, 1 one byte less, 2 one byte more, 3 the content's own size),
            then the content. Record kinds get the content at the start of every record, so
            each record of a bank carries it; the rest of the file is zeros. A firmware image
            takes any size in its range, so for it the first choice is the content's own size
            brought into that range. */
        std::string run (const uint8_t* data, size_t size)
        {
            if (size < 2)
                return {};

            const int loader = data[0] % numLoaders;
            const int sizeChoice = data[1] % 4;
            const uint8_t* content = data + 2;
            const size_t contentSize = size - 2;

            // The library keeps every patch a load brings in; it is started afresh now and
            // then, so that it stays small however many runs there are.
            if (++runs % libraryRestartInterval == 0)
                restartLibrary();

            if (loader == presetBankFile)
                return checkPresetBank (content, contentSize, sizeChoice);

            if (loader >= bulkDataFile)
                return checkFirmwarePageLoad (loader, content, contentSize, sizeChoice);

            return checkLibrarianLoad (loader, content, contentSize, sizeChoice);
        }

    private:
        static constexpr int libraryRestartInterval = 4096;

        Path path;
        juce::File folder, settings;
        ScriptedDialogs dialogs;
        VirtualMidiPortSystem ports;
        std::unique_ptr<HoldingWindowComponent> window;
        int runs = 0;

        // The file of the run, as the loaders should see it: zeros with the content at every
        // stride. Kept at the largest size any run needs; a run puts back to zero only what the
        // previous one wrote, so a file costs what its content does, not what its size does.
        // What lies past the run's file size is poisoned, so that a loader reading past the end
        // of the file it was handed is caught as it would be in a buffer of the file's own size.
        std::vector<uint8_t> fileBytes;
        size_t fileSize = 0;
        std::vector<std::pair<size_t, size_t>> written;   // (start, length) of the content copies
        bool slotsClear[3] = {};                          // the kind's slots are known to be all zeros
        std::vector<uint8_t> zeros;
        std::vector<uint8_t> packed;

        const uint8_t* fileData() const noexcept   { return fileBytes.data(); }

        void restartLibrary()
        {
            auto& common = *window->applicationCommon;
            const auto libraryFile = common.getLibraryFile();
            common.closeLibrary();

            for (const auto& f : libraryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                                                  libraryFile.getFileName() + "*"))
                f.deleteFile();

            common.awaitLibrary();
        }

        static void dispatchPending()
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
        }

        static size_t chosenSize (size_t accepted, size_t contentSize, int sizeChoice)
        {
            switch (sizeChoice)
            {
                case 0:  return accepted;
                case 1:  return accepted - 1;
                case 2:  return accepted + 1;
                default: return contentSize;
            }
        }

        /** Makes the run's file: zeros of the chosen size, the content copied at every stride;
            through files, also writes it. */
        bool makeFile (const juce::File& target, const uint8_t* content, size_t contentSize,
                       size_t size, size_t stride)
        {
            ASAN_UNPOISON_MEMORY_REGION (fileBytes.data(), fileBytes.size());

            for (const auto& w : written)
                std::memset (fileBytes.data() + w.first, 0, w.second);

            written.clear();

            if (fileBytes.size() < size)
                fileBytes.resize (size, 0);

            fileSize = size;

            for (size_t at = 0; at < fileSize; at += stride)
            {
                const size_t n = std::min (contentSize, fileSize - at);
                if (n > 0)
                {
                    std::memcpy (fileBytes.data() + at, content, n);
                    written.emplace_back (at, n);
                }
            }

            ASAN_POISON_MEMORY_REGION (fileBytes.data() + fileSize, fileBytes.size() - fileSize);

            return path == Path::fromBytes || writeFile (target, content, contentSize, stride);
        }

        /** Writes the file the loaders are to read. */
        bool writeFile (const juce::File& target, const uint8_t* content, size_t contentSize, size_t stride)
        {
            const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

            if (fd < 0)
                return false;

            bool ok = true;

            // Only the content goes through write(); the zeros between are the file's holes.
            for (size_t at = 0; at < fileSize && ok; at += stride)
            {
                const size_t n = std::min (contentSize, fileSize - at);
                ok = n == 0 || ::pwrite (fd, content, n, (off_t) at) == (ssize_t) n;
            }

            ok = ok && ::ftruncate (fd, (off_t) fileSize) == 0;
            return ::close (fd) == 0 && ok;
        }

        std::string lastMessage() const
        {
            const auto shown = dialogs.getMessages();
            return shown.empty() ? std::string() : shown.back().message.toStdString();
        }

        //==============================================================================
        std::string checkLibrarianLoad (int loader, const uint8_t* content, size_t contentSize, int sizeChoice)
        {
            auto& page = *window->patchPatternSequence;
            const int kind = loader / 2;
            const bool bank = (loader & 1) != 0;
            const auto& info = LibraryRecord::info (kind);
            const size_t recordSize = (size_t) info.recordSize;
            const size_t accepted = bank ? (size_t) info.bankSize() : recordSize;

            showKind (kind, bank);

            // Every run starts from empty slots (cleared when a run before may have filled them).
            uint8_t* slots = page.getSlot (kind, 0);
            const size_t bankSize = (size_t) info.bankSize();

            if (! slotsClear[kind])
                std::memset (slots, 0, bankSize);

            slotsClear[kind] = false;

            const auto target = folder.getChildFile ("load" + juce::String (bank ? info.bankExtension : info.singleExtension));

            if (! makeFile (target, content, contentSize, chosenSize (accepted, contentSize, sizeChoice), recordSize))
                return "the file could not be written";

            dialogs.clearHistory();

            if (path == Path::throughFiles)
            {
                dialogs.answerNextFileRequest (target);
                page.loadSave (false, "fuzz");
            }
            else
            {
                page.loadFileContents (target, fileData(), fileSize);
            }

            dispatchPending();

            if (window->getDefaultPath() != target.getFullPathName())
                return "the loaded file did not become the default path";

            if (fileSize != accepted)
            {
                const std::string expected = bank ? info.bankSizeError : info.singleSizeError;
                if (lastMessage() != expected)
                    return "a " + std::to_string (fileSize) + "-byte file was answered with \"" + lastMessage() + "\"";

                if (zeros.size() < bankSize)
                    zeros.resize (bankSize, 0);

                if (std::memcmp (slots, zeros.data(), bankSize) != 0)
                    return "a refused file changed the slots";

                slotsClear[kind] = true;
                return {};
            }

            if (! dialogs.getMessages().empty())
                return "a file of the right size was answered with \"" + lastMessage() + "\"";

            const int first = bank ? 0 : page.getCurrentItem (kind);
            const int count = bank ? info.recordsPerBank : 1;

            for (int r = 0; r < count; ++r)
            {
                auto failure = checkSlot (page, kind, first + r, fileData() + (size_t) r * recordSize);
                if (! failure.empty())
                    return failure;
            }

            return {};
        }

        void showKind (int kind, bool bank)
        {
            auto& page = *window->patchPatternSequence;

            if (page.getMode() != kind)
            {
                juce::Button& modeButton = kind == 0 ? (juce::Button&) page.patchModeButton
                                         : kind == 1 ? (juce::Button&) page.patternModeButton
                                                     : (juce::Button&) page.sequenceModeButton;
                modeButton.setToggleState (true, juce::sendNotification);
            }

            if (page.isBankMode() != bank)
                (bank ? page.bankButton : page.singleButton).setToggleState (true, juce::sendNotification);

            dispatchPending();
        }

        /** A loaded record is kept when it carries its kind's magic and cleared otherwise; a
            kept one may have had its name written back (each byte outside 32..126 made a space,
            the checksum renewed) but nothing else of it changes. Its row shows its name. */
        static std::string checkSlot (PatchPatternSequence& page, int kind, int index, const uint8_t* fromFile)
        {
            const auto& info = LibraryRecord::info (kind);
            const size_t recordSize = (size_t) info.recordSize;
            const uint8_t* slot = page.getSlot (kind, index);
            const auto where = " (slot " + std::to_string (index) + ")";

            if (! LibraryRecord::hasMagic (fromFile, kind))
            {
                for (size_t i = 0; i < recordSize; ++i)
                    if (slot[i] != 0)
                        return "a record without its magic was kept" + where;
            }
            else
            {
                if (std::memcmp (slot, fromFile, 4) != 0 || std::memcmp (slot + 24, fromFile + 24, recordSize - 24) != 0)
                    return "a kept record changed" + where;

                bool nameWrittenBack = false;

                for (int i = 8; i < 24; ++i)
                {
                    const bool printable = fromFile[i] >= 32 && fromFile[i] <= 126;
                    if (slot[i] != fromFile[i])
                    {
                        if (printable || slot[i] != ' ')
                            return "a kept record's name changed beyond spaces" + where;
                        nameWrittenBack = true;
                    }
                }

                if (nameWrittenBack && ! LibraryRecord::crcMatches (slot, kind))
                    return "a name was written back without renewing the checksum" + where;

                if (! nameWrittenBack && std::memcmp (slot + 4, fromFile + 4, 4) != 0 && ! LibraryRecord::crcMatches (slot, kind))
                    return "the checksum changed to a wrong one" + where;
            }

            const auto expectedLabel = PatchPatternSequence::rowNumberPrefix (index)
                                     + (LibraryRecord::hasMagic (slot, kind) ? RecordName::getName (slot) : juce::String (" "));

            if (page.getListRowLabel (CustomListBox::bankList, index) != expectedLabel)
                return "row " + std::to_string (index) + " reads \""
                       + page.getListRowLabel (CustomListBox::bankList, index).toStdString() + "\"";

            return {};
        }

        //==============================================================================
        std::string checkFirmwarePageLoad (int loader, const uint8_t* content, size_t contentSize, int sizeChoice)
        {
            auto& engine = *window->midiProcessor;
            auto& page = *window->firmware;
            const bool firmware = loader == firmwareFile;
            const size_t smallest = firmware ? (size_t) Firmware::minFirmwareSize
                                  : loader == bulkDataFile ? (size_t) MIDIProcessor::memoryImageSize
                                                           : (size_t) MIDIProcessor::setupDataSize;
            const size_t largest = firmware ? (size_t) Firmware::maxFirmwareSize : smallest;

            // A firmware image takes any size in its range: the exact choice is the content's
            // own size brought into it, the others step just outside it.
            size_t size = firmware ? juce::jlimit (smallest, largest, contentSize)
                                   : chosenSize (smallest, contentSize, sizeChoice);
            if (firmware && sizeChoice == 1) size = smallest - 1;
            if (firmware && sizeChoice == 2) size = largest + 1;
            if (firmware && sizeChoice == 3) size = contentSize;

            const auto target = folder.getChildFile (firmware ? "load.mbin" : loader == bulkDataFile ? "load.dat" : "load.setup");

            // Opaque images: the content at the start, zeros after it.
            if (! makeFile (target, content, contentSize, size, std::max<size_t> (size, 1)))
                return "the file could not be written";

            const int request = firmware ? MIDIProcessor::firmwareUpload
                              : loader == bulkDataFile ? MIDIProcessor::memoryRestore : MIDIProcessor::loadSetupData;

            engine.forgetReceivedData();
            dialogs.clearHistory();
            // The user agrees when asked before the send; a refusal comes before the question.
            dialogs.answerNextQuestion (0);

            if (path == Path::throughFiles)
            {
                dialogs.answerNextFileRequest (target);
                (firmware ? page.updateButton : loader == bulkDataFile ? page.sendBulkButton : page.sendSetupButton).onClick();
            }
            else
            {
                page.sendFileContents (request, target, fileData(), fileSize);
            }

            dispatchPending();

            const bool pending = probe (engine).requestInFlight.load();

            if (fileSize < smallest || fileSize > largest)
            {
                if (lastMessage() != "File size error")
                    return "a " + std::to_string (fileSize) + "-byte file was answered with \"" + lastMessage() + "\"";
                return pending ? "a refused file was sent" : "";
            }

            if (firmware && std::any_of (fileData(), fileData() + fileSize, [] (uint8_t b) { return b >= 0x80; }))
            {
                if (lastMessage() != "Error in firmware data, it appears to be corrupted or incorrect")
                    return "firmware with bytes above 0x7F was answered with \"" + lastMessage() + "\"";
                return pending ? "firmware with bytes above 0x7F was sent" : "";
            }

            if (loader == bulkDataFile && ! RecordCheck::checkMemoryImage (fileData(), fileSize).ok())
            {
                if (lastMessage().rfind ("Not sent: damaged memory backup: ", 0) != 0)
                    return "a backup with a damaged record was answered with \"" + lastMessage() + "\"";
                return pending ? "a backup with a damaged record was sent" : "";
            }

            if (! dialogs.getMessages().empty())
                return "a good file was answered with \"" + lastMessage() + "\"";

            if (dialogs.getQuestions().size() != 1)
                return "a good file was sent without asking first";

            if (! pending || probe (engine).requestNumber.load() != request)
                return "a good file was not sent";

            // The setup data goes out packed; the image and the firmware as they are.
            const uint8_t* expected = fileData();
            size_t expectedSize = fileSize;

            if (loader == setupDataFile)
            {
                packed.resize (SysExCodec::packedSize ((uint32_t) fileSize));
                packed.resize (SysExCodec::prepareSysExPacketsFromUnpacked (packed.data(), fileData(), (uint32_t) fileSize,
                                                                            SysExCommand::setupData, 0, 0, 0,
                                                                            engine.deviceType, engine.midiChannel));
                expected = packed.data();
                expectedSize = packed.size();
            }

            const auto& sent = probe (engine).requestParameters;
            if ((size_t) sent.size() != expectedSize
                 || std::memcmp (sent.getRawDataPointer(), expected, expectedSize) != 0)
                return "what is sent differs from the file";

            return {};
        }

        //==============================================================================
        std::string checkPresetBank (const uint8_t* content, size_t contentSize, int sizeChoice)
        {
            auto& store = *window->applicationCommon;
            const auto target = store.getPresetFile();
            tAllParams first, last;
            store.getStoredPatch (0, first);
            store.getStoredPatch (PATCHES_PER_BANK - 1, last);

            if (! makeFile (target, content, contentSize, chosenSize ((size_t) PATCH_BANK_SIZE, contentSize, sizeChoice),
                            (size_t) PATCH_SIZE))
                return "the file could not be written";

            dialogs.clearHistory();
            const bool loaded = path == Path::throughFiles ? store.loadPresets() : store.takePresetBank (fileData(), fileSize);

            if (fileSize != (size_t) PATCH_BANK_SIZE)
            {
                // Read from the file, the message goes on to say where the file was set aside.
                if (loaded || lastMessage().substr (0, lastMessage().find ('\n')) != "Patch bank file size error")
                    return "a " + std::to_string (fileSize) + "-byte preset bank was answered with \"" + lastMessage() + "\"";

                tAllParams firstNow, lastNow;
                store.getStoredPatch (0, firstNow);
                store.getStoredPatch (PATCHES_PER_BANK - 1, lastNow);

                if (std::memcmp (&first, &firstNow, sizeof (first)) != 0 || std::memcmp (&last, &lastNow, sizeof (last)) != 0)
                    return "a refused preset bank changed the presets";

                return {};
            }

            if (! loaded || ! dialogs.getMessages().empty())
                return "a preset bank of the right size was refused";

            for (int i = 0; i < PATCHES_PER_BANK; ++i)
            {
                tAllParams stored, edited;
                store.getStoredPatch (i, stored);
                store.getEditedPatch (i, edited);

                if (std::memcmp (stored.bytes, fileData() + (size_t) i * PATCH_SIZE, PATCH_SIZE) != 0
                     || std::memcmp (edited.bytes, stored.bytes, PATCH_SIZE) != 0)
                    return "preset " + std::to_string (i) + " differs from the file";

                const auto name = store.getPatchName (i);
                if (name != (PatchStore::isPatchValid (stored.bytes) ? RecordName::getName (stored.bytes) : juce::String (" ")))
                    return "preset " + std::to_string (i) + " is named \"" + name.toStdString() + "\"";
            }

            return {};
        }
    };

    inline Fixture& fixture()
    {
        // Lives until the process ends; its scratch folder, in memory, goes as the fuzzer exits.
        static Fixture* instance = []
        {
            auto* made = new Fixture (Path::fromBytes);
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
