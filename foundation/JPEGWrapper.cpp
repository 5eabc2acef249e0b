// JPEG decoding through libjpeg(-turbo). libjpeg reports fatal errors through a callback that
// must not return; it jumps back to the decoding routine. Only C frames lie between, and the
// decoder's one object with a destructor is made before the jump target, so the jump skips no
// destructor.
#include "foundation/JPEGWrapper.h"

#include <csetjmp>
#include <cstdio>
#include <utility>

#include <jpeglib.h>

namespace {

// Far larger than any report logo; keeps a forged header from asking for gigabytes.
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

struct TErrorManager {
  jpeg_error_mgr Base;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void OnFatalError(j_common_ptr info) {
  auto* errors = reinterpret_cast<TErrorManager*>(info->err);
  errors->Base.format_message(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings about recoverable damage are not shown

// Frees the decoder's memory on every way out; destroying a zeroed decoder does nothing.
struct TDecompressor {
  jpeg_decompress_struct Info{};
  ~TDecompressor() { jpeg_destroy_decompress(&Info); }
};

// Fills the bitmap or returns false with the decoder's message in errors.Message.
bool Decode(const std::vector<uint8_t>& data, TErrorManager& errors, TRGBBitmap& bitmap) {
  TDecompressor decompressor;
  jpeg_decompress_struct& info = decompressor.Info;
  info.err = jpeg_std_error(&errors.Base);
  errors.Base.error_exit = OnFatalError;
  errors.Base.output_message = OnMessage;
  if (setjmp(errors.Jump)) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (uint64_t{info.output_width} * info.output_height > kMaxPixels) {
    std::snprintf(errors.Message, sizeof errors.Message, "JPEG image too large (%u x %u)",
                  info.output_width, info.output_height);
    return false;
  }
  bitmap.Width = static_cast<int>(info.output_width);
  bitmap.Height = static_cast<int>(info.output_height);
  bitmap.Pixels.resize(size_t{info.output_width} * info.output_height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = bitmap.Pixels.data() + size_t{info.output_scanline} * info.output_width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

void TJPEGWrapper::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  for (int64_t n; (n = stream.Read(chunk, sizeof chunk)) > 0;)
    data.insert(data.end(), chunk, chunk + n);

  TErrorManager errors{};
  TRGBBitmap decoded;
  if (!Decode(data, errors, decoded)) throw EJPEGError(errors.Message);
  Image = std::move(decoded);
}
