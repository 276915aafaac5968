// Picture files: what is written reads back the same, and hostile files are refused with a
// reason before anything large is allocated.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/picture_file.h"

namespace brova::platform {
namespace {

namespace fs = std::filesystem;

// Each test works in its own folder named by the process id, so parallel runs do not collide. The
// folder is emptied first in case an earlier run left files behind.
class PictureFile : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("brova_picture_file_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    // Binary mode writes the bytes unchanged, which the hand-built headers need.
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  fs::path folder_;
};

TPicture Sample() {
  TPicture p;
  p.width = 5;
  p.height = 3; // odd widths make BMP rows padded
  // Alpha 0x80 with distinct 24-bit colours lets the PNG round trip prove that every channel
  // survives, and lets the BMP round trip show alpha being forced opaque.
  for (int32_t i = 0; i < p.width * p.height; ++i)
    p.pixels.push_back(0x80000000u | (uint32_t(i * 0x0B1D3F) & 0xFFFFFF));
  p.pixels[0] = 0x00FF0000; // fully transparent red
  return p;
}

// Little-endian, the order in which BMP header fields are stored.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A 24-bit BMP header for a picture of the given size, without the pixel rows.
std::string BmpHeader(int32_t width, int32_t height, uint16_t bits = 24) {
  // The fields in order are signature, file size 0, reserved, pixel offset 54, info size 40,
  // width, height, one plane and bit depth. The 24 zero bytes finish the 40-byte info header
  // (compression 0 and the rest), making 54 bytes in all.
  std::string h = "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(uint32_t(width)) +
                  Le32(uint32_t(height)) + std::string{1, 0} + std::string{char(bits), 0};
  return h + std::string(24, '\0');
}

// Returns a real PNG's bytes by saving through a scratch file and reading it back.
std::string Png(const TPicture& picture, const std::string& scratchPath) {
  std::string error;
  EXPECT_TRUE(SavePngFile(scratchPath, picture, error)) << error;
  std::ifstream in(scratchPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PictureFile, WrittenPicturesReadBack) {
  const TPicture sample = Sample();
  std::string error;
  ASSERT_TRUE(SavePngFile(Path("a.png"), sample, error)) << error;
  // The upper-case copy checks that the extension's case does not stop the file being read as PNG.
  fs::copy_file(Path("a.png"), Path("upper.PNG"));
  for (const char* name : {"a.png", "upper.PNG"}) {
    TPicture read;
    ASSERT_TRUE(LoadPictureFile(Path(name), read, error)) << name << ": " << error;
    EXPECT_EQ(read.width, 5);
    EXPECT_EQ(read.height, 3);
    EXPECT_EQ(read.pixels, sample.pixels) << name << ": PNG keeps every channel";
  }

  ASSERT_TRUE(SaveBmpFile(Path("a.bmp"), sample, error)) << error;
  TPicture read;
  ASSERT_TRUE(LoadPictureFile(Path("a.bmp"), read, error)) << error;
  ASSERT_EQ(read.pixels.size(), sample.pixels.size());
  // BMP stores no alpha, so each pixel reads back with alpha forced to 0xFF.
  for (size_t i = 0; i < read.pixels.size(); ++i)
    EXPECT_EQ(read.pixels[i], sample.pixels[i] | 0xFF000000) << "BMP is opaque, pixel " << i;

  // No temporary file is left beside the saved one.
  EXPECT_FALSE(fs::exists(Path("a.png.tmp")));
  EXPECT_FALSE(SavePngFile(Path("no/such/folder/x.png"), sample, error));
  EXPECT_NE(error.find("cannot be written"), std::string::npos);
  TPicture empty;
  EXPECT_FALSE(SavePngFile(Path("empty.png"), empty, error));
}

// The fuzz targets' seed pictures are one 8 x 6 sheet stored in the forms the readers know:
// each must decode to the same pixels (the forms that cannot hold its colours aside).
TEST(PictureForms, EveryStoredFormGivesTheSamePicture) {
  const fs::path seeds = fs::path(BROVA_SOURCE_DIR) / "fuzz" / "corpus";
  TPicture reference;
  std::string error;
  ASSERT_TRUE(LoadPictureFile((seeds / "bmp" / "sheet24.bmp").string(), reference, error)) << error;
  ASSERT_EQ(reference.width, 8);
  ASSERT_EQ(reference.height, 6);
  // Index 9 is row 1, column 1 and index 18 is row 2, column 2 of the 8-wide sheet.
  EXPECT_EQ(reference.pixels[0], 0xFFFFFFFF);
  EXPECT_EQ(reference.pixels[9], 0xFF000000);
  EXPECT_EQ(reference.pixels[18], 0xFFFF0000);
  for (const char* name : {"bmp/sheet32.bmp", "bmp/sheet8.bmp", "bmp/sheet4.bmp", "bmp/rle8.bmp",
                           "bmp/topdown24.bmp", "bmp/core24.bmp", "bmp/bitfields32.bmp",
                           "png/rgb8.png", "png/rgba8.png", "png/palette.png"}) {
    TPicture read;
    EXPECT_TRUE(LoadPictureFile((seeds / name).string(), read, error)) << name << ": " << error;
    EXPECT_EQ(read.pixels, reference.pixels) << name;
  }
}

TEST_F(PictureFile, HostileFilesAreRefusedWithAReason) {
  TPicture wide;
  wide.width = 3;
  wide.height = 2;
  wide.pixels.assign(6, 0xFF123456);
  const std::string png = Png(wide, Path("seed.png"));
  // IHDR follows the 8-byte signature and the chunk's length; its CRC is made to match, so
  // only the size is wrong.
  std::string hugePng = png;
  std::memcpy(&hugePng[16], "\x00\x01\x86\xA0\x00\x01\x86\xA0", 8); // 100000 x 100000
  // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and sits
  // big-endian right after them at offset 29.
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(&hugePng[12]), 17));
  for (int i = 0; i < 4; ++i) hugePng[29 + i] = char(crc >> (24 - 8 * i));

  const std::string goodRow = std::string(12, '\x7F'); // 3 pixels of 3 bytes, padded to 12
  // Each file must fail with the given text inside its error. huge.bmp declares 100000 x 100000
  // but carries no rows, and overflowing.bmp pairs the largest width with a height of -2^31, so
  // both must be refused on the header alone.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"text.bmp", "hello, not a picture", "not a BMP"},
      {"truncated.bmp", BmpHeader(3, 2) + goodRow, "truncated"},
      {"huge.bmp", BmpHeader(100000, 100000), "too large"},
      {"overflowing.bmp", BmpHeader(0x7FFFFFFF, int32_t(0x80000000)), "too large"},
      {"zero.bmp", BmpHeader(0, 5), "no pixels"},
      {"odd_depth.bmp", BmpHeader(3, 2, 7) + goodRow + goodRow, "bits per pixel"},
      {"short_header.bmp", "BM" + std::string(20, '\0'), "not a BMP"},
      {"huge.png", hugePng, "too large"},
      {"truncated.png", png.substr(0, png.size() / 2), "PNG"},
      {"text.png", "hello, not a picture", "PNG"},
      {"empty.bmp", "", "not a BMP"},
  };
  for (const Case& c : cases) {
    Write(c.name, c.bytes);
    TPicture out;
    std::string error;
    EXPECT_FALSE(LoadPictureFile(Path(c.name), out, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    // The output stays empty on every failure.
    EXPECT_TRUE(out.pixels.empty()) << c.name;
  }

  TPicture out;
  std::string error;
  fs::create_directories(Path("folder.bmp"));
  EXPECT_FALSE(LoadPictureFile(Path("folder.bmp"), out, error));
  // The folder and the missing file give exact texts, not just a substring.
  EXPECT_EQ(error, "not a file");
  EXPECT_FALSE(LoadPictureFile(Path("missing.bmp"), out, error));
  EXPECT_EQ(error, "no such file");
}

} // namespace
} // namespace brova::platform
