/*
 * Turns key presses into a tab number, a move into a page or a press of the focused control. The
 * functions hold no state: each checks the key first and answers false or -1 for one it does not
 * use, which leaves the caller free to pass it on.
 */
#include "app/KeyboardNavigation.h"

int KeyboardNavigation::tabForKey (const juce::KeyPress& key, int numTabs)
{
    const auto mods = key.getModifiers();

    if (! mods.isCommandDown() || mods.isShiftDown() || mods.isAltDown())
        return -1;

    // '1' gives 0, '0' gives -1 and 'A' gives 16, so the range check drops all but the digits
    // wanted; with four tabs '5' gives 4 and is refused.
    const int index = key.getKeyCode() - '1';
    return juce::isPositiveAndBelow (index, juce::jmin (numTabs, 9)) ? index : -1;
}

bool KeyboardNavigation::enterPage (juce::Component& page, const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (key.getKeyCode() != juce::KeyPress::tabKey || mods.isCommandDown() || mods.isAltDown())
        return false;

    if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && page.isParentOf (focused))
        return false;

    const auto traverser = page.createKeyboardFocusTraverser();

    if (traverser == nullptr)
        return false;

    const auto controls = traverser->getAllComponents (&page);

    if (controls.empty())
        return false;

    auto* target = mods.isShiftDown() ? controls.back() : controls.front();
    target->grabKeyboardFocus();
    return true;
}

bool KeyboardNavigation::pressFocusedControl (juce::Component& scope, const juce::KeyPress& key)
{
    if (key != juce::KeyPress::spaceKey)
        return false;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    if (focused == nullptr || ! scope.isParentOf (focused) || ! focused->isEnabled())
        return false;

    if (auto* button = dynamic_cast<juce::Button*> (focused))
    {
        // The click is delivered later as a message, so its handler runs after this has returned.
        button->triggerClick();
        return true;
    }

    if (auto* box = dynamic_cast<juce::ComboBox*> (focused))
    {
        box->showPopup();
        return true;
    }

    return false;
}
