// Builds the four built-in patch bank images from their descriptions.
//
//   makeFactoryBanks [descriptionsFolder [outputFolder]]
//
// Defaults (run from the repository root): tools/factory and binaryResources.
// Each image is 50 patches of 4096 bytes followed by two zero bytes, the form in
// which the program embeds them. With --list the patch names are printed too.

#include <JuceHeader.h>

#include "tools/factory/FactoryBankBuilder.h"

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const bool list = args.contains ("--list");
    args.removeString ("--list");
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto descriptions = cwd.getChildFile (args.size() > 0 ? args[0] : "tools/factory");
    const auto output = cwd.getChildFile (args.size() > 1 ? args[1] : "binaryResources");

    if (! output.isDirectory())
    {
        std::cerr << "output folder not found: " << output.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& source : FactoryBankBuilder::banks)
    {
        const auto result = FactoryBankBuilder::buildBank (descriptions.getChildFile (source.descriptionFile));

        if (! result.ok())
        {
            std::cerr << result.error << "\n";
            return 1;
        }

        const auto image = FactoryBankBuilder::toResourceImage (result.bank);
        const auto target = output.getChildFile (source.resourceFile);

        if (! target.replaceWithData (image.getData(), image.getSize()))
        {
            std::cerr << "cannot write " << target.getFullPathName() << "\n";
            return 1;
        }

        std::cout << source.descriptionFile << " -> " << target.getFileName() << " (" << image.getSize() << " bytes)\n";

        if (list)
            for (int i = 0; i < result.names.size(); ++i)
                std::cout << "  " << juce::String (i).paddedLeft ('0', 2) << "  " << result.names[i] << "\n";
    }

    return 0;
}
