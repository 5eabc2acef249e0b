// The pictures of the user interface: the 24 x 24 icon list that menus and tool bars share, PNG
// pictures by name, the model tree's cache of tinted icons, and the hook that makes Qt's own
// dialog texts follow the program's language.
#pragma once

#include <QImage>
#include <QPixmap>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"

class QIODevice;
class QPainter;
class QRect;
class TStringIntMapRBTree;
class TStringObjMapRBTree;

// Icons of one size by index, as menus and tool bars draw them.
class TImageList {
 public:
  TImageList(int width, int height) : Width(width), Height(height) {}
  int GetWidth() const { return Width; }
  int GetHeight() const { return Height; }
  int32_t Add(const QPixmap& pixmap);
  int32_t Count() const { return static_cast<int32_t>(Images.size()); }
  // An empty pixmap for an index that is not in the list.
  QPixmap Get(int32_t index) const;

 private:
  int Width;
  int Height;
  std::vector<QPixmap> Images;
};

class TPNGWrapper : public TObject {
 public:
  TPNGWrapper() = default;
  // Raises EResNotFound when no "PNG" resource has that name.
  static std::unique_ptr<TPNGWrapper> CreateFromResource(const std::string& name);

  // Raises EKorvane "Invalid PNG image" when the data is not a picture.
  void LoadFromStream(QIODevice& stream);
  // Raises EKorvane "Could not write PNG image" when the stream does not take the picture.
  void SaveToStream(QIODevice& stream) const;
  void LoadFromResource(const std::string& name);
  int GetWidth() const { return Image.width(); }
  int GetHeight() const { return Image.height(); }
  bool IsEmpty() const { return Image.isNull(); }
  void Assign(const QImage& image);
  void Draw(QPainter& canvas, int x, int y) const;
  void StretchDraw(QPainter& canvas, const QRect& rect) const;
  // Grey levels become levels of the colour (0x00BBGGRR); $FFFFFF leaves the picture as it is.
  void ReplaceColor(uint32_t color);
  void Changed() {}
  const QImage& GetImage() const { return Image; }

 private:
  QImage Image;
};

class TModuleIconList {
 public:
  TModuleIconList();
  ~TModuleIconList();
  TModuleIconList(const TModuleIconList&) = delete;
  TModuleIconList& operator=(const TModuleIconList&) = delete;

  // A name already in the list (in any case) is ignored.
  void AddResourceIcon(const std::string& name);
  int32_t AddIcon(const std::string& name, const TPNGWrapper& png);
  // -1 when the name is not in the list.
  int32_t IndexOf(const std::string& name) const;

  void IconsChanged() {}
  TImageList* GetImageList() { return &ImageList; }

 private:
  TImageList ImageList{24, 24};
  mutable std::unique_ptr<TStringIntMapRBTree> Names;
};

class TPNGWrapperList {
 public:
  TPNGWrapperList();
  ~TPNGWrapperList();
  TPNGWrapperList(const TPNGWrapperList&) = delete;
  TPNGWrapperList& operator=(const TPNGWrapperList&) = delete;

  // Replaces the picture of an existing name; a stream that does not load leaves the list as
  // it was and raises.
  TPNGWrapper* AddFromStream(const std::string& name, QIODevice& stream);
  TPNGWrapper* AddFromResource(const std::string& name);
  TPNGWrapper* Find(const std::string& name) const;

 private:
  std::unique_ptr<TStringObjMapRBTree> Map;
};

// Model-tree icons by name and tint colour.
class TBauteilTreeImageList {
 public:
  TBauteilTreeImageList();
  ~TBauteilTreeImageList();
  TBauteilTreeImageList(const TBauteilTreeImageList&) = delete;
  TBauteilTreeImageList& operator=(const TBauteilTreeImageList&) = delete;

  // The lower-cased name, "_" and the colour as six upper-case hexadecimal digits.
  static std::string CacheKey(const std::string& name, uint32_t color);
  // A missing resource raises on the first request and leaves an empty picture in the cache.
  TPNGWrapper* GetIcon(const std::string& name, uint32_t color);
  void DrawIcon(const std::string& name, int x, int y, QPainter& canvas, uint32_t color);
  int32_t GetCount() const;

 private:
  std::unique_ptr<TStringObjMapRBTree> Map;
};

// Qt's standard dialog buttons and message-box titles in the program's language.
struct TDialogTexts {
  std::string Warning, Error, Confirmation, Information;
  std::string Yes, No, Ok, Cancel, Abort, Retry, Ignore, All, NoToAll, YesToAll, Help, Close;
};
void TranslateDialogResourceStrings();
void ResetDialogTextsTranslated();
// The texts as last translated.
const TDialogTexts& DialogTexts();
