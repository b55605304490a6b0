#include "tests/EngineTestSupport.h"
#include "app/ChoiceLabel.h"
#include "app/CustomLook.h"
#include "app/MidiMonitorWindow.h"
#include "edit/MainComponent.h"
#include "librarian/PatchPatternSequence.h"
#include "library/LibraryView.h"
#include "app/SharedColours.h"
#include "app/WindowZoom.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

// Every tab as the user sees it, at the usual window sizes, in the default, a light and a
// dark colour, and at a desktop scale of 2: no two controls overlap, no control's text is
// cut, and all text reads (WCAG contrast of at least 4.5:1). The checks walk whatever
// controls the window holds, so controls added later are checked too.

namespace
{
    struct LookCase
    {
        int width, height;
        const char* colour;   // as stored in the settings
        int scale;            // pixels per point of the drawing
    };

    const LookCase lookCases[] = {
        {  800,  600, "dddddd",   1 },
        { 1280,  720, "dddddd",   1 },
        { 1920, 1080, "dddddd",   1 },
        {  800,  600, "fff6efdc", 1 },   // light: cream
        { 1280,  720, "fff6efdc", 1 },
        { 1920, 1080, "fff6efdc", 1 },
        {  800,  600, "ff1b2630", 1 },   // dark: night blue
        { 1280,  720, "ff1b2630", 1 },
        { 1920, 1080, "ff1b2630", 1 },
        { 1280,  720, "dddddd",   2 },
        { 1280,  720, "ff1b2630", 2 },
    };

    /** Every content size the window takes at a zoom step, on the screens musicians use (a
        small laptop, ordinary and large desktop screens, dense screens whose desktop asks for
        1.5 and 2), from the first start's size, the largest kept size and the smallest. */
    std::vector<juce::Point<int>> zoomedContentSizes()
    {
        struct Screen { int width, height; double desktopScale; };
        const Screen screens[] = { { 1366, 768, 1.0 }, { 1920, 1080, 1.0 }, { 2560, 1440, 1.0 },
                                   { 1920, 1080, 1.5 }, { 2560, 1600, 2.0 }, { 3840, 2160, 2.0 } };
        const juce::Point<int> kept[] = { { 1280, 720 }, { 1919, 1079 }, { 800, 600 } };
        std::set<std::pair<int, int>> sizes;

        for (const auto& screen : screens)
            for (int step : WindowZoom::steps)
                for (const auto& wanted : kept)
                    if (const auto size = WindowZoom::contentSizeFor (wanted, screen.desktopScale * step / 100.0,
                                                                      { 0, 0, screen.width, screen.height }))
                        sizes.insert ({ size->x, size->y });

        std::vector<juce::Point<int>> result;

        for (const auto& [w, h] : sizes)
            result.push_back ({ w, h });

        return result;
    }

    std::string describe (const LookCase& c)
    {
        return std::to_string (c.width) + "x" + std::to_string (c.height) + " colour " + c.colour
               + " scale " + std::to_string (c.scale);
    }

    /** A path of component names and types, for messages. */
    std::string nameOf (const juce::Component& c)
    {
        juce::String s = typeid (c).name();

        if (auto* b = dynamic_cast<const juce::Button*> (&c); b != nullptr && b->getButtonText().isNotEmpty())
            s << " \"" << b->getButtonText() << "\"";
        else if (auto* l = dynamic_cast<const juce::Label*> (&c); l != nullptr)
            s << " \"" << l->getText() << "\"";
        else if (c.getName().isNotEmpty())
            s << " '" << c.getName() << "'";

        return s.toStdString();
    }

    /** Visible, with every parent up to the window visible: what the window shows (the window
        itself need not be on the desktop). */
    bool isShown (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (! p->isVisible())
                return false;

        return true;
    }

    /** Controls: what takes input or shows text (or the display copy). Their inner parts are
        theirs, so the walk does not go into them. */
    bool isControl (const juce::Component& c)
    {
        return dynamic_cast<const juce::Button*> (&c) != nullptr
            || dynamic_cast<const juce::ComboBox*> (&c) != nullptr
            || dynamic_cast<const juce::Slider*> (&c) != nullptr
            || dynamic_cast<const juce::Label*> (&c) != nullptr
            || dynamic_cast<const juce::TextEditor*> (&c) != nullptr
            || dynamic_cast<const juce::ListBox*> (&c) != nullptr
            || dynamic_cast<const juce::MidiKeyboardComponent*> (&c) != nullptr
            || dynamic_cast<const juce::ColourSelector*> (&c) != nullptr
            || dynamic_cast<const juce::ImageComponent*> (&c) != nullptr;
    }

    void collectControls (juce::Component& c, juce::Array<juce::Component*>& controls)
    {
        for (auto* child : c.getChildren())
        {
            if (! isShown (*child) || child->getBounds().isEmpty())
                continue;

            if (isControl (*child))
                controls.add (child);
            else
                collectControls (*child, controls);
        }
    }

    /** Everything that draws text in one piece: labels (also those inside combo boxes and
        sliders), buttons, text editors and list rows. */
    void collectTextParts (juce::Component& c, juce::Array<juce::Component*>& parts)
    {
        for (auto* child : c.getChildren())
        {
            if (! isShown (*child) || child->getBounds().isEmpty())
                continue;

            auto* viewport = child->findParentComponentOfClass<juce::Viewport>();
            const bool listRow = viewport != nullptr && viewport->getViewedComponent() == child->getParentComponent()
                                  && child->findParentComponentOfClass<juce::ListBox>() != nullptr;

            // Image buttons carry a name but show only their images.
            const bool textButton = dynamic_cast<juce::Button*> (child) != nullptr
                                     && dynamic_cast<juce::DrawableButton*> (child) == nullptr
                                     && static_cast<juce::Button*> (child)->getButtonText().isNotEmpty();

            if (dynamic_cast<juce::Label*> (child) != nullptr || dynamic_cast<juce::TextEditor*> (child) != nullptr
                 || textButton || listRow)
                parts.add (child);
            else
                collectTextParts (*child, parts);
        }
    }

    juce::String textOf (juce::Component& c)
    {
        if (auto* l = dynamic_cast<juce::Label*> (&c))       return l->getText();
        if (auto* b = dynamic_cast<juce::Button*> (&c))      return b->getButtonText();
        if (auto* e = dynamic_cast<juce::TextEditor*> (&c))  return e->getText();
        return {};
    }

    void setTextOf (juce::Component& c, const juce::String& text)
    {
        if (auto* l = dynamic_cast<juce::Label*> (&c))       l->setText (text, juce::dontSendNotification);
        if (auto* b = dynamic_cast<juce::Button*> (&c))      b->setButtonText (text);
        // An empty editor shows its placeholder instead of nothing; a space shows nothing.
        if (auto* e = dynamic_cast<juce::TextEditor*> (&c))  e->setText (text.isEmpty() ? juce::String (" ") : text, false);
    }

    /** How well a text reads: the text's colour is taken where it stands out most from what
        is behind it (the core of a stroke), and measured against every colour found behind
        the text (text over a background that changes within it must read on all of it). 1
        when the text leaves no mark. */
    float textContrast (const juce::Image& with, const juce::Image& without)
    {
        juce::Colour text;
        float strongest = 0.0f;
        std::map<juce::uint32, int> behind;

        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = 0; x < with.getWidth(); ++x)
            {
                const auto a = with.getPixelAt (x, y), b = without.getPixelAt (x, y);

                if (a == b)
                    continue;

                // Near colours together, so a gradient behind the text counts as a few colours.
                ++behind[b.getARGB() & 0xfff8f8f8u];
                const float ratio = SharedColours::contrastRatio (a, b);

                if (ratio > strongest)
                {
                    strongest = ratio;
                    text = a;
                }
            }

        if (behind.empty())
            return 1.0f;

        float weakest = 21.0f;

        // A colour behind only a few of the text's pixels is the edge of something else.
        for (auto& [argb, pixels] : behind)
            if (pixels >= 4)
                weakest = juce::jmin (weakest, SharedColours::contrastRatio (text, juce::Colour (argb)));

        return weakest == 21.0f ? strongest : weakest;
    }

    class LookChecker
    {
    public:
        /** Checks what `w` shows: the main window's content, or another window's. */
        LookChecker (juce::Component& w, const LookCase& lc) : window (w), look (lc) {}

        void checkOverlaps()
        {
            juce::Array<juce::Component*> controls;
            collectControls (window, controls);
            ASSERT_GT (controls.size(), 5) << describe (look);

            for (int i = 0; i < controls.size(); ++i)
            {
                const auto a = window.getLocalArea (controls[i], controls[i]->getLocalBounds());

                EXPECT_TRUE (window.getLocalBounds().contains (a))
                    << nameOf (*controls[i]) << " " << a.toString() << " leaves the window at " << describe (look);

                for (int j = i + 1; j < controls.size(); ++j)
                {
                    const auto b = window.getLocalArea (controls[j], controls[j]->getLocalBounds());
                    EXPECT_FALSE (a.intersects (b))
                        << nameOf (*controls[i]) << " " << a.toString() << " overlaps "
                        << nameOf (*controls[j]) << " " << b.toString() << " at " << describe (look);
                }
            }

            // The Edit tab's section titles are painted, not controls, but sit among them.
            auto* main = dynamic_cast<HoldingWindowComponent*> (&window);

            if (auto* edit = main != nullptr ? main->mainComponent.get() : nullptr; edit != nullptr && isShown (*edit))
            {
                for (auto* title : edit->getGraphics())
                {
                    const auto area = title->getArea();
                    EXPECT_GE (area.getHeight(), 0.018f * (float) look.height)
                        << "a section title too small to read at " << describe (look);

                    for (auto* c : controls)
                        EXPECT_FALSE (area.intersects (edit->getLocalArea (c, c->getLocalBounds()).toFloat()))
                            << "a section title " << area.toString() << " overlaps " << nameOf (*c) << " at " << describe (look);
                }
            }
        }

        void checkTextFits()
        {
            juce::Array<juce::Component*> parts;
            collectTextParts (window, parts);

            for (auto* part : parts)
            {
                auto* customLook = dynamic_cast<CustomLook*> (&part->getLookAndFeel());

                if (auto* choice = dynamic_cast<ChoiceLabel*> (part))
                {
                    auto* box = dynamic_cast<juce::ComboBox*> (part->getParentComponent());
                    ASSERT_NE (box, nullptr);

                    // Every choice the box offers, not only the one it shows now.
                    for (int i = 0; i < box->getNumItems(); ++i)
                        EXPECT_TRUE (choice->placementFor (box->getItemText (i)).fits())
                            << "\"" << box->getItemText (i) << "\" is cut in a box of " << part->getWidth() << "x"
                            << part->getHeight() << " at " << describe (look);
                    continue;
                }

                if (dynamic_cast<juce::TextEditor*> (part) != nullptr || dynamic_cast<juce::TabBarButton*> (part) != nullptr
                     || ! (dynamic_cast<juce::Label*> (part) != nullptr || dynamic_cast<juce::Button*> (part) != nullptr))
                    continue;

                TextPlacement placement;

                // Labels are drawn alike by every look here; buttons by ours only.
                if (auto* label = dynamic_cast<juce::Label*> (part))
                {
                    placement = customLook != nullptr ? customLook->textPlacement (*label) : TextPlacement::forLabel (*label);
                }
                else if (customLook == nullptr)
                {
                    ADD_FAILURE() << nameOf (*part) << " is drawn by another look";
                    continue;
                }
                else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (part))
                    placement = customLook->textPlacement (*toggle);
                else if (auto* button = dynamic_cast<juce::TextButton*> (part))
                    placement = customLook->textPlacement (*button);
                else
                    continue;

                EXPECT_TRUE (placement.fits()) << nameOf (*part) << " is cut in " << part->getWidth() << "x"
                                               << part->getHeight() << " at " << describe (look);
            }
        }

        void checkContrast()
        {
            juce::Array<juce::Component*> parts;
            collectTextParts (window, parts);

            const float scale = (float) look.scale;

            // What is behind every text: the window drawn with all of them hidden.
            juce::Array<juce::Component*> hidden;

            for (auto* p : parts)
                if (p->isVisible())
                {
                    p->setVisible (false);
                    hidden.add (p);
                }

            const auto behind = window.createComponentSnapshot (window.getLocalBounds(), true, scale);

            for (auto* p : hidden)
                p->setVisible (true);

            for (auto* part : parts)
            {
                if (! part->isEnabled())
                    continue;   // inactive controls need not meet the ratio

                const auto partArea = window.getLocalArea (part, part->getLocalBounds());
                auto area = partArea;

                // A list row is seen only through its list.
                if (auto* viewport = part->findParentComponentOfClass<juce::Viewport>())
                    area = area.getIntersection (window.getLocalArea (viewport, viewport->getLocalBounds()));

                const auto region = juce::Rectangle<int> (area.getX() * look.scale, area.getY() * look.scale,
                                                          area.getWidth() * look.scale, area.getHeight() * look.scale)
                                        .getIntersection (behind.getBounds());

                if (region.isEmpty())
                    continue;

                auto drawOver = [&] (const std::function<void (juce::Graphics&)>& paintPart)
                {
                    juce::Image image (juce::Image::ARGB, region.getWidth(), region.getHeight(), true);
                    juce::Graphics g (image);
                    g.drawImageAt (behind.getClippedImage (region), 0, 0);
                    g.addTransform (juce::AffineTransform::translation ((float) (partArea.getX() * look.scale - region.getX()),
                                                                        (float) (partArea.getY() * look.scale - region.getY())));
                    paintPart (g);
                    return image;
                };

                auto snapshot = [&] (juce::Graphics& g)
                {
                    g.drawImageAt (part->createComponentSnapshot (part->getLocalBounds(), true, scale), 0, 0);
                };

                juce::Image with, without;
                juce::String text;

                if (auto* list = part->findParentComponentOfClass<juce::ListBox>(); list != nullptr && textOf (*part).isEmpty()
                     && dynamic_cast<juce::Label*> (part) == nullptr && dynamic_cast<juce::Button*> (part) == nullptr)
                {
                    // A list row: its model draws nothing but the background for a row past the end.
                    auto* model = list->getModel();
                    const int row = list->getRowNumberOfComponent (part);

                    if (model == nullptr || row < 0 || row >= model->getNumRows())
                        continue;

                    text = "row " + juce::String (row);
                    with = drawOver (snapshot);
                    without = drawOver ([&] (juce::Graphics& g)
                    {
                        g.addTransform (juce::AffineTransform::scale (scale));
                        model->paintListBoxItem (model->getNumRows() + 1000, g, part->getWidth(), part->getHeight(),
                                                 list->isRowSelected (row));
                    });
                }
                else
                {
                    text = textOf (*part);

                    if (text.trim().isEmpty())
                        continue;

                    with = drawOver (snapshot);
                    setTextOf (*part, {});
                    without = drawOver (snapshot);
                    setTextOf (*part, text);
                }

                const float ratio = textContrast (with, without);
                EXPECT_GE (ratio, 4.5f) << nameOf (*part) << " (" << text << ") contrast " << ratio
                                        << ":1 at " << describe (look);
            }
        }

        /** Artwork that is drawn larger than it was made goes blurred: every image of every
            image button must be a vector drawing. */
        void checkArtworkIsVector()
        {
            std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
            {
                if (auto* b = dynamic_cast<juce::DrawableButton*> (&c))
                    for (auto* d : { b->getNormalImage(), b->getOverImage(), b->getDownImage(), b->getCurrentImage() })
                        if (d != nullptr)
                        {
                            EXPECT_EQ (dynamic_cast<juce::DrawableImage*> (d), nullptr)
                                << nameOf (c) << " shows a bitmap image, blurred at scale " << look.scale;
                        }

                for (auto* child : c.getChildren())
                    visit (*child);
            };

            visit (window);
        }

    private:
        juce::Component& window;
        const LookCase& look;
    };
}

class Look : public ::testing::TestWithParam<int>
{
};

TEST_P (Look, EveryControlHasItsOwnPlaceItsWholeTextAndReadableColours)
{
    const int tab = GetParam();
    juce::String shownColour;
    std::unique_ptr<EngineHarness> h;

    for (const auto& c : lookCases)
    {
        SCOPED_TRACE (describe (c));

        // One window per colour, resized for each size.
        if (shownColour != c.colour)
        {
            h = std::make_unique<EngineHarness>();
            h->open ("  <VALUE name=\"bgColour\" val=\"" + juce::String (c.colour) + "\"/>\n");
            h->stopWorker();
            h->tick();
            shownColour = c.colour;
        }

        auto& window = *h->window;
        window.setActiveTab (tab);
        window.setSize (c.width, c.height);
        window.setVisible (true);

        // The librarian shows a bank with names in it, so its rows have text to check.
        if (tab == 2 && window.patchPatternSequence != nullptr)
            window.patchPatternSequence->getFactoryPatches (0);

        LookChecker checker (window, c);
        checker.checkOverlaps();
        checker.checkTextFits();
        checker.checkContrast();
        checker.checkArtworkIsVector();

        // The sound library in the librarian's control column, an entry selected so that
        // its fields and places show.
        if (tab == 2 && window.patchPatternSequence != nullptr)
        {
            SCOPED_TRACE ("with the library shown");
            auto& page = *window.patchPatternSequence;
            window.applicationCommon->addStartingPatchesToLibrary();
            window.applicationCommon->awaitLibrary();
            page.showLibrary (true);
            ASSERT_NE (page.getLibraryView(), nullptr);
            page.getLibraryView()->waitForSearch();
            page.getLibraryView()->selectRow (0);

            LookChecker libraryChecker (window, c);
            libraryChecker.checkOverlaps();
            libraryChecker.checkTextFits();
            libraryChecker.checkContrast();
            page.showLibrary (false);
        }
    }
}

TEST_P (Look, AtEveryZoomStepOnEveryScreenEveryControlHasItsOwnPlaceAndItsWholeText)
{
    // A zoom keeps the layout and draws it larger; what changes is the content's size where
    // the screen cannot hold the window at that zoom. One window, resized for each size.
    const int tab = GetParam();
    EngineHarness h;
    h.open();
    h.stopWorker();
    h.tick();

    auto& window = *h.window;
    window.setActiveTab (tab);
    window.setVisible (true);

    if (tab == 2 && window.patchPatternSequence != nullptr)
        window.patchPatternSequence->getFactoryPatches (0);

    const auto sizes = zoomedContentSizes();
    ASSERT_GT (sizes.size(), 3u);

    for (const auto& size : sizes)
    {
        const LookCase c { size.x, size.y, "dddddd", 1 };
        SCOPED_TRACE (describe (c));
        window.setSize (size.x, size.y);

        LookChecker checker (window, c);
        checker.checkOverlaps();
        checker.checkTextFits();
        checker.checkArtworkIsVector();
    }
}

INSTANTIATE_TEST_SUITE_P (EveryTab, Look, ::testing::Values (0, 1, 2, 3),
                          [] (const ::testing::TestParamInfo<int>& tab) { return "Tab" + std::to_string (tab.param); });

TEST (Look, TheMidiMonitorWindowHasItsControlsInPlaceItsWholeTextAndReadableColours)
{
    juce::String shownColour;
    std::unique_ptr<EngineHarness> h;

    for (const auto& c : lookCases)
    {
        SCOPED_TRACE (describe (c));

        if (shownColour != c.colour)
        {
            h = std::make_unique<EngineHarness>();
            h->open ("  <VALUE name=\"bgColour\" val=\"" + juce::String (c.colour) + "\"/>\n");
            h->stopWorker();
            h->tick();
            h->window->openMidiMonitor();
            shownColour = c.colour;

            // Lines of both directions, the longest kinds of text among them.
            auto& tap = h->engine().monitorTap;
            const std::vector<std::vector<uint8_t>> messages = {
                { 0x90, 60, 100 }, { 0xB0, 99, 24 }, { 0xB0, 98, 31 }, { 0xB0, 6, 95 }, { 0xB0, 38, 127 },
                { 0xC0, 4 }, { 0xF0, 0x00, 0x3B, 0x6D, 0x06, 0x01, 0x00, 0x11, 0x01, 0xF7 }, { 0xF8 } };
            for (int i = 0; i < 40; ++i)
            {
                const auto& m = messages[(size_t) i % messages.size()];
                tap.record (i % 2 == 0 ? MidiMonitorTap::inputLane : MidiMonitorTap::synthOutputLane,
                            i % 2 == 0 ? MidiMonitorEvent::Direction::in : MidiMonitorEvent::Direction::out,
                            true, "Varek-6 MIDI 1 with a long port name", m.data(), (int) m.size());
            }
        }

        auto& monitor = h->window->getMidiMonitorWindow()->getMonitor();
        monitor.drain();
        monitor.setSize (c.width, c.height);

        LookChecker checker (monitor, c);
        checker.checkOverlaps();
        checker.checkTextFits();
        checker.checkContrast();
    }
}

TEST (LookColours, StoredColoursOfSixDigitsAreOpaqueAndEightDigitsKeepTheirAlpha)
{
    struct Case { const char* stored; juce::uint32 argb; };
    const Case cases[] = {
        { "dddddd",   0xFFDDDDDDu },   // the default: light grey, as it reads
        { "#102030",  0xFF102030u },
        { "ff102030", 0xFF102030u },
        { "80102030", 0x80102030u },
        { "00dddddd", 0x00DDDDDDu },
        { "abc",      0xFF000ABCu },
        { "",         0xFF000000u },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SharedColours::colourFromSetting (c.stored).getARGB(), c.argb) << c.stored;
}

TEST (LookColours, TextOnAnyOpaqueBackgroundReadsAtFourAndAHalfToOne)
{
    // The text colour is chosen by contrast, not by brightness: on mid greys and saturated
    // colours the brightness rule picks the weaker of black and white.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
            {
                const juce::Colour background ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
                const auto text = SharedColours::contrastingTextColour (background);
                ASSERT_GE (SharedColours::contrastRatio (text, background), 4.5f) << background.toString();
            }

    EXPECT_NEAR (SharedColours::contrastRatio (juce::Colours::black, juce::Colours::white), 21.0f, 0.01f);
    EXPECT_NEAR (SharedColours::contrastRatio (juce::Colour (0xff777777), juce::Colours::white), 4.48f, 0.02f);
}

TEST (LookColours, AColourThatLetsTheWindowShowThroughGetsTextForWhatShows)
{
    EngineHarness h;
    auto& w = h.open ("  <VALUE name=\"bgColour\" val=\"00ffffff\"/>\n");

    // Transparent white shows the window's dark fill: the text must be light.
    EXPECT_EQ (w.getBackgroundColour().getARGB(), 0x00FFFFFFu);
    EXPECT_EQ (w.customLook.findColour (juce::Label::textColourId), juce::Colours::white);

    w.applicationCommon->saveAppPropertyString (bgColourId, "dddddd");
    w.updateGUISettings();
    EXPECT_EQ (w.getBackgroundColour().getARGB(), 0xFFDDDDDDu);
    EXPECT_EQ (w.customLook.findColour (juce::Label::textColourId), juce::Colours::black);
    EXPECT_EQ (w.applicationCommon->loadAppPropertyString (bgColourId), juce::String ("dddddd"))
        << "the stored text stays as it is";
}
