#include "tests/EditTabTestSupport.h"
#include "tests/KeyboardTestHost.h"
#include "tests/MessageLoopWait.h"
#include "app/FocusRing.h"
#include "app/MIDIComms.h"
#include "app/SharedColours.h"
#include "librarian/PatchPatternSequence.h"
#include "maintenance/Firmware.h"
#include "model/PatchValues.h"

// The Edit tab played from the keyboard: the order Tab visits its controls in, what each key
// does to the control that has the keyboard, the undo steps keys make, the parameter line and
// the focus ring; Ctrl+1..4 and Tab on the other tabs.

class KeyboardControl : public EditTab
{
protected:
    std::unique_ptr<KeyboardTestHost> host;

    void SetUp() override
    {
        EditTab::SetUp();
        // The tests run the message loop for the framework's focus news and clicks; the
        // engine's timer stays still, as in the other tests of the tab, so that no tick
        // reloads the panel from a snapshot no stopped engine renews.
        engine().stopTicking();
        h.window->setSize (1280, 720);
        host = std::make_unique<KeyboardTestHost> (*h.window);
        juce::Component::unfocusAllComponents();
    }

    void TearDown() override
    {
        host.reset();
    }

    /** A control's value in the sound being edited (the knobs show it once the engine has
        handed the panel a new snapshot, which no engine here does). */
    int edited (int page, int parameter)
    {
        return PatchValues::controlValue (h.common().getActivePatch(), { page, parameter });
    }

    static juce::Component* focused()            { return juce::Component::getCurrentlyFocusedComponent(); }

    /** Gives a control the keyboard and lets the window hear of it (the parameter line, the
        ring), as the framework tells it after a Tab. */
    void focus (juce::Component* control)
    {
        ASSERT_NE (control, nullptr);
        control->grabKeyboardFocus();
        ASSERT_EQ (focused(), control);
        settle();
    }

    /** Runs the messages the framework posted (focus news, clicks). */
    static void settle()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    /** Which panel a control belongs to (0: none of the panels). */
    int panelOf (juce::Component* c)
    {
        for (int type = 1; type <= tab->getNumPanels(); ++type)
            if (panel (type).getWidgets().contains (c))
                return type;

        return 0;
    }

};

//==============================================================================
TEST_F (KeyboardControl, TabVisitsThePresetsThenEachSectionLeftToRightAndComesBackRound)
{
    // From nowhere, Tab starts at the preset chooser.
    ASSERT_TRUE (host->press (juce::KeyPress::tabKey));
    ASSERT_EQ (focused(), &tab->presetCombo);

    std::vector<juce::Component*> visited { focused() };

    for (int i = 0; i < 400 && visited.size() < 400; ++i)
    {
        host->press (juce::KeyPress::tabKey);

        if (focused() == visited.front())
            break;

        visited.push_back (focused());
    }

    ASSERT_EQ (focused(), &tab->presetCombo) << "Tab comes back to the first control after the last";
    EXPECT_EQ (visited.back(), &tab->sendButton);

    // Every panel is reached, in the order of the sections as the front panel shows them.
    std::vector<int> panelsInOrder;
    for (auto* c : visited)
        if (const int type = panelOf (c); type != 0 && (panelsInOrder.empty() || panelsInOrder.back() != type))
            panelsInOrder.push_back (type);

    const std::vector<int> sections {
        34, 35, 36, 37, 38,                   // presets
        1, 2, 3, 4, 5, 6, 7,                  // oscillator 1
        8, 9, 10, 11, 12, 13, 14,             // oscillator 2
        15, 16, 17, 18, 19, 20, 21,           // oscillator 3
        22, 23, 29,                           // mixer
        24, 25, 26,                           // low-pass filter 1
        27, 28,                               // high-pass filter
        30, 31, 32,                           // low-pass filter 2
        33,                                   // output
        39, 40, 41, 42, 43, 44,               // modulation
        45, 46, 47, 48, 49, 50,               // LFO, page LFO
        51, 52, 53, 54, 55, 56 };             // envelope
    EXPECT_EQ (panelsInOrder, sections);

    // Within a panel: its boxes, then its knob, then its icon.
    auto at = [&visited] (juce::Component* c) { return std::find (visited.begin(), visited.end(), c) - visited.begin(); };
    auto& osc1Pitch = panel (3);
    EXPECT_LT (at (osc1Pitch.getSecondCombo()), at (osc1Pitch.getCombo()));
    EXPECT_LT (at (osc1Pitch.getCombo()), at (osc1Pitch.getMainSlider()));
    EXPECT_LT (at (osc1Pitch.getMainSlider()), at (osc1Pitch.getMainButton()));

    // The mutate controls, the keyboard, the wheels and the parameter line are reached too,
    // each once; the logo is no control.
    const std::pair<juce::Component*, const char*> reached[] = {
        { &tab->getNewSoundControls().mutateButton, "Mutate" }, { &tab->getNewSoundControls().mutateAmount, "mutate amount" },
        { &tab->keyboard, "keyboard" }, { tab->controllerSliders[0], "modulation wheel" },
        { &tab->valueTextLabel, "value line" }, { &tab->plusButton, "+" } };
    for (auto& [c, what] : reached)
        EXPECT_EQ (std::count (visited.begin(), visited.end(), c), 1) << what;

    EXPECT_EQ (std::count (visited.begin(), visited.end(), tab->logo.get()), 0);

    // Shift+Tab goes back the same way, round to the last.
    host->press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (focused(), &tab->sendButton);
    host->press (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
    EXPECT_EQ (focused(), visited[visited.size() - 2]);
}

TEST_F (KeyboardControl, ArrowsPageKeysHomeAndEndMoveTheFocusedKnobAndSendEachValue)
{
    struct Case { int type; int key; int start; int expected; };
    // OSC1 Sawtooth Level 0..4095; the LFO rate (page-dependent) 0..4095; a modulation amount
    // -4095..4095. A tenth of 4095 is 410 steps, of 8190 819.
    const Case cases[] = {
        { 5,  juce::KeyPress::upKey,       100, 101 },
        { 5,  juce::KeyPress::rightKey,    100, 101 },
        { 5,  juce::KeyPress::downKey,     100,  99 },
        { 5,  juce::KeyPress::leftKey,     100,  99 },
        { 5,  juce::KeyPress::pageUpKey,   100, 510 },
        { 5,  juce::KeyPress::pageDownKey, 500,  90 },
        { 5,  juce::KeyPress::pageDownKey, 100,   0 },
        { 5,  juce::KeyPress::homeKey,     100,   0 },
        { 5,  juce::KeyPress::endKey,      100, 4095 },
        { 49, juce::KeyPress::pageUpKey,  4000, 4095 },
        { 39, juce::KeyPress::pageUpKey,     0, 819 },
        { 39, juce::KeyPress::homeKey,       0, -4095 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE ("panel " + std::to_string (c.type) + ", key " + std::to_string (c.key));
        auto* knob = panel (c.type).getMainSlider();
        ASSERT_EQ (knob->getMaximum(), 4095.0);
        focus (knob);
        knob->setValue (c.start, juce::dontSendNotification);
        takeEdits();

        EXPECT_TRUE (host->press (c.key));
        EXPECT_EQ ((int) knob->getValue(), c.expected);

        const auto edits = takeEdits();
        ASSERT_EQ (edits.size(), 1u);
        EXPECT_EQ (tab->getActiveParameter(), &panel (c.type).getParameter (ParameterData::mainControl));
        EXPECT_EQ (tab->getActiveParameter()->getPanelValue(), c.expected);
    }
}

TEST_F (KeyboardControl, AKeyAtTheEndOfTheRangeSendsNothing)
{
    auto* knob = panel (5).getMainSlider();
    focus (knob);
    knob->setValue (4095, juce::dontSendNotification);
    takeEdits();

    for (int key : { (int) juce::KeyPress::upKey, (int) juce::KeyPress::pageUpKey, (int) juce::KeyPress::endKey })
        EXPECT_TRUE (host->press (key));

    EXPECT_TRUE (takeEdits().empty());
}

TEST_F (KeyboardControl, ATypedNumberSetsTheFocusedKnobAndTheKeyboardComesBack)
{
    auto* knob = panel (5).getMainSlider();
    focus (knob);
    takeEdits();

    host->type ('4');
    ASSERT_TRUE (tab->valueTextLabel.isBeingEdited());
    host->type ('2');
    host->press (juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([this] { return ! tab->valueTextLabel.isBeingEdited(); }, 2000));

    const auto edits = takeEdits();
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (edits[0].page, 5);
    EXPECT_EQ (edited (5, 1), 42);
    EXPECT_FALSE (tab->valueTextLabel.isBeingEdited());
    EXPECT_EQ (focused(), knob);

    // Escape leaves the value as it was, and the knob keeps the keyboard.
    host->type ('7');
    ASSERT_TRUE (tab->valueTextLabel.isBeingEdited());
    host->press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (pumpUntil ([this] { return ! tab->valueTextLabel.isBeingEdited(); }, 2000));
    EXPECT_TRUE (takeEdits().empty());
    EXPECT_EQ (edited (5, 1), 42);
    EXPECT_EQ (focused(), knob);

    // A negative number on a knob that takes one.
    auto* amount = panel (39).getMainSlider();
    focus (amount);
    takeEdits();
    host->type ('-');
    host->type ('5');
    host->press (juce::KeyPress::returnKey);
    ASSERT_TRUE (pumpUntil ([this] { return ! tab->valueTextLabel.isBeingEdited(); }, 2000));
    ASSERT_EQ (takeEdits().size(), 1u);
    EXPECT_EQ (edited (tab->getCurrentPage(), panel (39).getParameter (ParameterData::mainControl).getParameter()), -5);
}

TEST_F (KeyboardControl, AHeldArrowIsOneUndoStepAndSeparatePressesAreOneEach)
{
    auto* knob = panel (5).getMainSlider();
    focus (knob);
    const int start = (int) knob->getValue();

    host->press (juce::KeyPress::homeKey);
    h.now += 1000;

    // A held key repeats every 30 ms or so: one step.
    for (int i = 0; i < 5; ++i)
    {
        host->press (juce::KeyPress::upKey);
        h.now += 30;
    }

    // Presses a second apart are a step each; Home and End always are.
    h.now += 1000;
    host->press (juce::KeyPress::upKey);
    h.now += 1000;
    host->press (juce::KeyPress::pageUpKey);
    host->press (juce::KeyPress::endKey);
    ASSERT_EQ ((int) knob->getValue(), 4095);

    // Ctrl+Z on the knob takes them back one at a time, each value sent once.
    const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::commandModifier, 0);
    for (int before : { 416, 6, 5, 0, start })
    {
        takeEdits();
        EXPECT_TRUE (host->press (ctrlZ));
        EXPECT_EQ ((int) knob->getValue(), before);
        EXPECT_EQ (takeEdits().size(), 1u);
    }

    EXPECT_FALSE (h.window->editedSound->canUndo());
}

TEST_F (KeyboardControl, SpaceAndReturnToggleAButtonOrOpenAChoiceBox)
{
    // The envelope's repeat toggle.
    auto* toggle = panel (53).getToggleButton();
    ASSERT_NE (toggle, nullptr);
    focus (toggle);
    takeEdits();

    // The click comes as a message; each key is one click, switching the repeat on and off.
    std::vector<Edit> sent;
    auto clickOf = [&] (int key)
    {
        const auto before = sent.size();
        host->press (key);
        pumpUntil ([&] { for (auto& e : takeEdits()) sent.push_back (e); return sent.size() > before; }, 2000);
        settle();
        for (auto& e : takeEdits())
            sent.push_back (e);
        return sent.size() - before;
    };

    EXPECT_EQ (clickOf (juce::KeyPress::spaceKey), 1u);
    EXPECT_EQ (clickOf (juce::KeyPress::returnKey), 1u);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].page, sent[1].page);
    EXPECT_EQ (sent[0].parameter, sent[1].parameter);
    EXPECT_NE (sent[0].value14, sent[1].value14);

    // A choice box opens its list, with either key.
    for (int key : { (int) juce::KeyPress::spaceKey, (int) juce::KeyPress::returnKey })
    {
        auto* box = panel (3).getCombo();
        focus (box);
        EXPECT_TRUE (host->press (key));

        // The list opens (RETURN opens it as a message) and takes the keys until it closes.
        auto& modal = *juce::ModalComponentManager::getInstance();
        EXPECT_TRUE (pumpUntil ([&] { return modal.getNumModalComponents() > 0; }, 2000));
        EXPECT_TRUE (box->isPopupActive());
        box->hidePopup();
        ASSERT_TRUE (pumpUntil ([&] { return modal.getNumModalComponents() == 0; }, 2000));
    }

    // A plain button acts on the parameter line's parameter: "+" after a knob.
    auto* knob = panel (5).getMainSlider();
    focus (knob);
    focus (&tab->plusButton);
    const int shown = edited (5, 1);
    ASSERT_LT (shown, 4095);
    takeEdits();
    host->press (juce::KeyPress::spaceKey);
    ASSERT_TRUE (pumpUntil ([&] { return edited (5, 1) != shown; }, 2000));
    EXPECT_EQ (edited (5, 1), shown + 1);
    EXPECT_EQ (takeEdits().size(), 1u);
}

TEST_F (KeyboardControl, TheParameterLineShowsTheFocusedControlAndNothingIsSent)
{
    struct Case { juce::Component* control; const char* name; };
    const Case cases[] = {
        { panel (5).getMainSlider(),  "OSC1 Sawtooth Level" },
        { panel (3).getCombo(),       nullptr },
        { panel (49).getMainSlider(), nullptr },
        { panel (53).getToggleButton(), nullptr },
    };

    for (auto& c : cases)
    {
        auto* parameter = [&]() -> ParameterData*
        {
            for (int type = 1; type <= tab->getNumPanels(); ++type)
                if (auto* p = panel (type).parameterOfWidget (c.control))
                    return p;
            return nullptr;
        }();
        ASSERT_NE (parameter, nullptr);

        takeEdits();
        focus (c.control);

        EXPECT_EQ (tab->getActiveParameter(), parameter);
        EXPECT_EQ (tab->nameLabel.getText(), parameter->getName());
        EXPECT_EQ (tab->valueNumberLabel.getText(), juce::String (parameter->getPanelValue()));
        if (c.name != nullptr)
        {
            EXPECT_EQ (tab->nameLabel.getText(), juce::String (c.name));
        }
        EXPECT_TRUE (takeEdits().empty());
    }
}

TEST_F (KeyboardControl, CtrlAndANumberShowThatTabAndTabReachesItsControls)
{
    struct Case { int key; int tabIndex; juce::Component* page; };
    const Case cases[] = {
        { '2', 1, h.window->midiComms.get() },
        { '3', 2, h.window->patchPatternSequence.get() },
        { '4', 3, h.window->firmware.get() },
        { '1', 0, tab },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.tabIndex);
        EXPECT_TRUE (host->press (juce::KeyPress (c.key, juce::ModifierKeys::commandModifier, 0)));
        EXPECT_EQ (h.window->getActiveTabIndex(), c.tabIndex);

        // Tab enters the page shown and goes round its controls only.
        host->press (juce::KeyPress::tabKey);
        auto* first = focused();
        ASSERT_NE (first, nullptr);
        EXPECT_TRUE (c.page->isParentOf (first));

        for (int i = 0; i < 300; ++i)
        {
            host->press (juce::KeyPress::tabKey);
            ASSERT_TRUE (c.page->isParentOf (focused()));
            if (focused() == first)
                break;
        }

        EXPECT_EQ (focused(), first);
    }

    // Ctrl+5 is no tab.
    EXPECT_FALSE (host->press (juce::KeyPress ('5', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (h.window->getActiveTabIndex(), 0);
}

TEST_F (KeyboardControl, ARingMarksTheControlTheKeyboardReachedAndReadsOnEveryTheme)
{
    auto& ring = h.window->getFocusRing();
    focus (panel (5).getMainSlider());
    host->press (juce::KeyPress::tabKey);
    settle();

    auto* icon = panel (5).getMainButton();
    ASSERT_EQ (focused(), icon);
    EXPECT_EQ (ring.getRingedControl(), icon);

    // The ring is drawn just outside the control, over the Edit tab.
    juce::Component* outline = nullptr;
    for (auto* child : tab->getChildren())
        if (child->getBounds() == FocusRing::ringBoundsFor (*icon) && child->isVisible())
            outline = child;
    EXPECT_NE (outline, nullptr);

    // Pages pass keys on: no ring round a whole page.
    tab->grabKeyboardFocus();
    settle();
    EXPECT_EQ (ring.getRingedControl(), nullptr);

    // Light, dark and the front panel's own grey: the bright line or its dark edges stand
    // out at least 3:1, as a focus mark must.
    for (auto background : { juce::Colour (0xffdddddd), juce::Colour (0xff2b3038), SharedColours::backgroundColour })
    {
        const float line = SharedColours::contrastRatio (FocusRing::lineColour(), background);
        const float edge = SharedColours::contrastRatio (background.overlaidWith (FocusRing::edgeColour()), background);
        EXPECT_GE (juce::jmax (line, edge), 3.0f) << background.toDisplayString (false);
        // And the line against its own edges, wherever it lies.
        EXPECT_GE (SharedColours::contrastRatio (FocusRing::lineColour(), background.overlaidWith (FocusRing::edgeColour())), 3.0f);
    }
}
