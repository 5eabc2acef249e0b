// Printed reports: a print job lays sections out top to bottom on pages with percentage
// margins and decorates every page with the report personalisation's watermark, the date, the
// page number and the address. Sections measure their height for a width and draw into a
// rectangle; everything is drawn through a printing device in device pixels.
#pragma once

#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/JPEGWrapper.h"
#include "foundation/KorvaneException.h"

class QPainter;
class TDataFileVerifier;
class QPagedPaintDevice;
class QPrinter;

// Font style bits.
enum : uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TPrintRect {
  float Left, Top, Right, Bottom;
};

// Colours are 0x00BBGGRR.
class TPrintingDevice {
public:
  virtual ~TPrintingDevice() = default;
  virtual void GetPageSize(float& width, float& height) = 0;
  virtual void SetFontSize(int32_t points) = 0;
  virtual int32_t GetFontSize() = 0;
  virtual void SetFontStyle(uint32_t style) = 0;
  virtual uint32_t GetFontStyle() = 0;
  virtual void SetFontColor(int32_t color) = 0;
  virtual int32_t GetFontColor() = 0;
  virtual void SetPenColor(int32_t color) = 0;
  virtual int32_t GetPenColor() = 0;
  virtual void SetPenWidth(float width) = 0;
  virtual float GetPenWidth() = 0;
  virtual void GetTextExtent(const std::string& text, float& width, float& height) = 0;
  virtual void TextOut(const std::string& text, float x, float y) = 0;
  // Flags 8 centre the text, 16 align it right.
  virtual void TextRect(const TPrintRect& rect, const std::string& text, int32_t flags) = 0;
  virtual void StretchDraw(const TPrintRect& rect, const QImage& graphic) = 0;
  virtual void DrawJPEG(const TPrintRect& rect, const TJPEGWrapper& jpeg) = 0;
  virtual void Rectangle(const TPrintRect& rect) = 0;
  virtual void DrawLine(float x1, float y1, float x2, float y2) = 0;
  virtual void NewPage() = 0;
  virtual void BeginDoc() = 0;
  virtual void EndDoc() = 0;
  // Ids start at 1; the device does not own the picture.
  virtual int32_t AddImage(const TJPEGWrapper* jpeg) = 0;
  virtual void DrawImage(const TPrintRect& rect, int32_t imageId) = 0;
};

// The device over a Qt printer (or any paged paint device, such as a PDF writer).
class TGeneralPrinter : public TPrintingDevice {
public:
  explicit TGeneralPrinter(QPagedPaintDevice* printer);
  ~TGeneralPrinter() override;

  // The paint rectangle in device pixels.
  void GetPageSize(float& width, float& height) override;
  void SetFontSize(int32_t points) override;
  int32_t GetFontSize() override;
  void SetFontStyle(uint32_t style) override;
  uint32_t GetFontStyle() override;
  void SetFontColor(int32_t color) override;
  int32_t GetFontColor() override;
  void SetPenColor(int32_t color) override;
  int32_t GetPenColor() override;
  // The pen is width x 10 device pixels, rounded.
  void SetPenWidth(float width) override;
  float GetPenWidth() override;
  void GetTextExtent(const std::string& text, float& width, float& height) override;
  void TextOut(const std::string& text, float x, float y) override;
  void TextRect(const TPrintRect& rect, const std::string& text, int32_t flags) override;
  void StretchDraw(const TPrintRect& rect, const QImage& graphic) override;
  void DrawJPEG(const TPrintRect& rect, const TJPEGWrapper& jpeg) override;
  void Rectangle(const TPrintRect& rect) override;
  void DrawLine(float x1, float y1, float x2, float y2) override;
  void NewPage() override;
  // Raises "Printing could not start" when the printer refuses to begin.
  void BeginDoc() override;
  void EndDoc() override;
  int32_t AddImage(const TJPEGWrapper* jpeg) override;
  void DrawImage(const TPrintRect& rect, int32_t imageId) override;

private:
  void ApplyFont();

  QPagedPaintDevice* Printer;
  std::unique_ptr<QPainter> Canvas;
  std::vector<const TJPEGWrapper*> Images;
  float PenWidth = 0.1f;
  int32_t PenColor = 0;
  int32_t FontSize = 10;
  uint32_t FontStyle = 0;
  int32_t FontColor = 0;
};

// What printed reports carry of the user's company.
struct TReportPersonalisation {
  // Reads the signed data file checked with the verifier (ReportPersonalisation.cpp): a file
  // without a valid signature raises "invalid personalisation signature", nothing of it read;
  // a missing key or a value of another type raises the data file's error.
  static std::unique_ptr<TReportPersonalisation> Create(const std::string& fileName,
                                                        const TDataFileVerifier& verifier);

  std::string Heading;
  std::string Address;
  int32_t BorderColor = 0;  // 0x00BBGGRR
  TJPEGWrapper Logo;
  TJPEGWrapper Watermark;
};

// The personalisation a job prints with: the installed one; else, from the first call on, the
// program folder's signed file when it reads; else an empty one and a warning in the log. An
// installed object is not owned.
const TReportPersonalisation& ReportPersonalisation();
void SetReportPersonalisation(const TReportPersonalisation* personalisation);

class TPrintJob;

class TPrintSection {
public:
  virtual ~TPrintSection() = default;
  virtual float Measure(TPrintingDevice& device, float width) = 0;
  virtual void Draw(TPrintingDevice& device, float x, float y, TPrintJob& job, float width,
                    float height) = 0;
};

// Empty space of a percentage of the page height.
class TPrintSection_Spacer : public TPrintSection {
public:
  explicit TPrintSection_Spacer(float heightPercent) : Height(heightPercent) {}
  float Measure(TPrintingDevice& device, float width) override;
  void Draw(TPrintingDevice&, float, float, TPrintJob&, float, float) override {}
  float Height;
};

// Sections stacked top to bottom.
class TPrintSection_Paragraph : public TPrintSection {
public:
  // A null section is ignored.
  void Add(std::unique_ptr<TPrintSection> section);
  float Measure(TPrintingDevice& device, float width) override;
  void Draw(TPrintingDevice& device, float x, float y, TPrintJob& job, float width,
            float height) override;
  std::vector<std::unique_ptr<TPrintSection>> Sections;
};

// Lines of text; flags 1 bold, 2 italic, 4 struck out, 8 centred, 16 right-aligned.
class TPrintSection_Textbox : public TPrintSection {
public:
  TPrintSection_Textbox(const std::string& text, int32_t flags, int32_t fontColor,
                        int32_t fontSize = 12);
  // Each line takes 1.3 times its text height.
  float Measure(TPrintingDevice& device, float width) override;
  void Draw(TPrintingDevice& device, float x, float y, TPrintJob& job, float width,
            float height) override;
  std::vector<std::string> Lines;
  int32_t FontSize;
  int32_t Flags;
  int32_t FontColor;
  float Margin = 2;  // percent of the width on either side
};

// A picture as wide as the section, framed when flag bit 0 is set.
class TPrintSection_Image : public TPrintSection {
public:
  TPrintSection_Image(const QImage* graphic, uint8_t flags, int32_t frameColor, float frameWidth);
  float Measure(TPrintingDevice& device, float width) override;
  void Draw(TPrintingDevice& device, float x, float y, TPrintJob& job, float width,
            float height) override;
  const QImage* Graphic;
  uint8_t Flags;
  int32_t FrameColor;
  float FrameWidth;
};

// The personalisation's logo (kind 0) or watermark (kind 1).
class TPrintSection_SpecialImage : public TPrintSection {
public:
  TPrintSection_SpecialImage(uint8_t kind, uint8_t flags) : Kind(kind), Flags(flags) {}
  float Measure(TPrintingDevice& device, float width) override;
  void Draw(TPrintingDevice& device, float x, float y, TPrintJob& job, float width,
            float height) override;
  uint8_t Kind;
  uint8_t Flags;

private:
  const TJPEGWrapper& Image() const;
};

// Two sections side by side; the left one takes Split percent of the width.
class TPrintSection_Divider_Vertical : public TPrintSection {
public:
  explicit TPrintSection_Divider_Vertical(float split) : Split(split) {}
  float Measure(TPrintingDevice& device, float width) override;
  void Draw(TPrintingDevice& device, float x, float y, TPrintJob& job, float width,
            float height) override;
  std::unique_ptr<TPrintSection> Left;
  std::unique_ptr<TPrintSection> Right;
  float Split;
};

class TPrintJob {
public:
  explicit TPrintJob(TPrintingDevice* device);

  void BeginPrint();
  // Starts a new page first when the section does not fit below the last one.
  void AddSection(std::unique_ptr<TPrintSection> section);
  void NewPage();
  void EndPrint();
  // The logo beside a bold title and subtitle, then a little space.
  std::unique_ptr<TPrintSection> BuildTitleSection(const std::string& title,
                                                   const std::string& subtitle);

  TPrintingDevice* Device;
  int32_t PageNumber = 1;
  float CurrentY = 0;
  int32_t MarginLeft = 6, MarginRight = 6, MarginTop = 6, MarginBottom = 8;
  float AreaLeft = 0, AreaTop = 0, AreaRight = 0, AreaBottom = 0;
  int32_t WatermarkId = 0, LogoId = 0;

private:
  void DecoratePage();
};

// The program's one printer: the printer set-up changes it and every print starts from it, so
// that what the user set up there is what the next print uses.
QPrinter& ProgramPrinter();

// One page: the personalisation's heading and " Snapshot" over the project's file name (the
// translation of "DEFAULT_DEFAULTPROJECTNAME" without one), then the picture framed in the
// border colour, as wide as the page's area or, where that is taller than the room below the
// title (a landscape page), narrowed to that room and centred.
void PrintScreenshotPage(TPrintingDevice& device, const QImage& bitmap,
                         const std::string& projectName);
