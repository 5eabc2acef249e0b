// Shortcut defaults, parsing of shortcut texts and the key test of the key handlers.
#include "foundation/KeyboardShortcuts.h"

#include "foundation/Config.h"
#include "foundation/KorvaneException.h"


namespace {

// Turns configured shortcut texts into pairs of key code and modifier mode, then tests key presses
// against them. RegisterShortcutDefaults supplies the default texts under lower-case action names;
// the handler's constructor asks the configuration for each action's text, splits it with
// ParseShortcutText and stores the result by action ordinal. The shared handler does this once,
// when GetInstance first runs, so defaults have to be registered before that. Number pad plus and
// minus are folded into the main keys both when storing and when testing, which lets either key
// trigger the same action.
const char* const ShortcutGroup = "shortcuts";

// The enumeration names, in ordinal order.
const char* const ActionNames[KeyboardShortCutTypeCount] = {
    "ksNone",
    "ksDefaultSpecialHighlight",
    "ksDefaultPlatformHighlight",
    "ksRepairSpecialHighlight",
    "ksTriangleHighlight",
    "ksTriangleHighlightTemp",
    "ksZoomIn",
    "ksZoomOut",
    "ksZoomMode",
    "ksSelectMode",
    "ksAlignTool",
    "ksZQCreateNode",
    "ksZQCreateLink",
    "ksZQCreateFace",
    "ksScreenShotToClipboard",
    "ksPlatformInfoDialog",
    "ksCollisionControl",
    "ksTranslatePart",
    "ksRotatePart",
    "ksRotatePartX",
    "ksRotatePartY",
    "ksRotatePartZ",
    "ksRotatePartCounterwiseX",
    "ksRotatePartCounterwiseY",
    "ksRotatePartCounterwiseZ",
    "ksScalePart",
    "ksTriangleReduction",
    "ksUndo",
    "ksRedo",
    "ksZQAutoSnap",
    "ksDuplicatePart",
    "ksContextarea",
    "ksArrangePart",
    "ksHideSelectedParts",
    "ksShowSelectedParts",
    "ksDefaultColorTexture",
    "ksNewProject",
    "ksOpenProject",
    "ksSaveProject",
    "ksRepairSelectFaces",
    "ksRepairSelectSurfaces",
    "ksRepairSelectShells",
    "ksRepairDeselect",
    "ksRepairHideSelection",
    "ksRepairShowAll",
    "ksNextOrientation",
    "ksPreviousOrientation",
    "ksTranslatePlusX",
    "ksTranslateMinusX",
    "ksTranslatePlusY",
    "ksTranslateMinusY",
    "ksTranslatePlusZ",
    "ksTranslateMinusZ",
    "ksTranslateUp",
    "ksTranslateDown",
    "ksTranslateLeft",
    "ksTranslateRight",
    "ksTranslateBack",
    "ksTranslateFront",
    "ksDeletePart",
    "ksZQDeleteElement",
    "ksZQDeleteFragment",
    "ksZQDeleteContour",
    "ksDeleteSlice",
    "ksDeleteMeasuring",
    "ksDeleteTest",
    "ksRepairDeleteFaces",
    "ksDeleteSupportEntity",
    "ksRepairExpandSelection",
    "ksRepairShrinkSelection",
    "ksColorTexturePaintFaces",
    "ksColorTexturePaintSurfaces",
    "ksColorTexturePaintShells",
    "ksColorTexturePipette",
    "ksEasySupportBar",
    "ksEasySupportPolyline",
    "ksEasySupportVolume",
    "ksEasySupportAnchorAdd",
    "ksEasySupportAnchorRemove",
    "ksEasySupportNext",
    "ksEasySupportPrev",
    "ksEasySupportHighlight",
    "ksEasySupportHighlightTemp",
    "ksSelectAll",
    "ksInvertSelection",
    "ksPutPartOnPlatform",
    "ksDefaultShowPlatform",
    "ksEasySupportShowPlatform",
    "ksEasySupportShowAnchors",
    "ksDefaultShowPartNames",
    "ksDefaultShowEdges",
    "ksDefaultShowBackfaces",
    "ksDeleteLabeling",
    "ksGlobalDelete",
    "ksOutboxMinimization"
};

// Key has to equal what ShortcutKeyName returns for the action, or the handler never asks for the
// row; Text is in the form ParseShortcutText reads.
struct DefaultShortcut {
  const char* Key;
  const char* Text;
};

// In registration order. "ksshowruler" belongs to no action.
const DefaultShortcut DefaultShortcuts[] = {
    {"ksglobaldelete", "SETTING_SHORTCUT_DELETE"},
    {"ksdeletepart", "SETTING_SHORTCUT_DELETE"},
    {"kszqdeleteelement", "SETTING_SHORTCUT_DELETE"},
    {"kszqdeletefragment", "SETTING_SHORTCUT_DELETE"},
    {"kszqdeletecontour", "SETTING_SHORTCUT_DELETE"},
    {"ksdeleteslice", "SETTING_SHORTCUT_DELETE"},
    {"ksdeletemeasuring", "SETTING_SHORTCUT_DELETE"},
    {"ksdeletetest", "SETTING_SHORTCUT_DELETE"},
    {"ksrepairdeletefaces", "SETTING_SHORTCUT_DELETE"},
    {"ksdeletesupportentity", "SETTING_SHORTCUT_DELETE"},
    {"ksdeletelabeling", "SETTING_SHORTCUT_DELETE"},
    {"ksdefaultspecialhighlight", "H"},
    {"ksrepairspecialhighlight", "H"},
    {"kseasysupporthighlighttemp", "H"},
    {"ksdefaultplatformhighlight", "P"},
    {"kstrianglehighlight", "SHORTCUTMODE_CONTROL + G"},
    {"kstrianglehighlighttemp", "G"},
    {"ksshowruler", "SHORTCUTMODE_CONTROL + F"},
    {"kszoomin", "Q"},
    {"kszoomout", "A"},
    {"kszoommode", "F2"},
    {"ksselectmode", "F3"},
    {"ksaligntool", "F7"},
    {"ksrepairselectshells", "F7"},
    {"kscolortexturepaintshells", "F7"},
    {"kseasysupportanchoradd", "F7"},
    {"kszqcreatenode", "F4"},
    {"kseasysupportbar", "F4"},
    {"kszqcreatelink", "F5"},
    {"ksplatforminfodialog", "F5"},
    {"ksrepairselectfaces", "F5"},
    {"kscolortexturepaintfaces", "F5"},
    {"kseasysupportpolyline", "F5"},
    {"kszqcreateface", "F6"},
    {"ksrepairselectsurfaces", "F6"},
    {"kscolortexturepaintsurfaces", "F6"},
    {"kseasysupportvolume", "F6"},
    {"ksscreenshottoclipboard", "SHORTCUTMODE_CONTROL + C"},
    {"kscollisioncontrol", "SHORTCUTMODE_CONTROL + K"},
    {"kstranslatepart", "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + M"},
    {"ksrotatepart", "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL+ R"},
    {"ksrotatepartx", "X"},
    {"ksrotateparty", "Y"},
    {"ksrotatepartz", "Z"},
    {"ksrotatepartcounterwisex", "SHORTCUTMODE_SHIFT + X"},
    {"ksrotatepartcounterwisey", "SHORTCUTMODE_SHIFT + Y"},
    {"ksrotatepartcounterwisez", "SHORTCUTMODE_SHIFT + Z"},
    {"ksscalepart", "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL+ S"},
    {"kstrianglereduction", "SHORTCUTMODE_CONTROL + T"},
    {"ksundo", "SHORTCUTMODE_CONTROL + Z"},
    {"ksredo", "SHORTCUTMODE_CONTROL + Y"},
    {"kszqautosnap", "SHORTCUTMODE_CONTROL + A"},
    {"ksselectall", "SHORTCUTMODE_CONTROL + A"},
    {"ksduplicatepart", "SHORTCUTMODE_CONTROL + X"},
    {"kscontextarea", "F10"},
    {"ksarrangepart", "SHORTCUTMODE_CONTROL + Q"},
    {"kshideselectedparts", "SHORTCUTMODE_CONTROL + H"},
    {"kseasysupporthighlight", "SHORTCUTMODE_CONTROL + H"},
    {"ksshowselectedparts", "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + H"},
    {"ksdefaultcolortexture", "SHORTCUTMODE_CONTROL + M"},
    {"ksnewproject", "SHORTCUTMODE_CONTROL + N"},
    {"ksopenproject", "SHORTCUTMODE_CONTROL + O"},
    {"ksrepairdeselect", "F8"},
    {"kscolortexturepipette", "F8"},
    {"kseasysupportanchorremove", "F8"},
    {"ksrepairhideselection", "I"},
    {"ksrepairshowall", "V"},
    {"ksnextorientation", "SETTING_SHORTCUT_SPACE"},
    {"kspreviousorientation", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_SPACE"},
    {"kstranslateplusx", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_RIGHT"},
    {"kstranslateminusx", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_LEFT"},
    {"kstranslateplusy", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_UP"},
    {"kstranslateminusy", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_DOWN"},
    {"kstranslateplusz", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_PRIOR"},
    {"kstranslateminusz", "SHORTCUTMODE_SHIFT + SETTING_SHORTCUT_NEXT"},
    {"kstranslateup", "SETTING_SHORTCUT_UP"},
    {"kstranslatedown", "SETTING_SHORTCUT_DOWN"},
    {"kstranslateleft", "SETTING_SHORTCUT_LEFT"},
    {"kstranslateright", "SETTING_SHORTCUT_RIGHT"},
    {"kstranslateback", "SETTING_SHORTCUT_PRIOR"},
    {"kstranslatefront", "SETTING_SHORTCUT_NEXT"},
    {"ksrepairexpandselection", "SETTING_SHORTCUT_PLUS"},
    {"ksrepairshrinkselection", "SETTING_SHORTCUT_MINUS"},
    {"kseasysupportnext", "N"},
    {"kseasysupportprev", "B"},
    {"ksinvertselection", "SHORTCUTMODE_CONTROL + I"},
    {"ksputpartonplatform", "SHORTCUTMODE_CONTROL + SETTING_SHORTCUT_DOWN"},
    {"ksdefaultshowplatform", "SHORTCUTMODE_CONTROL + P"},
    {"kseasysupportshowplatform", "SHORTCUTMODE_CONTROL + P"},
    {"kseasysupportshowanchors", "SHORTCUTMODE_CONTROL + W"},
    {"ksdefaultshowpartnames", "SHORTCUTMODE_CONTROL + L"},
    {"ksdefaultshowedges", "SHORTCUTMODE_CONTROL + E"},
    {"ksdefaultshowbackfaces", "SHORTCUTMODE_CONTROL + B"},
    {"ksoutboxminimization", "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL + O"},
    {"kssaveproject", "SHORTCUTMODE_CONTROL + S"},
};

struct NamedKey {
  const char* Name;
  int32_t Code;
};

// The codes are Windows virtual-key codes. Names are matched exactly, including letter case.
const NamedKey NamedKeys[] = {
    {"SETTING_SHORTCUT_SPACE", 32}, {"SETTING_SHORTCUT_PRIOR", 33},
    {"SETTING_SHORTCUT_NEXT", 34},  {"SETTING_SHORTCUT_LEFT", 37},
    {"SETTING_SHORTCUT_UP", 38},    {"SETTING_SHORTCUT_RIGHT", 39},
    {"SETTING_SHORTCUT_DOWN", 40},  {"SETTING_SHORTCUT_DELETE", 46},
    {"SETTING_SHORTCUT_PLUS", 187}, {"SETTING_SHORTCUT_MINUS", 189},
};

constexpr int32_t KeyF1 = 112;
constexpr int32_t KeyNumPadPlus = 107;
constexpr int32_t KeyNumPadMinus = 109;
// This and KeyMinus have to stay equal to the PLUS and MINUS rows of NamedKeys, because
// NormalizeKey maps the number pad keys onto them.
constexpr int32_t KeyPlus = 187;
constexpr int32_t KeyMinus = 189;

// Characters 0 to 32 removed at both ends.
std::string Trim(const std::string& text) {
  // Bytes are compared as unsigned so that those from 128 up are not taken for negative and cut
  // away. If no character above 32 is found, first reaches last and the result is empty.
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
  return text.substr(first, last - first);
}

// Applied to stored and pressed keys alike: a press of 107 becomes 187 and so matches an entry
// made from SETTING_SHORTCUT_PLUS.
int32_t NormalizeKey(int32_t key) {
  if (key == KeyNumPadPlus) return KeyPlus;
  if (key == KeyNumPadMinus) return KeyMinus;
  return key;
}

}  // namespace

void RegisterShortcutDefaults(TConfigHandler& config) {
  for (const DefaultShortcut& row : DefaultShortcuts)
    config.RegisterDefault(ShortcutGroup, row.Key, row.Text);
}

// The ordinal indexes the table directly, so action has to be below KeyboardShortCutTypeCount.
// ksZoomIn gives "kszoomin", the form used as Key in DefaultShortcuts.
std::string ShortcutKeyName(TKeyboardShortCutType action) {
  std::string name = ActionNames[action];
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// Cuts off up to two modifiers at the plus signs and takes what remains as the key.
// "SHORTCUTMODE_SHIFT + SHORTCUTMODE_CONTROL+ R" leaves " R", which gives key 82 and mode
// ShortcutModeControlShift. Text without a plus, such as "F7", gives 118 and no modifier. When a
// third separator makes it throw, key and mode are still unchanged.
void ParseShortcutText(const std::string& text, int32_t& key, uint8_t& mode) {
  std::string rest = text;
  std::string modifiers[2];
  int taken = 0;
  // A "+" in first place is no separator: it is the key itself.
  for (size_t plus = rest.find('+'); plus != std::string::npos && plus > 0;
       plus = rest.find('+')) {
    if (taken == 2) throw EKorvane("Invalid Shortcut found");
    modifiers[taken++] = rest.substr(0, plus);
    rest.erase(0, plus + 1);
  }
  // The spaces around a plus stay in the pieces, so they have to go before the exact comparisons
  // below.
  const std::string first = Trim(modifiers[0]);
  const std::string second = Trim(modifiers[1]);
  key = KeyNameToCode(rest);
  mode = ShortcutModeNone;
  if (first == "SHORTCUTMODE_CONTROL")
    mode = ShortcutModeControl;
  else if (first == "SHORTCUTMODE_SHIFT")
    mode = ShortcutModeShift;
  else if (first == "SHORTCUTMODE_ALT")
    mode = ShortcutModeAlt;
  // The pair counts only as shift followed by control. In the reverse order, or with any other
  // second modifier, the first one alone sets the mode.
  if (second == "SHORTCUTMODE_CONTROL" && mode == ShortcutModeShift)
    mode = ShortcutModeControlShift;
}

// Tries a single character first, then F1 to F12, then the names in NamedKeys, and gives 0 when
// nothing fits. Letter case matters throughout: "H" gives 72, "h" gives 104.
int32_t KeyNameToCode(const std::string& name) {
  const std::string trimmed = Trim(name);
  // A bare sign is left out because its character code is not its key code: "+" is character 43,
  // while the key is 187.
  if (trimmed.size() == 1 && trimmed != "+" && trimmed != "-")
    return static_cast<unsigned char>(trimmed[0]);
  // The function keys have consecutive codes, so F10 gives 112 + 10 - 1 = 121.
  for (int32_t number = 1; number <= 12; ++number)
    if (trimmed == "F" + std::to_string(number)) return KeyF1 + number - 1;
  for (const NamedKey& named : NamedKeys)
    if (trimmed == named.Name) return named.Code;
  return 0;
}

TKeyboardShortCutEntry NormalizeShortcutKey(int32_t key, uint8_t mode) {
  return {NormalizeKey(key), mode};
}

// The result never holds ShortcutFlagCapsLock; a caller that wants caps lock considered in
// IsShortcutPressed has to add that flag itself.
uint32_t GetShortcutModifierFlags(TShiftState shift) {
  uint32_t flags = 0;
  if (shift & ssShift) flags |= ShortcutFlagShift;
  if (shift & ssCtrl) flags |= ShortcutFlagControl;
  if (shift & ssAlt) flags |= ShortcutFlagAlt;
  return flags;
}

TKeyboardShortCutHandler::TKeyboardShortCutHandler(TConfigHandler& config) {
  // ksNone is not looked up in the configuration: it gets key 0 directly and the loop starts after
  // it.
  Entries[ksNone] = {0, ShortcutModeNone};
  for (int action = ksNone + 1; action < KeyboardShortCutTypeCount; ++action)
    Entries[action] = LoadShortcut(config, static_cast<TKeyboardShortCutType>(action));
}

TKeyboardShortCutHandler& TKeyboardShortCutHandler::GetInstance() {
  // Built at the first call, with concurrent first calls waiting for it. If the constructor throws
  // because of an invalid text, the next call tries again; once built, later configuration changes
  // do not reach the entries.
  static TKeyboardShortCutHandler handler(ConfigHandler());
  return handler;
}

TKeyboardShortCutEntry TKeyboardShortCutHandler::LoadShortcut(TConfigHandler& config,
                                                              TKeyboardShortCutType action) {
  int32_t key = 0;
  uint8_t mode = ShortcutModeNone;
  ParseShortcutText(config.GetString(ShortcutGroup, ShortcutKeyName(action)), key, mode);
  return NormalizeShortcutKey(key, mode);
}

TKeyboardShortCutEntry TKeyboardShortCutHandler::GetEntry(TKeyboardShortCutType action) const {
  return Entries[action];
}

// Reduces the flags to one mode and requires both key and mode to match exactly, so control with H
// does not trigger an action set to plain H. Two actions with the same shortcut both answer true;
// which one applies is up to the caller.
bool TKeyboardShortCutHandler::IsShortcutPressed(TKeyboardShortCutType action, int32_t key,
                                                 uint32_t flags) const {
  // Caps lock inverts shift, as it does for typed letters: with caps lock on, plain X counts as
  // shift with X, and shift with X as X alone.
  const bool shift = ((flags & ShortcutFlagShift) != 0) != ((flags & ShortcutFlagCapsLock) != 0);
  const bool control = (flags & ShortcutFlagControl) != 0;
  const bool alt = (flags & ShortcutFlagAlt) != 0;
  uint8_t mode;
  // Without alt the four combinations of control and shift each have a mode; alt has one only on
  // its own, and together with another modifier it matches nothing.
  if (!alt)
    mode = control && shift ? ShortcutModeControlShift
           : shift          ? ShortcutModeShift
           : control        ? ShortcutModeControl
                            : ShortcutModeNone;
  else if (!control && !shift)
    mode = ShortcutModeAlt;
  else
    return false;
  const TKeyboardShortCutEntry& entry = Entries[action];
  return entry.Key == NormalizeKey(key) && entry.Mode == mode;
}

// Ignores the modifiers: for an entry of control and G, key 71 alone is enough.
bool TKeyboardShortCutHandler::IsShortcutKey(TKeyboardShortCutType action, int32_t key) const {
  return Entries[action].Key == NormalizeKey(key);
}

// Packs the entry into one 16-bit value, the key code in the low byte with the modifier flags
// combined onto it by OR.
uint16_t TKeyboardShortCutHandler::ShortcutToShortCutValue(TKeyboardShortCutType action) const {
  if (action == ksNone) return 0;
  const TKeyboardShortCutEntry& entry = Entries[action];
  // A code above 255 would reach into the bits above the low byte.
  if (entry.Key < 0 || entry.Key > 255) return 0;
  uint16_t value = static_cast<uint16_t>(entry.Key);
  switch (entry.Mode) {
    case ShortcutModeShift: value |= scShift; break;
    case ShortcutModeControl: value |= scCtrl; break;
    case ShortcutModeAlt: value |= scAlt; break;
    case ShortcutModeControlShift: value |= scShift | scCtrl; break;
    // ShortcutModeNone adds nothing, so the value is the bare key code.
    default: break;
  }
  return value;
}
