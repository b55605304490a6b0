#include "app/DesktopMousePoll.h"

namespace
{
    // The poll is the desktop's own timer, a base it keeps to itself; a C-style cast is the
    // one conversion the language allows to a base that is not accessible.
    juce::Timer& poll()
    {
        return *(juce::Timer*) &juce::Desktop::getInstance();
    }
}

bool DesktopMousePoll::isRunning()
{
    return poll().isTimerRunning();
}

void DesktopMousePoll::restIfUnneeded()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (! isRunning())
        return;

    // Menus are modal components too; the modifier keys are the framework's cached state,
    // read without asking the window system.
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0
         || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;

    poll().stopTimer();
}
