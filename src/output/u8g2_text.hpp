/*
 * Declares two families of text writers; each trio matches the write, names and ownNames pointers
 * of a TextFormat row, so changing a signature here means changing those pointers too, and the
 * names must follow what the writers declare.
 */
#pragma once
// u8g2's XBM bits for drawXBMP and u8x8's tiles for drawTile.
#include <string>
#include <vector>

#include "output/text.hpp"
#include "platform/files.hpp"

namespace dotwright::output {

void WriteU8g2(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> U8g2Names(const ConvertedPicture& picture);
std::vector<std::string> U8g2OwnNames(const std::string& table, const ConvertedPicture& first);
void WriteU8x8(platform::ByteSink& sink, const std::vector<ConvertedPicture>& pictures, const TextOptions& options);
std::vector<std::string> U8x8Names(const ConvertedPicture& picture);
std::vector<std::string> U8x8OwnNames(const std::string& table, const ConvertedPicture& first);

}  // namespace dotwright::output
