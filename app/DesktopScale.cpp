/*
 * Finds the desktop's scale by gathering up to three readings and keeping the largest, within 1 to
 * 4. Nothing is cached: ofThisDesktop opens and closes its own X connection on each call.
 */
#include "app/DesktopScale.h"
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <cstdlib>

// For example "2", 144 dpi and 1.25 give the largest of 2, 1.5 and 1.25, which is 2.
double DesktopScale::combine (const juce::String& gdkScale, double xftDpi, double frameworkScale)
{
    double scale = juce::jmax (1.0, frameworkScale);
    const auto trimmed = gdkScale.trim();

    // The toolkit takes only whole numbers here; anything else it ignores, and so do we.
    if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789"))
        scale = juce::jmax (scale, (double) trimmed.getIntValue());

    if (xftDpi > 0.0)
        scale = juce::jmax (scale, xftDpi / 96.0);

    return juce::jlimit (1.0, 4.0, scale);
}

double DesktopScale::xftDpiIn (const juce::String& resources)
{
    if (resources.isEmpty())
        return 0.0;

    XrmInitialize();
    double dpi = 0.0;

    if (auto database = XrmGetStringDatabase (resources.toRawUTF8()))
    {
        char* type = nullptr;
        XrmValue value {};

        // The second string is the resource's class; a looser entry such as "*dpi" matches as
        // well.
        if (XrmGetResource (database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
        {
            // Copied into a String because value.addr points into the database destroyed below.
            const auto text = juce::String (juce::CharPointer_UTF8 (value.addr)).trim();

            if (text.isNotEmpty() && text.containsOnly ("0123456789."))
                dpi = text.getDoubleValue();
        }

        XrmDestroyDatabase (database);
    }

    return dpi;
}

double DesktopScale::frameworkScale()
{
    auto& desktop = juce::Desktop::getInstance();

    // The display's scale includes the program's global zoom, so that is divided out: 3 with a
    // zoom of 1.5 gives 2.
    if (auto* display = desktop.getDisplays().getPrimaryDisplay())
        return display->scale / (double) desktop.getGlobalScaleFactor();

    return 1.0;
}

double DesktopScale::ofThisDesktop()
{
    double xftDpi = 0.0;

    // The resources as the server holds them, read on a connection of our own so the
    // framework's is not disturbed.
    if (auto* display = XOpenDisplay (nullptr))
    {
        // The text belongs to the connection and must be used before it closes.
        if (const char* resources = XResourceManagerString (display))
            xftDpi = xftDpiIn (juce::String (juce::CharPointer_UTF8 (resources)));

        XCloseDisplay (display);
    }

    return combine (juce::SystemStats::getEnvironmentVariable ("GDK_SCALE", {}), xftDpi, frameworkScale());
}
