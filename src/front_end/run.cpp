#include "front_end/run.hpp"

#include <istream>
#include <new>
#include <ostream>

#include "front_end/load_picture.hpp"
#include "front_end/run_settings.hpp"
#include "ink/ink.hpp"
#include "output/array_name.hpp"
#include "output/array_text.hpp"
#include "packing/packing.hpp"
#include "platform/errors.hpp"
#include "platform/file_names.hpp"
#include "platform/files.hpp"
#include "platform/integer_text.hpp"
#include "version.hpp"

namespace dotwright::front_end {
namespace {

// Waits for one visible character, as a formatted read of a char does.
void Pause(std::istream& in) {
    char c;
    in >> c;
}

int Convert(const std::vector<std::string>& args, RunSettings settings, std::ostream& out) {
    const std::string& imageFileName = args[0];
    const std::string& outputFileName = args[1];
    if (args.size() == 4) settings.PixelsPerByte = platform::StrToInt(args[3]);
    if (settings.PixelsPerByte < 1)
        throw platform::ESettingsError("Invalid PixelsPerByte value " + std::to_string(settings.PixelsPerByte) +
                                       ": it must be 1 or more");
    if (platform::FullPath(imageFileName) == platform::FullPath(outputFileName) ||
        platform::IsSameFile(imageFileName, outputFileName))
        throw platform::EFileError("Output file \"" + platform::FullPath(outputFileName) +
                                   "\" is the picture file itself");

    auto picture = LoadPictureByExtension(imageFileName);
    const std::string arrayName = output::DeriveArrayName(imageFileName);
    const std::int32_t width = picture->Width();
    const std::int32_t height = picture->Height();
    packing::PackOptions pack;
    pack.pixelsPerByte = settings.PixelsPerByte;
    pack.vertical = settings.Vertical;
    const std::int32_t length = packing::PackedLength(width, height, pack);

    out << "Allocating memory\n";
    packing::PackedImage image(length);
    out << "Converting image\n";
    ink::InkOptions ink;
    ink.rule = ink::Rule::ExactBlack;
    packing::PackPicture(*picture, 0, ink, pack, image);
    out << "Saving data to output file\n";
    output::ArrayTextOptions text;
    text.arrayName = arrayName;
    text.width = width;
    text.height = height;
    text.includeSize = settings.IncludeSize;
    text.littleEndian = settings.LittleEndian;
    text.bigEndian = settings.BigEndian;
    out.flush();  // before the text, which may go to the same place (/dev/stdout)
    output::WriteArrayText(outputFileName, text, image);
    out << "Successfull\n";
    return 0;
}

int Fail(std::ostream& out, std::ostream& err, const char* message) {
    out.flush();
    err << message << '\n';
    err.flush();
    return 1;
}

}  // namespace

int Run(const std::vector<std::string>& args, const std::string& executablePath, std::ostream& out,
        std::ostream& err, std::istream& in) {
    out << "Dotwright command line utility\n" << kHomePage << " \n" << "Version " << kVersion << '\n';
    const RunSettings settings = LoadRunSettings(executablePath);
    if (args.size() != 2 && args.size() != 4) {
        out << "Bad parameters\nUsage : \nDotwrightCMD.exe ImageFileName OutputFileName\n";
        out.flush();
        Pause(in);
        return -1;
    }
    try {
        Convert(args, settings, out);
    } catch (const platform::Exception& e) {
        return Fail(out, err, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(out, err, "Out of memory");
    } catch (const std::exception& e) {
        return Fail(out, err, (std::string("Internal error: ") + e.what()).c_str());
    }
    out.flush();
    Pause(in);
    return 0;
}

}  // namespace dotwright::front_end
