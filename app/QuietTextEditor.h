#pragma once

#include <JuceHeader.h>

/**
    A text field whose caret exists only while the field has the keyboard focus.

    The framework's caret blinks on a timer of its own from the first time its position is
    set until the field goes away, whether or not the field has the focus: every field of
    the window woke the message thread about three times a second while nobody touched it.
    Here the caret is made when the field gains the focus and removed when it loses it, so
    an idle window has no caret timer at all and a focused field blinks as it always did.

    Message thread only, as every component.
*/
class QuietTextEditor : public juce::TextEditor
{
public:
    explicit QuietTextEditor (const juce::String& name = {})
        : juce::TextEditor (name)
    {
        setCaretVisible (false);
    }

    /** @internal */
    void focusGained (FocusChangeType cause) override
    {
        setCaretVisible (true);
        juce::TextEditor::focusGained (cause);
    }

    /** @internal */
    void focusLost (FocusChangeType cause) override
    {
        juce::TextEditor::focusLost (cause);
        setCaretVisible (false);
    }
};
