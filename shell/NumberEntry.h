// Numbers typed by the user into the program's fields. A comma counts as the decimal point, and
// a field takes only a number within the range its action can use: any other text is refused
// with the field's message, never replaced by a default that the user did not see.
#pragma once

#include "foundation/NumberRange.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;

// Shows the message as an error with the single button OK and puts the focus back on the field.
void RefuseNumberField(QLineEdit* edit, const std::string& message);

// The refusal of a number above the range: "too large", naming the most the field takes in
// the user's unit (unitFactor millimetres to the unit; unit its name, none for a plain number),
// cut down to six digits so that the number named is itself taken. Without an upper bound above
// zero the refusal names none.
std::string TooLargeMessage(const std::string& caption, const TNumberRange& range,
                            double unitFactor = 1.0, const std::string& unit = "");

// Reads a field for an action: its number times the unit factor, or, for refused text, the
// message (RefuseNumberField) and nothing.
std::optional<double> ReadNumberField(QLineEdit* edit, const TNumberRange& range,
                                      const std::string& message, double unitFactor = 1.0);

// Shows beside the field that a typed character was not taken: a field whose key filter drops
// what no number of it is written with (an exponent's "e" among them) never drops it without a
// word.
void ShowCharacterRefused(QLineEdit* edit);

// The same for every character that the field's validator drops.
void ShowCharactersRefusedByValidator(QLineEdit* edit);

// For a field whose value takes effect as the user types (the caller applies only what
// ReadNumberText accepts): when the user has left the field or pressed Return on refused text,
// the message is shown, from the event loop, and the field gets back the text of the value that
// is in effect.
void RefuseWhenLeft(QLineEdit* edit, std::function<bool()> accepted,
                    std::function<std::string()> message, std::function<QString()> textInEffect);
