#pragma once
// A manifest: a project's assets in one TOML file, each with the options it would
// take on the command line, grouped into the outputs they land in.
//
//   format = "c"                 # options before any table: every picture's
//   [output.icons]               # an output: its files, and its pictures' options
//   output = "icons.c"
//   header = "icons.h"
//   table = "icons"
//   [picture.wifi]               # a picture, named as its table
//   file = "icons/wifi.png"
//   into = "icons"
//   invert = true
//   [animation.spinner]          # a picture with --frames
//   [font.ui]                    # a font, through dotwright font, in its own files
#include <memory>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/toml.hpp"

namespace dotwright::cli {

// A failure of the manifest, at a place of it: "dotwright: MANIFEST:LINE:COLUMN: MESSAGE".
using ManifestError = TomlError;

struct PlannedAsset {
    enum class Kind : std::uint8_t { Picture, Animation, Font };
    Kind kind = Kind::Picture;
    std::string name;
    TextPlace place;
    std::unique_ptr<Options> options;  // a picture's, resolved
    std::vector<std::string> words;    // the options as given (a font's command line)
    std::vector<std::string> files;    // the pictures or fonts read
    std::vector<std::string> folders;  // looked in, for folders and patterns
};

struct PlannedOutput {
    std::string name;
    TextPlace place;
    bool font = false;     // the files of one font asset
    std::string output, header;  // paths from where the command runs
    std::unique_ptr<Options> text;  // the text's options: those of its first picture
    std::vector<PlannedAsset> assets;
};

struct BuildPlan {
    std::vector<PlannedOutput> outputs;
    std::vector<std::string> inputs;   // every file read, once each, in order
    std::vector<std::string> folders;  // every folder looked in
};

// What the manifest's text says, checked: every picture's options through
// ResolveOptions, as the command line's are. Paths of inputs are from the manifest's
// folder, those of outputs from `outFolder` ("" for the manifest's). Throws
// ManifestError.
BuildPlan PlanBuild(const std::string& manifest, std::string_view text, const std::string& outFolder);

// The page's address fragment for a picture asset's options ("#threshold=100&vertical=1").
std::string PageFragment(const std::string& manifest, std::string_view text, const std::string& asset);

}  // namespace dotwright::cli
