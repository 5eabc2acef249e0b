// The result displays of part analyses, their registry and the side list's row painter.
#include "measure/ui/PartAnalysis_GUIHandler.h"

#include "foundation/ColorManager.h"
#include "foundation/Config.h"
#include "foundation/KorvaneException.h"
#include "foundation/OGLmodelRBTree.h"
#include "render/OGLmodel.h"
#include "render/OGLstate.h"
#include "view/OGLPlatformModels.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QPainter>

#include <cmath>

// Keeps the list entries and GL models behind an analysis display, finds the display class for an
// analysis type id, and paints list rows by passing each to the entry its index carries. The model
// slots must be sized before AddPlatformModel runs, because it fills the last one, and SetupView
// and AddModelsToScene treat that slot as the platform's. Painting and row height both go through
// ResultOf, so an entry must outlive the indexes that point to it.
std::unique_ptr<QDialog> TPartAnalysis_GUIHandlerClass::CreateParameterDialog() const {
  return nullptr;
}

TPartAnalysis_GUIHandler::TPartAnalysis_GUIHandler(TMeshAnalysis& analysis, TOGLstate* state,
                                                   uint8_t renderScheme)
    : Analysis(analysis), RenderState(state), RenderScheme(renderScheme) {}

// Defined here because the header only forward-declares TOGLmodel, and deleting the slots needs
// the full type.
TPartAnalysis_GUIHandler::~TPartAnalysis_GUIHandler() = default;

void TPartAnalysis_GUIHandler::AddResult(std::unique_ptr<TPartAnalysis_GUIHandlerResult> result) {
  Results.push_back(std::move(result));
}

void TPartAnalysis_GUIHandler::AddPlatformModel(const TOGLmodel* source) {
  if (Models.empty()) return;
  std::unique_ptr<TOGLmodel> model;
  if (source != nullptr) {
    model = std::make_unique<TOGLmodel>(*source);
  } else {
    TConfigHandler& config = ConfigHandler();
    const TVector3d size{config.GetFloat("setting", "defaultplatformsizex"),
                         config.GetFloat("setting", "defaultplatformsizey"),
                         config.GetFloat("setting", "defaultplatformsizez")};
    // The mask empties the top byte so that it ends up as exactly 128: 0xFF102030 becomes
    // 0x80102030.
    const uint32_t colour =
        (static_cast<uint32_t>(config.GetColorManager().GetColor("platform")) & 0x00FFFFFFu) |
        (128u << 24);
    model = std::make_unique<TOGLCubePlatformModel>(RenderScheme, size, 50.0f, 50.0f, colour);
  }
  model->SetModelId(static_cast<int32_t>(Models.size()) - 1);
  model->Visible = false;
  Models.back() = std::move(model);
}

void TPartAnalysis_GUIHandler::SetupView() {
  // The platform slot stays null until AddPlatformModel has run.
  if (!Models.empty() && Models.back() != nullptr) Models.back()->Visible = false;
  if (RenderState != nullptr) {
    const TOutboxRecord& box = Analysis.GetOwner().GetOutbox();
    const double dx = box.Maximum.x - box.Minimum.x;
    const double dy = box.Maximum.y - box.Minimum.y;
    const double dz = box.Maximum.z - box.Minimum.z;
    // Half the space diagonal is the radius of the sphere round the box: sides 30, 40 and 0 give
    // 25.
    RenderState->SetSceneRadius(0.5 * std::sqrt(dx * dx + dy * dy + dz * dz));
    RenderState->UpdateDepthRange();
  }
  // Runs without a render state too, so an override must cope with a null one.
  ViewChanged();
}

void TPartAnalysis_GUIHandler::AddModelsToScene(TOGLmodelRBTree& models) const {
  // Writing i + 1 keeps an empty list from wrapping size() - 1 round to a huge count. The tree
  // receives bare pointers; the slots keep ownership.
  for (size_t i = 0; i + 1 < Models.size(); ++i)
    if (Models[i] != nullptr) models.Add(Models[i].get());
}

void TPartAnalysis_GUIHandlerRegistrator::RegisterClass(
    const TPartAnalysis_GUIHandlerClass& handlerClass) {
  if (FindByTypeID(handlerClass.GetAnalysisClass().TypeID) != nullptr)
    throw EKorvane("analyzer gui class already registered!");
  // Only the address is kept, so the class object must live as long as the registry is used.
  Classes.push_back(&handlerClass);
}

const TPartAnalysis_GUIHandlerClass* TPartAnalysis_GUIHandlerRegistrator::FindByTypeID(
    int32_t typeId) const {
  for (const TPartAnalysis_GUIHandlerClass* handlerClass : Classes)
    if (handlerClass->GetAnalysisClass().TypeID == typeId) return handlerClass;
  return nullptr;
}

TPartAnalysis_GUIHandlerRegistrator& PartAnalysisGUIHandlers() {
  static TPartAnalysis_GUIHandlerRegistrator registrator;
  return registrator;
}

TPartAnalysis_GUIHandlerResult* TPartAnalysisResultDelegate::ResultOf(const QModelIndex& index) {
  // An index without data under the role yields 0 and so a null entry, which paint and sizeHint
  // both check for.
  return reinterpret_cast<TPartAnalysis_GUIHandlerResult*>(
      index.data(ResultRole).value<quintptr>());
}

void TPartAnalysisResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  const TPartAnalysis_GUIHandlerResult* result = ResultOf(index);
  if (result == nullptr) return;
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  const QPalette::ColorGroup group =
      (option.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
  painter->save();
  // Set before Draw, since entries may take their background, text colour and font from the
  // painter.
  painter->setBrush(option.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
  painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(option.font);
  const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
  // Falls back to the item's own width when the option's widget is not an item view.
  const int width = view != nullptr ? view->viewport()->width() : option.rect.width();
  result->Draw(*painter, option.rect, width - 2);
  painter->restore();
}

QSize TPartAnalysisResultDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  const TPartAnalysis_GUIHandlerResult* result = ResultOf(index);
  return QSize(option.rect.width(), result != nullptr ? result->GetHeight() : 0);
}
