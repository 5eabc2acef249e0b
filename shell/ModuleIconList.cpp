// Icon list, PNG pictures and the translation of Qt's own dialog texts.
#include "shell/ModuleIconList.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QTranslator>
#include <cmath>
#include <map>

#include "foundation/KorvaneException.h"
#include "foundation/ProgramResources.h"
#include "foundation/StringIntMapRBTree.h"
#include "foundation/StringObjMapRBTree.h"
#include "foundation/StringResources.h"

namespace {

// Loads PNG pictures from resources or streams, keeps them in lists by name, and fills the shared
// table of dialog texts. Names are folded to lower case for ASCII letters only before they serve
// as keys, while resources are looked up under the name as given. TModuleIconList maps names to
// indices of pixmaps; the two wrapper lists own their pictures through a map and hand out borrowed
// pointers. TranslateDialogResourceStrings must run before DialogTexts is read, and again after
// ResetDialogTextsTranslated to take in another language.
std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

QImage LoadResourceImage(const std::string& name) {
  const std::string_view content = ProgramResourceList().GetContent(name, "PNG");
  QImage image;
  if (!image.loadFromData(reinterpret_cast<const uchar*>(content.data()),
                          static_cast<int>(content.size()), "PNG"))
    throw EKorvane("Invalid PNG image");
  return image;
}

// Qt's dialog buttons are labelled by the platform theme through the translation context
// "QPlatformTheme"; this translator answers those texts from the program's table.
class TDialogTextTranslator : public QTranslator {
 public:
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override {
    (void)disambiguation;
    (void)n;
    // A null string makes Qt ask the next translator and in the end use the source text.
    if (std::string_view(context) != "QPlatformTheme") return {};
    const auto it = Texts.find(sourceText);
    return it == Texts.end() ? QString() : QString::fromStdString(it->second);
  }
  // QTranslator counts as empty until a translation file is loaded, and installTranslator reports
  // failure for an empty one; the texts here come from the map instead.
  bool isEmpty() const override { return false; }
  std::map<std::string, std::string, std::less<>> Texts;
};

bool DialogTextsTranslated = false;
TDialogTexts Texts;
TDialogTextTranslator* Translator = nullptr;

}  // namespace

int32_t TImageList::Add(const QPixmap& pixmap) {
  Images.push_back(pixmap);
  return static_cast<int32_t>(Images.size()) - 1;
}

QPixmap TImageList::Get(int32_t index) const {
  // Any index outside the list gives a null pixmap, among them the -1 that IndexOf returns for an
  // unknown name.
  if (index < 0 || index >= Count()) return {};
  return Images[static_cast<size_t>(index)];
}

std::unique_ptr<TPNGWrapper> TPNGWrapper::CreateFromResource(const std::string& name) {
  auto png = std::make_unique<TPNGWrapper>();
  png->LoadFromResource(name);
  return png;
}

void TPNGWrapper::LoadFromStream(QIODevice& stream) {
  QImage image;
  // Decoded into a local image first, so a failed load leaves the present picture untouched.
  if (!image.load(&stream, "PNG")) throw EKorvane("Invalid PNG image");
  Image = image;
}

void TPNGWrapper::SaveToStream(QIODevice& stream) const {
  // A null image cannot be saved either and ends in the same exception.
  if (!Image.save(&stream, "PNG")) throw EKorvane("Could not write PNG image");
}

void TPNGWrapper::LoadFromResource(const std::string& name) {
  Image = LoadResourceImage(name);
  Changed();
}

void TPNGWrapper::Assign(const QImage& image) { Image = image; }

void TPNGWrapper::Draw(QPainter& canvas, int x, int y) const {
  if (!Image.isNull()) canvas.drawImage(x, y, Image);
}

void TPNGWrapper::StretchDraw(QPainter& canvas, const QRect& rect) const {
  if (!Image.isNull()) canvas.drawImage(rect, Image);
}

// Tints the picture: each pixel's brightness, the mean of its channels, scales the given colour,
// and alpha is kept. Red is the lowest byte of color, blue the third. White means no tint and
// returns early, so the picture then keeps its own colours.
void TPNGWrapper::ReplaceColor(uint32_t color) {
  if (color == 0xFFFFFF || Image.isNull()) return;
  const float channel[3] = {static_cast<float>(color & 0xFF),
                            static_cast<float>((color >> 8) & 0xFF),
                            static_cast<float>((color >> 16) & 0xFF)};
  // 16 bits per channel and not premultiplied by alpha, so the sum below measures the colour
  // alone, even in half transparent pixels.
  QImage work = Image.convertToFormat(QImage::Format_RGBA64);
  for (int y = 0; y < work.height(); ++y) {
    auto* row = reinterpret_cast<QRgba64*>(work.scanLine(y));
    for (int x = 0; x < work.width(); ++x) {
      QRgba64& p = row[x];
      // For a grey of 128 each channel is 32896, the sum 98688 and f about 129; a red of 255 then
      // becomes 32896, which is 128 again in 8 bits.
      const float f = static_cast<float>(p.red() + p.green() + p.blue()) / 765.0f;
      // f runs to 257 for white, so that a full 8-bit channel becomes 65535.
      auto scaled = [f](float c) { return static_cast<quint16>(std::nearbyint(c * f)); };
      p = QRgba64::fromRgba64(scaled(channel[0]), scaled(channel[1]), scaled(channel[2]),
                              p.alpha());
    }
  }
  Image = work.convertToFormat(QImage::Format_ARGB32);
  Changed();
}

TModuleIconList::TModuleIconList() : Names(std::make_unique<TStringIntMapRBTree>()) {}
TModuleIconList::~TModuleIconList() = default;

void TModuleIconList::AddResourceIcon(const std::string& name) {
  const std::string key = LowerCase(name);
  int32_t index = 0;
  if (Names->TryGet(key, index)) return;
  // The picture is loaded before Put runs, so a load that raises leaves no name behind without an
  // image.
  Names->Put(key, ImageList.Add(QPixmap::fromImage(LoadResourceImage(name))));
}

int32_t TModuleIconList::AddIcon(const std::string& name, const TPNGWrapper& png) {
  const std::string key = LowerCase(name);
  int32_t index = 0;
  // The first picture of a name wins: a later one is ignored and the caller gets the existing
  // index.
  if (Names->TryGet(key, index)) return index;
  index = ImageList.Add(QPixmap::fromImage(png.GetImage()));
  Names->Put(key, index);
  return index;
}

int32_t TModuleIconList::IndexOf(const std::string& name) const {
  int32_t index = -1;
  return Names->TryGet(LowerCase(name), index) ? index : -1;
}

TPNGWrapperList::TPNGWrapperList() : Map(std::make_unique<TStringObjMapRBTree>()) {}
TPNGWrapperList::~TPNGWrapperList() { Map->FreeObjects(); }

TPNGWrapper* TPNGWrapperList::AddFromStream(const std::string& name, QIODevice& stream) {
  auto png = std::make_unique<TPNGWrapper>();
  // Loaded before the old picture is looked up, so a bad stream raises while the list is still
  // unchanged. After a successful load, pointers to the replaced picture are invalid.
  png->LoadFromStream(stream);
  const std::string key = LowerCase(name);
  // The replaced picture is freed here: the map does not free what Put replaces.
  TObject* old = nullptr;
  if (Map->TryGet(key, old)) delete old;
  Map->Put(key, png.get());
  // Released only after Put, so the picture is still freed if Put raises; from here on the list
  // owns it.
  return png.release();
}

TPNGWrapper* TPNGWrapperList::AddFromResource(const std::string& name) {
  const std::string_view content = ProgramResourceList().GetContent(name, "PNG");
  QByteArray bytes =
      QByteArray::fromRawData(content.data(), static_cast<qsizetype>(content.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  return AddFromStream(name, buffer);
}

TPNGWrapper* TPNGWrapperList::Find(const std::string& name) const {
  TObject* object = nullptr;
  return Map->TryGet(LowerCase(name), object) ? static_cast<TPNGWrapper*>(object) : nullptr;
}

TBauteilTreeImageList::TBauteilTreeImageList() : Map(std::make_unique<TStringObjMapRBTree>()) {}
TBauteilTreeImageList::~TBauteilTreeImageList() { Map->FreeObjects(); }

std::string TBauteilTreeImageList::CacheKey(const std::string& name, uint32_t color) {
  static const char digits[] = "0123456789ABCDEF";
  std::string key = LowerCase(name) + "_";
  // Six hex digits, highest first: "Part" with 0x0000FF gives "part_0000FF". Each colour of a
  // picture thus has its own entry, and bits above the lowest 24 do not count.
  for (int shift = 20; shift >= 0; shift -= 4) key += digits[(color >> shift) & 0xF];
  return key;
}

TPNGWrapper* TBauteilTreeImageList::GetIcon(const std::string& name, uint32_t color) {
  const std::string key = CacheKey(name, color);
  TObject* object = nullptr;
  if (Map->TryGet(key, object)) return static_cast<TPNGWrapper*>(object);
  auto* png = new TPNGWrapper();
  // The map owns the wrapper before loading starts, so nothing leaks if the load raises; the entry
  // then stays as an empty picture, which Draw skips.
  Map->Put(key, png);
  png->LoadFromResource(name);
  png->ReplaceColor(color);
  png->Changed();
  return png;
}

void TBauteilTreeImageList::DrawIcon(const std::string& name, int x, int y, QPainter& canvas,
                                     uint32_t color) {
  GetIcon(name, color)->Draw(canvas, x, y);
}

int32_t TBauteilTreeImageList::GetCount() const { return Map->Count; }

void TranslateDialogResourceStrings() {
  if (DialogTextsTranslated) return;
  const auto text = [](std::string_view key) { return StringResources().GetString(key); };
  // Filled by position, so the order here must follow the fields of TDialogTexts; note that
  // confirmation comes before information.
  Texts = {
      text("MSGDIALOG_WARNING"),     text("MSGDIALOG_ERROR"),    text("MSGDIALOG_CONFIRMATION"),
      text("MSGDIALOG_INFORMATION"), text("GENERAL_YES"),        text("GENERAL_NO"),
      text("MSGDIALOG_OK"),          text("MSGDIALOG_CANCEL"),   text("MSGDIALOG_ABORT"),
      text("MSGDIALOG_RETRY"),       text("MSGDIALOG_IGNORE"),   text("MSGDIALOG_ALL"),
      text("MSGDIALOG_NOTOALL"),     text("MSGDIALOG_YESTOALL"), text("MSGDIALOG_HELP"),
      text("MSGDIALOG_CLOSE")};
  if (QCoreApplication::instance() != nullptr) {
    // Created and installed once, with the application as its owner; later runs only replace the
    // map's contents.
    if (Translator == nullptr) {
      Translator = new TDialogTextTranslator();
      Translator->setParent(QCoreApplication::instance());
      QCoreApplication::installTranslator(Translator);
    }
    // The texts Qt's platform theme labels its standard buttons with.
    auto& map = Translator->Texts;
    // The keys must match Qt's source texts to the letter, the & of the keyboard shortcut
    // included, or the lookup misses and the button keeps its untranslated label.
    map = {{"OK", Texts.Ok},         {"&Yes", Texts.Yes},           {"&No", Texts.No},
           {"Cancel", Texts.Cancel}, {"Abort", Texts.Abort},        {"Retry", Texts.Retry},
           {"Ignore", Texts.Ignore}, {"N&o to All", Texts.NoToAll}, {"Yes to &All", Texts.YesToAll},
           {"Help", Texts.Help},     {"Close", Texts.Close}};
  }
  DialogTextsTranslated = true;
}

// Only clears the flag: the old texts stay in use until TranslateDialogResourceStrings runs again.
void ResetDialogTextsTranslated() { DialogTextsTranslated = false; }

// Refers to the shared table itself, so a reference that is kept sees the new texts after a later
// translation.
const TDialogTexts& DialogTexts() { return Texts; }
