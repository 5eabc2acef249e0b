// The one routine through which korvane shows modal messages: errors, warnings and questions,
// with captions and buttons in the program's language.
#pragma once

#include "foundation/ModalResults.h"

#include <cstdint>
#include <functional>
#include <string>

// Dialog types.
inline constexpr uint8_t mtWarning = 0;
inline constexpr uint8_t mtError = 1;
inline constexpr uint8_t mtInformation = 2;
inline constexpr uint8_t mtConfirmation = 3;

// Button bits; bits 12 to 15 add nothing.
inline constexpr uint16_t mbYes = 1u << 0;
inline constexpr uint16_t mbNo = 1u << 1;
inline constexpr uint16_t mbOK = 1u << 2;
inline constexpr uint16_t mbCancel = 1u << 3;
inline constexpr uint16_t mbAbort = 1u << 4;
inline constexpr uint16_t mbRetry = 1u << 5;
inline constexpr uint16_t mbIgnore = 1u << 6;
inline constexpr uint16_t mbAll = 1u << 7;
inline constexpr uint16_t mbNoToAll = 1u << 8;
inline constexpr uint16_t mbYesToAll = 1u << 9;
inline constexpr uint16_t mbHelp = 1u << 10;
inline constexpr uint16_t mbClose = 1u << 11;


// Modal; any type beyond 3 shows a dialog without symbol.
int32_t ShowMessageDialog(const std::string& text, uint8_t dialogType, uint16_t buttons);

// Answers the dialogs in place of the user (tests, scripted runs); an empty handler shows
// them again.
using TMessageDialogHandler =
    std::function<int32_t(const std::string& text, uint8_t dialogType, uint16_t buttons)>;
void SetMessageDialogHandler(TMessageDialogHandler handler);

// The translation with its "%s" replaced by the arguments in order.
std::string FormatTranslation(const std::string& key, std::initializer_list<std::string> args);
// The text with its "%s" replaced by the arguments in order. An argument names something from
// outside (a file, a part, a lock holder) and goes in on one line, isolated where anything
// right to left is in play (IsolatedText), and then after the mark of the direction of its
// line's own words where it opens the line; anything else it holds, a "%s" too, is kept as it is.
std::string FormatText(std::string text, std::initializer_list<std::string> args);
