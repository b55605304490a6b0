/*
 * Writes one patch as plain lines or as a JSON object. Both forms walk the same parameter list and
 * get names and shown values from the same calls, so they agree with each other; nothing is kept
 * between calls.
 */
#include "cli/PatchText.h"
#include "model/ParameterNames.h"
#include "model/PatchStore.h"
#include "model/PatchValues.h"

juce::String PatchText::text (const tAllParams& patch)
{
    juce::String out;
    // The name is read from the patch's raw bytes, and the blanks that end it are dropped.
    out << "Name: " << PatchStore::getPatchName (reinterpret_cast<const uint8_t*> (&patch)).trimEnd() << "\n";

    for (const auto& address : PatchValues::allParameters())
        out << ParameterNames::nameOf (address) << " = "
            << ParameterNames::displayValue (address, PatchValues::controlValue (patch, address)) << "\n";

    return out;
}

juce::String PatchText::json (const tAllParams& patch)
{
    juce::Array<juce::var> parameters;

    for (const auto& address : PatchValues::allParameters())
    {
        const int control = PatchValues::controlValue (patch, address);
        // Reference-counted: the var made from it below takes it over, so it must not be deleted
        // here.
        auto* row = new juce::DynamicObject();
        row->setProperty ("page", address.page);
        row->setProperty ("parameter", address.parameter);
        row->setProperty ("name", ParameterNames::nameOf (address));
        row->setProperty ("value", ParameterNames::displayValue (address, control));
        row->setProperty ("control", control);
        parameters.add (juce::var (row));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("name", PatchStore::getPatchName (reinterpret_cast<const uint8_t*> (&patch)).trimEnd());
    root->setProperty ("parameters", parameters);
    return juce::JSON::toString (juce::var (root)) + "\n";
}
