#include "app/XServerPreparation.h"
#include <X11/Xlib.h>
#include <cstdlib>

bool prepareXServerForWindows()
{
    const char* displayName = std::getenv ("DISPLAY");

    if (displayName == nullptr || *displayName == 0)
        return false;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    static const char* const atoms[] =
    {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
        "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"
    };

    for (auto* name : atoms)
        XInternAtom (display, name, False);

    XFlush (display);

    // The connection stays open until the process ends: a bare server resets,
    // forgetting every atom, as soon as its last client disconnects, which would
    // happen here if the framework had not connected yet. Kept where the leak checker
    // can see it, so it is not reported as lost. It is only ever written: holding it is its use.
    [[maybe_unused]] static Display* volatile keptOpen = nullptr;
    keptOpen = display;
    return true;
}
