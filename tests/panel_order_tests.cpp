// The colour forms of panels that take pixels over SPI in their own order, sent to a
// model of the panel (support/panel_model.hpp): the bytes of -f raw as they are, and
// the arrays of a C text as a little-endian processor's memory holds them (compiled
// here and dumped, as DMA would send them). Each must show the picture's colours, cut
// to the panel's bits, or, for RGB565 words sent without a swap, the colours of their
// bytes exchanged, which is why those need TFT_eSPI's setSwapBytes.
#include <gtest/gtest.h>

#include <bit>

#include "support/panel_model.hpp"
#include "support/png_writer.hpp"
#include "support/program.hpp"

namespace {

using dwtest::ModelPanel;
using dwtest::Rgba8;

const std::string kCommand = dwtest::Env("DOTWRIGHT_COMMAND", DOTWRIGHT_DEFAULT_COMMAND);
const std::string kCc = DWTEST_C_COMPILER;

// 7 x 3 opaque pixels, an odd count for RGB444's pairs: the channels' edges, then colours.
std::vector<Rgba8> Pixels() {
    std::vector<Rgba8> p = {{0, 0, 0, 255}, {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255},
                            {0, 0, 255, 255}, {7, 3, 7, 255}, {248, 252, 248, 255}};
    std::uint32_t s = 99;
    while (p.size() < 21) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        p.push_back({static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s >> 16), 255});
    }
    return p;
}

class PanelOrder : public dwtest::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        dwtest::WriteFile(dir_ / "pic.png", dwtest::WritePng(dwtest::ImageFromColours(7, 3, Pixels(), 6, 8)));
    }
    std::string Convert(const std::vector<std::string>& options, const std::string& out) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", out, "pic.png"});
        const dwtest::Result r = dwtest::RunShell(dir_, dwtest::CommandLine("", kCommand, args));
        EXPECT_EQ(r.status, 0) << r.err;
        return dwtest::ReadFile(dir_ / out);
    }
    // The bytes of the array `pic` as this processor's memory holds them.
    std::string Memory(const std::vector<std::string>& options) {
        Convert(options, "pic.c");
        dwtest::WriteFile(dir_ / "dump.c", "#include <stdio.h>\n#include \"pic.c\"\n"
                                           "int main(void) { fwrite(pic, 1, sizeof pic, stdout); return 0; }\n");
        const dwtest::Result built = dwtest::RunShell(dir_, dwtest::Quote(kCc) + " -o dump dump.c");
        EXPECT_EQ(built.status, 0) << built.err;
        return dwtest::RunShell(dir_, "./dump").out;
    }
};

std::string SwappedPairs(std::string bytes) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

TEST_F(PanelOrder, EachFormShowsThePictureOnThePanelThatTakesIt) {
    if (std::endian::native != std::endian::little) GTEST_SKIP() << "the arrays' memory is read as a little-endian processor holds it";
    struct Case {
        const char* label;
        ModelPanel::Mode mode;
        std::string bytes;
        bool swapped;  // the panel should show each RGB565 pixel's bytes exchanged
    };
    const Case cases[] = {
        {"raw rgb565", ModelPanel::Mode::Rgb565, Convert({"-f", "raw", "--colour", "rgb565"}, "a.bin"), false},
        {"raw rgb565a8's colours", ModelPanel::Mode::Rgb565,
         Convert({"-f", "raw", "--colour", "rgb565a8"}, "b.bin").substr(0, 42), false},
        {"c rgb565-swapped in memory", ModelPanel::Mode::Rgb565, Memory({"--colour", "rgb565-swapped"}), false},
        {"arduino rgb565 in memory, swapped as setSwapBytes does", ModelPanel::Mode::Rgb565,
         SwappedPairs(Memory({"--colour", "rgb565"})), false},
        {"c rgb565 in memory, sent as it is", ModelPanel::Mode::Rgb565, Memory({"--colour", "rgb565"}), true},
        {"raw rgb666", ModelPanel::Mode::Rgb666, Convert({"-f", "raw", "--colour", "rgb666"}, "c.bin"), false},
        {"c rgb666 in memory", ModelPanel::Mode::Rgb666, Memory({"--colour", "rgb666"}), false},
        {"raw rgb444", ModelPanel::Mode::Rgb444, Convert({"-f", "raw", "--colour", "rgb444"}, "d.bin"), false},
        {"c rgb444 in memory", ModelPanel::Mode::Rgb444, Memory({"--colour", "rgb444"}), false},
    };
    const std::vector<Rgba8> pixels = Pixels();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ModelPanel panel(c.mode, 7, 3);
        ASSERT_NO_THROW(panel.Send(c.bytes));
        for (std::size_t k = 0; k < pixels.size(); ++k) {
            ModelPanel::Levels want = ModelPanel::Cut(c.mode, pixels[k][0], pixels[k][1], pixels[k][2]);
            if (c.swapped) {
                const unsigned v = want[0] << 11 | want[1] << 5 | want[2], w = (v & 0xFF) << 8 | v >> 8;
                want = {w >> 11, w >> 5 & 63, w & 31};
            }
            EXPECT_EQ(panel.Shown()[k], want) << "pixel " << k;
        }
    }
}

}  // namespace
