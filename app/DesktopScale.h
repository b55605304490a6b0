#pragma once

#include <JuceHeader.h>

/**
    How much larger than 96 dots per inch the desktop asks programs to draw: a high-density
    laptop screen is set up for 2, a large screen seen from afar for 1.25 or 1.5.

    The desktop says it in any of three ways, and each is a request for a larger window,
    none for a smaller one: GDK_SCALE in the environment (whole numbers), the X resource
    Xft.dpi (144 is 1.5), and the scale the framework finds for the screen (the desktop's
    scaling setting, or the screen's own dots per inch). They often say the same thing
    twice (a desktop set to 2 sets all of them), so the largest counts; they are never
    multiplied. The framework already draws at its own scale, so the window adds only what
    is asked beyond it (extraScale).

    Message thread only (the framework's displays).
*/
struct DesktopScale
{
    /** The scale from what the desktop says: GDK_SCALE as found in the environment (may be
        empty or not a number), Xft.dpi (0: not set) and the framework's scale for the screen.
        Never below 1, never above 4. */
    static double combine (const juce::String& gdkScale, double xftDpi, double frameworkScale);

    /** The value of Xft.dpi in X resources as the X server keeps them (the text "xrdb -query"
        prints); 0 when they do not set it or set it to something that is not a number. */
    static double xftDpiIn (const juce::String& resources);

    /** This desktop's scale: GDK_SCALE, the X server's Xft.dpi and the framework's scale of
        the main screen. 1 without a display. */
    static double ofThisDesktop();

    /** The framework's own scale of the main screen (without any zoom of the program's). */
    static double frameworkScale();

    /** What the window scales by on top of the framework's own scale to draw at the desktop's. */
    static double extraScale()     { return ofThisDesktop() / frameworkScale(); }
};
