// The process-wide store of OpenGL 2D textures, each under a text name with a use count. It
// turns image files, images, texts and ruler scales into RGBA pixels and uploads them; models
// and drawables then use a texture by name. Decoding and drawing are toolkit work, done by the
// registered concrete class (TOGLtextureManagerLCL, with Qt).
#pragma once

#include "foundation/KorvaneException.h"
#include "foundation/OGLtexInfoRBTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;
class TOGLscreen;
class TStream;

class EOGLtextureManager : public EKorvane {
public:
  using EKorvane::EKorvane;
};

// Pixel array of one texture: rows from the bottom row of the image up, each Width pixels.
struct TOGLtextureData {
  uint8_t Format = 0;  // 1 RGB, 2 RGBA (red, green, blue, alpha bytes)
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Size = 0;  // bytes
  std::vector<uint8_t> Pixels;
};

// The part of a texture its content covers.
struct TOGLtexCoords {
  double Left = 0;
  double Right = 0;
  double Top = 0;
  double Bottom = 0;
};

// A framed, multi-line text; colours are packed RGBA (red in the lowest byte).
struct TOGLtextTextureParams {
  std::string Text;
  int32_t FontSize = 10;
  std::string FontName;
  uint32_t TextColor = 0xFF000000u;
  uint32_t BackgroundColor = 0;
  int32_t TopMargin = 0;
  int32_t BottomMargin = 0;
  int32_t LeftMargin = 0;
  int32_t RightMargin = 0;
  int32_t FrameWidth = 0;
  uint32_t FrameColor = 0xFF000000u;
  // The widest the texture may be, frame and margins included: longer lines wrap, between
  // words where they can. 0 sets no limit.
  int32_t MaxWidth = 0;
};

// A ruler scale; colours are 0x00BBGGRR.
struct TOGLrulerTextureParams {
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  std::string FontName;
  int32_t FontSize = 10;
  int32_t FontColor = 0;
  int32_t BackgroundColor = 0;
  int32_t ThinStrokeColor = 0;
  int32_t FatStrokeColor = 0;
  int32_t FrameColor = 0;
  int32_t FrameWidth = 0;
  std::string UnitText;
  double UnitFactor = 1;
  double PixelSize = 1;  // world size of one pixel
};

// Image kinds of texture streams.
enum : int32_t {
  TextureKindPNG = 2,
  TextureKindBMP = 3,
  TextureKindJPEG = 4,
  TextureKindTIFF = 5,
  TextureKindTGA = 6,
};

class TOGLtextureManager {
public:
  using TFactory = std::function<std::unique_ptr<TOGLtextureManager>(TOGLscreen* screen)>;
  using TDataCallback = std::function<void(TOGLtextureData& data)>;

  virtual ~TOGLtextureManager();

  // The class Initialize creates.
  static void SetManagerClass(TFactory factory);
  static void Initialize(TOGLscreen* screen);
  // Frees the instance and with it every texture.
  static void Finalize();
  static TOGLtextureManager* GetInstance();

  // Each of the four loads does its work only for a name that is not stored yet. A load that
  // fails stores nothing, so that a later load of the name tries again.
  static void LoadTextureFromStream(const std::string& name, TStream& stream, int32_t kind);
  static void LoadTextureFromBitmap(const std::string& name, const QImage& image,
                                    const TDataCallback& callback);
  static TOGLtexCoords CreateTextTexture(const std::string& name,
                                         const TOGLtextTextureParams& params);
  static TOGLtexCoords CreateRulerTexture(const std::string& name,
                                          const TOGLrulerTextureParams& params);
  // A texture name for an image stream that tells images apart by content: the name followed by
  // "#" and the SHA-256 of the stream's bytes. Two meshes whose textures share a file name but
  // not their pixels get two textures; equal images share one.
  static std::string GetStreamTextureName(const std::string& name, TStream& stream);

  // False for an empty or unknown name.
  static bool AddRef(const std::string& name);
  // At a count of 0 or below the GL texture and the entry go.
  static void Release(const std::string& name);
  static uint32_t GetTextureId(const std::string& name);
  // The content size.
  static void GetTextureSize(const std::string& name, int32_t& width, int32_t& height);
  // The size of the uploaded pixel array.
  static void GetImageSize(const std::string& name, int32_t& width, int32_t& height);

  // The tick steps of a ruler in world units: a major step of 40 to 200 pixels (at most 100
  // after the last halving) in the 1-2-5 series from the unit factor, and its minor step.
  static void ComputeRulerSteps(double unitFactor, double pixelSize, double& major,
                                double& minor);
  // "m" for a millimetre ruler whose major step reaches 500, "µm" below 0.1; the unit text and
  // factor are left alone otherwise and for any other unit.
  static void ChooseRulerUnit(double major, std::string& unitText, double& unitFactor);
  // The value with two decimals, trailing zeros and then a trailing point removed.
  static std::string FormatRulerLabel(double value);
  // The array size and content coordinates of an image, each side clamped to the largest
  // texture the driver takes and rounded up to a power of two.
  static void LayoutTexture(TOGLtextureData& data, int32_t imageWidth, int32_t imageHeight,
                            TOGLtexCoords& coords);

  // The largest texture side the driver takes (GL_MAX_TEXTURE_SIZE), 4096 when it cannot be
  // asked.
  static int32_t GetMaxTextureSize();
  // The smallest power of two (from 1) not below n.
  static int32_t NextPowerOfTwo(int32_t n);

protected:
  explicit TOGLtextureManager(TOGLscreen* screen);

  virtual void ConvertBitmap(TOGLtextureData& data, const QImage& image) = 0;
  virtual void DecodeImageStream(TOGLtextureData& data, TStream& stream, int32_t kind) = 0;
  virtual void RenderText(TOGLtextureData& data, const TOGLtextTextureParams& params,
                          TOGLtexCoords& coords) = 0;
  virtual void RenderRuler(TOGLtextureData& data, const TOGLrulerTextureParams& params,
                           TOGLtexCoords& coords) = 0;

  TOGLscreen* Screen;

private:
  using TFill = std::function<void(TOGLtextureData& data)>;
  // Inserts the name, fills the data and uploads it; a failure removes the entry again.
  void Load(const std::string& name, const TFill& fill);
  TOGLtexInfoRBTree::TNode* Find(const std::string& name);

  TOGLtexInfoRBTree Textures;
};
