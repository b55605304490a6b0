// Renders the application icon's SVG source to the 256-pixel PNG the Settings tab
// shows as its logo. Run from the repository root after changing the SVG:
//   build/makeAppIconPng binaryResources/varekEditIcon.svg binaryResources/varekEdit_256.png
#include <JuceHeader.h>
#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: makeAppIconPng SOURCE.svg OUTPUT.png" << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = cwd.getChildFile (argv[1]);
    const auto output = cwd.getChildFile (argv[2]);

    auto drawable = juce::Drawable::createFromSVGFile (source);

    if (drawable == nullptr)
    {
        std::cerr << "cannot read " << source.getFullPathName() << std::endl;
        return 1;
    }

    juce::Image image (juce::Image::ARGB, 256, 256, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    output.deleteFile();
    juce::FileOutputStream out (output);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "cannot write " << output.getFullPathName() << std::endl;
        return 1;
    }

    return 0;
}
