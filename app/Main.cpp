#include <JuceHeader.h>

// Replaced by the real application object once the shell exists.
int main()
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    return 0;
}
