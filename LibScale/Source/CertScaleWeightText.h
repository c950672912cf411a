#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zarn {
namespace sco {

// Helpers shared by the certified-scale protocols.
namespace certScaleText {

// "Buffer: " trace of one byte: its value in hexadecimal, ", " and the byte.
std::string byteTrace(unsigned char byte);

// A plain decimal text (optional sign, digits, at most one point, at least
// one digit, nothing else) as whole grams: kilograms times 1000, or pounds
// times 453.59237, truncated toward zero. Exact, in integer arithmetic; false
// for any other text or grams outside the 32-bit range.
bool decimalToGrams(const std::string& text, bool pounds, int& grams);

// Pounds as grams rounded to a multiple of 5 (a negative remainder is kept).
int roundToFiveGrams(int grams);

// The weight of an STX message of the simple poll protocols, from its length
// check on: kilograms with the point at byte 3, pounds with it at byte 4.
// Logs its errors under the component; false when nothing is to be reported.
bool decodeStxWeight(const std::string& message, const char* component, bool debugLogs, int& grams);

// The bytes of a reply before its first carriage return.
std::string textBeforeCr(const std::vector<unsigned char>& reply);

// The whole grams of a digit field that starts at byte begin of a reply and
// runs while digits, blanks or the separator follow; separator and blanks are
// skipped. Logs its errors (too many digits, no digit) under the component;
// false when no weight is to be reported.
bool decodeDigitField(const std::vector<unsigned char>& reply, std::size_t begin, char separator,
                      const char* component, bool debugLogs, int& grams);

// Formatted-stream reading of an integer: blanks skipped, an optional sign,
// digits up to the first non-digit. False when no number begins the text.
bool streamInteger(const std::string& text, int& value);

} // namespace certScaleText
} // namespace sco
} // namespace zarn
