// The GIF reader against Pillow and ImageMagick: animations written at test time by
// Pillow, by ImageMagick and by the test writer, read by each tool that is installed
// and by the reader. Skipped, with the reason, where a tool is missing.
//
// Where the two tools disagree, the reader does as browsers do, and so as
// ImageMagick does in the cases met here:
// - disposal 2: Pillow paints the background colour where the frame has no
//   transparent index, and the colour of that index where the first frame had none;
//   ImageMagick (and the reader) make the rectangle transparent;
// - disposal 3 on the first frame: Pillow keeps the frame, ImageMagick (and the
//   reader) put back the transparent canvas.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "picture/gif.hpp"
#include "picture/picture.hpp"
#include "support/gif_writer.hpp"
#include "support/row_contract.hpp"

namespace dotwright::picture {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int Shell(const std::string& command) { return std::system((command + " >>cross.log 2>&1").c_str()); }

Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Pillow writes a moving square over a pattern, on a transparent or an opaque
// ground, with each disposal; frames of their own palettes; 256 random colours
// (a full table), interlaced or not; a one-bit picture. Then every GIF given is
// read back frame by frame into NAME.gif.pillow.
constexpr const char* kPillowScript = R"(
import random, sys
from PIL import Image
out, mode = sys.argv[1], sys.argv[2]
if mode == 'write':
    W, H = 20, 14
    def frames(transparent):
        result = []
        for k in range(4):
            im = Image.new('RGBA', (W, H), (0, 0, 0, 0) if transparent else (255, 255, 255, 255))
            px = im.load()
            for y in range(H):
                for x in range(W):
                    if (x * 3 + y) % 7 == 0: px[x, y] = (0, 0, 255, 255)
            for y in range(2 + k, 5 + k):
                for x in range(3 + 3 * k, 7 + 3 * k): px[x, y] = [(255, 0, 0, 255), (0, 160, 0, 255), (255, 255, 0, 255)][k % 3]
            result.append(im if transparent else im.convert('RGB'))
        return result
    for ground in ('alpha', 'opaque'):
        for d in range(4):
            f = frames(ground == 'alpha')
            f[0].save(f'{out}/pillow-{ground}-d{d}.gif', save_all=True, append_images=f[1:], disposal=d, loop=0)
    f = []
    for k in range(3):
        im = Image.new('P', (W, H))
        im.putpalette(sum(([(i * 37 + k * 80) % 256, (i * 91 + k) % 256, (i * 13) % 256] for i in range(16)), []))
        im.putdata([(x * y + k) % 16 for y in range(H) for x in range(W)])
        f.append(im)
    f[0].save(f'{out}/pillow-palettes.gif', save_all=True, append_images=f[1:], loop=0)
    random.seed(3)
    im = Image.new('P', (200, 150))
    im.putpalette([random.randrange(256) for _ in range(768)])
    im.putdata([random.randrange(256) for _ in range(200 * 150)])
    im.save(f'{out}/pillow-random.gif')
    im.save(f'{out}/pillow-random-progressive.gif', interlace=False)
    im = Image.new('1', (37, 23))
    im.putdata([random.randrange(2) * 255 for _ in range(37 * 23)])
    im.save(f'{out}/pillow-1bit.gif')
else:
    for path in sys.argv[3:]:
        im = Image.open(path)
        with open(path + '.pillow', 'wb') as f:
            for n in range(getattr(im, 'n_frames', 1)):
                im.seek(n)
                f.write(im.convert('RGBA').tobytes())
)";

// Pillow's readings that differ from the reader's on purpose (see the top).
const std::set<std::string> kPillowDiffers = {"pillow-opaque-d3.gif", "magick-alpha-optplus.gif"};

// Frames for ImageMagick as PAM files: a pattern and a moving square.
void WritePamFrames(const fs::path& dir, bool transparent) {
    const int w = 20, h = 14;
    for (int k = 0; k < 4; ++k) {
        const std::string head = "P7\nWIDTH 20\nHEIGHT 14\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        Bytes pam(head.begin(), head.end());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t px[4] = {255, 255, 255, static_cast<std::uint8_t>(transparent ? 0 : 255)};
                if ((x * 3 + y) % 7 == 0) px[0] = 0, px[1] = 0, px[2] = 255, px[3] = 255;
                if (y >= 2 + k && y < 5 + k && x >= 3 + 3 * k && x < 7 + 3 * k)
                    px[0] = k == 1 ? 0 : 255, px[1] = k == 0 ? 0 : k == 1 ? 160 : 255, px[2] = 0, px[3] = 255;
                pam.insert(pam.end(), px, px + 4);
            }
        WriteBytes(dir / ((transparent ? "alpha" : "opaque") + std::to_string(k) + ".pam"), pam);
    }
}

// The test writer's own: a full table kept without a clear, a clear after every
// code, interlace in sub-blocks of one byte, an animation of every disposal that
// the tools agree on.
void WriteOwn(const fs::path& dir) {
    std::mt19937 random(5);
    auto table = [](int n) {
        std::vector<dwtest::GifColour> t;
        for (int i = 0; i < n; ++i)
            t.push_back({static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 37)});
        return t;
    };
    auto picture = [&](int w, int h, int colours) {
        dwtest::GifFrame f;
        f.width = w, f.height = h;
        for (int i = 0; i < w * h; ++i) f.indexes.push_back(static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours)));
        return f;
    };
    {
        dwtest::GifFile s;
        s.width = 200, s.height = 150, s.globalTable = table(256);
        s.frames = {picture(200, 150, 256)};
        s.frames[0].lzw.deferredClear = true;
        WriteBytes(dir / "own-deferred-clear.gif", dwtest::WriteGif(s));
        s.frames[0].lzw = {};
        s.frames[0].lzw.clearEvery = 1;
        s.frames[0].codeSize = 0;
        WriteBytes(dir / "own-clear-every-code.gif", dwtest::WriteGif(s));
    }
    {
        dwtest::GifFile s;
        s.width = 33, s.height = 29, s.globalTable = table(8);
        s.frames = {picture(33, 29, 8)};
        s.frames[0].interlaced = true;
        s.frames[0].subBlock = 1;
        WriteBytes(dir / "own-interlaced.gif", dwtest::WriteGif(s));
    }
    {
        dwtest::GifFile s;
        s.width = 24, s.height = 16, s.globalTable = table(16);
        dwtest::GifFrame a = picture(24, 16, 16), b = picture(9, 7, 16), c = picture(10, 6, 4), d = picture(24, 16, 16);
        a.disposal = 1, a.transparent = 15;  // else Pillow reads on without alpha
        b.left = 3, b.top = 4, b.transparent = 5, b.disposal = 3;
        c.left = 12, c.top = 9, c.localTable = table(4), c.transparent = 0, c.disposal = 2;
        d.transparent = 7, d.interlaced = true;
        s.frames = {a, b, c, d};
        WriteBytes(dir / "own-animation.gif", dwtest::WriteGif(s));
    }
}

class GifCrossCheck : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("dotwright-gif-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
        previous_ = fs::current_path();
        fs::current_path(dir_);
        pillow_ = Shell("/usr/bin/python3 -c 'import PIL'") == 0;
        magick_ = Shell("convert -version | grep -q '^Version: ImageMagick'") == 0;
        WriteOwn(dir_);
        if (pillow_) {
            std::ofstream("pillow.py") << kPillowScript;
            pillow_ = Shell("/usr/bin/python3 pillow.py . write") == 0;
        }
        if (magick_) {
            for (const char* ground : {"alpha", "opaque"}) {
                WritePamFrames(dir_, std::string(ground) == "alpha");
                const std::string frames = std::string(ground) + "0.pam " + ground + "1.pam " + ground + "2.pam " + ground + "3.pam";
                const std::string out = std::string("magick-") + ground;
                for (const char* dispose : {"None", "Background", "Previous"})
                    magick_ = magick_ && Shell("convert -dispose " + std::string(dispose) + " " + frames + " -layers Optimize " +
                                             out + "-" + dispose + ".gif") == 0;
                magick_ = magick_ && Shell("convert " + frames + " -layers OptimizePlus " + out + "-optplus.gif") == 0 &&
                          Shell("convert " + frames + " -layers OptimizeTransparency " + out + "-opttrans.gif") == 0 &&
                          Shell("convert " + frames + " -interlace GIF -layers Optimize " + out + "-interlaced.gif") == 0;
            }
        }
        for (const auto& entry : fs::directory_iterator(dir_))
            if (entry.path().extension() == ".gif") gifs_.push_back(entry.path().filename().string());
        std::string list;
        for (const std::string& g : gifs_) list += " " + g;
        if (pillow_) pillow_ = Shell("/usr/bin/python3 pillow.py . read" + list) == 0;
        for (const std::string& g : gifs_)
            if (magick_) magick_ = Shell("convert " + g + " -coalesce -alpha on -depth 8 rgba:" + g + ".magick") == 0;
        fs::current_path(previous_);
    }

    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Every frame of every GIF against the tool's reading, transparent pixels
    // compared by their alpha alone.
    static void Compare(const std::string& extension, const std::set<std::string>& skip) {
        int compared = 0;
        for (const std::string& g : gifs_) {
            if (skip.count(g) != 0) continue;
            SCOPED_TRACE(g);
            auto picture = LoadGif(platform::MemoryInputFile(ReadBytes(dir_ / g)));
            const Bytes theirs = ReadBytes(dir_ / (g + extension));
            const auto frameBytes = static_cast<std::size_t>(picture->Width()) * static_cast<std::size_t>(picture->Height()) * 4;
            ASSERT_EQ(theirs.size(), frameBytes * static_cast<std::size_t>(picture->FrameCount()));
            for (int f = 0; f < picture->FrameCount(); ++f) {
                dwtest::RowContract rows(picture->Width(), picture->Height());
                picture->ReadFrame(f, rows);
                rows.Finish();
                ASSERT_EQ(rows.violation, "");
                for (std::size_t i = 0; i < rows.pixels.size(); ++i) {
                    const std::uint8_t* t = theirs.data() + frameBytes * static_cast<std::size_t>(f) + 4 * i;
                    const Rgba mine = rows.pixels[i];
                    const Rgba other{t[0], t[1], t[2], t[3]};
                    const bool same = mine.a == 0 ? other.a == 0 : mine == other;
                    ASSERT_TRUE(same) << "frame " << f << " pixel " << i % static_cast<std::size_t>(picture->Width()) << ","
                                      << i / static_cast<std::size_t>(picture->Width()) << ": ours " << int{mine.r} << ","
                                      << int{mine.g} << "," << int{mine.b} << "," << int{mine.a} << ", theirs " << int{other.r}
                                      << "," << int{other.g} << "," << int{other.b} << "," << int{other.a};
                }
            }
            ++compared;
        }
        EXPECT_GE(compared, 4);
    }

    static inline fs::path dir_, previous_;
    static inline bool pillow_ = false, magick_ = false;
    static inline std::vector<std::string> gifs_;
};

TEST_F(GifCrossCheck, PillowReadsEveryFrameAsWeDo) {
    if (!pillow_) GTEST_SKIP() << "Pillow is not installed (/usr/bin/python3 cannot import PIL)";
    Compare(".pillow", kPillowDiffers);
}

TEST_F(GifCrossCheck, ImageMagickReadsEveryFrameAsWeDo) {
    if (!magick_) GTEST_SKIP() << "ImageMagick is not installed (no convert on the PATH)";
    Compare(".magick", {});
}

}  // namespace
}  // namespace dotwright::picture
