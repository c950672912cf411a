/*
 * Decoding shared by the certified-scale protocols. textBeforeCr frames CR-ended replies, and
 * decodeStxWeight checks an STX message's length and point position before passing its text to
 * decimalToGrams; roundToFiveGrams then snaps pound results. decodeDigitField reads fixed-position
 * digit fields of byte replies. All arithmetic stays in integers: decimalToGrams keeps every digit
 * in one 64-bit value and scales it in 128-bit arithmetic, so no floating-point rounding enters a
 * reported weight.
 */
#include "LibScale/Source/CertScaleWeightText.h"

#include <climits>
#include <sstream>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {
namespace certScaleText {

namespace {
// More digits than this cannot give grams of a 32-bit value.
const std::size_t MaxDecimalDigits = 18;
// More digits than this cannot be grams of a 32-bit value.
const int MaxWeightDigits = 9;
const unsigned char CR = 0x0D;
} // namespace

std::string byteTrace(unsigned char byte)
{
    std::ostringstream text;
    // Hexadecimal without a prefix, so byte 0x41 starts its trace with "41, ".
    text << std::hex << static_cast<int>(byte) << ", " << logText(std::string(1, static_cast<char>(byte)));
    return text.str();
}

bool decimalToGrams(const std::string& text, bool pounds, int& grams)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long digits = 0; // all digits as one integer
    std::size_t count = 0;
    std::size_t fractionDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '.' && !point)
        {
            point = true;
        }
        else if (c >= '0' && c <= '9')
        {
            // Leading zeros of the whole part neither count toward MaxDecimalDigits nor change
            // digits; after the point every zero counts, since it shifts the scale.
            if (digits == 0 && c == '0' && !point)
            {
                continue; // leading zeros of the whole part
            }
            // Eighteen digits stay below 10^18, inside 64 bits.
            if (++count > MaxDecimalDigits)
            {
                return false;
            }
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            fractionDigits += point ? 1 : 0;
        }
        else
        {
            return false;
        }
    }
    // At least one digit, leading zeros included.
    if (text.find_first_of("0123456789") == std::string::npos)
    {
        return false;
    }
    // grams = digits / 10^fractionDigits * factor, factor 1000 or 453.59237.
    unsigned __int128 numerator = digits;
    unsigned __int128 denominator = 1;
    for (std::size_t k = 0; k < fractionDigits; ++k)
    {
        denominator *= 10;
    }
    if (pounds)
    {
        numerator *= 45359237u;
        denominator *= 100000u;
    }
    else
    {
        numerator *= 1000u;
    }
    // Truncates toward zero: "1.250" kg gives 1250000/1000 = 1250 g, and "2.00" lb gives
    // 200*45359237/10^7 = 907 g. The 128-bit product of up to 18 digits and 45359237 cannot
    // overflow.
    const unsigned __int128 magnitude = numerator / denominator;
    if (magnitude > static_cast<unsigned __int128>(INT_MAX))
    {
        return false;
    }
    grams = negative ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
    return true;
}

int roundToFiveGrams(int grams)
{
    // C++ gives the remainder the sign of grams, so only non-negative values are rounded: 907
    // becomes 905 and 908 becomes 910.
    const int remainder = grams % 5;
    if (remainder == 3 || remainder == 4)
    {
        return grams + 5 - remainder;
    }
    if (remainder == 1 || remainder == 2)
    {
        return grams - remainder;
    }
    return grams;
}

bool decodeStxWeight(const std::string& message, const char* component, bool debugLogs, int& grams)
{
    if (message.size() <= 6)
    {
        SCO_LOG(component, ERROR) << "Unexpected data length: " << logText(message) << ", " << message.size()
                                  << " bytes";
        return false;
    }
    bool pounds = false;
    // Byte 0 is STX, so STX "12.345" has its point at byte 3 (kilograms) and STX "123.45" has it
    // at byte 4 (pounds).
    if (message[3] == '.')
    {
        pounds = false;
    }
    else if (message[4] == '.')
    {
        pounds = true;
        SCO_LOG(component, DEBUG) << "Scale is set to lb and converted to kg";
    }
    else
    {
        SCO_LOG(component, ERROR) << "Unexpected format that is not kg or lb";
        return false;
    }
    // Everything after STX must be the bare number; a unit or any trailing byte makes
    // decimalToGrams fail.
    const std::string weight = message.substr(1);
    if (debugLogs)
    {
        SCO_LOG(component, DEBUG) << "Cert weight data: " << logText(weight);
    }
    int value = 0;
    if (!decimalToGrams(weight, pounds, value))
    {
        SCO_LOG(component, ERROR) << "Could not convert data to double";
        return false;
    }
    // Only pound weights are rounded to 5 g.
    grams = pounds ? roundToFiveGrams(value) : value;
    return true;
}

bool streamInteger(const std::string& text, int& value)
{
    std::istringstream in(text);
    int result = 0;
    if (!(in >> result))
    {
        return false;
    }
    // value is written only when a number was read.
    value = result;
    return true;
}

std::string textBeforeCr(const std::vector<unsigned char>& reply)
{
    std::string message;
    for (unsigned char byte : reply)
    {
        // Without a CR the whole reply is returned.
        if (byte == CR)
        {
            break;
        }
        message += static_cast<char>(byte);
    }
    return message;
}

bool decodeDigitField(const std::vector<unsigned char>& reply, std::size_t begin, char separator,
                      const char* component, bool debugLogs, int& grams)
{
    int weight = 0;
    int digits = 0;
    for (std::size_t i = begin; i < reply.size(); ++i)
    {
        const unsigned char c = reply[i];
        // The field ends at the first byte that is neither a digit, a blank nor the separator, or
        // at the end of the reply.
        if (!(c >= '0' && c <= '9') && c != ' ' && c != static_cast<unsigned char>(separator))
        {
            break;
        }
        if (debugLogs)
        {
            SCO_LOG(component, DEBUG) << "Parse " << static_cast<int>(c) << ", " << static_cast<char>(c);
        }
        if (c >= '0' && c <= '9')
        {
            // Nine digits stay below INT_MAX, so weight * 10 cannot overflow.
            if (++digits > MaxWeightDigits)
            {
                SCO_LOG(component, ERROR) << "Weight field too long, no weight reported";
                return false;
            }
            weight = weight * 10 + (c - '0');
        }
    }
    // A field without digits (a sign or another byte first) is no weight of 0 g.
    if (digits == 0)
    {
        SCO_LOG(component, ERROR) << "No digits in the weight field, no weight reported";
        return false;
    }
    // grams is written only on success.
    grams = weight;
    return true;
}

} // namespace certScaleText
} // namespace sco
} // namespace zarn
