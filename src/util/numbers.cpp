/*
 * Reads numbers in two steps: a scan checks that the entire text has the accepted form, then
 * std::from_chars converts it and the range is tested. The scan comes first because from_chars
 * stops at the first character it cannot use and would accept trailing text.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the run of digits from at.
size_t Digits(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsDigit(text[end])) end++;
  return end - at;
}

}  // namespace

NumberResult ParseInteger(std::string_view text, long long min, long long max, long long& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t start = negative ? 1 : 0;
  if (text.size() == start || Digits(text, start) != text.size() - start)
    return NumberResult::Malformed;
  // Decided by the sign alone: "-0" is out of range for 0 to 10.
  if (negative && min >= 0) return NumberResult::OutOfRange;
  long long number = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), number);
  // On overflow from_chars leaves number at 0, which may lie within the range, so the error code
  // must be tested too.
  if (result.ec == std::errc::result_out_of_range || number < min || number > max)
    return NumberResult::OutOfRange;
  value = number;
  return NumberResult::Ok;
}

bool ParseInt(std::string_view text, int min, int max, int& value) {
  long long number = 0;
  if (ParseInteger(text, min, max, number) != NumberResult::Ok) return false;
  value = static_cast<int>(number);
  return true;
}

NumberResult ParseDecimal(std::string_view text, double min, double max, double& value,
                          bool exponent) {
  const bool negative = !text.empty() && text[0] == '-';
  size_t at = negative ? 1 : 0;
  size_t digits = Digits(text, at);
  at += digits;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction = Digits(text, at + 1);
    digits += fraction;
    at += 1 + fraction;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, while ".", "inf" and
  // "nan" stop here.
  if (digits == 0) return NumberResult::Malformed;
  if (exponent && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t sign = at + 1 < text.size() && (text[at + 1] == '+' || text[at + 1] == '-') ? 1 : 0;
    const size_t power = Digits(text, at + 1 + sign);
    if (power == 0) return NumberResult::Malformed;
    at += 1 + sign + power;
  }
  // Without exponent, the "e" of "1e3" is left over and refused here; from_chars would take it.
  if (at != text.size()) return NumberResult::Malformed;
  if (negative && min >= 0) return NumberResult::OutOfRange;
  double number = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), number);
  if (result.ec == std::errc::result_out_of_range || !std::isfinite(number) || number < min ||
      number > max)
    return NumberResult::OutOfRange;
  value = number;
  return NumberResult::Ok;
}

std::string FormatShortest(double value) {
  char text[32];
  // to_chars writes no terminating zero, so result.ptr marks the end; a double's shortest form
  // fits in 32 characters.
  const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
  return std::string(text, result.ptr);
}
