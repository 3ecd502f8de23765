// The one reading of whole and decimal numbers from text, and the one way of writing a double
// back, shared by the config file, the protocol and the library's options.
#ifndef TIRAVANE_NUMBERS_H
#define TIRAVANE_NUMBERS_H

#include <string>
#include <string_view>

enum class NumberResult { Ok, Malformed, OutOfRange };

// A whole number: decimal digits, leading zeros allowed, with a leading "-" only where min is
// negative (before a range of non-negative numbers a "-" makes the number out of range); no "+",
// no blanks, nothing after it. value is written only on Ok.
NumberResult ParseInteger(std::string_view text, long long min, long long max, long long& value);
// The same for an int; true only on Ok.
bool ParseInt(std::string_view text, int min, int max, int& value);

// A decimal: digits with at most one point among them, a leading "-" as for ParseInteger, and,
// when exponent is true, an exponent ("e" or "E", an optional sign, digits). Never NaN or an
// infinity. value is written only on Ok.
NumberResult ParseDecimal(std::string_view text, double min, double max, double& value,
                          bool exponent = false);

// The shortest text that reads back as the same double, independent of the locale.
std::string FormatShortest(double value);

#endif
