/*
 * Compresses a two-colour picture in memory with libjpeg and loads it through a stream into
 * TJPEGWrapper. One test checks the size and the decoded pixels, the other feeds in unusable data
 * and checks that the error leaves the earlier picture in place.
 */
#include "foundation/JPEGWrapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>

namespace {

// A JPEG file of the given size: left half red, right half blue.
std::string MakeJpeg(int width, int height) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // The library allocates the output buffer itself and stores its address and length in these two
  // variables; they are final only after jpeg_finish_compress.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // The row starts zeroed, so green stays 0 and only red and blue need setting. Every scanline
  // reuses it, as the picture does not vary vertically.
  std::vector<unsigned char> row(width * 3);
  for (int x = 0; x < width; ++x) {
    row[x * 3] = x < width / 2 ? 255 : 0;
    row[x * 3 + 2] = x < width / 2 ? 0 : 255;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  // Copies the bytes out before the buffer is freed; destroying the compressor does not release
  // it.
  std::string file(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return file;
}

TEST(JPEGWrapper, SizeAndPixelsOfALoadedPicture) {
  TJPEGWrapper jpeg;
  EXPECT_EQ(jpeg.GetWidth(), 0);
  EXPECT_EQ(jpeg.GetHeight(), 0);

  // The picture starts at the stream's position, not at its beginning.
  TMemoryStream stream;
  stream.WriteString("xyz" + MakeJpeg(100, 50));
  stream.SetPosition(3);
  jpeg.LoadFromStream(stream);
  EXPECT_EQ(jpeg.GetWidth(), 100);
  EXPECT_EQ(jpeg.GetHeight(), 50);

  TRGBBitmap bitmap;
  jpeg.AssignTo(bitmap);
  ASSERT_EQ(bitmap.Width, 100);
  ASSERT_EQ(bitmap.Height, 50);
  // Rows are packed without padding at three bytes per pixel, which the index formula below relies
  // on.
  ASSERT_EQ(bitmap.Pixels.size(), 100u * 50u * 3u);
  const auto pixel = [&](int x, int y, int channel) {
    return static_cast<int>(bitmap.Pixels[(y * 100 + x) * 3 + channel]);
  };
  // JPEG is lossy, so the colours are tested against bounds, at columns 10 and 90, well away from
  // the edge at 50.
  for (int y : {0, 25, 49}) {
    EXPECT_GT(pixel(10, y, 0), 220);
    EXPECT_LT(pixel(10, y, 2), 35);
    EXPECT_LT(pixel(90, y, 0), 35);
    EXPECT_GT(pixel(90, y, 2), 220);
  }
}

TEST(JPEGWrapper, RejectedDataRaisesAndKeepsThePicture) {
  TJPEGWrapper jpeg;
  TMemoryStream good;
  good.WriteString(MakeJpeg(8, 4));
  good.SetPosition(0);
  jpeg.LoadFromStream(good);

  // Its size differs from the loaded 8 by 4 picture, so a failed load that overwrote the
  // dimensions would show.
  const std::string valid = MakeJpeg(16, 16);
  struct Case {
    std::string data;
    const char* message;  // nullptr: any message of the decoder
  };
  // The cases fail at different points: wrong first bytes (0x6e 0x6f is "no"), no data at all, and
  // a valid start cut off after 20 bytes.
  const Case cases[] = {
      {"not a jpeg", "Not a JPEG file: starts with 0x6e 0x6f"},
      {"", nullptr},
      {valid.substr(0, 20), nullptr},
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    stream.WriteString(c.data);
    stream.SetPosition(0);
    try {
      jpeg.LoadFromStream(stream);
      ADD_FAILURE() << "accepted " << c.data.size() << " bytes";
    } catch (const EJPEGError& e) {
      if (c.message) {
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    // Checked after each failure, so the picture must survive all three in a row.
    EXPECT_EQ(jpeg.GetWidth(), 8);
    EXPECT_EQ(jpeg.GetHeight(), 4);
  }
}

}  // namespace
