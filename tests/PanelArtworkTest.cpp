/*
 * Checks the panels' drawings as text, by rebuilding each icon's lit variants from its normal
 * drawing, and as pixels, by painting a title over a line and reading the image back. The helpers
 * in the anonymous namespace serve the first test: they turn the panel table into a set of icon
 * names and a resource into text. The second test opens a whole window through the harness, then
 * builds graphics from unreadable data to see what stands in for them.
 */
#include "edit/MainComponent.h"
#include "edit/PanelFace.h"
#include "model/PanelTable.h"
#include "tests/EngineTestSupport.h"
#include <gtest/gtest.h>
#include <set>

namespace
{
    // An unknown name gives an empty string, so a missing drawing fails the test's checks instead
    // of passing a null pointer on.
    juce::String resourceText (const juce::String& name)
    {
        int size = 0;
        const char* data = VarekEditResources::getNamedResource (name.toRawUTF8(), size);
        return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
    }

    /** Every icon the panels use: their icons and the icons of their small toggles. */
    std::set<juce::String> iconNames()
    {
        std::set<juce::String> names;

        for (auto& spec : PanelTable::all())
        {
            auto& face = PanelFace::get (spec.type);
            names.insert (face.icon);
            if (spec.toggle.isPresent())
                names.insert (face.toggleIcon);
        }

        return names;
    }

    /** The colours written in a drawing, as "#rrggbb" in lower case. */
    std::set<juce::String> coloursIn (const juce::String& svg)
    {
        std::set<juce::String> colours;

        // Takes seven characters from each '#', so anything else written with a '#', such as a
        // reference to an id, would count as an unknown colour and fail the check.
        for (int at = svg.indexOfChar ('#'); at >= 0; at = svg.indexOfChar (at + 1, '#'))
            colours.insert (svg.substring (at, at + 7).toLowerCase());

        return colours;
    }
}

TEST (PanelArtwork, EveryIconComesInThreeVariantsOfEqualLengthMadeByTheRecolouringRule)
{
    const auto names = iconNames();
    // Names shared by several panels count once. The fixed number also keeps the loop from passing
    // on an empty or shortened set.
    ASSERT_EQ (names.size(), 36u);

    for (auto& name : names)
    {
        const auto normal = resourceText (name + "_svg");
        const auto hover = resourceText (name + "_hover_svg");
        const auto clicked = resourceText (name + "_clicked_svg");
        ASSERT_TRUE (normal.isNotEmpty()) << name;

        // The rule covers every colour a drawing uses: black, red, white and the detail grey.
        for (auto& colour : coloursIn (normal))
            EXPECT_TRUE (colour == "#000000" || colour == "#d11f00" || colour == "#ffffff" || colour == "#666666")
                << name << " uses " << colour;

        EXPECT_EQ (hover.getNumBytesAsUTF8(), normal.getNumBytesAsUTF8()) << name;
        EXPECT_EQ (clicked.getNumBytesAsUTF8(), normal.getNumBytesAsUTF8()) << name;

        // White becomes #000001 rather than #000000, so the black rule cannot turn it into ink in
        // whatever order the rules run. The grey #666666 stays as it is. Each replacement puts
        // seven characters in place of seven, which is why the three variants have equal lengths.
        auto recoloured = [&] (const char* ink)
        {
            return normal.replace ("#000000", ink).replace ("#d11f00", ink).replace ("#ffffff", "#000001");
        };

        EXPECT_EQ (hover, recoloured ("#d1be32")) << name;
        EXPECT_EQ (clicked, recoloured ("#fff12d")) << name;
        EXPECT_NE (hover, normal) << name << " has nothing to light";

        for (auto* variant : { &normal, &hover, &clicked })
        {
            auto drawable = juce::Drawable::createFromImageData (variant->toRawUTF8(), variant->getNumBytesAsUTF8());
            ASSERT_NE (drawable, nullptr) << name;
            EXPECT_FALSE (drawable->getDrawableBounds().isEmpty()) << name;
        }
    }
}

TEST (PanelArtwork, TheTabShowsEveryIconTitleAndTheLogoAndStandsInForMissingOnes)
{
    EngineHarness h;
    h.open();
    auto& tab = *h.window->mainComponent;

    for (int type = 1; type <= 56; ++type)
        EXPECT_FALSE (tab.getPanel (type).isIconMissing()) << type;

    ASSERT_EQ (tab.getGraphics().size(), 12);
    for (auto* title : tab.getGraphics())
        EXPECT_FALSE (title->isPlaceholder());

    // What stands in for drawings that cannot be read.
    EXPECT_EQ (PanelControl::createDrawable ("noSuchIcon_svg"), nullptr);
    auto missing = PanelControl::createMissingImage();
    auto* missingText = dynamic_cast<juce::DrawableText*> (missing.get());
    ASSERT_NE (missingText, nullptr);
    EXPECT_EQ (missingText->getText(), juce::String ("Image N/A!"));

    PanelGraphic unreadable ("not an image", 12, 100.0f, 100.0f);
    ASSERT_TRUE (unreadable.isPlaceholder());
    auto* text = dynamic_cast<const juce::DrawableText*> (&unreadable.getDrawable());
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (text->getText(), juce::String ("Image not found!"));

    PanelGraphic none (nullptr, 0, 100.0f, 100.0f);
    EXPECT_TRUE (none.isPlaceholder());
}

TEST (PanelArtwork, ATitleHidesTheLineBehindItAndIsDrawnInTheInkItIsGiven)
{
    int size = 0;
    const char* data = VarekEditResources::getNamedResource ("mixer_svg", size);
    ASSERT_NE (data, nullptr);
    PanelGraphic title (data, size, 830.0f, 6455.0f);

    const auto bounds = title.getDrawable().getDrawableBounds();
    EXPECT_NEAR (title.getAspectRatio(), bounds.getWidth() / bounds.getHeight(), 0.001f);
    EXPECT_GT (title.getAspectRatio(), 1.0f);

    const float height = 18.0f;
    // The width is 18 times the ratio, so the area keeps the drawing's proportions. It is centred
    // in the 300 by 200 image, right on the line at y = 100.
    title.setArea (juce::Rectangle<float> (height * title.getAspectRatio(), height).withCentre ({ 150.0f, 100.0f }));
    const auto mask = title.getMaskArea();
    EXPECT_TRUE (mask.contains (title.getArea()));

    // Drawn on a line of another colour on a dark background, in white: the line is hidden
    // where the title sits, and the lettering is white.
    for (auto [ink, background] : { std::pair { juce::Colours::white, juce::Colour (0xff202830) },
                                    std::pair { juce::Colours::black, juce::Colour (0xffdddddd) } })
    {
        juce::Image image (juce::Image::RGB, 300, 200, true);
        {
            // The inner scope ends the Graphics before any pixel is read, so all drawing has
            // reached the image.
            juce::Graphics g (image);
            g.fillAll (background);
            g.setColour (juce::Colours::blue);
            // Two pixels thick around y = 100, the line fully covers rows 99 and 100, so row 100
            // is pure blue without a blended edge.
            g.drawLine (0.0f, 100.0f, 300.0f, 100.0f, 2.0f);
            title.drawGraphic (g, ink, background);
        }

        // The first probe lies just inside the mask's left edge, where the line must be gone; the
        // second lies outside the right edge, where it must survive.
        EXPECT_EQ (image.getPixelAt ((int) mask.getX() + 1, 100), background);
        EXPECT_EQ (image.getPixelAt ((int) mask.getRight() + 3, 100), juce::Colours::blue);

        // Counts pixels of exactly the ink colour. Smoothed edges are blends and do not count, so
        // the threshold is low.
        int inkPixels = 0;
        for (int x = (int) mask.getX(); x < (int) mask.getRight(); ++x)
            for (int y = (int) mask.getY(); y < (int) mask.getBottom(); ++y)
                if (image.getPixelAt (x, y) == ink)
                    ++inkPixels;

        EXPECT_GT (inkPixels, 20) << "the lettering is drawn in " << ink.toString();
    }
}
