#include "edit/KnobControllers.h"
#include "edit/MainComponent.h"
#include "protocol/MIDIProcessor.h"

namespace
{
    // The pacer keeps one waiting value per knob: a knob travels in it as a parameter edit
    // whose page is the panel and whose parameter is the knob, its value raised by this much
    // so the lowest knob value (-4095) fits the 14 bits and the highest (12000) still does.
    constexpr int valueOffset = 4096;

    NRPNmessage_t asPacedEdit (const KnobId& knob, int value)
    {
        const int v = juce::jlimit (0, 16383, value + valueOffset);
        return { (uint8_t) knob.panelType, (uint8_t) knob.knob, (uint8_t) (v >> 7), (uint8_t) (v & 127) };
    }
}

KnobControllers::KnobControllers (MainComponent& t, ControllerMap& m, MIDIProcessor& e, Clock clock)
    : tab (t), map (m), engine (e), pacer (std::make_unique<EditPacer> (std::move (clock)))
{
}

KnobControllers::~KnobControllers()
{
    stopTimer();

    if (learning)
        engine.stopControllerLearning();
}

CustomSlider* KnobControllers::knobOf (MainComponent& tab, const KnobId& knob)
{
    if (! knob.exists())
        return nullptr;

    auto& panel = tab.getPanel (knob.panelType);
    return knob.knob == 1 ? panel.getSecondSlider() : panel.getMainSlider();
}

void KnobControllers::learnFor (const KnobId& knob)
{
    auto* slider = knobOf (tab, knob);

    if (slider == nullptr)
        return;

    if (learning)
        if (auto* before = knobOf (tab, *learning))
            before->setLearningShown (false);

    learning = knob;
    slider->setLearningShown (true);
    engine.startControllerLearning();

    auto* parameter = tab.getPanel (knob.panelType).parameterOfKnob (slider);
    engine.sendMessageToHw ("Move a controller for " + (parameter != nullptr ? parameter->getName() : juce::String ("the knob")),
                            dawInputMessage);
}

void KnobControllers::stopLearning()
{
    if (! learning)
        return;

    if (auto* slider = knobOf (tab, *learning))
        slider->setLearningShown (false);

    learning.reset();
    engine.stopControllerLearning();
    engine.sendMessageToHw ("Learning stopped", dawInputMessage);
}

void KnobControllers::controllerMoved (const ControllerMove& move)
{
    ++record.movesReceived;

    if (move.learned)
        bindLearned (move);

    const auto* binding = map.find (move.controller);

    if (binding == nullptr)
        return;

    pacer->push (asPacedEdit (binding->knob, binding->knobValueFor (move.value)));

    // The first move after a pause turns its knob at once; the rest wait for the timer.
    if (! isTimerRunning())
    {
        turnDueKnobs();
        startTimer (tickMs);
    }
}

void KnobControllers::bindLearned (const ControllerMove& move)
{
    const auto knob = learning;
    learning.reset();

    auto* slider = knob ? knobOf (tab, *knob) : nullptr;

    if (slider != nullptr)
        slider->setLearningShown (false);

    auto* parameter = slider != nullptr ? tab.getPanel (knob->panelType).parameterOfKnob (slider) : nullptr;

    // Nothing waits for it any more (the knob's learning was stopped meanwhile): the
    // controller passes through again.
    if (parameter == nullptr)
    {
        engine.stopControllerLearning();
        return;
    }

    ControllerBinding binding;
    binding.controller = move.controller;
    binding.knob = *knob;
    binding.parameterName = parameter->getName();
    binding.minimum = (int) slider->getMinimum();
    binding.maximum = (int) slider->getMaximum();
    map.bind (binding);

    engine.sendMessageToHw (move.controller.describe() + " ch " + juce::String (move.controller.channel)
                              + " turns " + binding.parameterName, dawInputMessage);
}

bool KnobControllers::turnDueKnobs()
{
    const auto due = pacer->takeDue();

    for (auto& m : due)
    {
        if (auto* slider = knobOf (tab, { m.page, m.parameter }); slider != nullptr && slider->isEnabled())
        {
            tab.turnKnobByController (*slider, m.value14() - valueOffset);
            ++record.knobsTurned;
        }
    }

    record.mostInOneTurn = juce::jmax (record.mostInOneTurn, (int) due.size());
    return ! pacer->isEmpty();
}

void KnobControllers::timerCallback()
{
    if (! turnDueKnobs())
        stopTimer();
}
