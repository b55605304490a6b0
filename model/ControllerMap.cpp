/*
 * Keeps a sorted list of controller-to-knob bindings, scales controller values to knob values, and
 * converts the list to and from XML. Bindings enter through bind() or replaceAll(), which refuse
 * invalid controllers and knobs and keep one binding per controller, so find() can use a binary
 * search. Changes end in changed(), which tells the listeners; calls that leave the map as it was
 * tell nobody. Loading parses the complete text into a separate list first, so a rejected file
 * never touches the current map.
 */
#include "model/ControllerMap.h"
#include "model/FileReplacer.h"
#include "model/PanelTable.h"

#include <algorithm>
#include <cmath>

namespace
{
    const juce::Identifier rootTag ("VAREKCONTROLLERMAP"), bindingTag ("BINDING");
    constexpr int formatVersion = 1;

    // A map file is a few dozen lines; anything far larger is not one.
    constexpr juce::int64 largestFile = 1024 * 1024;
}

//==============================================================================
bool ControllerKey::isValid() const noexcept
{
    // maxValue() also bounds the number, since numbers and values share one range in both kinds:
    // 0..127 or 0..16383.
    return channel >= 1 && channel <= 16 && number >= 0 && number <= maxValue();
}

juce::String ControllerKey::describe() const
{
    // Splits the 14-bit number into its two 7-bit halves: 385 is 3 * 128 + 1 and reads "NRPN 3/1".
    // The channel is not part of the text.
    if (kind == Kind::nrpn)
        return "NRPN " + juce::String (number >> 7) + "/" + juce::String (number & 127);

    return "CC " + juce::String (number);
}

bool KnobId::exists() const
{
    // Must come before the table lookup, as the panel type may come unchecked from a file.
    if (panelType < 1 || panelType > PanelTable::numPanels)
        return false;

    const auto& panel = PanelTable::get (panelType);

    if (knob == 1)
        return panel.hasSecondSlider();

    // Two kinds of panel have no main knob, and a knob number other than 0 or 1 fails here as
    // well.
    return knob == 0 && panel.kind != PanelKind::lfoWaveform && panel.kind != PanelKind::preset;
}

// Scales linearly over a signed span. With a range of 0..4095, control change value 64 gives 64 /
// 127 * 4095 = 2063.6, so 2064. With 100..0 the span is -100: value 0 gives 100 and 127 gives 0.
int ControllerBinding::knobValueFor (int controllerValue) const noexcept
{
    const int top = controller.maxValue();
    const double share = (double) juce::jlimit (0, top, controllerValue) / (double) top;
    return minimum + (int) std::lround (share * (double) (maximum - minimum));
}

juce::String ControllerBinding::describeRange() const
{
    return juce::String (minimum) + ".." + juce::String (maximum);
}

//==============================================================================
bool ControllerMap::bind (const ControllerBinding& binding)
{
    // The sort order relies on this check: the key packs the number into 14 bits below the
    // channel, so on channel 1 a number of 16384 would sort as equal to number 0.
    if (! binding.controller.isValid() || ! binding.knob.exists())
        return false;

    // Finds either the controller's present binding or the place where a new one keeps the list
    // sorted: by kind, then channel, then number.
    auto at = std::lower_bound (bindings.begin(), bindings.end(), binding,
                                [] (const ControllerBinding& a, const ControllerBinding& b) { return a.controller < b.controller; });

    if (at != bindings.end() && at->controller == binding.controller)
    {
        // Binding the same thing again succeeds without telling the listeners.
        if (*at == binding)
            return true;

        *at = binding;
    }
    else
    {
        bindings.insert (at, binding);
    }

    changed();
    return true;
}

bool ControllerMap::remove (int index)
{
    if (! juce::isPositiveAndBelow (index, size()))
        return false;

    bindings.erase (bindings.begin() + index);
    changed();
    return true;
}

bool ControllerMap::unbind (const ControllerKey& controller)
{
    // Returns straight after the removal, which shifts the later indices; one hit is enough
    // because a controller occurs at most once.
    for (int i = 0; i < size(); ++i)
        if (bindings[(size_t) i].controller == controller)
            return remove (i);

    return false;
}

void ControllerMap::clear()
{
    if (bindings.empty())
        return;

    bindings.clear();
    changed();
}

void ControllerMap::replaceAll (const std::vector<ControllerBinding>& newBindings)
{
    // Built aside, so the current list stays intact while the new one is read; even the map's own
    // bindings may be passed in.
    std::vector<ControllerBinding> kept;

    for (auto& b : newBindings)
    {
        if (! b.controller.isValid() || ! b.knob.exists())
            continue;

        // A linear search, because this list is still in the caller's order. A later binding
        // overwrites the earlier one for its controller.
        auto same = std::find_if (kept.begin(), kept.end(), [&] (const ControllerBinding& k) { return k.controller == b.controller; });

        if (same != kept.end())
            *same = b;
        else
            kept.push_back (b);
    }

    std::sort (kept.begin(), kept.end(), [] (const ControllerBinding& a, const ControllerBinding& b) { return a.controller < b.controller; });

    // Both lists are sorted by unique controllers, so the same bindings given in another order
    // count as no change.
    if (kept == bindings)
        return;

    bindings = std::move (kept);
    changed();
}

// The pointer refers into the list, so it is good only until the map next changes.
const ControllerBinding* ControllerMap::find (const ControllerKey& controller) const
{
    auto at = std::lower_bound (bindings.begin(), bindings.end(), controller,
                                [] (const ControllerBinding& a, const ControllerKey& k) { return a.controller < k; });

    return at != bindings.end() && at->controller == controller ? &*at : nullptr;
}

std::vector<ControllerKey> ControllerMap::controllersOf (const KnobId& knob) const
{
    std::vector<ControllerKey> found;

    for (auto& b : bindings)
        if (b.knob == knob)
            found.push_back (b.controller);

    return found;
}

std::vector<ControllerKey> ControllerMap::controllers() const
{
    std::vector<ControllerKey> all;
    all.reserve (bindings.size());

    for (auto& b : bindings)
        all.push_back (b.controller);

    return all;
}

// Listeners are not owned: each must remove itself before it is destroyed. Null and repeated
// additions are ignored, so nobody is told twice about one change.
void ControllerMap::addListener (Listener* l)
{
    if (l != nullptr && std::find (listeners.begin(), listeners.end(), l) == listeners.end())
        listeners.push_back (l);
}

void ControllerMap::removeListener (Listener* l)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), l), listeners.end());
}

void ControllerMap::changed()
{
    // A copy: a listener may remove itself (or another) while it is told.
    const auto toTell = listeners;

    // Checked against the live list, since a listener told earlier in this round may have removed
    // this one, which may no longer exist. One added during the round is first told of the next
    // change.
    for (auto* l : toTell)
        if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
            l->controllerMapChanged (*this);
}

//==============================================================================
juce::String ControllerMap::toXmlText() const
{
    // Bindings are written in sorted order, so equal maps give equal text however they were built.
    juce::XmlElement root (rootTag);
    root.setAttribute ("version", formatVersion);

    for (auto& b : bindings)
    {
        auto* e = root.createNewChildElement (bindingTag);
        e->setAttribute ("kind", b.controller.kind == ControllerKey::Kind::nrpn ? "nrpn" : "cc");
        e->setAttribute ("channel", b.controller.channel);
        e->setAttribute ("number", b.controller.number);
        e->setAttribute ("panel", b.knob.panelType);
        e->setAttribute ("knob", b.knob.knob);
        e->setAttribute ("parameter", b.parameterName);
        e->setAttribute ("min", b.minimum);
        e->setAttribute ("max", b.maximum);
    }

    return root.toString();
}

std::optional<std::vector<ControllerBinding>> ControllerMap::parseXmlText (const juce::String& text, juce::String& error)
{
    auto root = juce::parseXML (text);

    if (root == nullptr || ! root->hasTagName (rootTag.toString()))
    {
        error = "not a controller map";
        return std::nullopt;
    }

    // A missing version reads as 0 and is accepted; 2 or more is refused.
    if (root->getIntAttribute ("version", 0) > formatVersion)
    {
        error = "made by a newer version of the editor";
        return std::nullopt;
    }

    std::vector<ControllerBinding> read;

    for (auto* e : root->getChildWithTagNameIterator (bindingTag.toString()))
    {
        // Only accepted bindings count towards the limit, not the ones skipped below.
        if ((int) read.size() >= maxBindings)
            break;

        const auto kindText = e->getStringAttribute ("kind");

        if (kindText != "cc" && kindText != "nrpn")
            continue;

        ControllerBinding b;
        b.controller.kind = kindText == "nrpn" ? ControllerKey::Kind::nrpn : ControllerKey::Kind::controlChange;
        // The fallbacks here and for the number, panel and knob are all out of range, so a binding
        // lacking one of these attributes is rejected by the check below instead of landing on a
        // real controller or knob.
        b.controller.channel = e->getIntAttribute ("channel", 0);
        b.controller.number = e->getIntAttribute ("number", -1);
        b.knob.panelType = e->getIntAttribute ("panel", 0);
        b.knob.knob = e->getIntAttribute ("knob", -1);
        b.parameterName = e->getStringAttribute ("parameter");

        if (! b.controller.isValid() || ! b.knob.exists())
            continue;

        // Safe to look up only now that the knob is known to exist, which guarantees a panel type
        // within the table.
        if (b.parameterName.isEmpty())
            b.parameterName = b.knob.knob == 1 ? PanelTable::get (b.knob.panelType).secondSliderName
                                               : PanelTable::get (b.knob.panelType).name;

        // A range outside every knob's (or none) would throw the knob to its end stops.
        b.minimum = juce::jlimit (-16383, 16383, e->getIntAttribute ("min", 0));
        // Each end is limited on its own, so 20000 becomes 16383, and a minimum above the maximum
        // survives as a reversed range.
        b.maximum = juce::jlimit (-16383, 16383, e->getIntAttribute ("max", 0));
        read.push_back (b);
    }

    // A valid map without usable bindings gives an empty list, not nullopt, so loading it empties
    // the current map.
    return read;
}

bool ControllerMap::saveToFile (const juce::File& file) const
{
    // Held in a variable so the bytes stay alive during the write; the size passed on is in UTF-8
    // bytes, not characters.
    const auto text = toXmlText().toStdString();
    return FileReplacer::replaceFileContent (file, text.data(), text.size());
}

bool ControllerMap::loadFromFile (const juce::File& file, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "the file does not exist";
        return false;
    }

    // Tested before reading, so an oversized file is never loaded into memory.
    if (file.getSize() > largestFile)
    {
        error = "not a controller map";
        return false;
    }

    auto read = parseXmlText (file.loadFileAsString(), error);

    if (! read)
        return false;

    // Merges controllers that occur twice in the file, and tells nobody if the file matches the
    // current map.
    replaceAll (*read);
    return true;
}
