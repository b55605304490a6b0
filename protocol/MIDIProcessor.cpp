#include "protocol/MIDIProcessor.h"
#include "app/ApplicationCommon.h"

MIDIProcessor::MIDIProcessor (ApplicationCommon* settingsStore)
    : applicationCommon (settingsStore)
{
}

void MIDIProcessor::updateMIDISettings()
{
    if (applicationCommon == nullptr)
    {
        liveScreenshot = false;
        autoPageChange = false;
        return;
    }

    liveScreenshot = applicationCommon->loadAppPropertyBool (liveScreenshotId);
    autoPageChange = applicationCommon->loadAppPropertyBool (autoPageChangeId);
}
