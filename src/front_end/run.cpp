/*
 * Runs the command line tool: Run prints the banner, loads the settings, checks the argument count
 * and turns failures into a message and a status, while Convert does the work. Convert checks its
 * settings and paths before it loads the picture, then packs the first frame into memory and
 * writes the text last, so a failure before that point leaves the output file untouched. Progress
 * goes to out and errors to err.
 */
#include "front_end/run.hpp"

#include <new>
#include <string_view>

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

void Put(platform::ByteSink& sink, std::string_view text) { sink.Write(text.data(), text.size()); }

// settings is a copy, so a fourth argument can replace PixelsPerByte for this run.
int Convert(const std::vector<std::string>& args, RunSettings settings, platform::ByteSink& out) {
    const std::string& imageFileName = args[0];
    const std::string& outputFileName = args[1];
    if (args.size() == 4) settings.PixelsPerByte = platform::StrToInt(args[3]);
    // Checked after the override, so that a value from either source is covered.
    if (settings.PixelsPerByte < 1)
        throw platform::ESettingsError("Invalid PixelsPerByte value " + std::to_string(settings.PixelsPerByte) +
                                       ": it must be 1 or more");
    // Comparing full paths catches two spellings of one path; IsSameFile is asked as well because
    // different paths can lead to one file, as with a hard link. Without this, writing the text
    // would destroy the picture.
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

    Put(out, "Allocating memory\n");
    packing::PackedImage image(length);
    Put(out, "Converting image\n");
    ink::InkOptions ink;
    // Only pure black counts as ink here, with no threshold or dithering.
    ink.rule = ink::Rule::ExactBlack;
    packing::PackPicture(*picture, 0, ink, pack, image);
    Put(out, "Saving data to output file\n");
    output::ArrayTextOptions text;
    text.arrayName = arrayName;
    text.width = width;
    text.height = height;
    text.includeSize = settings.IncludeSize;
    text.littleEndian = settings.LittleEndian;
    text.bigEndian = settings.BigEndian;
    // The lines are out before the text, which may go to the same place (/dev/stdout).
    output::WriteArrayText(outputFileName, text, image);
    Put(out, "Successfull\n");
    return 0;
}

int Fail(platform::ByteSink& err, const std::string& message) {
    Put(err, message + '\n');
    return 1;
}

}  // namespace

int Run(const std::vector<std::string>& args, const std::string& executablePath, platform::ByteSink& out,
        platform::ByteSink& err, void (*pause)()) {
    Put(out, std::string("Dotwright command line utility\n") + kHomePage + " \nVersion " + kVersion + '\n');
    const RunSettings settings = LoadRunSettings(executablePath);
    // Two arguments name the files and four add the override; three are refused like any other
    // count.
    if (args.size() != 2 && args.size() != 4) {
        Put(out, "Bad parameters\nUsage : \nDotwrightCMD.exe ImageFileName OutputFileName\n");
        pause();
        return -1;
    }
    try {
        // bad_alloc is caught before std::exception, its base, or running out of memory would be
        // reported as an internal error.
        Convert(args, settings, out);
    } catch (const platform::Exception& e) {
        return Fail(err, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(err, "Out of memory");
    } catch (const std::exception& e) {
        return Fail(err, std::string("Internal error: ") + e.what());
    }
    // Success and bad usage pause before returning; a failure returns 1 at once without pausing.
    pause();
    return 0;
}

}  // namespace dotwright::front_end
