#include <JuceHeader.h>
#include <gtest/gtest.h>
#include "app/XServerPreparation.h"

// JUCE's message manager, fonts and desktop must exist for any test that
// builds components; tests that need none pay only for the start-up.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    prepareXServerForWindows();
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
