/*
 * Starts the program in one of two ways. With --render-png among the arguments it draws to files
 * and exits; otherwise it prepares the X server and hands control to JUCE's application loop,
 * which creates the VarekEditApplication.
 */
#include <JuceHeader.h>
#include <iostream>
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

    if (! prepareXServerForWindows())
    {
        std::cerr << "VarekEdit needs a graphical display (X11), and none could be opened.\n"
                     "To draw the window into PNG files without one: VarekEdit --render-png DIR" << std::endl;
        return 1;
    }

    // Must be set before the call below, which uses it to make the application object.
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
