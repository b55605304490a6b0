#include <JuceHeader.h>
#include "tests/TemporaryFolder.h"
#include <gtest/gtest.h>

// These start the built program itself, as a user would.

namespace
{
    struct Run
    {
        bool finished = false;
        int exitCode = -1;
        juce::String output;   // stdout and stderr together
    };

    /** Runs the program through env(1) so the environment can be changed; the timeout
        only bounds a run that hangs. */
    Run runProgram (const juce::StringArray& envChanges, const juce::StringArray& programArgs)
    {
        juce::StringArray command { "/usr/bin/env" };
        command.addArray (envChanges);
        command.add (VAREK_APP_PATH);
        command.addArray (programArgs);

        Run run;
        juce::ChildProcess process;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return run;

        run.output = process.readAllProcessOutput();
        run.finished = process.waitForProcessToFinish (60000);
        run.exitCode = run.finished ? (int) process.getExitCode() : -1;

        if (! run.finished)
            process.kill();

        return run;
    }

    juce::Colour pixel (const juce::Image& image, int x, int y)   { return image.getPixelAt (x, y); }

    bool looksGreen (juce::Colour c)  { return c.getGreen() > c.getRed() + 20 && c.getGreen() > c.getBlue() + 20; }
}

TEST (AppProcess, RendersEveryTabToPngWithNoDisplayAtAll)
{
    TemporaryFolder home;
    const auto out = home.getChildFile ("shots");

    const auto run = runProgram ({ "-u", "DISPLAY", "HOME=" + home.get().getFullPathName() },
                                 { "--render-png", out.getFullPathName() });
    ASSERT_TRUE (run.finished);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (home.getChildFile (".VarekEdit").exists()) << "rendering must not touch the user's settings";

    juce::Image tabs[4];

    for (int i = 0; i < 4; ++i)
    {
        tabs[i] = juce::ImageFileFormat::loadFrom (out.getChildFile ("tab" + juce::String (i) + ".png"));
        ASSERT_TRUE (tabs[i].isValid()) << i;
        EXPECT_EQ (tabs[i].getWidth(), 800);
        EXPECT_EQ (tabs[i].getHeight(), 600);
    }

    // The status strip: five LED cells of 16 pixels at the bottom right, each showing
    // the resting (green) image in its middle.
    for (int cell = 0; cell < 5; ++cell)
        EXPECT_TRUE (looksGreen (pixel (tabs[0], 800 - 8 - 16 * cell, 600 - 8))) << "LED cell " << cell;

    // The four message lines' prefixes are drawn in goldenrod left of the LEDs, one after the
    // other: four runs of golden columns with room between them.
    auto goldenColumn = [&] (int x)
    {
        for (int y = 584; y < 600; ++y)
        {
            auto c = pixel (tabs[0], x, y);
            if (c.getRed() > 120 && c.getRed() > c.getBlue() + 60)
                return true;
        }
        return false;
    };

    int runs = 0, lastGolden = -1000;
    for (int x = 0; x < 720; ++x)
        if (goldenColumn (x))
        {
            if (x - lastGolden > 20)
                ++runs;
            lastGolden = x;
        }

    EXPECT_EQ (runs, 4) << "one prefix per message line";

    // The tab bar sits at the top: the tab headers differ between renders of different
    // current tabs, the bottom strip does not.
    auto rowsDiffer = [] (const juce::Image& a, const juce::Image& b, int y0, int y1)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;
        return false;
    };

    EXPECT_TRUE (rowsDiffer (tabs[0], tabs[3], 0, 30));
    EXPECT_FALSE (rowsDiffer (tabs[0], tabs[3], 584, 600));
}

TEST (AppProcess, RendersOneChosenTabAtAChosenSizeAndRefusesBadOptions)
{
    TemporaryFolder home;
    const auto out = home.getChildFile ("shots");
    const juce::StringArray env { "-u", "DISPLAY", "HOME=" + home.get().getFullPathName() };

    auto run = runProgram (env, { "--render-png", out.getFullPathName(), "--tab", "2", "--size", "1024x700" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (out.getChildFile ("tab2.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1024);
    EXPECT_EQ (image.getHeight(), 700);
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 1);

    // At a zoom the same layout is drawn that much larger.
    const auto zoomed = home.getChildFile ("zoomed");
    run = runProgram (env, { "--render-png", zoomed.getFullPathName(), "--tab", "2", "--size", "1024x700", "--zoom", "150" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto large = juce::ImageFileFormat::loadFrom (zoomed.getChildFile ("tab2.png"));
    ASSERT_TRUE (large.isValid());
    EXPECT_EQ (large.getWidth(), 1536);
    EXPECT_EQ (large.getHeight(), 1050);

    struct Bad { juce::StringArray args; int exitCode; };
    const Bad bad[] =
    {
        { { "--render-png", out.getFullPathName(), "--tab", "7" }, 1 },
        { { "--render-png", out.getFullPathName(), "--tab", "x" }, 1 },
        { { "--render-png", out.getFullPathName(), "--size", "0x500" }, 2 },
        { { "--render-png", out.getFullPathName(), "--size", "big" }, 2 },
        { { "--render-png", out.getFullPathName(), "--zoom", "130" }, 2 },
        { { "--render-png", out.getFullPathName(), "--zoom", "large" }, 2 },
        { { "--render-png" }, 2 },
    };

    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.args.joinIntoString (" "));
        run = runProgram (env, b.args);
        EXPECT_EQ (run.exitCode, b.exitCode) << run.output;
    }
}

TEST (AppProcess, StartsWithARealWindowAndQuitsCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the suite runs under Xvfb when there is none)";

    TemporaryFolder home;
    const auto run = runProgram ({ "HOME=" + home.get().getFullPathName() }, { "--quit-after-ms", "1500" });

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.containsIgnoreCase ("leak")) << run.output;

    // The window stored its opening size on the way, and the store was flushed at exit.
    const auto settings = home.getChildFile (".VarekEdit/VarekEdit.settings");
    auto xml = juce::parseXMLIfTagMatches (settings, "PROPERTIES");
    ASSERT_NE (xml, nullptr) << settings.getFullPathName();
    juce::StringPairArray values;

    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
        values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));

    EXPECT_EQ (values["windowWidth"], juce::String ("800"));
    EXPECT_EQ (values["windowHeight"], juce::String ("600"));
}

TEST (AppProcess, WithoutADisplayANormalStartExplainsInsteadOfCrashing)
{
    TemporaryFolder home;
    const auto run = runProgram ({ "-u", "DISPLAY", "HOME=" + home.get().getFullPathName() }, { "--quit-after-ms", "100" });

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains ("--render-png")) << run.output;
}
