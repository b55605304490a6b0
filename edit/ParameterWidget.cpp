/*
 * Lets a parameter push its value into a slider, a combo box or a button. Each bind wraps the
 * widget in a small control and hands that to the parameter, while the control itself keeps only a
 * reference to the widget. Values are set without notification, so showing one does not come back
 * as if the user had changed it.
 */
#include "edit/ParameterWidget.h"

namespace
{
    struct KnobControl : public ParameterControl
    {
        explicit KnobControl (juce::Slider& s) : knob (s) {}

        void showValue (const ParameterData& parameter, int value, int asked) override
        {
            // The LFOx rate rests while a clock division drives the LFO (negative values).
            if (parameter.isClockSyncRate())
                knob.setEnabled (asked >= 0);

            knob.setValue ((double) value, juce::dontSendNotification);
        }

        juce::String getText() const override        { return {}; }

        juce::Slider& knob;
    };

    struct ChoiceControl : public ParameterControl
    {
        explicit ChoiceControl (juce::ComboBox& b) : box (b) {}

        void showValue (const ParameterData& parameter, int value, int) override
        {
            const int items = box.getNumItems();
            int id;

            // The clock-sync choice shows "OFF" for 0 and division -v as item v + 1; every
            // other choice shows the low byte of the value as its item.
            if (parameter.isClockSyncChoice())
                id = value >= 0 ? 1 : 1 + juce::jmin (-value, items - 1);
            else
                id = juce::jmin (1 + (value < 1 ? 0 : (value & 0xFF)), items);

            // With 10 items, a clock-sync value of -3 selects id 4 and -40 stops at id 10. For
            // other choices 5 selects id 6, and 258 keeps its low byte 2 and selects id 3. Ids are
            // expected to run from 1 in item order.
            box.setSelectedId (id, juce::dontSendNotification);
        }

        juce::String getText() const override        { return box.getText(); }

        juce::ComboBox& box;
    };

    struct ToggleControl : public ParameterControl
    {
        explicit ToggleControl (juce::Button& b) : button (b) {}

        void showValue (const ParameterData&, int value, int) override
        {
            button.setToggleState (value > 0, juce::dontSendNotification);
        }

        juce::String getText() const override        { return {}; }

        juce::Button& button;
    };
}

void ParameterWidget::bind (ParameterData& parameter, juce::Slider& knob)
{
    parameter.setControl (std::make_unique<KnobControl> (knob));
}

void ParameterWidget::bind (ParameterData& parameter, juce::ComboBox& box)
{
    // The item count is passed on once, here; items added later would not move the parameter's
    // limit.
    parameter.setChoiceControl (std::make_unique<ChoiceControl> (box), box.getNumItems());
}

void ParameterWidget::bind (ParameterData& parameter, juce::Button& toggle)
{
    parameter.setToggleControl (std::make_unique<ToggleControl> (toggle));
}
