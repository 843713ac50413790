/*
 * Carries out one run of the classic command line, from banner to exit status. Run prints the
 * banner, loads the settings and counts the arguments before handing them to Convert, which
 * reports progress on `out` and signals trouble by throwing. Run turns whatever Convert throws
 * into one line on `err` and status 1.
 */
#include "classic/run.hpp"

#include <string_view>

#include "classic/integer_text.hpp"
#include "classic/load_picture.hpp"
#include "classic/settings.hpp"
#include "conversion/conversion.hpp"
#include "errors.hpp"
#include "output/array_name.hpp"
#include "output/classic_text.hpp"
#include "output/output_file.hpp"
#include "output/text.hpp"
#include "version.hpp"

namespace dotwright::classic {
namespace {

void Put(platform::ByteSink& sink, std::string_view text) { sink.Write(text.data(), text.size()); }

// `settings` is taken by value, so a pixel count from the command line changes this copy and not
// the caller's.
void Convert(const std::vector<std::string>& args, RunSettings settings, platform::ByteSink& out) {
    const std::string& imageFileName = args[0];
    const std::string& outputFileName = args[1];
    if (args.size() == 4) settings.PixelsPerByte = StrToInt(args[3]);
    // Tested after the override, so one check covers the number from the settings file and the one
    // from the command line; 0 and negative values stop here, before the packing layout uses them.
    if (settings.PixelsPerByte < 1)
        throw SettingsError("Invalid PixelsPerByte value " + std::to_string(settings.PixelsPerByte) +
                            ": it must be 1 or more");
    output::CheckNotThePicture(imageFileName, outputFileName);

    auto picture = LoadPictureByExtension(imageFileName);
    conversion::Conversion c;
    c.ink.rule = ink::Rule::ExactBlack;
    c.layout.pixelsPerByte = settings.PixelsPerByte;
    c.layout.vertical = settings.Vertical;
    conversion::Converter converter(*picture, c);

    Put(out, "Allocating memory\n");
    packing::PackedImage image(converter.PackedLength());
    Put(out, "Converting image\n");
    converter.Pack(0, image);
    Put(out, "Saving data to output file\n");
    output::SizePrefix size;
    size.line = settings.IncludeSize;
    size.littleEndian = settings.LittleEndian;
    size.bigEndian = settings.BigEndian;
    // The lines are out before the text, which may go to the same place (/dev/stdout).
    auto file = platform::CreateOutputFile(outputFileName);
    output::WriteClassicArray(*file, output::DeriveArrayName(imageFileName), picture->Width(), picture->Height(), size,
                              image.bytes);
    // Reached only when the whole array was written: an exception on the way skips both the commit
    // and the success line.
    file->Commit();
    Put(out, "Successfull\n");
}

}  // namespace

int Run(const std::vector<std::string>& args, const std::string& executablePath, platform::ByteSink& out,
        platform::ByteSink& err, void (*pause)()) {
    Put(out, std::string("Dotwright command line utility\n") + kHomePage + " \nVersion " + kVersion + '\n');
    const RunSettings settings = LoadRunSettings(executablePath);
    if (args.size() != 2 && args.size() != 4) {
        Put(out, "Bad parameters\nUsage : \nDotwrightCMD.exe ImageFileName OutputFileName\n");
        pause();
        return -1;
    }
    try {
        Convert(args, settings, out);
    } catch (...) {
        Put(err, CurrentFailureMessage() + '\n');
        return 1;
    }
    pause();
    return 0;
}

}  // namespace dotwright::classic
