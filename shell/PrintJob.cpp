/*
 * Lays out sections on printed pages and draws them with a QPainter on a Qt paged device.
 * TPrintJob opens the document, works out the area between the margins, then takes one section at
 * a time: it measures the section at the area's width, starts a new page where it does not fit,
 * and draws it at CurrentY. Sections see just the TPrintingDevice interface and can hold other
 * sections. Logo, watermark, heading and address come from the personalisation in force, which has
 * to outlive the job because the device keeps pointers to its images. BeginPrint comes before the
 * first AddSection, EndPrint after the last.
 */
#include "shell/PrintJob.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <cmath>
#include <cstdio>

#include "foundation/CrashLogger.h"
#include "foundation/StringResources.h"
#include "shell/ReportPersonalisation.h"

namespace {

constexpr int32_t WarningCategoryGeneral = 4096;
constexpr int32_t WarningLevel = 3;

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int Round(float value) { return static_cast<int>(std::nearbyint(value)); }

// A QRect made from two points includes both corners, so the right and bottom edges are taken back
// by one: 10 to 20 covers the pixels 10 to 19 and is 10 wide. Rectangles that share an edge
// therefore do not overlap.
QRect Rounded(const TPrintRect& rect) {
  return QRect(QPoint(Round(rect.Left), Round(rect.Top)),
               QPoint(Round(rect.Right) - 1, Round(rect.Bottom) - 1));
}

// Red is in the lowest byte, then green, then blue: 0x0000FF is red.
QColor ToQColor(int32_t value) {
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QImage ToQImage(const TJPEGWrapper& jpeg) {
  TRGBBitmap bitmap;
  jpeg.AssignTo(bitmap);
  if (bitmap.Width <= 0 || bitmap.Height <= 0) return {};
  // The rows lie without padding, so the row length is given; Qt would otherwise expect each row
  // to fill up to a multiple of four bytes.
  QImage image(bitmap.Pixels.data(), bitmap.Width, bitmap.Height, bitmap.Width * 3,
               QImage::Format_RGB888);
  // The image above merely points into the local bitmap, which is gone on return; the copy owns
  // its pixels.
  return image.copy();
}

// The height of a picture shown width wide; 0 for a picture without width.
float ScaledHeight(float width, int pictureWidth, int pictureHeight) {
  return pictureWidth == 0 ? 0.0f
                           : width * static_cast<float>(pictureHeight) /
                                 static_cast<float>(pictureWidth);
}

// Gives the pointer itself by reference, so that SetReportPersonalisation can write it. The object
// pointed to is not owned here.
const TReportPersonalisation*& InstalledPersonalisation() {
  static const TReportPersonalisation* installed = nullptr;
  return installed;
}

// CR, LF and CR LF each end one line, and empty lines between others are kept: "a\r\n\r\nb" gives
// "a", "" and "b". A break at the very end adds no empty line, and an empty text gives no lines at
// all.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// --- the device over Qt -------------------------------------------------------------------

TGeneralPrinter::TGeneralPrinter(QPagedPaintDevice* printer) : Printer(printer) {
  SetPenWidth(0.1f);
}

// Closes a document left open, as when an exception skipped EndDoc. Ending the painter still uses
// the paged device, so that must outlive this object.
TGeneralPrinter::~TGeneralPrinter() {
  if (Canvas && Canvas->isActive()) Canvas->end();
}

// In device pixels, the unit of all positions and sizes passed to the drawing methods.
void TGeneralPrinter::GetPageSize(float& width, float& height) {
  width = static_cast<float>(Printer->width());
  height = static_cast<float>(Printer->height());
}

// Without an open document the size and style are just remembered; BeginDoc calls this again to
// give them to the new painter.
void TGeneralPrinter::ApplyFont() {
  if (!Canvas) return;
  QFont font = Canvas->font();
  font.setPointSize(FontSize);
  font.setBold((FontStyle & fsBold) != 0);
  font.setItalic((FontStyle & fsItalic) != 0);
  font.setUnderline((FontStyle & fsUnderline) != 0);
  font.setStrikeOut((FontStyle & fsStrikeOut) != 0);
  Canvas->setFont(font);
}

void TGeneralPrinter::SetFontSize(int32_t points) {
  FontSize = points;
  ApplyFont();
}
int32_t TGeneralPrinter::GetFontSize() { return FontSize; }
void TGeneralPrinter::SetFontStyle(uint32_t style) {
  FontStyle = style;
  ApplyFont();
}
uint32_t TGeneralPrinter::GetFontStyle() { return FontStyle; }
// Colours and pen width are stored and read at the next drawing call, so unlike the font they need
// not be passed to the painter here.
void TGeneralPrinter::SetFontColor(int32_t color) { FontColor = color; }
int32_t TGeneralPrinter::GetFontColor() { return FontColor; }
void TGeneralPrinter::SetPenColor(int32_t color) { PenColor = color; }
int32_t TGeneralPrinter::GetPenColor() { return PenColor; }
void TGeneralPrinter::SetPenWidth(float width) { PenWidth = width; }
float TGeneralPrinter::GetPenWidth() { return PenWidth; }

// Measured against the printer, since the same point size covers far more pixels there than on the
// screen. The height is that of the font and not of the letters, so an empty line is as high as a
// full one.
void TGeneralPrinter::GetTextExtent(const std::string& text, float& width, float& height) {
  const QFontMetricsF metrics(Canvas ? Canvas->font() : QFont(), Printer);
  width = static_cast<float>(metrics.horizontalAdvance(QString::fromStdString(text)));
  height = static_cast<float>(metrics.height());
}

// Here y is the top of the text, while Qt wants the baseline: the ascent makes up the difference.
// Needs an open document.
void TGeneralPrinter::TextOut(const std::string& text, float x, float y) {
  Canvas->setPen(ToQColor(FontColor));
  const QFontMetricsF metrics(Canvas->font(), Printer);
  Canvas->drawText(QPointF(Round(x), Round(y) + metrics.ascent()), QString::fromStdString(text));
}

// Draws one line without wrapping and cuts off what lies outside the box. Flag 8 centres, 16
// aligns right, neither aligns left, and 8 wins over 16. In a box from 100 to 300 a text 50 wide
// starts at 175 centred, at 250 on the right and at 100 on the left.
void TGeneralPrinter::TextRect(const TPrintRect& rect, const std::string& text, int32_t flags) {
  const QRect box = Rounded(rect);
  float textWidth = 0, textHeight = 0;
  GetTextExtent(text, textWidth, textHeight);
  int x = box.left();
  const int right = Round(rect.Right);
  if (flags & 8)
    x = (box.left() + right - Round(textWidth)) / 2;
  else if (flags & 16)
    x = right - Round(textWidth);
  Canvas->save();
  Canvas->setClipRect(box);
  TextOut(text, static_cast<float>(x), static_cast<float>(box.top()));
  Canvas->restore();
}

void TGeneralPrinter::StretchDraw(const TPrintRect& rect, const QImage& graphic) {
  Canvas->drawImage(Rounded(rect), graphic);
}

void TGeneralPrinter::DrawJPEG(const TPrintRect& rect, const TJPEGWrapper& jpeg) {
  StretchDraw(rect, ToQImage(jpeg));
}

void TGeneralPrinter::Rectangle(const TPrintRect& rect) {
  Canvas->save();
  Canvas->setBrush(Qt::NoBrush);
  // The pen width counts in tens of pixels: 0.1 gives 1 pixel and 2.0 gives 20. It is held at 1 or
  // more because Qt gives width 0 a meaning of its own, a hairline that ignores scaling.
  Canvas->setPen(QPen(ToQColor(PenColor), std::max(1, Round(PenWidth * 10))));
  Canvas->drawRect(Rounded(rect));
  Canvas->restore();
}

void TGeneralPrinter::DrawLine(float x1, float y1, float x2, float y2) {
  Canvas->save();
  Canvas->setPen(QPen(ToQColor(PenColor), std::max(1, Round(PenWidth * 10))));
  Canvas->drawLine(Round(x1), Round(y1), Round(x2), Round(y2));
  Canvas->restore();
}

void TGeneralPrinter::NewPage() { Printer->newPage(); }

void TGeneralPrinter::BeginDoc() {
  // The page keeps the paper size and orientation of the printer set-up.
  Canvas = std::make_unique<QPainter>();
  if (!Canvas->begin(Printer)) {
    // Dropped before the throw, so that the device counts as having no open document.
    Canvas.reset();
    throw EKorvane("Printing could not start");
  }
  Canvas->setBrush(Qt::NoBrush);
  ApplyFont();
}

void TGeneralPrinter::EndDoc() {
  if (Canvas) Canvas->end();
  Canvas.reset();
}

// Keeps the pointer and not a copy: the image must live until the last DrawImage with its number.
// Numbers start at 1, so DrawImage draws nothing for 0.
int32_t TGeneralPrinter::AddImage(const TJPEGWrapper* jpeg) {
  Images.push_back(jpeg);
  return static_cast<int32_t>(Images.size());
}

void TGeneralPrinter::DrawImage(const TPrintRect& rect, int32_t imageId) {
  if (imageId >= 1 && imageId <= static_cast<int32_t>(Images.size()) && Images[imageId - 1])
    DrawJPEG(rect, *Images[imageId - 1]);
}

// --- personalisation ----------------------------------------------------------------------

const TReportPersonalisation& ReportPersonalisation() {
  static const TReportPersonalisation empty;
  static bool warned = false;
  static bool loaded = false;
  static std::unique_ptr<TReportPersonalisation> programFolders;
  if (const TReportPersonalisation* installed = InstalledPersonalisation()) return *installed;
  if (!loaded) {
    // Set before the attempt, so that a load that finds nothing is not repeated at each call.
    loaded = true;
    programFolders = LoadProgramReportPersonalisation();
  }
  if (programFolders) return *programFolders;
  if (!warned) {
    warned = true;
    LogException(EKorvane("No report personalisation is loaded: reports print without heading, "
                          "address, logo and watermark"),
                 WarningCategoryGeneral, WarningLevel);
  }
  return empty;
}

// The caller keeps ownership; null goes back to the program's folders. Not to be changed during a
// job: the device would still hold the images of the former one.
void SetReportPersonalisation(const TReportPersonalisation* personalisation) {
  InstalledPersonalisation() = personalisation;
}

// --- sections -----------------------------------------------------------------------------

float TPrintSection_Spacer::Measure(TPrintingDevice& device, float) {
  float width = 0, height = 0;
  device.GetPageSize(width, height);
  return height * Height / 100.0f;
}

void TPrintSection_Paragraph::Add(std::unique_ptr<TPrintSection> section) {
  // A null section is dropped here, so Measure and Draw need no check.
  if (section) Sections.push_back(std::move(section));
}

float TPrintSection_Paragraph::Measure(TPrintingDevice& device, float width) {
  float height = 0;
  for (const auto& section : Sections) height += section->Measure(device, width);
  return height;
}

void TPrintSection_Paragraph::Draw(TPrintingDevice& device, float x, float y, TPrintJob& job,
                                   float width, float) {
  for (const auto& section : Sections) {
    // Measured again with the same width as in Measure, so the steps add up to the height the job
    // set aside.
    const float height = section->Measure(device, width);
    section->Draw(device, x, y, job, width, height);
    y += height;
  }
}

TPrintSection_Textbox::TPrintSection_Textbox(const std::string& text, int32_t flags,
                                             int32_t fontColor, int32_t fontSize)
    : Lines(SplitLines(text)), FontSize(fontSize), Flags(flags), FontColor(fontColor) {}

// Must agree with Draw on 1.3 text heights a line. Leaves the device at this box's font size.
float TPrintSection_Textbox::Measure(TPrintingDevice& device, float) {
  device.SetFontSize(FontSize);
  float height = 0;
  for (const std::string& line : Lines) {
    float textWidth = 0, textHeight = 0;
    device.GetTextExtent(line, textWidth, textHeight);
    height += 1.3f * textHeight;
  }
  return height;
}

void TPrintSection_Textbox::Draw(TPrintingDevice& device, float x, float y, TPrintJob&,
                                 float width, float height) {
  device.SetFontSize(FontSize);
  device.SetFontColor(FontColor);
  uint32_t style = 0;
  if (Flags & 1) style |= fsBold;
  if (Flags & 2) style |= fsItalic;
  if (Flags & 4) style |= fsStrikeOut;
  device.SetFontStyle(style);
  // The margin is a percentage of the width, taken off on both sides.
  const float margin = width * Margin / 100.0f;
  const float bottom = y + height;
  for (const std::string& line : Lines) {
    float textWidth = 0, textHeight = 0;
    device.GetTextExtent(line, textWidth, textHeight);
    // The spare 0.3 of the line is split above and below: a text 100 high takes 130 and starts 15
    // down. The flags go along for the alignment bits 8 and 16.
    device.TextRect({x + margin, y + 0.15f * textHeight, x + width - margin, bottom}, line,
                    Flags);
    y += 1.3f * textHeight;
  }
}

// The picture is not copied and must outlive the section.
TPrintSection_Image::TPrintSection_Image(const QImage* graphic, uint8_t flags, int32_t frameColor,
                                         float frameWidth)
    : Graphic(graphic), Flags(flags), FrameColor(frameColor), FrameWidth(frameWidth) {}

float TPrintSection_Image::Measure(TPrintingDevice&, float width) {
  return ScaledHeight(width, Graphic->width(), Graphic->height());
}

void TPrintSection_Image::Draw(TPrintingDevice& device, float x, float y, TPrintJob&,
                               float width, float) {
  const TPrintRect rect{x, y, x + width, y + ScaledHeight(width, Graphic->width(), Graphic->height())};
  device.StretchDraw(rect, *Graphic);
  if (Flags & 1) {
    device.SetPenWidth(FrameWidth);
    device.SetPenColor(FrameColor);
    device.Rectangle(rect);
    // Back to the thin line the printer starts with; the frame of TPrintSection_SpecialImage sets
    // no width and relies on it.
    device.SetPenWidth(0.1f);
  }
}

const TJPEGWrapper& TPrintSection_SpecialImage::Image() const {
  if (Kind == 0) return ReportPersonalisation().Logo;
  if (Kind == 1) return ReportPersonalisation().Watermark;
  throw EKorvane("Invalid special image type in TPrintSection_SpecialImage.CalcHeight");
}

float TPrintSection_SpecialImage::Measure(TPrintingDevice&, float width) {
  const TJPEGWrapper& image = Image();
  return ScaledHeight(width, image.GetWidth(), image.GetHeight());
}

void TPrintSection_SpecialImage::Draw(TPrintingDevice& device, float x, float y, TPrintJob& job,
                                      float width, float) {
  const TJPEGWrapper& image = Image();
  const TPrintRect rect{x, y, x + width, y + ScaledHeight(width, image.GetWidth(), image.GetHeight())};
  // The numbers are those BeginPrint got from AddImage, so this draws properly just within a begun
  // job.
  device.DrawImage(rect, Kind == 0 ? job.LogoId : job.WatermarkId);
  if (Flags & 1) {
    device.SetPenColor(0);
    device.Rectangle(rect);
  }
}

// The two halves stand side by side, so the taller one decides. A missing half counts as 0 high
// and leaves its share of the width blank, which serves as indentation.
float TPrintSection_Divider_Vertical::Measure(TPrintingDevice& device, float width) {
  const float leftWidth = width * Split / 100.0f;
  const float rightWidth = width * (100.0f - Split) / 100.0f;
  const float left = Left ? Left->Measure(device, leftWidth) : 0.0f;
  const float right = Right ? Right->Measure(device, rightWidth) : 0.0f;
  return std::max(left, right);
}

void TPrintSection_Divider_Vertical::Draw(TPrintingDevice& device, float x, float y,
                                          TPrintJob& job, float width, float height) {
  const float leftWidth = width * Split / 100.0f;
  if (Left) Left->Draw(device, x, y, job, leftWidth, height);
  if (Right) Right->Draw(device, x + leftWidth, y, job, width - leftWidth, height);
}

// --- the job ------------------------------------------------------------------------------

TPrintJob::TPrintJob(TPrintingDevice* device) : Device(device) {}

// The order matters: DecoratePage needs the image number of the watermark, the area and the page
// number. Margins are percentages of the page: a left margin of 10 on a width of 2000 starts the
// area at 200.
void TPrintJob::BeginPrint() {
  Device->BeginDoc();
  const TReportPersonalisation& personalisation = ReportPersonalisation();
  WatermarkId = Device->AddImage(&personalisation.Watermark);
  LogoId = Device->AddImage(&personalisation.Logo);
  float width = 0, height = 0;
  Device->GetPageSize(width, height);
  AreaLeft = width * static_cast<float>(MarginLeft) / 100.0f;
  AreaRight = width * static_cast<float>(100 - MarginRight) / 100.0f;
  AreaTop = height * static_cast<float>(MarginTop) / 100.0f;
  AreaBottom = height * static_cast<float>(100 - MarginBottom) / 100.0f;
  PageNumber = 1;
  DecoratePage();
  CurrentY = AreaTop;
}

// A section is not split over pages. One higher than the whole area still moves to a new page and
// runs past its bottom, so the caller has to make it fit, as PrintScreenshotPage does.
void TPrintJob::AddSection(std::unique_ptr<TPrintSection> section) {
  const float width = AreaRight - AreaLeft;
  const float height = section->Measure(*Device, width);
  if (AreaBottom < CurrentY + height) NewPage();
  section->Draw(*Device, AreaLeft, CurrentY, *this, width, height);
  CurrentY += height;
}

void TPrintJob::NewPage() {
  CurrentY = AreaTop;
  Device->NewPage();
  // Counted up before DecoratePage, which prints the number.
  ++PageNumber;
  DecoratePage();
}

void TPrintJob::EndPrint() { Device->EndDoc(); }

// Runs before the page's sections, so that they are drawn over the watermark. It leaves its grey 8
// point font set; text boxes set their own size, colour and style before drawing.
void TPrintJob::DecoratePage() {
  const TReportPersonalisation& personalisation = ReportPersonalisation();
  float pageWidth = 0, pageHeight = 0;
  Device->GetPageSize(pageWidth, pageHeight);
  // An empty watermark has no width to scale by: it is left out.
  const TJPEGWrapper& watermark = personalisation.Watermark;
  if (watermark.GetWidth() > 0) {
    const float w = 0.8f * (AreaRight - AreaLeft);
    const float h = ScaledHeight(w, watermark.GetWidth(), watermark.GetHeight());
    const float x0 = pageWidth / 2 - 0.5f * w;
    // Centres one copy in each half of the page: at page height 4000 and picture height 600 they
    // start at 700 and 2700, with their middles at 1000 and 3000.
    const float y0 = pageHeight / 4 - 0.5f * h;
    Device->DrawImage({x0, y0, x0 + w, y0 + h}, WatermarkId);
    Device->DrawImage({x0, pageHeight / 2 + y0, x0 + w, pageHeight / 2 + y0 + h}, WatermarkId);
  }
  Device->SetFontColor(0xCCCCCC);
  Device->SetFontSize(8);
  Device->SetFontStyle(0);

  float textWidth = 0, textHeight = 0;
  const std::string date =
      QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat).toStdString();
  Device->GetTextExtent(date, textWidth, textHeight);
  // Puts the middle of the date three quarters down the top margin: with AreaTop 400 and a text 40
  // high it starts at 280, its middle at 300.
  Device->TextOut(date, AreaRight - textWidth, (3 * AreaTop - 2 * textHeight) / 4);

  char caption[256];
  std::snprintf(caption, sizeof caption, "- %s %d - ",
                StringResources().GetString("PRINTING_PAGE").c_str(), PageNumber);
  Device->GetTextExtent(caption, textWidth, textHeight);
  // The middle of the caption lies a quarter down the bottom margin: with AreaBottom 3600, page
  // height 4000 and a text 40 high it starts at 3680, its middle at 3700.
  const float captionY = (3 * AreaBottom + pageHeight - 2 * textHeight) / 4;
  Device->TextOut(caption, (AreaLeft + AreaRight - textWidth) / 2, captionY);
  // Kept because measuring the address overwrites textHeight.
  const float captionHeight = textHeight;

  Device->GetTextExtent(personalisation.Address, textWidth, textHeight);
  Device->TextOut(personalisation.Address, (AreaLeft + AreaRight - textWidth) / 2,
                  captionY + 1.5f * captionHeight);
}

std::unique_ptr<TPrintSection> TPrintJob::BuildTitleSection(const std::string& title,
                                                            const std::string& subtitle) {
  auto logo = std::make_unique<TPrintSection_Paragraph>();
  logo->Add(std::make_unique<TPrintSection_SpecialImage>(0, 0));

  auto texts = std::make_unique<TPrintSection_Paragraph>();
  auto titleBox = std::make_unique<TPrintSection_Textbox>(title, 1, 0, 16);
  titleBox->Margin = 0;
  auto subtitleBox = std::make_unique<TPrintSection_Textbox>(subtitle, 1, 0, 14);
  subtitleBox->Margin = 0;
  texts->Add(std::move(titleBox));
  texts->Add(std::move(subtitleBox));

  // The empty left part is the gap between logo and texts. Of a width of 1000 the logo gets 150,
  // the gap 85 and the texts 765.
  auto inner = std::make_unique<TPrintSection_Divider_Vertical>(10);
  inner->Right = std::move(texts);
  auto outer = std::make_unique<TPrintSection_Divider_Vertical>(15);
  outer->Left = std::move(logo);
  outer->Right = std::move(inner);

  auto result = std::make_unique<TPrintSection_Paragraph>();
  result->Add(std::move(outer));
  result->Add(std::make_unique<TPrintSection_Spacer>(2));
  return result;
}

void PrintScreenshotPage(TPrintingDevice& device, const QImage& bitmap,
                         const std::string& projectName) {
  TPrintJob job(&device);
  job.BeginPrint();
  const TReportPersonalisation& personalisation = ReportPersonalisation();
  // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole name stays. A
  // name that ends in a slash leaves nothing and gets the default name.
  std::string subtitle = projectName.substr(projectName.find_last_of('/') + 1);
  if (subtitle.empty()) subtitle = StringResources().GetString("DEFAULT_DEFAULTPROJECTNAME");
  job.AddSection(job.BuildTitleSection(personalisation.Heading + " Snapshot", subtitle));
  auto picture =
      std::make_unique<TPrintSection_Image>(&bitmap, 1, personalisation.BorderColor, 2.0f);
  // On a page set up in landscape the picture, as wide as the page, is taller than the room
  // below the title: it is narrowed and centred, so that it stays on the one page.
  const float width = job.AreaRight - job.AreaLeft;
  const float height = picture->Measure(device, width);
  const float room = job.AreaBottom - job.CurrentY;
  if (height > room && height > 0 && room > 0) {
    // Height follows width, so narrowing by this share fits the room. The 0.999 keeps float
    // rounding from making the picture a trace too high, which would have AddSection start a
    // second page.
    const float share = 0.999f * room / height;
    // The outer divider leaves 50(1 - share) percent blank, and this split is a percentage of the
    // rest. For a share of 0.6 the blank is 20, and 75 percent of the remaining 80 is 60, with 20
    // left over on the right.
    auto inner = std::make_unique<TPrintSection_Divider_Vertical>(200.0f * share / (1 + share));
    inner->Left = std::move(picture);
    auto centred = std::make_unique<TPrintSection_Divider_Vertical>(50.0f * (1 - share));
    centred->Right = std::move(inner);
    job.AddSection(std::move(centred));
  } else {
    job.AddSection(std::move(picture));
  }
  job.EndPrint();
}

// One printer for the whole run, made at the first call, when the application object must already
// exist. Settings changed through the reference hold for later callers.
QPrinter& ProgramPrinter() {
  // Never freed: a printer destroyed after the application object would reach into a print
  // system that is already gone.
  static QPrinter* const printer = new QPrinter;
  return *printer;
}
