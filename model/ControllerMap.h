#pragma once

#include <JuceHeader.h>

#include <optional>
#include <vector>

/**
    One hardware controller as it reaches the editor: a control change, or an NRPN that a
    controller sends (controllers 99 and 98 select its number, 6 and 38 carry its value),
    on one MIDI channel.
*/
struct ControllerKey
{
    enum class Kind : uint8_t
    {
        controlChange = 0,   ///< number 0..127, values 0..127
        nrpn = 1             ///< number 0..16383 (MSB * 128 + LSB), values 0..16383
    };

    Kind kind = Kind::controlChange;
    int channel = 1;   ///< 1..16
    int number = 0;

    /** True when the channel and number are within their kind's range. */
    bool isValid() const noexcept;

    /** The largest value the controller sends: 127 for a control change, 16383 for an NRPN. */
    int maxValue() const noexcept       { return kind == Kind::nrpn ? 16383 : 127; }

    /** "CC 74", "NRPN 3/1" (the NRPN's MSB and LSB): as the controller map lists it. */
    juce::String describe() const;

    bool operator== (const ControllerKey& o) const noexcept  { return kind == o.kind && channel == o.channel && number == o.number; }
    bool operator!= (const ControllerKey& o) const noexcept  { return ! operator== (o); }
    bool operator< (const ControllerKey& o) const noexcept   { return sortKey() < o.sortKey(); }

private:
    int sortKey() const noexcept        { return ((int) kind << 20) | (channel << 14) | number; }
};

/** A knob of the Edit tab: the panel it sits on and which of the panel's knobs it is. */
struct KnobId
{
    int panelType = 0;   ///< 1..56
    int knob = 0;        ///< 0 the panel's main knob, 1 its second knob (modulation routes)

    /** True when panel `panelType` has that knob. */
    bool exists() const;

    bool operator== (const KnobId& o) const noexcept  { return panelType == o.panelType && knob == o.knob; }
    bool operator!= (const KnobId& o) const noexcept  { return ! operator== (o); }
};

/** A controller bound to a knob: it moves the knob over [minimum, maximum] of the knob's
    parameter as it goes from 0 to its largest value. */
struct ControllerBinding
{
    ControllerKey controller;
    KnobId knob;
    juce::String parameterName;   ///< the knob's parameter as the user knows it ("LPF1 Frequency")
    int minimum = 0, maximum = 0; ///< what the controller's lowest and highest values set

    /** The knob's value for a controller value (clamped to the controller's range first),
        rounded to the nearest step. A range given the wrong way round turns the knob the
        other way. */
    int knobValueFor (int controllerValue) const noexcept;

    /** "0..4095". */
    juce::String describeRange() const;

    bool operator== (const ControllerBinding& o) const noexcept
    {
        return controller == o.controller && knob == o.knob && parameterName == o.parameterName
                && minimum == o.minimum && maximum == o.maximum;
    }
};

/**
    The controller map: which hardware controller moves which knob of the Edit tab. Each
    controller (kind, channel, number) is bound to at most one knob; a knob may have several
    controllers. Kept sorted by controller, so the list reads in a steady order.

    Knows no window and no engine: the Edit tab adds bindings when it learns a controller,
    the Settings tab lists and removes them, the window keeps the map in a file beside the
    settings and tells the engine which controllers are bound. The file format is XML:

        <VAREKCONTROLLERMAP version="1">
          <BINDING kind="cc" channel="1" number="74" panel="24" knob="0"
                   parameter="LPF1 Frequency" min="0" max="4095"/>
        </VAREKCONTROLLERMAP>

    Message thread only; the engine is given copies of the controllers (controllers()).
*/
class ControllerMap
{
public:
    ControllerMap() = default;

    /** Told after every change of the map. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void controllerMapChanged (const ControllerMap& map) = 0;
    };

    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Binds the controller to the binding's knob, replacing whatever it was bound to before.
        False (nothing changes) when the controller or the knob is not valid. */
    bool bind (const ControllerBinding& binding);

    /** Removes binding i (in list order); false when there is none. */
    bool remove (int index);

    /** Removes the binding of a controller; false when it had none. */
    bool unbind (const ControllerKey& controller);

    /** Removes every binding. */
    void clear();

    /** Replaces every binding with these (invalid ones are left out, a controller bound twice
        keeps its last binding); listeners are told once. */
    void replaceAll (const std::vector<ControllerBinding>& bindings);

    int size() const noexcept                                   { return (int) bindings.size(); }
    bool isEmpty() const noexcept                               { return bindings.empty(); }
    const ControllerBinding& operator[] (int index) const       { return bindings[(size_t) index]; }
    const std::vector<ControllerBinding>& getBindings() const noexcept  { return bindings; }

    /** The binding of a controller, or null. */
    const ControllerBinding* find (const ControllerKey& controller) const;

    /** The controllers bound to a knob, in list order. */
    std::vector<ControllerKey> controllersOf (const KnobId& knob) const;

    /** Every bound controller, in list order. */
    std::vector<ControllerKey> controllers() const;

    //==============================================================================
    /** The map as the text of its file. */
    juce::String toXmlText() const;

    /** Reads the text of a map file; nothing when it is not one (the reason in `error`).
        Bindings naming no knob or an impossible controller are left out. */
    static std::optional<std::vector<ControllerBinding>> parseXmlText (const juce::String& text, juce::String& error);

    /** Writes the map to a file, safely (a failed write leaves the old file as it was). */
    bool saveToFile (const juce::File& file) const;

    /** Replaces the map with a file's; false, with the reason, when the file cannot be read or
        is no controller map (the map is left as it was). */
    bool loadFromFile (const juce::File& file, juce::String& error);

    /** The most bindings a file may hold; more are not read. */
    static constexpr int maxBindings = 1024;

private:
    void changed();

    std::vector<ControllerBinding> bindings;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (ControllerMap)
};
