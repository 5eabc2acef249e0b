// Keyboard commands: the user-adjustable key of every action, stored as text in the settings
// group "shortcuts", parsed into key code and modifier mode, and the test whether a pressed
// key is the shortcut of an action.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class TConfigHandler;

enum TKeyboardShortCutType : uint8_t {
  ksNone,
  ksDefaultSpecialHighlight,
  ksDefaultPlatformHighlight,
  ksRepairSpecialHighlight,
  ksTriangleHighlight,
  ksTriangleHighlightTemp,
  ksZoomIn,
  ksZoomOut,
  ksZoomMode,
  ksSelectMode,
  ksAlignTool,
  ksZQCreateNode,
  ksZQCreateLink,
  ksZQCreateFace,
  ksScreenShotToClipboard,
  ksPlatformInfoDialog,
  ksCollisionControl,
  ksTranslatePart,
  ksRotatePart,
  ksRotatePartX,
  ksRotatePartY,
  ksRotatePartZ,
  ksRotatePartCounterwiseX,
  ksRotatePartCounterwiseY,
  ksRotatePartCounterwiseZ,
  ksScalePart,
  ksTriangleReduction,
  ksUndo,
  ksRedo,
  ksZQAutoSnap,
  ksDuplicatePart,
  ksContextarea,
  ksArrangePart,
  ksHideSelectedParts,
  ksShowSelectedParts,
  ksDefaultColorTexture,
  ksNewProject,
  ksOpenProject,
  ksSaveProject,
  ksRepairSelectFaces,
  ksRepairSelectSurfaces,
  ksRepairSelectShells,
  ksRepairDeselect,
  ksRepairHideSelection,
  ksRepairShowAll,
  ksNextOrientation,
  ksPreviousOrientation,
  ksTranslatePlusX,
  ksTranslateMinusX,
  ksTranslatePlusY,
  ksTranslateMinusY,
  ksTranslatePlusZ,
  ksTranslateMinusZ,
  ksTranslateUp,
  ksTranslateDown,
  ksTranslateLeft,
  ksTranslateRight,
  ksTranslateBack,
  ksTranslateFront,
  ksDeletePart,
  ksZQDeleteElement,
  ksZQDeleteFragment,
  ksZQDeleteContour,
  ksDeleteSlice,
  ksDeleteMeasuring,
  ksDeleteTest,
  ksRepairDeleteFaces,
  ksDeleteSupportEntity,
  ksRepairExpandSelection,
  ksRepairShrinkSelection,
  ksColorTexturePaintFaces,
  ksColorTexturePaintSurfaces,
  ksColorTexturePaintShells,
  ksColorTexturePipette,
  ksEasySupportBar,
  ksEasySupportPolyline,
  ksEasySupportVolume,
  ksEasySupportAnchorAdd,
  ksEasySupportAnchorRemove,
  ksEasySupportNext,
  ksEasySupportPrev,
  ksEasySupportHighlight,
  ksEasySupportHighlightTemp,
  ksSelectAll,
  ksInvertSelection,
  ksPutPartOnPlatform,
  ksDefaultShowPlatform,
  ksEasySupportShowPlatform,
  ksEasySupportShowAnchors,
  ksDefaultShowPartNames,
  ksDefaultShowEdges,
  ksDefaultShowBackfaces,
  ksDeleteLabeling,
  ksGlobalDelete,
  ksOutboxMinimization
};

constexpr int KeyboardShortCutTypeCount = ksOutboxMinimization + 1;

// Modifier modes of a shortcut.
constexpr uint8_t ShortcutModeNone = 1;
constexpr uint8_t ShortcutModeShift = 2;
constexpr uint8_t ShortcutModeControl = 3;
constexpr uint8_t ShortcutModeAlt = 4;
constexpr uint8_t ShortcutModeControlShift = 5;

// Modifier flags that the key handlers pass in.
constexpr uint32_t ShortcutFlagShift = 1;
constexpr uint32_t ShortcutFlagControl = 2;
constexpr uint32_t ShortcutFlagCapsLock = 4;  // Caps Lock toggled on
constexpr uint32_t ShortcutFlagAlt = 8;

// The modifier keys held, as the GUI reports them.
using TShiftState = uint32_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;

// Menu shortcut values: the key code plus these bits.
constexpr uint16_t scShift = 0x2000;
constexpr uint16_t scCtrl = 0x4000;
constexpr uint16_t scAlt = 0x8000;

// Key: a Windows virtual-key code (letters and digits are their upper-case character codes;
// the GUI translates its key events into these codes). Mode: ShortcutMode….
struct TKeyboardShortCutEntry {
  int32_t Key;
  uint8_t Mode;
};

// Declares in group "shortcuts" the default text of every action; a value loaded before stays.
// Runs at start-up before the settings are loaded.
void RegisterShortcutDefaults(TConfigHandler& config);

// The action's settings key: its enumeration name in lower case ("ksundo").
std::string ShortcutKeyName(TKeyboardShortCutType action);
// Up to two modifier words and a key name separated by "+"; a third separator raises
// "Invalid Shortcut found". A second modifier counts only as "SHORTCUTMODE_CONTROL" after
// "SHORTCUTMODE_SHIFT".
void ParseShortcutText(const std::string& text, int32_t& key, uint8_t& mode);
// A single character other than "+" and "-" is its own code; "F1" to "F12" and the
// "SETTING_SHORTCUT_…" words are listed; any other name is 0, a key never pressed.
int32_t KeyNameToCode(const std::string& name);
// The numeric-pad plus (107) and minus (109) become the main keys (187, 189).
TKeyboardShortCutEntry NormalizeShortcutKey(int32_t key, uint8_t mode);
// Shift 1, Control 2, Alt 8. Caps Lock (4) is never added: its state is not known on every
// desktop, so only a caller that knows it passes it to IsShortcutPressed.
uint32_t GetShortcutModifierFlags(TShiftState shift);

class TKeyboardShortCutHandler {
public:
  // The table from the settings as they are now; every action's setting must exist.
  explicit TKeyboardShortCutHandler(TConfigHandler& config);

  // The process-wide handler, built from the process-wide settings store on first use.
  static TKeyboardShortCutHandler& GetInstance();

  static TKeyboardShortCutEntry LoadShortcut(TConfigHandler& config,
                                             TKeyboardShortCutType action);

  TKeyboardShortCutEntry GetEntry(TKeyboardShortCutType action) const;
  // Caps Lock toggled on turns Shift over; Alt with Control or Shift matches no action.
  bool IsShortcutPressed(TKeyboardShortCutType action, int32_t key, uint32_t flags) const;
  // The key alone, whatever the modifiers.
  bool IsShortcutKey(TKeyboardShortCutType action, int32_t key) const;
  // The key plus scShift, scCtrl, scAlt of the mode; 0 for ksNone and for a key code above 255.
  uint16_t ShortcutToShortCutValue(TKeyboardShortCutType action) const;

private:
  std::array<TKeyboardShortCutEntry, KeyboardShortCutTypeCount> Entries;
};
