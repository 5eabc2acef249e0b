// Numbers as text the way files, settings and XML carry them: '.' as the only decimal point,
// no thousands separator, whatever the user's locale.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/KorvaneException.h"

// Text that is not a number: "\"<text>\" is an invalid integer" / "... is an invalid float".
class EConvertError : public EKorvane {
public:
  using EKorvane::EKorvane;
};

std::string IntToStr(int64_t value);

// Optional sign and decimal digits within the 32-bit range; anything else raises EConvertError.
int32_t StrToInt(const std::string& text);
bool TryStrToInt(const std::string& text, int32_t& value);

// The general format with 15 significant digits: fixed notation without trailing zeros for
// decimal exponents from -5 to 14 (2, 0.5, 0.00001), else mantissa, "E" and exponent (1.5E20,
// 1E-6). Not-a-number and infinities give "NAN", "INF" and "-INF".
std::string FloatToStr(double value);

// Scientific notation as Pascal writes it: `digits` significant digits, an upper-case 'E', the
// exponent's sign and at least three exponent digits: 1.00000000000000E+000 for 15 digits.
// Not-a-number and infinities give "NAN", "INF" and "-INF".
std::string FloatToStrExponent(double value, int digits);

// Optional sign, digits with an optional '.', optional exponent with E or e. Tabs, CR and LF
// around the number are ignored; a blank anywhere makes the text invalid.
double StrToFloat(const std::string& text);
bool TryStrToFloat(const std::string& text, double& value);
