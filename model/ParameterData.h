#pragma once

#include <JuceHeader.h>
#include <cstdint>
#include <memory>

#include "midi/NRPNmessage.h"

/**
    What the Edit tab knows at the moment it sends a page-dependent control:
    the page last selected and the envelope and LFO the page's controls point at.
    Sending the EG choice or the LFOx choice updates it.
*/
struct SendAddressing
{
    int currentPage = 1;        ///< page addressed by page-dependent controls
    int egChoice = 255;         ///< 0..3: global EG1..EG4; anything else: the page's own envelope
    int lfoChoice = 0;          ///< 0..3: global LFO1..LFO4
};

class ParameterData;

/**
    What shows a parameter's value on screen: a knob, a choice box or a toggle of the
    Edit tab. The parameter knows its control only through this, so the model holds no
    widget. Message thread only.
*/
class ParameterControl
{
public:
    virtual ~ParameterControl() = default;

    /** Shows `value` (already inside the parameter's limits) without notifying anyone;
        `asked` is the value before it was limited. */
    virtual void showValue (const ParameterData& parameter, int value, int asked) = 0;

    /** The text shown for the current value; empty for a control that shows none. */
    virtual juce::String getText() const = 0;
};

/**
    One editable parameter behind a control of the Edit tab: its NRPN page and
    number, limits, default and step, its current value in editor units, the
    14-bit value that value is sent as, and the control that shows it.
*/
class ParameterData
{
public:
    /** Roles of a parameter inside its panel. */
    enum SubId { mainControl = 0, secondSlider = 1, comboControl = 2, toggleControl = 3, secondCombo = 4 };

    explicit ParameterData (int subId);

    /** Stores panel type, page, parameter and name and applies the limit rules, in their order. */
    void initialise (int panelControlId, int page, int parameter, const juce::String& name);

    /** Binds the control that shows the value (a knob keeps the limits as they are). */
    void setControl (std::unique_ptr<ParameterControl> c) noexcept  { control = std::move (c); }
    /** Binds a choice of itemCount items: they set the upper limit, the step becomes 1. */
    void setChoiceControl (std::unique_ptr<ParameterControl> c, int itemCount);
    /** Binds a toggle; limits become 0..1, off and on, so that one step of the value
        buttons always switches it. */
    void setToggleControl (std::unique_ptr<ParameterControl> c);

    /** Clamps v to the limits, keeps it and encodes it for sending. Touches no widget. */
    void setValue (int v);

    /** Shows v on the bound control without notifying its listeners, then does what setValue does. */
    void setValueFromPatch (int v);

    /** setValueFromPatch with the default value. */
    void setToDefault()                                       { setValueFromPatch (defaultValue); }

    /** Step of the value buttons: the coarse step, or 1. */
    int getIncrementStep (bool coarse) const noexcept         { return coarse ? incrementStep : 1; }
    void setIncrementStep (int step) noexcept                 { incrementStep = step; }

    /** Text of the bound choice's current item, or "" without a choice. */
    juce::String getComboText() const;

    /** The clock-sync choice of the LFOx frequency panel: "OFF" (0) and the divisions (-1..-33). */
    bool isClockSyncChoice() const noexcept;
    /** True for the main knob of the LFOx frequency panel, which rests while a division is chosen. */
    bool isClockSyncRate() const noexcept;

    const juce::String& getName() const noexcept              { return name; }
    int getPage() const noexcept                              { return page; }
    void setPage (int p) noexcept                             { page = p; }
    int getParameter() const noexcept                         { return parameter; }
    void setParameter (int p) noexcept                        { parameter = p; }
    int getMin() const noexcept                               { return min; }
    int getMax() const noexcept                               { return max; }
    int getDefaultValue() const noexcept                      { return defaultValue; }
    int getPanelValue() const noexcept                        { return panelValue; }
    int getPanelControlId() const noexcept                    { return panelControlId; }
    int getSubId() const noexcept                             { return subId; }
    uint8_t getMSB() const noexcept                           { return msb; }
    uint8_t getLSB() const noexcept                           { return lsb; }
    /** The 14-bit value last encoded. */
    int getNRPNValue() const noexcept                         { return nrpnValue; }

    /** The value that goes out, before the NRPN offset. It is the panel value, except for two
        controls whose panel value means what they show: the EG choice holds its item (0 "EG",
        the page's own envelope, 1..4 "EG1".."EG4") and sends 4 or 0..3; a repeat or restart
        toggle holds its own flag (0 or 1) and sends it together with the other flag of the
        envelope it addresses. */
    int getSentValue() const noexcept;
    /** True when the value is sent without the 8192 offset (main value of the pitch pages). */
    bool isSentWithoutOffset() const noexcept                 { return noOffset; }

    /** Fixed-page controls keep their own page; page-dependent ones are addressed at send time. */
    bool isFixedPage() const noexcept                         { return fixedPage; }
    void setFixedPage (bool isFixed) noexcept                 { fixedPage = isFixed; }

    /** Page, parameter, value MSB and LSB as the in-memory image of an NRPNmessage_t. */
    uint32_t convertParameterDataToNRPN() const noexcept;

    /** The same four bytes as a message record. */
    NRPNmessage_t toNRPNmessage() const noexcept;

    /** Reads four bytes (page, parameter, value MSB, value LSB) as a message. */
    static NRPNmessage_t convertBufferToNRPN (const uint8_t* bytes) noexcept;

    /**
        Points a page-dependent control at the page and parameter it must be sent to now.

        `shown` is the patch the Edit tab shows (its snapshot); it supplies the values a control
        does not hold itself: the other flag of an envelope's repeat/restart pair, and the value
        the LFO waveform icons re-send. It may be null (those values are then taken as 0).

        Returns false when the control has nowhere valid to go (an LFOx control while the page's
        LFO choice is outside LFO1..LFO4); such a change must not be sent.
        Fixed-page controls are left as they are and return true.
    */
    bool applySendAddressing (SendAddressing& state, const uint8_t* shown);

    /** Bits of the envelope flags value: repeat and restart share one parameter. */
    static constexpr int egRepeatBit = 2;
    static constexpr int egRestartBit = 1;

private:
    void encode() noexcept;
    bool isEgChoice() const noexcept;
    int envelopeFlagBit() const noexcept;
    int clamp (int v) const noexcept                          { return v < min ? min : (v > max ? max : v); }

    int defaultValue = 0;
    int incrementStep = 0;
    juce::String name;
    std::unique_ptr<ParameterControl> control;
    int subId = 0;
    int panelControlId = 0;
    int panelValue = 0;
    bool noOffset = false;
    int max = 4095;
    int min = 0;
    uint8_t msb = 0, lsb = 0;
    int nrpnValue = 0;
    int page = 0;
    int parameter = 0;
    bool fixedPage = false;
    int createdParameter = 0;   // the parameter given at creation; send-time addressing rewrites `parameter`
    int otherFlags = 0;         // a repeat/restart toggle: the envelope flags it was last addressed with

    JUCE_LEAK_DETECTOR (ParameterData)
};
