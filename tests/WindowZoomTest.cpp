#include "tests/EngineTestSupport.h"
#include "app/DesktopScale.h"
#include "app/MIDIComms.h"
#include "app/WindowZoom.h"
#include "edit/DisplayCopy.h"
#include "edit/ScreenshotColours.h"
#include <gtest/gtest.h>
#include <set>

namespace
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    /** A screen of a given size in pixels that the window is zoomed on, as the application's
        window is: a zoom fits when the smallest layout does, drawn at the desktop's scale times
        the zoom. */
    struct FakeScreen : WindowZoom::Screen
    {
        juce::Rectangle<int> pixels;
        double desktopScale = 1.0;
        juce::Array<int> shown;

        FakeScreen (int w, int h, double scale) : pixels (0, 0, w, h), desktopScale (scale) {}

        bool fits (int percent) const override
        {
            return WindowZoom::contentSizeFor ({ 1280, 720 }, desktopScale * percent / 100.0, pixels).has_value();
        }

        void show (int percent) override      { shown.add (percent); }
    };
}

TEST (WindowZoom, KeysStepThroughTheZoomsAndCtrlZeroGoesBackToNormal)
{
    struct Case { juce::KeyPress key; int current; int expected; };   // expected 0: not a zoom key
    const Case cases[] = {
        { juce::KeyPress ('=', ctrl, '='),                           100, 110 },
        { juce::KeyPress ('=', ctrl | shift, '+'),                   110, 125 },   // Ctrl++ on a US layout
        { juce::KeyPress ('+', ctrl, '+'),                           125, 150 },
        { juce::KeyPress (juce::KeyPress::numberPadAdd, ctrl, '+'),  175, 200 },
        { juce::KeyPress ('=', ctrl, '='),                           200, 200 },   // the largest stays
        { juce::KeyPress ('-', ctrl, '-'),                           100,  90 },
        { juce::KeyPress (juce::KeyPress::numberPadSubtract, ctrl, '-'), 90, 75 },
        { juce::KeyPress ('-', ctrl, '-'),                            75,  75 },   // the smallest stays
        { juce::KeyPress ('0', ctrl, '0'),                           175, 100 },
        { juce::KeyPress (juce::KeyPress::numberPad0, ctrl, '0'),     75, 100 },
        { juce::KeyPress ('=', ctrl, '='),                           130, 150 },   // from between steps
        { juce::KeyPress ('=', {}, '='),                             100,   0 },   // typed into a field
        { juce::KeyPress ('-', {}, '-'),                             100,   0 },
        { juce::KeyPress ('1', ctrl, '1'),                           100,   0 },   // a tab's key
        { juce::KeyPress ('=', ctrl | juce::ModifierKeys::altModifier, '='), 100, 0 },
    };

    for (const auto& c : cases)
    {
        const auto step = WindowZoom::stepForKey (c.key, c.current);
        EXPECT_EQ (step.value_or (0), c.expected) << c.key.getTextDescription() << " at " << c.current;
    }
}

TEST (WindowZoom, TheContentKeepsItsSizeWhereTheScreenHoldsItAndNeverShrinksBelowTheSmallestLayout)
{
    struct Case { int wantedW, wantedH; double scale; int screenW, screenH; int w, h; };   // w 0: does not fit
    const Case cases[] = {
        { 1280,  720, 1.0,  1920, 1080, 1280,  720 },
        { 1280,  720, 1.5,  1920, 1080, 1280,  662 },   // 1080 less the title bar's room, over 1.5
        { 1280,  720, 1.75, 1920, 1080,    0,    0 },   // 600 units would need 1050 of 993 pixels
        { 1280,  720, 2.0,  2560, 1440, 1280,  662 },
        { 1920, 1080, 2.0,  2560, 1440, 1280,  662 },
        { 1280,  720, 2.0,  3840, 2160, 1280,  720 },
        { 1280,  720, 4.0,  3840, 2160,    0,    0 },
        {  400,  300, 1.0,  1920, 1080,  800,  600 },   // never below the smallest layout
        { 1280,  720, 0.75, 1366,  768, 1280,  720 },
        { 1280,  720, 1.1,  1366,  768, 1241,  641 },
        { 1280,  720, 1.25, 1366,  768,    0,    0 },
        { 1280,  720, 1.5,  1366,  768,    0,    0 },
    };

    for (const auto& c : cases)
    {
        const auto size = WindowZoom::contentSizeFor ({ c.wantedW, c.wantedH }, c.scale, { 0, 0, c.screenW, c.screenH });
        const auto described = juce::String (c.wantedW) + "x" + juce::String (c.wantedH) + " at " + juce::String (c.scale)
                               + " on " + juce::String (c.screenW) + "x" + juce::String (c.screenH);

        if (c.h == 0)
        {
            EXPECT_FALSE (size.has_value()) << described;
            continue;
        }

        ASSERT_TRUE (size.has_value()) << described;
        EXPECT_EQ (size->x, c.w) << described;
        EXPECT_EQ (size->y, c.h) << described;
        // What shows on the screen is on the screen.
        EXPECT_LE (size->x * c.scale, (double) c.screenW) << described;
        EXPECT_LE (size->y * c.scale, (double) c.screenH) << described;
    }
}

TEST (DesktopScale, TheLargestRequestOfTheDesktopCountsAndNoneMakesTheWindowSmaller)
{
    struct Case { const char* gdkScale; double xftDpi, framework, expected; };
    const Case cases[] = {
        { "",    0.0,   1.0, 1.0  },   // nothing asked
        { "2",   0.0,   1.0, 2.0  },   // GDK_SCALE alone
        { "",    144.0, 1.0, 1.5  },   // Xft.dpi alone
        { "",    120.0, 1.0, 1.25 },
        { "",    0.0,   2.0, 2.0  },   // the framework found the desktop's setting itself
        { "2",   192.0, 2.0, 2.0  },   // a desktop set to 2 says so three times: not 8
        { "1",   144.0, 1.0, 1.5  },
        { "",    72.0,  1.0, 1.0  },   // a small dpi does not shrink the window
        { "0",   0.0,   1.0, 1.0  },
        { "1.5", 0.0,   1.0, 1.0  },   // not a whole number: the toolkit ignores it too
        { "abc", 0.0,   1.0, 1.0  },
        { "9",   0.0,   1.0, 4.0  },   // beyond any real screen
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (DesktopScale::combine (c.gdkScale, c.xftDpi, c.framework), c.expected)
            << "GDK_SCALE '" << c.gdkScale << "', Xft.dpi " << c.xftDpi << ", framework " << c.framework;
}

TEST (DesktopScale, XftDpiIsReadFromTheResourcesTheServerKeeps)
{
    struct Case { const char* resources; double dpi; };
    const Case cases[] = {
        { "Xft.dpi:\t144\n",                                      144.0 },
        { "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192.0 },
        { "Xft.dpi: 120.5\n",                                     120.5 },
        { "*dpi:\t110\n",                                         110.0 },   // a wildcard names it too
        { "Xcursor.size:\t24\n",                                  0.0   },
        { "Xft.dpi:\tlarge\n",                                    0.0   },
        { "",                                                     0.0   },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (DesktopScale::xftDpiIn (c.resources), c.dpi) << c.resources;
}

TEST (WindowZoomWindow, CtrlKeysZoomTheWindowTheSettingsTabShowsItAndTheNextStartKeepsIt)
{
    FakeScreen screen (2560, 1440, 1.0);
    EngineHarness h;
    h.zoomScreen = &screen;
    auto& w = h.open();
    w.setSize (1280, 720);
    w.showKeptZoom();

    EXPECT_EQ (w.getZoomPercent(), 100);
    EXPECT_EQ (w.midiComms->zoomBox.getText(), juce::String ("100 %"));

    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('=', ctrl, '=')));
    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('=', ctrl, '=')));
    EXPECT_EQ (w.getZoomPercent(), 125);
    EXPECT_EQ (screen.shown.getLast(), 125);
    EXPECT_EQ (w.midiComms->zoomBox.getText(), juce::String ("125 %"));
    EXPECT_EQ (w.applicationCommon->loadAppPropertyInteger (zoomPercentId), 125);

    // The Settings tab's box zooms as the keys do.
    w.midiComms->zoomBox.setSelectedId (150, juce::sendNotificationSync);
    EXPECT_EQ (w.getZoomPercent(), 150);
    EXPECT_EQ (screen.shown.getLast(), 150);

    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('-', ctrl, '-')));
    EXPECT_EQ (w.getZoomPercent(), 125);
    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('0', ctrl, '0')));
    EXPECT_EQ (w.getZoomPercent(), 100);
    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('=', ctrl | shift, '+')));
    EXPECT_EQ (w.getZoomPercent(), 110);

    // A key without Ctrl is the pages' (a typed minus sign), not a zoom.
    EXPECT_FALSE (w.zoomKeyPressed (juce::KeyPress ('-', {}, '-')));
    EXPECT_EQ (w.getZoomPercent(), 110);

    w.applicationCommon->saveSettings();
    h.window.reset();
    screen.shown.clear();

    auto& again = h.open();
    again.showKeptZoom();
    EXPECT_EQ (again.getZoomPercent(), 110);
    EXPECT_EQ (screen.shown.getLast(), 110);
    EXPECT_EQ (again.midiComms->zoomBox.getText(), juce::String ("110 %"));
}

TEST (WindowZoomWindow, AZoomTheScreenCannotHoldIsRefusedGreyedOutAndAtStartTheLargestThatFitsShows)
{
    // 1920 x 1080 at a desktop scale of 1: 150 % is the largest at which 800 x 600 units fit.
    FakeScreen screen (1920, 1080, 1.0);
    EngineHarness h;
    h.zoomScreen = &screen;
    auto& w = h.open ("  <VALUE name=\"zoomPercent\" val=\"200\"/>\n");
    w.showKeptZoom();

    EXPECT_EQ (w.getZoomPercent(), 150);
    EXPECT_EQ (w.applicationCommon->loadAppPropertyInteger (zoomPercentId), 200)
        << "the kept zoom stays for a larger screen";

    auto& box = w.midiComms->zoomBox;

    for (int step : WindowZoom::steps)
        EXPECT_EQ (box.isItemEnabled (step), step <= 150) << step;

    EXPECT_TRUE (w.keyPressed (juce::KeyPress ('=', ctrl, '=')));
    EXPECT_EQ (w.getZoomPercent(), 150);
    EXPECT_FALSE (w.setZoomPercent (175));
    EXPECT_EQ (w.getZoomPercent(), 150);
    EXPECT_EQ (screen.shown.getLast(), 150);
    EXPECT_EQ (box.getText(), juce::String ("150 %"));

    // On a desktop that asks for 2, already 100 % is the window at twice its size.
    FakeScreen dense (1920, 1080, 2.0);
    EngineHarness h2;
    h2.zoomScreen = &dense;
    auto& small = h2.open();
    small.showKeptZoom();
    EXPECT_TRUE (small.zoomFits (75));
    EXPECT_FALSE (small.zoomFits (100));
    EXPECT_EQ (small.getZoomPercent(), 75);
}

TEST (WindowZoomPictures, TheDisplayCopyStaysSharpSquaresWhenDrawnLarger)
{
    // A checkerboard of the display's darkest and brightest: drawn larger, every pixel must
    // still be one of the two (a blend of neighbours is a blurred edge).
    DisplayCopy copy;
    copy.setVisible (true);
    std::vector<uint8_t> picture ((size_t) DisplayCopy::pictureBytes);

    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = ((i / (DisplayCopy::displayWidth / 2)) % 2 == 0) ? 0x0F : 0xF0;

    copy.show (picture.data(), (int) picture.size());
    const auto dark = copy.getImage().getPixelAt (0, 0), bright = copy.getImage().getPixelAt (DisplayCopy::scale, 0);
    ASSERT_NE (dark, bright);

    for (const float scale : { 1.5f, 2.0f })
    {
        // Sized as the Edit tab gives it room: not a whole multiple of the picture.
        copy.setSize (381, 190);
        const auto drawn = copy.createComponentSnapshot (copy.getLocalBounds(), true, scale);
        std::set<juce::uint32> blends;

        // Inside the picture's centred area only (the margins show what is behind).
        const auto area = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                              .appliedTo (copy.getImage().getBounds().toFloat(), copy.getLocalBounds().toFloat() * scale)
                              .reduced (1.0f).getSmallestIntegerContainer();

        for (int y = area.getY() + 1; y < area.getBottom() - 1; ++y)
            for (int x = area.getX() + 1; x < area.getRight() - 1; ++x)
            {
                const auto p = drawn.getPixelAt (x, y).withAlpha (1.0f);

                if (p != dark.withAlpha (1.0f) && p != bright.withAlpha (1.0f))
                    blends.insert (p.getARGB());
            }

        EXPECT_TRUE (blends.empty()) << blends.size() << " blended colours at scale " << scale;
    }
}
