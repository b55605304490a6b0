#pragma once

#include "tests/MIDIProcessorProbe.h"
#include "tests/EngineTestSupport.h"
#include "edit/MainComponent.h"
#include "model/ParameterTable.h"
#include "model/PatchParameterWriter.h"
#include <gtest/gtest.h>

namespace edit_tab_test
{
    struct Edit
    {
        int page, parameter, value14;
        bool operator== (const Edit& o) const { return page == o.page && parameter == o.parameter && value14 == o.value14; }
    };

    inline std::vector<Edit> one (int page, int parameter, int value14)
    {
        return { Edit { page, parameter, value14 } };
    }

    inline std::ostream& operator<< (std::ostream& os, const Edit& e)
    {
        return os << "{page " << e.page << ", parameter " << e.parameter << ", value " << e.value14 << "}";
    }
}

/**
    The Edit tab in the main window, with no display: the engine's worker is stopped, so every
    request the tab places stays where the engine keeps it (the edit queue, the injected-message
    queue, the one pending request) for the test to read.
*/
using namespace edit_tab_test;

class EditTab : public ::testing::Test
{
protected:
    EngineHarness h;
    MainComponent* tab = nullptr;

    void SetUp() override
    {
        h.open();
        h.stopWorker();
        tab = h.window->mainComponent.get();
        tab->setSize (1280, 680);
        takeEdits();
        clearRequest();
    }

    MIDIProcessor& engine()                { return h.engine(); }
    PanelControl& panel (int type)         { return tab->getPanel (type); }

    /** The parameter edits queued since the last call (request 18), in order; with presets,
        the preset each was queued for. */
    std::vector<Edit> takeEdits (std::vector<int>* presets = nullptr)
    {
        constexpr int size = PatchRefreshSignals::editRecordSize;
        std::vector<juce::uint8> bytes ((size_t) probe (engine()).nrpnEditFifo.getTotalSize());
        const int n = probe (engine()).nrpnEditFifo.readAllFromFifo (bytes.data(), size);
        std::vector<Edit> edits;

        for (int at = 0; at + size <= n; at += size)
        {
            edits.push_back ({ bytes[(size_t) at], bytes[(size_t) at + 1], bytes[(size_t) at + 2] * 128 + bytes[(size_t) at + 3] });

            if (presets != nullptr)
                presets->push_back (bytes[(size_t) at + 4]);
        }

        return edits;
    }

    /** The channel messages queued since the last call (request 15), 3 bytes each. */
    std::vector<std::vector<juce::uint8>> takeInjected()
    {
        std::vector<juce::uint8> bytes ((size_t) probe (engine()).injectedFifo.getTotalSize());
        const int n = probe (engine()).injectedFifo.readAllFromFifo (bytes.data(), 3);
        std::vector<std::vector<juce::uint8>> messages;

        for (int at = 0; at + 3 <= n; at += 3)
            messages.push_back ({ bytes[(size_t) at], bytes[(size_t) at + 1], bytes[(size_t) at + 2] });

        return messages;
    }

    /** The pending request's number (0 when none) and its parameter bytes. */
    int pendingRequest() const            { return probe (*h.window->midiProcessor).requestInFlight.load() ? probe (*h.window->midiProcessor).requestNumber.load() : 0; }
    std::vector<juce::uint8> pendingBytes() const
    {
        const auto& p = probe (*h.window->midiProcessor).requestParameters;
        return { p.begin(), p.end() };
    }
    void clearRequest()                    { probe (engine()).requestInFlight = false; }

    /** Turns a knob as a drag does: the value changes with notification. */
    void turn (CustomSlider* knob, double value)
    {
        ASSERT_NE (knob, nullptr);
        knob->setValue (value, juce::sendNotificationSync);
    }

    void choose (juce::ComboBox* box, int id)
    {
        ASSERT_NE (box, nullptr);
        box->setSelectedId (id, juce::sendNotificationSync);
    }

    /** A click on a button as the framework delivers it: a toggling button flips (a radio
        button only switches on) and its listeners hear of it; a plain button's listener, the
        tab, hears of the click. */
    void click (juce::Button& button)
    {
        if (! button.getClickingTogglesState())
        {
            button.onClick();
            return;
        }

        const bool on = button.getRadioGroupId() != 0 ? true : ! button.getToggleState();

        // A lit radio button clicked again stays on and still reports the click.
        if (on == button.getToggleState())
            button.setToggleState (! on, juce::dontSendNotification);

        button.setToggleState (on, juce::sendNotificationSync);
    }

    /** Changes the active preset's working copy and hands the new snapshot to the panel, as
        the engine does for a change from outside. */
    template <typename Change>
    void changeActivePatch (Change&& change)
    {
        h.common().modifyActivePatch (change);
        h.common().setGUIPatch();
        tab->updatePanel();
    }

    int lit (int type)                     { return panel (type).getMainButton()->getToggleState() ? 1 : 0; }

    /** Right-clicks a knob (Ctrl+clicks it with ctrl) and chooses the item of its menu whose
        text starts with `text`; returns the texts the menu offered (empty: no menu opened). */
    juce::StringArray chooseFromKnobMenu (CustomSlider& knob, const juce::String& text, bool ctrl = false)
    {
        juce::StringArray offered;
        std::function<void (int)> chosen;
        int item = 0;

        tab->showPopupMenu = [&] (const juce::PopupMenu& menu, juce::Component&, std::function<void (int)> callback)
        {
            for (juce::PopupMenu::MenuItemIterator i (menu); i.next();)
            {
                if (i.getItem().isSeparator)
                    continue;
                offered.add (i.getItem().text);
                if (item == 0 && i.getItem().text.startsWith (text))
                    item = i.getItem().itemID;
            }
            chosen = std::move (callback);
        };

        const auto mods = ctrl ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)
                               : juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), {}, mods,
                                      1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, juce::Time(), {}, juce::Time(), 1, false);
        knob.mouseDown (event);
        tab->showPopupMenu = nullptr;

        if (chosen)
            chosen (item);

        return offered;
    }
};
