// The display of the up/down-skin analysis: one list entry for the up-skin and one for the
// down-skin (limit angle, components, area), and each analysed mesh drawn with its up-skin faces
// in the up-skin colour, its down-skin faces in the down-skin colour and the rest in the part
// colour.
#pragma once

#include "measure/ui/PartAnalysis_GUIHandler_Default.h"

#include <QColor>

#include <cstdint>
#include <vector>

class TMeshAnalysis_UpDownSkinClassification;

// The skin kinds of the analysis' components.
enum : int32_t { SkinKindUp = 1, SkinKindDown = 2 };

// The colour of a skin kind; for another kind the part colour of the analysis settings, in which
// faces that are no skin are drawn.
QColor SkinColour(int32_t kind);

// A mark in the kind's colour and its heading with the limit angle, then the number of
// components and their area.
class TPartAnalysis_GUIHandlerResult_UpDownSkin
    : public TPartAnalysis_GUIHandlerResult_DefaultBase {
public:
  TPartAnalysis_GUIHandlerResult_UpDownSkin(TPartAnalysis_GUIHandler& owner, int32_t kind)
      : TPartAnalysis_GUIHandlerResult_DefaultBase(owner), Kind(kind) {}
  int32_t GetHeight() const override { return 48; }
  TResultDrawing Compose(int32_t top, int32_t width, const QFont& font) const override;

  const int32_t Kind;
};

class TPartAnalysis_GUIHandler_UpDownSkin : public TPartAnalysis_GUIHandler {
public:
  // The up-skin entry, then the down-skin entry; per mesh of the analysed container a shaded,
  // lit model under the mesh's placement, coloured by the classes the analysis found (all in
  // the part colour where it holds no classification of the mesh, as after loading). The last model slot is
  // left for the platform model.
  TPartAnalysis_GUIHandler_UpDownSkin(TMeshAnalysis& analysis, TOGLstate* state,
                                      uint8_t renderScheme);
  ~TPartAnalysis_GUIHandler_UpDownSkin() override;

  const TPartAnalysis_GUIHandlerClass& GetClass() const override { return Class(); }
  // Shows TMeshAnalysis_UpDownSkin.
  static const TPartAnalysis_GUIHandlerClass& Class();

  // The live faces of the classification's mesh that belong to the kind's skin: up-skin faces
  // face up and not down, down-skin faces down and not up.
  static std::vector<int32_t> SkinFaces(const TMeshAnalysis_UpDownSkinClassification& classes,
                                        int32_t kind);
};

// Registers the class with the process's registry once.
void RegisterPartAnalysisGUIHandler_UpDownSkin();
