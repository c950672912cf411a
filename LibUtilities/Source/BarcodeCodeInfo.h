#pragma once

#include <string>

namespace zarn {
namespace sco {

// One variant of a country code's barcode rules, parsed from a variant text
// such as "23IIIIIIWwwwC". Positions count from 0.
struct BarcodeCodeInfo
{
    int length = 0;                 // characters of a matching barcode
    std::string prefix;             // a matching barcode begins with it
    int varFieldType = 0;           // Barcode::VarFieldType_t
    int varFieldStart = 0;
    int varFieldLength = 0;
    int varFieldDecimals = 0;       // how many of the field's last digits are decimals
    int varFieldCheckDigitPos = -1; // -1: the field has no check digit of its own
    int itemStart = 0;              // item number, or the embedded EAN of a Code128 variant
    int itemLength = 0;
};

} // namespace sco
} // namespace zarn
