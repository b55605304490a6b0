/*
 * Moves firmware, whole memory backups and global setup data between files and the synthesizer,
 * and shows device information. The request buttons place a request whose reply is directed to the
 * maintenance destination. The send buttons go through loadAndSend, which picks and reads a file,
 * while sendFileContents takes bytes already in memory; both end in sendContents, which checks the
 * data, asks the user and places the request. Since dialogs can stay open while other requests
 * start, the engine's pending state is tested again after each one and not just at the click.
 */
#include "maintenance/Firmware.h"
#include "protocol/SyxFile.h"
#include "app/Dialogs.h"
#include "model/DeviceInfo.h"
#include "model/RecordCheck.h"
#include "protocol/MIDIProcessor.h"

#include <algorithm>

//==============================================================================
Firmware::Firmware (const PageContext& pageContext)
    : context (pageContext)
{
    // The look belongs to the page context and is only referred to here, so the destructor
    // detaches it again.
    setLookAndFeel (&context.look);

    // Kept as a member because the info box is rewritten several times, each time starting with
    // this text.
    aboutText = DeviceInfo::aboutText();

    updateButton.setTooltip ("Press to load a new firmware binary file and send to Varek.");
    requestBulkButton.setTooltip ("Press to request entire bulk data from Varek to save to file. \n"
                                  " VERY large transfer as contains all patches, pattern, sequences etc. \n"
                                  "Use to back-up all Varek data in one go.");
    sendBulkButton.setTooltip ("Press to load bulk entire memory file and send to Varek.\n"
                               "!!WARNING will overwrite ALL stored data on Varek!!");
    requestSetupButton.setTooltip ("Press to request global settings data from Varek to save to file.");
    sendSetupButton.setTooltip ("Press to load  global settings data and send to Varek");
    infoButton.setTooltip ("Press to request info from Varek");

    for (auto* button : { &updateButton, &requestBulkButton, &sendBulkButton,
                          &requestSetupButton, &sendSetupButton, &infoButton })
        addAndMakeVisible (button);

    // Every action is refused with a "Sorry" box while another request is still pending.
    auto whenIdle = [this] (juce::Button& button, std::function<void()> action)
    {
        // The action is moved into the handler, since the whenIdle parameter is gone long before
        // the button is clicked.
        button.onClick = [this, action = std::move (action)]
        {
            if (context.engine.isRequestPending())
                context.dialogs.showSorry ("Already busy with another MIDI request");
            else
                action();
        };
    };

    whenIdle (requestBulkButton, [this]
    {
        // The function is given the processor as an argument and captures nothing, so it stays
        // valid if it is run after this handler has returned.
        context.placeUserRequest (MIDIProcessor::memoryBackup, [] (MIDIProcessor& e)
                                  { return e.requestMemoryBackup (ReplyDestination::maintenance); });
    });

    whenIdle (requestSetupButton, [this]
    {
        context.placeUserRequest (MIDIProcessor::getSetupData, [] (MIDIProcessor& e)
                                  { return e.requestSetupData (ReplyDestination::maintenance); });
    });

    whenIdle (infoButton, [this]
    {
        // Takes away any device details from an earlier reply, so that old values are not on show
        // while the new reply is awaited.
        infoText.clear();
        infoText.setText (aboutText, false);
        context.placeUserRequest (MIDIProcessor::deviceInfo, [] (MIDIProcessor& e)
                                  { return e.requestDeviceInfo (ReplyDestination::maintenance); });
    });

    whenIdle (updateButton, [this]
    {
        // Firmware may have any size within a range, whereas the two sends below pass the same
        // number as minimum and maximum and so accept one exact size.
        loadAndSend (MIDIProcessor::firmwareUpload, "Load firmware", "Please choose the firmware file...",
                     "*.mbin", "Varek firmware file", minFirmwareSize, maxFirmwareSize);
    });

    whenIdle (sendBulkButton, [this]
    {
        loadAndSend (MIDIProcessor::memoryRestore, "Load bulk data", "Please choose the bulk data file...",
                     "*.dat", "Varek bulk data file", MIDIProcessor::memoryImageSize, MIDIProcessor::memoryImageSize);
    });

    whenIdle (sendSetupButton, [this]
    {
        loadAndSend (MIDIProcessor::loadSetupData, "Load setup data", "Please choose the setup data file...",
                     "*.setup", "Varek setup data file", MIDIProcessor::setupDataSize, MIDIProcessor::setupDataSize);
    });

    infoText.setMultiLine (true, true);
    infoText.setReadOnly (true);
    infoText.setText (aboutText, false);
    addAndMakeVisible (infoText);
}

Firmware::~Firmware()
{
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::String Firmware::describeInfoBlock (const uint8_t* block)
{
    return DeviceInfo::describe (block);
}

void Firmware::updateInfo (const uint8_t* block)
{
    // A null block leaves just the about text. The false stops the text box from sending a change
    // notification.
    infoText.setText (block != nullptr ? aboutText + describeInfoBlock (block) : aboutText, false);
}

//==============================================================================
void Firmware::loadAndSend (int request, const juce::String& title, const juce::String& instructions,
                            const juce::String& wildcard, const juce::String& description,
                            juce::int64 minSize, juce::int64 maxSize)
{
    auto& dialogs = context.dialogs;

    Dialogs::FileRequest fileRequest;
    fileRequest.save = false;
    fileRequest.title = title;
    fileRequest.instructions = instructions;
    fileRequest.wildcard = wildcard;
    fileRequest.description = description;

    // Backups and setup data also come as .syx: the packets that restore them, or a capture of
    // the synthesizer's reply.
    const bool sysExOffered = request == MIDIProcessor::memoryRestore || request == MIDIProcessor::loadSetupData;

    // Firmware is offered in its own file type only, so a .syx file chosen for it is treated as
    // raw bytes below.
    if (sysExOffered)
        fileRequest.otherTypes = { { SyxFile::wildcard, SyxFile::description } };

    const auto lastPath = context.lastPath();
    // JUCE's File expects an absolute path. An empty or relative remembered path gives an empty
    // start location instead.
    fileRequest.startLocation = juce::File::isAbsolutePath (lastPath) ? juce::File (lastPath) : juce::File();

    const auto file = dialogs.chooseFile (fileRequest);

    // An empty file means the chooser was cancelled, so nothing is reported.
    if (file == juce::File())
        return;

    // The chooser may have stayed open while another request was placed (the timer's status
    // request, a librarian request): busy is checked again before anything is read or sent.
    if (context.engine.isRequestPending())
    {
        dialogs.showSorry ("Already busy with another MIDI request");
        return;
    }

    juce::MemoryBlock contents;

    if (sysExOffered && SyxFile::isSyx (file))
    {
        // Remembered before the file is read, so the next chooser starts from here even if this
        // file is refused. A raw file is remembered only once its size has passed.
        context.rememberPath (file.getFullPathName());

        const auto wanted = request == MIDIProcessor::memoryRestore ? SyxFile::Kind::memoryBackup : SyxFile::Kind::setupData;
        auto syx = SyxFile::read (file);

        // A readable file of the other kind is refused too: setup data must not go out as a memory
        // restore, nor the reverse. The two cases get different messages, since only a failed read
        // has an error text of its own.
        if (! syx.ok() || syx.kind != wanted)
        {
            dialogs.showError (syx.ok() ? SyxFile::wrongKindText (wanted, syx.kind) : syx.error);
            return;
        }

        contents = std::move (syx.data);
    }
    else
    {
        const auto size = file.getSize();

        // Checked before loading, so a huge file chosen by mistake is never read into memory.
        if (size < minSize || size > maxSize)
        {
            dialogs.showError ("File size error");
            return;
        }

        context.rememberPath (file.getFullPathName());

        // The size was checked on the name; what is read is checked again, so a file that
        // changed or could not be read in between is dropped rather than sent cut short.
        if (! file.loadFileAsData (contents) || (juce::int64) contents.getSize() != size)
            return;
    }

    sendContents (request, file, static_cast<const juce::uint8*> (contents.getData()), contents.getSize());
}

// Sends bytes the caller has already read, with no chooser. It repeats the busy and size checks of
// loadAndSend, because nothing has tested these bytes on this route. The file serves only for the
// remembered path and the question's wording; it is not opened here.
void Firmware::sendFileContents (int request, const juce::File& file, const juce::uint8* bytes, size_t size)
{
    auto& dialogs = context.dialogs;
    const bool firmware = request == MIDIProcessor::firmwareUpload;
    const auto minSize = firmware ? minFirmwareSize
                       : request == MIDIProcessor::memoryRestore ? (juce::int64) MIDIProcessor::memoryImageSize
                                                                 : (juce::int64) MIDIProcessor::setupDataSize;
    // Memory and setup data have one exact size, so both limits are equal and a single byte more
    // or less is refused.
    const auto maxSize = firmware ? maxFirmwareSize : minSize;

    if (context.engine.isRequestPending())
    {
        dialogs.showSorry ("Already busy with another MIDI request");
        return;
    }

    if ((juce::int64) size < minSize || (juce::int64) size > maxSize)
    {
        dialogs.showError ("File size error");
        return;
    }

    // Comes after both checks, so a refused file does not change the remembered path.
    context.rememberPath (file.getFullPathName());
    sendContents (request, file, bytes, size);
}

bool Firmware::confirmSend (int request, const juce::File& file)
{
    // A request that is neither firmware nor a memory restore gets the setup data wording
    // throughout.
    const bool firmware = request == MIDIProcessor::firmwareUpload;
    const bool restore = request == MIDIProcessor::memoryRestore;

    const juce::String title (firmware ? "Upload firmware?" : restore ? "Send memory backup?" : "Send setup data?");
    const juce::String replaces (firmware ? "It replaces the Varek-6's firmware. Do not switch the Varek-6 off until the upload is done."
                                 : restore ? "It replaces ALL the data stored in the Varek-6: every patch, pattern and sequence bank and the global setup."
                                           : "It replaces the Varek-6's global setup data.");
    // The name and the time of last change help the user tell apart several backups with similar
    // names before overwriting anything.
    const auto message = juce::String (firmware ? "Upload " : "Send ") + file.getFileName() + " (saved "
                         + file.getLastModificationTime().toString (true, true, false) + ") to the Varek-6?\n" + replaces;

    // The values are the positions of the buttons in the list below, so the two orders must stay
    // the same. Any answer other than send counts as a refusal.
    enum { send = 0, cancel = 1 };
    return context.dialogs.askQuestion (juce::MessageBoxIconType::WarningIcon, title, message,
                                        { firmware ? "Upload" : "Send", "Cancel" }, cancel) == send;
}

void Firmware::sendContents (int request, const juce::File& file, const juce::uint8* bytes, size_t size)
{
    auto& dialogs = context.dialogs;

    // Firmware is checked here, so that a refusal of the request can only mean "busy" and is
    // never reported as damaged data.
    if (request == MIDIProcessor::firmwareUpload
         && std::any_of (bytes, bytes + size, [] (juce::uint8 b) { return b >= 0x80; }))
    {
        // MIDI keeps bytes with the top bit set for status, so data bytes end at 0x7F: a file
        // holding 0x7F passes, one holding a single 0x80 is refused whole.
        dialogs.showError ("Error in firmware data, it appears to be corrupted or incorrect");
        return;
    }

    // The banks inside a backup are checked as a bank file's are: one damaged record would
    // be written into the synthesizer's memory with the rest.
    if (request == MIDIProcessor::memoryRestore)
    {
        // Runs before the question, so the user is never asked to confirm a backup that would then
        // be refused.
        const auto result = RecordCheck::checkMemoryImage (bytes, size);

        if (! result.ok())
        {
            dialogs.showError ("Not sent: damaged memory backup: " + result.describeDamage());
            return;
        }
    }

    // Cancelling ends here without a message, and before the contents are copied.
    if (! confirmSend (request, file))
        return;

    // Kept with the request: a send that waits for a synthesizer is placed again later.
    const auto contents = std::make_shared<const juce::MemoryBlock> (bytes, size);

    // Captures the shared block and not the bytes pointer, which belongs to the caller and may be
    // gone by the time this runs. Copies of the function share the one block, so a large backup is
    // not duplicated with them.
    auto place = [request, contents] (MIDIProcessor& e)
    {
        const auto* data = static_cast<const juce::uint8*> (contents->getData());
        const int length = (int) contents->getSize();

        switch (request)
        {
            case MIDIProcessor::firmwareUpload:  return e.uploadFirmware (data, length);
            case MIDIProcessor::memoryRestore:   return e.restoreMemory (data, length);
            case MIDIProcessor::loadSetupData:   return e.sendSetupData (data, length);
            // Any other request code starts no transfer and gives id 0.
            default:                             return TransferId (0);
        }
    };

    // The question may have stayed open while another request was placed.
    if (context.engine.isRequestPending()
         || ! context.placeUserRequest (request, std::move (place)))
        dialogs.showSorry ("Already busy with another MIDI request");
}

//==============================================================================
void Firmware::resized()
{
    // Leaves a margin of 10 on each side, and never goes below zero while the component is still
    // tiny. For 820 by 620 the working area is 800 by 600, so buttons are 200 wide and 50 high.
    const int Wr = juce::jmax (getWidth() - 20, 0);
    const int Hr = juce::jmax (getHeight() - 20, 0);
    const int bw = (int) ((float) Wr * 0.25f);
    const int bh = (int) ((float) Hr / 12.0f);

    for (auto* button : { &updateButton, &requestBulkButton, &sendBulkButton,
                          &requestSetupButton, &sendSetupButton, &infoButton })
        button->setSize (bw, bh);

    // Rows are counted in button heights: with a height of 50 the update button is at y 10, the
    // requests at 110 and the sends at 160. Each send button sits directly under the request for
    // the same data.
    updateButton.setTopLeftPosition (10, 10);
    requestBulkButton.setTopLeftPosition (10, 2 * bh + 10);
    requestSetupButton.setTopLeftPosition (bw + 10, 2 * bh + 10);
    sendBulkButton.setTopLeftPosition (10, 3 * bh + 10);
    sendSetupButton.setTopLeftPosition (bw + 10, 3 * bh + 10);

    // Cuts the remaining space from the top down. In the same example, removing four rows and a
    // gap puts the info button at y 260; two more rows put the text box at 360, with the last 250
    // pixels for its height.
    juce::Rectangle<int> area (10, 10, Wr, Hr);
    area.removeFromTop (4 * bh);
    area.removeFromTop (bh);
    infoButton.setTopLeftPosition (10, area.getY());
    area.removeFromTop (2 * bh);
    infoText.setBounds (area);
}
