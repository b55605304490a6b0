#pragma once

#include <JuceHeader.h>

/**
    A top-level window for key-press tests whose peer always has the keyboard: focus, Tab and
    every key go through the framework as in a window on screen (ComponentPeer::handleKeyPress),
    but nothing depends on the X server's input focus, which tests running side by side would
    take from one another. Nothing is drawn. Message thread only.
*/
class KeyboardTestHost : public juce::Component
{
public:
    /** Shows `content` (not owned) as the window's content, at its present size. */
    explicit KeyboardTestHost (juce::Component& content)
        : shown (content)
    {
        setBounds (content.getLocalBounds().isEmpty() ? juce::Rectangle<int> (0, 0, 1280, 720) : content.getLocalBounds());
        content.setTopLeftPosition (0, 0);
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
    }

    ~KeyboardTestHost() override
    {
        juce::Component::unfocusAllComponents();
        removeFromDesktop();
        removeChildComponent (&shown);
    }

    /** Presses a key as the window system delivers it; true when something used it. */
    bool press (const juce::KeyPress& key)
    {
        auto* peer = getPeer();
        return peer != nullptr && peer->handleKeyPress (key);
    }

    /** A key without modifiers, typed (its character is the key itself). */
    bool press (int keyCode)                     { return press (juce::KeyPress (keyCode)); }
    bool type (juce::juce_wchar character)       { return press (juce::KeyPress ((int) character, {}, character)); }

    /** As the main window does, keys that nothing inside used reach the content. */
    bool keyPressed (const juce::KeyPress& key) override     { return shown.keyPressed (key); }

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override   { return new Peer (*this, styleFlags); }

private:
    class Peer : public juce::ComponentPeer
    {
    public:
        Peer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags), bounds (c.getBounds()) {}

        void* getNativeHandle() const override                                   { return nullptr; }
        void setVisible (bool) override                                          {}
        void setTitle (const juce::String&) override                             {}
        void setBounds (const juce::Rectangle<int>& b, bool) override            { bounds = b; }
        juce::Rectangle<int> getBounds() const override                          { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override         { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override         { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool) override                                        {}
        bool isMinimised() const override                                        { return false; }
        void setFullScreen (bool) override                                       {}
        bool isFullScreen() const override                                       { return false; }
        void setIcon (const juce::Image&) override                               {}
        bool contains (juce::Point<int> p, bool) const override                  { return bounds.withZeroOrigin().contains (p); }
        juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override                      { return {}; }
        bool setAlwaysOnTop (bool) override                                      { return true; }
        void toFront (bool) override                                             {}
        void toBehind (juce::ComponentPeer*) override                            {}
        bool isFocused() const override                                          { return true; }
        void grabFocus() override                                                {}
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
        void repaint (const juce::Rectangle<int>&) override                      {}
        void performAnyPendingRepaintsNow() override                             {}
        void setAlpha (float) override                                           {}
        juce::StringArray getAvailableRenderingEngines() override                { return {}; }

    private:
        juce::Rectangle<int> bounds;
    };

    juce::Component& shown;
};
