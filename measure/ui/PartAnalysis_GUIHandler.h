// How the result of one part analysis is shown: a GUI handler owns the entries of the side list
// (each reports its height and draws itself) and the GL models of the 3D view. Handler classes
// register under the type id of the analysis class they show; the part-analysis workbench finds
// them there and makes no analysis whose type has no handler.
#pragma once

#include "foundation/InterfacedObjectNoRefCount.h"
#include "shell/KorvaneModule.h"
#include "measure/MeshAnalysis.h"

#include <QStyledItemDelegate>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QFont;
class QPainter;
class QRect;
class TMeshAnalysis;
class TOGLmodel;
class TOGLmodelRBTree;
class TOGLstate;
class TPartAnalysis_GUIHandler;

// One entry of the side list; its index is -1 until the side frame lists it.
class TPartAnalysis_GUIHandlerResult {
public:
  explicit TPartAnalysis_GUIHandlerResult(TPartAnalysis_GUIHandler& owner) : Owner(owner) {}
  virtual ~TPartAnalysis_GUIHandlerResult() = default;
  TPartAnalysis_GUIHandlerResult(const TPartAnalysis_GUIHandlerResult&) = delete;
  TPartAnalysis_GUIHandlerResult& operator=(const TPartAnalysis_GUIHandlerResult&) = delete;

  // Item height in pixels.
  virtual int32_t GetHeight() const = 0;
  // Draws into the item rectangle with the canvas' brush, font and font colour; width is the
  // usable width of the list (its client width - 2).
  virtual void Draw(QPainter& canvas, const QRect& rect, int32_t width) const = 0;
  // The least usable width at which the entry shows its texts whole in the font; 0 when any
  // width will do.
  virtual int32_t GetMinimumWidth(const QFont&) const { return 0; }
  virtual void Click() {}
  virtual void DblClick() {}
  // x, y within the item; screenX, screenY on the screen.
  virtual void MouseDown(int32_t, int32_t, int32_t, int32_t, TMouseButton, TShiftState) {}
  virtual void MouseUp(int32_t, int32_t, int32_t, int32_t, TMouseButton, TShiftState) {}
  virtual void MouseMove(int32_t, int32_t, int32_t, int32_t, TShiftState) {}

  TPartAnalysis_GUIHandler& GetOwner() const { return Owner; }
  int32_t Index = -1;

private:
  TPartAnalysis_GUIHandler& Owner;
};

// The class-level operations of a handler class and its constructor; one object per class.
class TPartAnalysis_GUIHandlerClass {
public:
  virtual ~TPartAnalysis_GUIHandlerClass() = default;
  // The analysis class the handler shows; its type id is the registration key.
  virtual TMeshAnalysisClass GetAnalysisClass() const = 0;
  // A dialog to show before an analysis of that class is computed; none by default.
  virtual std::unique_ptr<QDialog> CreateParameterDialog() const;
  virtual std::unique_ptr<TPartAnalysis_GUIHandler> Create(TMeshAnalysis& analysis,
                                                           TOGLstate* state,
                                                           uint8_t renderScheme) const = 0;
};

class TPartAnalysis_GUIHandler : public TInterfacedObjectNoRefCount {
public:
  // Keeps the three; the result list starts empty. The analysis and the state stay their
  // owners'.
  TPartAnalysis_GUIHandler(TMeshAnalysis& analysis, TOGLstate* state, uint8_t renderScheme);
  ~TPartAnalysis_GUIHandler() override;
  TPartAnalysis_GUIHandler(const TPartAnalysis_GUIHandler&) = delete;
  TPartAnalysis_GUIHandler& operator=(const TPartAnalysis_GUIHandler&) = delete;

  virtual const TPartAnalysis_GUIHandlerClass& GetClass() const = 0;
  // Called after the view was set up or its render state updated.
  virtual void ViewChanged() {}

  int32_t GetResultCount() const { return static_cast<int32_t>(Results.size()); }
  TPartAnalysis_GUIHandlerResult& GetResult(int32_t index) const { return *Results.at(index); }
  // The list takes the entry over.
  void AddResult(std::unique_ptr<TPartAnalysis_GUIHandlerResult> result);

  // A copy of the source, or a box platform of the configured size and colour, made invisible
  // and stored in the last model slot under that slot's index. Nothing without model slots.
  void AddPlatformModel(const TOGLmodel* source);
  // Hides the platform model and fits the scene radius to the analyzed parts' box.
  void SetupView();
  // Every model but the platform model (the last slot), in slot order.
  void AddModelsToScene(TOGLmodelRBTree& models) const;

  TMeshAnalysis& GetAnalysis() const { return Analysis; }
  TOGLstate* GetRenderState() const { return RenderState; }
  uint8_t GetRenderScheme() const { return RenderScheme; }
  int32_t GetModelCount() const { return static_cast<int32_t>(Models.size()); }
  // Nil for an empty slot.
  TOGLmodel* GetModel(int32_t index) const { return Models.at(index).get(); }

protected:
  // The last slot is the platform model's.
  std::vector<std::unique_ptr<TOGLmodel>> Models;

private:
  std::vector<std::unique_ptr<TPartAnalysis_GUIHandlerResult>> Results;
  TMeshAnalysis& Analysis;
  TOGLstate* RenderState;
  uint8_t RenderScheme;
};

class TPartAnalysis_GUIHandlerRegistrator {
public:
  // Raises "analyzer gui class already registered!" when a class of the same analysis type id
  // is registered; the first one stays.
  void RegisterClass(const TPartAnalysis_GUIHandlerClass& handlerClass);
  // The first class, in registration order, that shows the type id; nil when none does.
  const TPartAnalysis_GUIHandlerClass* FindByTypeID(int32_t typeId) const;
  int32_t GetCount() const { return static_cast<int32_t>(Classes.size()); }

private:
  std::vector<const TPartAnalysis_GUIHandlerClass*> Classes;
};

// The registry of the process.
TPartAnalysis_GUIHandlerRegistrator& PartAnalysisGUIHandlers();

// Paints the side list's rows through their result entries: each index carries its entry
// (a TPartAnalysis_GUIHandlerResult pointer) under ResultRole; the row is as high as the entry
// says and the entry draws with the list's colours and font.
class TPartAnalysisResultDelegate : public QStyledItemDelegate {
public:
  static constexpr int ResultRole = Qt::UserRole + 1;
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static TPartAnalysis_GUIHandlerResult* ResultOf(const QModelIndex& index);
};
