#include <JuceHeader.h>
#include "app/VarekEditApplication.h"
#include "app/WindowRenderer.h"
#include "app/XServerPreparation.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()   { return new VarekEditApplication(); }

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    // Rendering to files needs no display and no application object.
    if (args.contains ("--render-png"))
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        return renderFromCommandLine (args);
    }

    prepareXServerForWindows();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
