/*
 * Checks that an SVG compiled into the program's resources can be found by name and loaded.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

TEST (Resources, LedImagesAreEmbedded)
{
    int size = 0;
    auto* data = VarekEditResources::getNamedResource ("orangeCircle_svg", size);
    ASSERT_NE (data, nullptr);
    auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
    EXPECT_NE (drawable, nullptr);
}
