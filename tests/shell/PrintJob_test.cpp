/*
 * Checks the page layout of TPrintJob and its sections mostly without a printer: a recording
 * device turns drawing calls into strings, which the tests compare with coordinates worked out by
 * hand. BeginPrint sets the printable area and decorates the first page; AddSection then measures
 * a section, starts a new page if it does not fit, draws it and moves CurrentY down. Other tests
 * call Measure and Draw on a section directly, in that order, as Draw is given the measured
 * height. Two tests use a real QPrinter, one to read the PDF back with the Poppler tools and one
 * to see a failed start reported.
 */
#include "shell/PrintJob.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/StringResources.h"
#include "foundation/Stream.h"
#include "tests/RaisedMessage.h"
#include "tests/common/ScratchFolder.h"
#include "tests/shell/WidgetApplication.h"

namespace {

// Records what a job draws; every text is 10 pixels a character wide and TextHeight high.
class TRecordingDevice : public TPrintingDevice {
public:
  TRecordingDevice(float width, float height) : Width(width), Height(height) {}

  void GetPageSize(float& width, float& height) override {
    width = Width;
    height = Height;
  }
  // Font settings are only stored, not recorded. TextRect adds the current ones to its entry, so a
  // test sees the font a text was drawn with and not each change on the way.
  void SetFontSize(int32_t points) override { FontSize = points; }
  int32_t GetFontSize() override { return FontSize; }
  void SetFontStyle(uint32_t style) override { FontStyle = style; }
  uint32_t GetFontStyle() override { return FontStyle; }
  void SetFontColor(int32_t color) override { FontColor = color; }
  int32_t GetFontColor() override { return FontColor; }
  void SetPenColor(int32_t color) override { Record("pen colour " + std::to_string(color)); }
  // The pen getters answer 0 whatever was set, so a pen width recorded after a frame was chosen by
  // the section and not read back from the device.
  int32_t GetPenColor() override { return 0; }
  void SetPenWidth(float width) override { Record("pen width " + Number(width)); }
  float GetPenWidth() override { return 0; }
  // Counts bytes and knows nothing of line breaks, so the expected positions hold for ASCII text
  // measured line by line.
  void GetTextExtent(const std::string& text, float& width, float& height) override {
    width = 10.0f * static_cast<float>(text.size());
    height = TextHeight;
  }
  void TextOut(const std::string& text, float x, float y) override {
    Record("text " + text + " at " + Number(x) + "," + Number(y));
  }
  void TextRect(const TPrintRect& rect, const std::string& text, int32_t flags) override {
    Record("textrect " + text + " " + Rect(rect) + " flags " + std::to_string(flags) +
           " size " + std::to_string(FontSize) + " style " + std::to_string(FontStyle) +
           " colour " + std::to_string(FontColor));
  }
  void StretchDraw(const TPrintRect& rect, const QImage&) override {
    Record("stretch " + Rect(rect));
  }
  void DrawJPEG(const TPrintRect& rect, const TJPEGWrapper&) override {
    Record("jpeg " + Rect(rect));
  }
  void Rectangle(const TPrintRect& rect) override { Record("rectangle " + Rect(rect)); }
  void DrawLine(float, float, float, float) override { Record("line"); }
  void NewPage() override { Record("new page"); }
  void BeginDoc() override { Record("begin"); }
  void EndDoc() override { Record("end"); }
  // Ids start at 1 and rise with each picture added, so a repeated id in the record means that one
  // picture was added once and drawn again.
  int32_t AddImage(const TJPEGWrapper*) override { return ++ImageCount; }
  void DrawImage(const TPrintRect& rect, int32_t id) override {
    Record("image " + std::to_string(id) + " " + Rect(rect));
  }

  // Six significant digits without trailing zeros: 1007.5 stays "1007.5" and 384 becomes "384".
  // Expected strings have to be written in this form.
  static std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
  }
  static std::string Rect(const TPrintRect& r) {
    return Number(r.Left) + "," + Number(r.Top) + "-" + Number(r.Right) + "," + Number(r.Bottom);
  }
  void Record(const std::string& call) { Calls.push_back(call); }
  // Compares whole entries, so a text at a slightly different place does not count as found.
  bool Holds(const std::string& call) const {
    for (const std::string& c : Calls)
      if (c == call) return true;
    return false;
  }

  float Width, Height;
  float TextHeight = 50;
  int32_t FontSize = 0;
  uint32_t FontStyle = 0;
  int32_t FontColor = 0;
  int32_t ImageCount = 0;
  std::vector<std::string> Calls;
};

// Records the widths it is measured and drawn with.
class TProbeSection : public TPrintSection {
public:
  // Several probes write to the same log by reference, which shows the order of calls between them
  // and not just within one.
  TProbeSection(float height, std::vector<std::string>& log, std::string name)
      : Height(height), Log(log), Name(std::move(name)) {}
  // The height is fixed whatever the width, so a test can place a page break to the pixel.
  float Measure(TPrintingDevice&, float width) override {
    Log.push_back(Name + " measured " + TRecordingDevice::Number(width));
    return Height;
  }
  void Draw(TPrintingDevice&, float x, float y, TPrintJob&, float width, float height) override {
    Log.push_back(Name + " drawn " + TRecordingDevice::Number(x) + "," +
                  TRecordingDevice::Number(y) + " " + TRecordingDevice::Number(width) + "x" +
                  TRecordingDevice::Number(height));
  }
  float Height;
  std::vector<std::string>& Log;
  std::string Name;
};

class PrintJob : public ::testing::Test {
protected:
  // The captions come from the string table, so the language is set before each test; "- Page 1 -
  // " would otherwise depend on what was loaded earlier.
  void SetUp() override {
    StringResources().Language = "english";
    StringResources().LoadLanguage();
  }
};

TEST_F(PrintJob, PrintableAreaAndPageDecoration) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  job.BeginPrint();
  // The margins are shares of the page: 6 % of 4800 is 288 on the left and right, 6 % of 6400 is
  // 384 at the top, and 8 % of 6400 is 512 at the bottom, which gives 5888.
  EXPECT_EQ(job.AreaLeft, 288);
  EXPECT_EQ(job.AreaRight, 4512);
  EXPECT_EQ(job.AreaTop, 384);
  EXPECT_EQ(job.AreaBottom, 5888);
  EXPECT_EQ(job.CurrentY, 384);
  EXPECT_EQ(job.PageNumber, 1);
  // Decorating the page leaves its grey colour and size 8 set on the device, so a section that
  // draws text sets its own font.
  EXPECT_EQ(device.FontColor, 0xCCCCCC);
  EXPECT_EQ(device.FontSize, 8);
  // "- Page 1 - " is 11 characters: centred between 288 and 4512, a quarter into the margin
  // below the area; no watermark without a personalisation's picture.
  EXPECT_TRUE(device.Holds("text - Page 1 -  at 2345,5991")) << device.Calls[2];
  // With a start position of 0, rfind matches only at the beginning of the entry, so this is a
  // test for a prefix.
  for (const std::string& call : device.Calls) EXPECT_EQ(call.rfind("image", 0), std::string::npos);
}

TEST_F(PrintJob, PagesCarryTheWatermarkTwiceTheDateAndTheAddress) {
  EnsureWidgetApplication();
  QImage picture(200, 100, QImage::Format_RGB888);
  picture.fill(Qt::gray);
  QBuffer jpeg;
  jpeg.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&jpeg, "JPEG"));
  TMemoryStream stream;
  stream.Write(jpeg.data().constData(), jpeg.data().size());
  // Writing leaves the position at the end; loading would find nothing left to read without going
  // back.
  stream.Seek(0, TSeekOrigin::soBeginning);
  TReportPersonalisation personalisation;
  // The 8 characters are 80 wide, so the centred line starts at 2400 - 40 = 2360. It lies 1.5 * 50
  // = 75 below the caption at 5991, at 6066.
  personalisation.Address = "Street 1";
  personalisation.Watermark.LoadFromStream(stream);
  SetReportPersonalisation(&personalisation);
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  job.BeginPrint();
  // The personalisation is a local object known to the report code by its address, so it is taken
  // back before it goes out of scope and before other tests run. The first page is already
  // decorated by then.
  SetReportPersonalisation(nullptr);
  // 80 % of the area wide, centred on a quarter and on three quarters of the page height.
  EXPECT_TRUE(device.Holds("image 1 710.4,755.2-4089.6,2444.8")) << device.Calls[0];
  // The width is 0.8 * 4224 = 3379.2 and the 2:1 picture makes the height 1689.6. Around 4800,
  // three quarters of the page, that runs from 3955.2 to 5644.8. The id is 1 again, as the picture
  // is added once.
  EXPECT_TRUE(device.Holds("image 1 710.4,3955.2-4089.6,5644.8"));
  // The date ends at the area's right edge, a quarter of the way down the top margin.
  bool date = false;
  for (const std::string& call : device.Calls) {
    // The date itself is unknown, so its length is taken from the entry: the text starts after the
    // 5 characters of "text " and ends at the last " at ". A date of 10 characters has at = 15 and
    // must start at 4512 - 100 = 4412.
    const size_t at = call.rfind(" at ");
    if (call.rfind("text ", 0) == 0 && at != std::string::npos &&
        call.substr(at + 4) == TRecordingDevice::Number(4512 - 10.0f * (at - 5)) + ",263")
      date = true;
  }
  EXPECT_TRUE(date);
  // The address 1.5 text heights below the page caption, centred.
  EXPECT_TRUE(device.Holds("text Street 1 at 2360,6066"));
}

TEST_F(PrintJob, ASectionThatDoesNotFitStartsADecoratedPage) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  job.BeginPrint();
  std::vector<std::string> log;
  job.AddSection(std::make_unique<TProbeSection>(5000, log, "first"));
  EXPECT_EQ(job.CurrentY, 5384);
  // 5384 + 504 = 5888 still fits exactly.
  job.AddSection(std::make_unique<TProbeSection>(504, log, "exact"));
  EXPECT_EQ(job.PageNumber, 1);
  // Emptied so that the first entry afterwards is what the overflowing section caused, the page
  // break.
  device.Calls.clear();
  // CurrentY is exactly at the area's bottom, 5888, so even a height of 1 goes too far.
  job.AddSection(std::make_unique<TProbeSection>(1, log, "over"));
  EXPECT_EQ(job.PageNumber, 2);
  ASSERT_FALSE(device.Calls.empty());
  EXPECT_EQ(device.Calls.front(), "new page");
  // The caption is 110 wide, so it starts at 2400 - 55 = 2345. The bottom margin is 512, a quarter
  // of it is 128, and half the text height comes off: 5888 + 128 - 25 = 5991.
  EXPECT_TRUE(device.Holds("text - Page 2 -  at 2345,5991"));
  EXPECT_EQ(log.back(), "over drawn 288,384 4224x1");
  // Taller than a page: still drawn, from the top of a new page.
  job.AddSection(std::make_unique<TProbeSection>(9000, log, "huge"));
  // Just one page is added: a section that fits no page must not keep asking for new ones.
  EXPECT_EQ(job.PageNumber, 3);
  EXPECT_EQ(log.back(), "huge drawn 288,384 4224x9000");
}

TEST_F(PrintJob, TextboxLinesAndMargins) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  // Holds both kinds of line break, "\r\n" and "\n"; each must end a line without leaving a
  // carriage return in the drawn text. The flags add up to 21 and are passed on unchanged.
  TPrintSection_Textbox box("one\r\ntwo\nthree", 1 | 4 | 16, 0x0000FF, 14);
  // Each line takes 1.3 text heights, 65 pixels, so three take 195.
  EXPECT_FLOAT_EQ(box.Measure(device, 1000), 195);
  device.Calls.clear();
  // The side margins are 2 % of the width, 20 pixels each. The extra 15 pixels of a line are split
  // above and below the text, so the first starts at 1007.5 and the next ones 65 further down
  // each.
  box.Draw(device, 100, 1000, job, 1000, 195);
  const std::vector<std::string> expected = {
      "textrect one 120,1007.5-1080,1195 flags 21 size 14 style 9 colour 255",
      "textrect two 120,1072.5-1080,1195 flags 21 size 14 style 9 colour 255",
      "textrect three 120,1137.5-1080,1195 flags 21 size 14 style 9 colour 255",
  };
  EXPECT_EQ(device.Calls, expected);
  EXPECT_EQ(device.FontColor, 0x0000FF);
}

TEST_F(PrintJob, DividerSplitsTheWidthAndTakesTheTallerSide) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  std::vector<std::string> log;
  TPrintSection_Divider_Vertical divider(15);
  // 15 is the left side's share in percent: 150 of 1000, which leaves 850 for the right.
  divider.Left = std::make_unique<TProbeSection>(30, log, "left");
  divider.Right = std::make_unique<TProbeSection>(70, log, "right");
  EXPECT_EQ(divider.Measure(device, 1000), 70);
  // Both sides are drawn with the common height of 70, though the left one measured only 30, and
  // the right one starts at 10 + 150 = 160. The log also shows that drawing does not measure
  // again.
  divider.Draw(device, 10, 20, job, 1000, 70);
  const std::vector<std::string> expected = {"left measured 150", "right measured 850",
                                             "left drawn 10,20 150x70",
                                             "right drawn 160,20 850x70"};
  EXPECT_EQ(log, expected);
  // A divider may have neither side set; a missing side counts as height 0.
  TPrintSection_Divider_Vertical empty(15);
  EXPECT_EQ(empty.Measure(device, 1000), 0);
}

TEST_F(PrintJob, ImagesKeepTheirAspectAndFramesUseTheirPen) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  // The pixels are never filled, since the device records only where a picture goes and the
  // section needs only its size.
  const QImage picture(1600, 1200, QImage::Format_RGB888);
  TPrintSection_Image image(&picture, 1, 0x00FF00, 2.0f);
  // The height follows from the full width: 4224 * 1200 / 1600 = 3168.
  EXPECT_EQ(image.Measure(device, 4224), 3168);
  // The frame comes after the picture so that it lies on top. The pen width is then put to 0.1, so
  // that a thick frame does not carry over into later sections.
  image.Draw(device, 288, 500, job, 4224, 3168);
  const std::vector<std::string> expected = {
      "stretch 288,500-4512,3668", "pen width 2", "pen colour 65280",
      "rectangle 288,500-4512,3668", "pen width 0.1"};
  EXPECT_EQ(device.Calls, expected);
  // A null image has no width to divide by, so its height has to come out as 0.
  const QImage empty;
  EXPECT_EQ(TPrintSection_Image(&empty, 0, 0, 1).Measure(device, 4224), 0);
}

TEST_F(PrintJob, SpecialImagesOfAnUnknownKindRaise) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  TPrintSection_SpecialImage logo(0, 1);
  EXPECT_EQ(logo.Measure(device, 100), 0);  // the empty personalisation's logo
  TPrintSection_SpecialImage wrong(2, 0);
  const char* message = "Invalid special image type in TPrintSection_SpecialImage.CalcHeight";
  // Measure and Draw raise the same text, so the message does not tell which of them was called.
  EXPECT_EQ(RaisedMessage([&] { wrong.Measure(device, 100); }), message);
  EXPECT_EQ(RaisedMessage([&] { wrong.Draw(device, 0, 0, job, 100, 10); }), message);
}

TEST_F(PrintJob, TitleSectionPlacesLogoTitleAndSubtitle) {
  TRecordingDevice device(4800, 6400);
  TPrintJob job(&device);
  job.BeginPrint();
  device.Calls.clear();
  // Both lines take 1.3 times their text height of 50, which makes the 130, and 2 % of 6400 adds
  // 128.
  auto title = job.BuildTitleSection("Heading Snapshot", "gear.netproject");
  // Title and subtitle of text height 50 each, then 2 % of the page height.
  EXPECT_FLOAT_EQ(title->Measure(device, 4224), 130 + 128);
  job.AddSection(std::move(title));
  // The texts start after 15 % of the width and 10 % of the rest, without margins.
  const float x = 288 + 4224 * 0.15f + 4224 * 0.85f * 0.1f;
  // The section starts at the area's top, 384. The title has the 65 pixels down to 449 and the
  // subtitle those from 449 to 514, each with its text 7.5 lower.
  EXPECT_TRUE(device.Holds("textrect Heading Snapshot " + TRecordingDevice::Number(x) +
                           ",391.5-4512,449 flags 1 size 16 style 1 colour 0"))
      << device.Calls[1];
  EXPECT_TRUE(device.Holds("textrect gear.netproject " + TRecordingDevice::Number(x) +
                           ",456.5-4512,514 flags 1 size 14 style 1 colour 0"));
  // The logo is not framed.
  for (const std::string& call : device.Calls) EXPECT_EQ(call.rfind("rectangle", 0), std::string::npos);
}

// The text of a Poppler tool's output for the file; empty when the tool is missing.
std::string PopplerOutput(const char* tool, const QStringList& arguments) {
  QProcess process;
  process.start(tool, arguments);
  // A tool that cannot be started, crashes or runs longer than 20 seconds gives an empty text. One
  // that ends normally with an error code still returns what it wrote.
  if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit) return {};
  return process.readAllStandardOutput().toStdString();
}

TEST_F(PrintJob, AScreenshotPrintsOnOnePdfPage) {
  EnsureWidgetApplication();
  TScratchFolder scratch;
  const std::string file = scratch.File("snapshot.pdf");
  QImage screenshot(1600, 1200, QImage::Format_RGB888);
  screenshot.fill(QColor(200, 30, 30));
  {
    // The inner block destroys the printer before the file is read, so the PDF is complete by
    // then.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file));
    TGeneralPrinter device(&printer);
    PrintScreenshotPage(device, screenshot, "");
  }
  const std::string info = PopplerOutput("pdfinfo", {QString::fromStdString(file)});
  ASSERT_FALSE(info.empty()) << "pdfinfo (poppler-utils) is needed";
  // "Pages:" has 6 characters; stoi skips the blanks that follow it and stops after the number.
  const size_t pages = info.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
  const std::string text = PopplerOutput("pdftotext", {QString::fromStdString(file), "-"});
  EXPECT_NE(text.find("Snapshot\nUntitled Project\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Untitled Project"), std::string::npos) << text;
  EXPECT_NE(text.find("- Page 1 -"), std::string::npos) << text;
}

// The screenshot stays on its one page: as wide as the area on a portrait page, narrowed and
// centred below the title where the landscape page leaves it too little height.
TEST_F(PrintJob, TheScreenshotFitsBelowTheTitleOnAPortraitOrLandscapePage) {
  struct Case {
    const char* Name;
    float Width, Height;
    bool Narrowed;
  };
  // At full width the landscape picture would be 5632 wide and 4224 high, but the area is only
  // 4416 - 288 = 4128 high even without the title, so it has to be narrowed. The portrait one
  // needs 3168 of 5504.
  const Case cases[] = {{"portrait", 4800, 6400, false}, {"landscape", 6400, 4800, true}};
  const QImage screenshot(1600, 1200, QImage::Format_RGB888);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordingDevice device(c.Width, c.Height);
    PrintScreenshotPage(device, screenshot, "");
    EXPECT_FALSE(device.Holds("new page"));
    const float left = c.Width * 0.06f, right = c.Width * 0.94f, bottom = c.Height * 0.92f;
    int32_t pictures = 0;
    for (const std::string& call : device.Calls) {
      float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      // Entries other than a stretched picture do not yield four numbers and are skipped.
      if (std::sscanf(call.c_str(), "stretch %f,%f-%f,%f", &x0, &y0, &x1, &y1) != 4) continue;
      ++pictures;
      EXPECT_NEAR((x1 - x0) / (y1 - y0), 4.0f / 3.0f, 0.01f);
      EXPECT_LE(y1, bottom);
      EXPECT_NEAR(x0 - left, right - x1, 1.0f);
      // A narrowed picture must end within 1 % of the page height above the area's bottom, 48
      // pixels here, so that it is not made smaller than needed.
      if (c.Narrowed)
        EXPECT_GT(y1, bottom - 0.01f * c.Height);
      else
        EXPECT_FLOAT_EQ(x1 - x0, right - left);
    }
    // Without this count the checks in the loop would also pass if no picture were drawn.
    EXPECT_EQ(pictures, 1);
  }
}

TEST_F(PrintJob, APrinterThatCannotStartRaises) {
  EnsureWidgetApplication();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  // Setting the name does not open the file, so the missing folder shows only when printing
  // begins.
  printer.setOutputFileName("/nonexistent-folder/x.pdf");
  TGeneralPrinter device(&printer);
  EXPECT_EQ(RaisedMessage([&] { TPrintJob(&device).BeginPrint(); }), "Printing could not start");
}

}  // namespace
