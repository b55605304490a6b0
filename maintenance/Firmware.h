#pragma once

#include <JuceHeader.h>
#include "app/PageContext.h"
#include "model/DeviceInfo.h"
#include <cstdint>

/**
    The "Firmware/Backup/Info" tab: firmware upload, backup and restore of the whole
    memory and of the setup data, and the synthesizer's identity and firmware details.

    The page only chooses files, checks their sizes and hands the bytes to the engine;
    the engine sends them. Every action is refused with a "Sorry" box while another
    request is still pending. Below the buttons a read-only text shows the program's
    about text and, after an info request, the device information.
*/
class Firmware : public juce::Component
{
public:
    explicit Firmware (const PageContext& context);
    ~Firmware() override;

    /** Size of the device information block at the front of an info reply. */
    static constexpr int infoBlockSize = DeviceInfo::blockSize;
    /** The tag that marks the firmware fields of the block as filled in. */
    static constexpr uint32_t infoValidMagic = DeviceInfo::infoValidMagic;
    /** Firmware whose lower 16 version bits are at most this gets the update advice. */
    static constexpr uint32_t oldFirmwareLimit = DeviceInfo::oldFirmwareLimit;

    /** Accepted firmware file sizes. */
    static constexpr juce::int64 minFirmwareSize = DeviceInfo::minFirmwareSize;
    static constexpr juce::int64 maxFirmwareSize = DeviceInfo::maxFirmwareSize;

    /** Shows a received information block (the first 256 bytes of block); null shows the
        about text alone. Message thread. */
    void updateInfo (const uint8_t* block);

    /** The text the page shows. */
    juce::String getInfoText() const     { return infoText.getText(); }

    /** The program's about text, shown before any device information. */
    const juce::String& getAboutText() const noexcept    { return aboutText; }

    /** What the page appends to the about text for a 256-byte information block: the
        identifier, the firmware fields (when tagged valid), the power cycles and, for old
        or unknown firmware, the update advice. */
    static juce::String describeInfoBlock (const uint8_t* block);

    void resized() override;

    /** What a file action does with the bytes of a chosen file (not .syx) once they are read:
        for firmwareUpload, memoryRestore or loadSetupData, refuses a size outside the
        request's range with "File size error", remembers the file's path, checks the bytes
        (firmware with a byte above 0x7F is refused as corrupted, a backup with a damaged record
        as damaged), asks the user first and then hands the bytes to the request. */
    void sendFileContents (int request, const juce::File& file, const juce::uint8* bytes, size_t size);

    juce::TextButton updateButton { "Update firmware" };
    juce::TextButton requestBulkButton { "Request bulk data" };
    juce::TextButton sendBulkButton { "Send bulk data" };
    juce::TextButton requestSetupButton { "Request setup data" };
    juce::TextButton sendSetupButton { "Send setup data" };
    juce::TextButton infoButton { "Get Varek info" };

private:
    PageContext context;
    juce::String aboutText;
    juce::TextEditor infoText;

    /** The file action: choose, check the size, remember the path, hand the bytes to request. */
    void loadAndSend (int request, const juce::String& title, const juce::String& instructions,
                      const juce::String& wildcard, const juce::String& description,
                      juce::int64 minSize, juce::int64 maxSize);
    /** Checks the bytes (firmware's byte rule, the records inside a backup), asks the user,
        naming the file, its date and what it replaces, and hands the bytes to the request. */
    void sendContents (int request, const juce::File& file, const juce::uint8* bytes, size_t size);
    /** "Send memory.dat (saved ...) to the Varek-6? It replaces ..."; true when the user agrees. */
    bool confirmSend (int request, const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Firmware)
};
