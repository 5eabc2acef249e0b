// The codes and texts of the packet protocol's exception.
#include "network/QGN_Exception.h"

namespace {

// Index = code - 1. Texts with %d carry the error number.
constexpr const char* QGN_TEXTS[] = {
    "netcode parse error",
    "string length exceeds maximum!",
    "invalid string length",
    "invalid packet stream size",
    "stream length exceeds maximum!",
    "invalid stream length",
    "invalid list fieldcount",
    "invalid map fieldcount",
    "invalid field type",
    "message class already registered",
    "field id already registered",
    "field id not found",
    "invalid field cast",
    "invalid field id",
    "invalid message type",
    "received invalid message",
    "could not create socket (%d)",
    "server not found (%d)",
    "could not connect (%d)",
    "server closed connection (%d)",
    "server does not respond (%d)",
    "general server error",
    "connection lost (%d)",
    "invalid server sign",
    "invalid server version",
    "not connected",
    "packet exceeding max size",
    "Bind Failed (%d)",
    "Listen Failed (%d)",
    "invalid packet",
    "connection timed out",
    "message class handler already registered",
    "invalid message id (%d)",
    "result message differs from specification",
    "login failed",
    "entry not found",
};

// Follows the table's length, so a text appended at the end extends the range of valid codes by
// itself; inserting one in the middle would shift the codes after it.
constexpr int QGN_CODE_COUNT = sizeof QGN_TEXTS / sizeof QGN_TEXTS[0];

}  // namespace

// Code 0 and codes past the table's end get the general text, so the index below stays within the
// table. Code 19 with error number 111 gives "could not connect (111)"; code 26 has no mark, so
// its text is returned unchanged and the number is ignored.
std::string GetQGNExceptionText(uint8_t code, int32_t errorNumber) {
  if (code < 1 || code > QGN_CODE_COUNT) return "unknown netcode exception";
  const std::string text = QGN_TEXTS[code - 1];
  const auto mark = text.find("%d");
  if (mark == std::string::npos) return text;
  return text.substr(0, mark) + std::to_string(errorNumber) + text.substr(mark + 2);
}

// The base receives the finished text, while code and number are kept as given, even for a code
// outside the table.
EQGNException::EQGNException(uint8_t code, int32_t errorNumber)
    : EKorvane(GetQGNExceptionText(code, errorNumber)), Code(code), ErrorNumber(errorNumber) {}
