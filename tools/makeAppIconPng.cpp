// Renders the application icon's SVG source to a square PNG of the given size (256 when
// none is given). The build runs it for every size of the desktop icon theme:
//   build/makeAppIconPng binaryResources/varekEditIcon.svg varekedit-48.png 48
#include <JuceHeader.h>
#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 3 && argc != 4)
    {
        std::cerr << "usage: makeAppIconPng SOURCE.svg OUTPUT.png [SIZE]" << std::endl;
        return 2;
    }

    const juce::String sizeText (argc == 4 ? argv[3] : "256");
    const int size = sizeText.getIntValue();

    if (! sizeText.containsOnly ("0123456789") || size < 1 || size > 4096)
    {
        std::cerr << "SIZE must be a number of pixels, 1..4096" << std::endl;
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

    juce::Image image (juce::Image::ARGB, size, size, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }

    output.getParentDirectory().createDirectory();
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
