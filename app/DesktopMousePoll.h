#pragma once

#include <JuceHeader.h>

/**
    The framework desktop's mouse poll, rested while nothing needs it.

    The desktop asks the window system where the mouse is ten times a second for as long as
    any global mouse listener exists, to send made-up mouse moves to those listeners while the
    mouse is outside the program's windows. Every text editor is such a listener for its whole
    life, though all it wants from it is the real mouse-down, so a window with a text field
    anywhere (the library's search box, the rename field) woke and asked the X server ten times
    a second while nobody touched it.

    The poll restarts by itself on any real mouse event in a window of the program, and when
    a listener comes or goes (a menu opening). Resting it is left alone while a menu or any
    modal component is up or a mouse button is held: those are the moments a listener may
    want the made-up moves.

    Message thread only.
*/
namespace DesktopMousePoll
{
    /** True while the desktop polls the mouse. */
    bool isRunning();

    /** Stops the poll unless a menu, a modal component or a held mouse button may want it. */
    void restIfUnneeded();
}
