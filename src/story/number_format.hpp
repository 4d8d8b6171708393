#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvane {

// The number forms of episode scripts. Surrounding white space is allowed in all of them.

// Optional sign, digits with an optional "." and fraction, optional exponent; "," is a
// thousands separator inside the whole part and ignored. The point is the separator on every
// device. Infinity and NaN texts are not decimals; a value beyond the float range is none.
std::optional<float> ParseDecimal(std::string_view text);

// The same in the device's number format: with a "," decimal separator the point is no
// separator at all ("2.5" does not read) and the thousands separator is a (no-break) space.
std::optional<float> ParseLocalDecimal(std::string_view text, char decimalSeparator);

// Optional sign and digits within the 32-bit range.
std::optional<int32_t> ParseInteger(std::string_view text);

}  // namespace morvane
