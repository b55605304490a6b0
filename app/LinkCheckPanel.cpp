/*
 * Switches one panel between three views, the lone button, the running check and its report, with
 * show() as the one place that changes the view. Starting a check moves to progress, where a 100
 * ms timer copies the state of the host's check until it has ended and the report appears. The
 * check is fetched from the host again in each method rather than kept, so each of them has to
 * allow for null.
 */
#include "app/LinkCheckPanel.h"
#include "midi/MIDITransceiver.h"
#include "protocol/LinkCheck.h"

LinkCheckPanel::LinkCheckPanel (Host& hostToUse)
    : host (hostToUse)
{
    checkButton.setTooltip ("Finds the fastest send rate at which data reach the Varek whole: at each rate, from the "
                            "fastest down, a test patch is sent to its sound (never to a stored preset) and read back. "
                            "Its sound is put back as it was afterwards.");
    checkButton.onClick = [this] { start(); };
    cancelButton.onClick = [this]
    {
        if (auto* check = host.getLinkCheck())
            check->cancel();
    };
    copyButton.onClick = [this] { juce::SystemClipboard::copyTextToClipboard (reportText.getText()); };
    closeButton.onClick = [this] { show (Shown::button); };
    useRateButton.onClick = [this]
    {
        // A chosen choice of 0 means there is no rate to offer; useSendRate() takes 1 to 7.
        if (auto* check = host.getLinkCheck())
            if (check->getReport().chosenChoice > 0)
                host.useSendRate (check->getReport().chosenChoice);

        show (Shown::button);
    };

    reportText.setMultiLine (true);
    reportText.setReadOnly (true);
    reportText.setCaretVisible (false);
    reportText.setScrollbarsShown (true);
    reportText.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 13.0f, juce::Font::plain));

    progressBar.setPercentageDisplay (false);

    for (auto* c : std::initializer_list<juce::Component*> { &checkButton, &cancelButton, &useRateButton, &copyButton,
                                                             &closeButton, &reportText, &progressBar })
        addChildComponent (c);

    checkButton.setVisible (true);
}

LinkCheckPanel::~LinkCheckPanel()
{
    stopTimer();
}

void LinkCheckPanel::start()
{
    // The returned pointer is ignored because it is null for a check that ended at once, whose
    // report getLinkCheck() can still reach.
    host.startLinkCheck();

    // One that could not start has finished already: its report says why.
    if (auto* check = host.getLinkCheck())
        show (check->isRunning() ? Shown::progress : Shown::report);
}

void LinkCheckPanel::refresh()
{
    auto* check = host.getLinkCheck();

    // A report on screen stays when no check runs; only a progress view left behind by an ended
    // check is moved on.
    if (check != nullptr && check->isRunning())
        show (Shown::progress);
    else if (shown == Shown::progress)
        show (check != nullptr ? Shown::report : Shown::button);
}

void LinkCheckPanel::timerCallback()
{
    auto* check = host.getLinkCheck();

    if (check == nullptr)
    {
        show (Shown::button);
        return;
    }

    // The bar holds a reference to this member and redraws from it by itself, so storing the value
    // is enough.
    progress = check->getProgress();
    progressBar.setTextToDisplay (check->getStepText());

    if (! check->isRunning())
        show (Shown::report);
}

void LinkCheckPanel::show (Shown what)
{
    const bool moreBefore = isShowingMore();
    shown = what;
    auto* check = host.getLinkCheck();

    checkButton.setVisible (true);
    checkButton.setEnabled (what != Shown::progress);
    progressBar.setVisible (what == Shown::progress);
    cancelButton.setVisible (what == Shown::progress);
    reportText.setVisible (what == Shown::report);
    copyButton.setVisible (what == Shown::report);
    closeButton.setVisible (what == Shown::report);

    // 0 hides the offer below, both outside the report view and when the check chose no rate.
    const int chosen = check != nullptr && what == Shown::report ? check->getReport().chosenChoice : 0;
    useRateButton.setButtonText ("Use \"" + MIDITransceiver::sendRateName (chosen) + "\"");
    useRateButton.setVisible (chosen > 0);

    if (what == Shown::progress)
    {
        progress = check != nullptr ? check->getProgress() : 0.0;
        progressBar.setTextToDisplay (check != nullptr ? check->getStepText() : juce::String());
        startTimer (100);
    }
    else
    {
        stopTimer();
    }

    if (what == Shown::report && check != nullptr)
        reportText.setText (check->getReport().toText(), false);

    // The owner hears of it once the controls' visibility has changed, and may set new bounds
    // here. The layout below still has to run, since setBounds() with an unchanged size does not
    // call resized().
    if (moreBefore != isShowingMore() && onLayoutChanged)
        onLayoutChanged();

    resized();
    repaint();
}

void LinkCheckPanel::resized()
{
    auto area = getLocalBounds();
    // A sixth of the height, kept within 20 to 30: 150 gives 25, while a panel only 30 high gives
    // 5 and so 20.
    const int rowHeight = juce::jlimit (20, 30, area.getHeight() / 6);

    auto top = area.removeFromTop (rowHeight);
    checkButton.setBounds (top.removeFromLeft (juce::jmin (top.getWidth(), 150)).reduced (0, 2));

    if (shown == Shown::progress)
    {
        top.removeFromLeft (8);
        cancelButton.setBounds (top.removeFromRight (juce::jmin (top.getWidth(), 80)).reduced (0, 2));
        top.removeFromRight (8);
        progressBar.setBounds (top.reduced (0, 2));
    }

    if (shown == Shown::report)
    {
        // The buttons come off the bottom first, so that the text gets whatever height is left.
        auto buttons = area.removeFromBottom (rowHeight);
        closeButton.setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 70)).reduced (0, 2));
        buttons.removeFromRight (6);
        copyButton.setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 110)).reduced (0, 2));
        buttons.removeFromRight (6);
        useRateButton.setBounds (buttons.removeFromRight (juce::jmin (buttons.getWidth(), 140)).reduced (0, 2));
        area.removeFromTop (4);
        reportText.setBounds (area.reduced (0, 2));
    }
}
