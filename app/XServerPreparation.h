#pragma once

/**
    Makes a bare X server ready for our windows.

    A desktop's window manager interns the standard window-manager atoms
    (WM_PROTOCOLS, WM_STATE, _NET_WM_STATE, ...). On a bare server - Xvfb with no
    window manager, as in headless test runs - they do not exist yet, and the
    framework then names atom 0 in a property change, which the server answers
    with a fatal BadAtom error. Atoms live as long as the server, so interning
    them once, before the framework opens its own connection, is enough - as long
    as one connection stays open, since a bare server forgets its atoms when its
    last client leaves.

    Call before the GUI is initialised. Returns false, doing nothing, when no display
    can be opened - windows cannot be shown then at all.
*/
bool prepareXServerForWindows();
