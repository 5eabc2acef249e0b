// The primitive gallery, the module "qg_primitivelist": instead of a 3D view it shows the
// primitives of its own registry by category (ContentFrame_QGPrimitiveList); its side frame
// (Frame_Module_QGPrimitiveList) names and describes the selected one. Choosing a primitive
// opens the creator with it; only the name passes between the two.
#pragma once

#include "shell/KorvaneModule.h"

#include <memory>
#include <string>

class TQGPrimitive_Entity;
class TQGPrimitive_Handler_korvane;
class TQGPrimitives_ContentFrame;

class TModule_QGPrimitiveList : public TKorvaneModule_Virtual {
public:
  explicit TModule_QGPrimitiveList(TKorvaneModule_Virtual* parent);
  ~TModule_QGPrimitiveList() override;

  bool SkipsRendering() const override { return true; }
  void Activate() override;
  void Deactivate() override {}
  void GetFrameName(std::string& name) override { name = "qg_primitivelist"; }
  void SetupModelTree() override {}
  void Render() override {}
  void BuildMainMenu() override {}
  // The tab pictures of the gallery.
  void AddIcons() override;
  void BeforeDestroy() override;

  void SetSelectedName(const std::string& name) { SelectedName = name; }
  const std::string& GetSelectedName() const { return SelectedName; }
  // The registry's primitive of the selected name, or none.
  TQGPrimitive_Entity* GetSelectedEntity() const;
  TQGPrimitive_Handler_korvane* GetRegistry() const { return Registry.get(); }

  TQGPrimitives_ContentFrame* ContentFrame = nullptr;

private:
  std::unique_ptr<TQGPrimitive_Handler_korvane> Registry;
  std::string SelectedName;
};
