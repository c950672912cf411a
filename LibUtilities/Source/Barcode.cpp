/*
 * Turns configured variant descriptions into BarcodeCodeInfo lists keyed by country code, then
 * answers questions about barcodes against the list of the selected code: weight or price fields,
 * Code128 embedded EANs, masking, and writing a value into the field with its check digits. All
 * rules are static and guarded by m_mutex: init rebuilds them under the exclusive lock, and the
 * queries take the shared lock. init must run before setCodeDefinition, which can only select a
 * code that init loaded and is what sets m_hasBeenInitialized. Until then, most queries log and
 * return a neutral result. Virtual UPR barcodes are built and taken apart by fixed-width header
 * fields and need no configuration.
 */
#include "LibUtilities/Source/Barcode.h"

#include <cctype>
#include <cmath>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"

namespace zarn {
namespace sco {

namespace {

const char* const COMPONENT = "Barcode";
const char* const VARIABLE_FIELD_SECTION = "BARCODE_VARIABLE_FIELD_DEFINITIONS";
const char* const EXCEPTION_SECTION = "BARCODE_WEIGHT_PRICED_EXCEPTION_DEFINITIONS";
const char* const BUILT_IN_CODE = "NOSET";
const char* const BUILT_IN_VARIANT = "23IIIIIIWwwwC";

// The virtual EAN header is the type (4), the zero-padded info (11) and the zero-padded barcode
// length (3), 18 characters in all, followed by the barcode itself.
const std::string::size_type VIRTUAL_EAN_TYPE_LENGTH = 4;
const std::string::size_type VIRTUAL_EAN_INFO_LENGTH = 11;
const std::string::size_type VIRTUAL_EAN_BC_LENGTH_LENGTH = 3;
const std::string::size_type VIRTUAL_EAN_HEADER_LENGTH = 18;

// Weighted products of a digit (index) under the factors of the variable-field
// check digit.
const std::vector<int> FACTOR_2_MINUS = {0, 2, 4, 6, 8, 9, 1, 3, 5, 7};
const std::vector<int> FACTOR_3 = {0, 3, 6, 9, 2, 5, 8, 1, 4, 7};
const std::vector<int> FACTOR_5_PLUS = {0, 5, 1, 6, 2, 7, 3, 8, 4, 9};
const std::vector<int> FACTOR_5_MINUS = {0, 5, 9, 4, 8, 3, 7, 2, 6, 1};
const std::vector<int> CHECK_DIGIT_4 = {0, 7, 4, 1, 8, 5, 2, 9, 6, 3};
const std::vector<int> CHECK_DIGIT_5 = {0, 9, 7, 5, 3, 1, 8, 6, 4, 2};

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool allDigits(const std::string& text)
{
    for (char c : text)
    {
        if (!isDigit(c))
        {
            return false;
        }
    }
    return true;
}

// Bounds-safe substring: empty when the range does not lie inside the text.
std::string part(const std::string& text, int start, int length)
{
    // The end is computed in size_type, so start plus length cannot wrap as an int. For example,
    // part("2312345", 5, 3) is empty because 5 + 3 > 7. Callers treat an empty result as "field
    // not inside the barcode".
    if (start < 0 || length < 0 || static_cast<std::string::size_type>(start) + length > text.size())
    {
        return std::string();
    }
    return text.substr(start, length);
}

bool inside(const std::string& text, int position)
{
    return position >= 0 && static_cast<std::string::size_type>(position) < text.size();
}

std::string typeName(int type)
{
    switch (type)
    {
    case Barcode::VAR_FIELD_TYPE_PRICE:
        return "VAR_FIELD_TYPE_PRICE";
    case Barcode::VAR_FIELD_TYPE_WEIGHT:
        return "VAR_FIELD_TYPE_WEIGHT";
    case Barcode::VAR_FIELD_TYPE_CODE128:
        return "VAR_FIELD_TYPE_CODE128";
    default:
        return "VAR_FIELD_TYPE_NONE";
    }
}

// For example, numbered(2, "VARIANT_3") gives "2_VARIANT_3", the form of every per-country key.
std::string numbered(int number, const std::string& key)
{
    return std::to_string(number) + "_" + key;
}

// A count from the configuration; a negative one would be a huge loop bound.
const int kMaxCount = 1000;

// The result always lies in [0, kMaxCount], with a warning logged whenever the configured value
// had to be clamped.
int readCount(ConfigurationInterface* configuration, const std::string& section, const std::string& key,
              int defaultValue)
{
    const int count = configuration->getValue(ConfigurationKey(section, key), defaultValue);
    if (count < 0)
    {
        SCO_LOG(COMPONENT, WARNING) << "Count " << section << "/" << key << " is " << count << ", taken as 0";
        return 0;
    }
    // A mistyped count would otherwise build millions of entries at start-up.
    if (count > kMaxCount)
    {
        SCO_LOG(COMPONENT, WARNING) << "Count " << section << "/" << key << " is " << count << ", taken as "
                                    << kMaxCount;
        return kMaxCount;
    }
    return count;
}

// Builds one row per field digit plus a final row that maps the sum's remainder to the check
// digit. calcVarFieldCheckDigit requires exactly this shape: field length + 1 rows of 10 entries.
Barcode::CheckDigitTable_t makeTable(const std::vector<std::vector<int>>& rows, const std::vector<int>& lastRow)
{
    Barcode::CheckDigitTable_t table(rows);
    table.push_back(lastRow);
    return table;
}

Barcode::CheckDigitTable_t table4()
{
    return makeTable({FACTOR_2_MINUS, FACTOR_2_MINUS, FACTOR_3, FACTOR_5_MINUS}, CHECK_DIGIT_4);
}

Barcode::CheckDigitTable_t invertedTable4()
{
    return makeTable({FACTOR_5_MINUS, FACTOR_3, FACTOR_2_MINUS, FACTOR_2_MINUS}, CHECK_DIGIT_4);
}

Barcode::CheckDigitTable_t table5()
{
    return makeTable({FACTOR_5_PLUS, FACTOR_2_MINUS, FACTOR_5_MINUS, FACTOR_5_PLUS, FACTOR_2_MINUS}, CHECK_DIGIT_5);
}

Barcode::CheckDigitTable_t invertedTable5()
{
    return makeTable({FACTOR_2_MINUS, FACTOR_5_PLUS, FACTOR_5_MINUS, FACTOR_2_MINUS, FACTOR_5_PLUS}, CHECK_DIGIT_5);
}

} // namespace

std::map<std::string, std::vector<BarcodeCodeInfo>> Barcode::m_variableFieldsDefinitions;
std::map<std::string, Barcode::WeightingFactorsOrderType> Barcode::m_variableFieldCheckDigitWeightingFactorsOrder;
std::string Barcode::m_codeDefinition = BUILT_IN_CODE;
bool Barcode::m_hasBeenInitialized = false;
EANTable::EANTable Barcode::m_weigthPricedExeptionDefinitions;
const std::string Barcode::m_virtualUPRType = "1337";
std::shared_mutex Barcode::m_mutex;
Barcode::CheckDigitTable_t Barcode::varFieldCheckDigitTable4;
Barcode::CheckDigitTable_t Barcode::varFieldCheckDigitTable5;
Barcode::CheckDigitTable_t Barcode::invertedVarFieldCheckDigitTable4;
Barcode::CheckDigitTable_t Barcode::invertedVarFieldCheckDigitTable5;

// ---------------------------------------------------------------- rules

bool Barcode::init(ConfigurationInterface* configuration)
{
    // This returns before taking the lock, so the rules from any earlier init stay in place.
    if (configuration == nullptr)
    {
        SCO_LOG(COMPONENT, ERROR) << "Barcode rules not loaded: no configuration interface";
        return false;
    }

    // The exclusive lock is held for the whole rebuild, so readers holding the shared lock never
    // see the maps half cleared.
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    m_variableFieldsDefinitions.clear();
    m_variableFieldCheckDigitWeightingFactorsOrder.clear();

    // NOSET always gets the built-in variant first. "23IIIIIIWwwwC" parses to prefix "23", a
    // weight field at 8 of length 4 with 3 decimals, no inner check digit (-1), and the item at 2
    // of length 6.
    BarcodeCodeInfo builtIn;
    variantDesription2BarcodeCodeInfo(BUILT_IN_VARIANT, builtIn);
    m_variableFieldsDefinitions[BUILT_IN_CODE].push_back(builtIn);
    m_variableFieldCheckDigitWeightingFactorsOrder[BUILT_IN_CODE] = WEIGHTING_FACTORS_ORDER_SPEC;

    bool allParsed = true;
    const int countries = readCount(configuration, VARIABLE_FIELD_SECTION, "NBR_OF_COUNTRY_CODES", 1);
    for (int c = 1; c <= countries; ++c)
    {
        // A country whose code is not configured falls back to NOSET, so its variants are appended
        // after the built-in one. A repeated code also appends its variants, while its weighting
        // order is overwritten by the later entry.
        const std::string code = configuration->getValue(
            ConfigurationKey(VARIABLE_FIELD_SECTION, numbered(c, "COUNTRY_CODE")), std::string(BUILT_IN_CODE));
        const int order = configuration->getValue(
            ConfigurationKey(VARIABLE_FIELD_SECTION, numbered(c, "WEIGHTING_FACTORS_SPEC_ORDER")), 1);
        // Only 0 selects the inverted order; every other value, including the default 1, keeps the
        // specification order.
        m_variableFieldCheckDigitWeightingFactorsOrder[code] =
            order == 0 ? WEIGHTING_FACTORS_ORDER_INVERTED : WEIGHTING_FACTORS_ORDER_SPEC;

        const int variantCount = readCount(configuration, VARIABLE_FIELD_SECTION, numbered(c, "NBR_OF_VARIANTS"), 1);
        for (int v = 1; v <= variantCount; ++v)
        {
            const std::string text = configuration->getValue(
                ConfigurationKey(VARIABLE_FIELD_SECTION, numbered(c, "VARIANT_" + std::to_string(v))),
                std::string(BUILT_IN_VARIANT));
            BarcodeCodeInfo info;
            // A variant missing from the configuration defaults to the built-in description, so
            // each default variant adds another copy of it.
            if (!variantDesription2BarcodeCodeInfo(text, info))
            {
                // Only this variant is lost: the later ones, the exceptions and
                // the check-digit tables are still built.
                SCO_LOG(COMPONENT, ERROR) << "Failed to parse variable barcode definition";
                allParsed = false;
                continue;
            }
            // The list comes with its first variant: a code without variants cannot be selected.
            m_variableFieldsDefinitions[code].push_back(info);
        }
    }

    // With no exception entries configured, both counts default to 0 and the exception table is
    // empty.
    const int rangeCount = readCount(configuration, EXCEPTION_SECTION, "WEIGHT_PRICED_EXCEPTION_RANGE_SIZE", 0);
    const int specificCount = readCount(configuration, EXCEPTION_SECTION, "WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE", 0);
    const std::vector<EANTable::EANRangeTable_t> ranges =
        readEANRangeTableValues(configuration, EXCEPTION_SECTION, "WEIGHT_PRICED_EXCEPTION_RANGE", rangeCount);
    const std::vector<EANTable::EANSpecificTable_t> specifics =
        readEANSpecificTableValues(configuration, EXCEPTION_SECTION, "WEIGHT_PRICED_EXCEPTION_SPECIFIC", specificCount);
    m_weigthPricedExeptionDefinitions = EANTable::EANTable(specifics, ranges);

    // The four weighting tables are rebuilt on every init, even when some variants failed.
    varFieldCheckDigitTable4 = table4();
    varFieldCheckDigitTable5 = table5();
    invertedVarFieldCheckDigitTable4 = invertedTable4();
    invertedVarFieldCheckDigitTable5 = invertedTable5();
    // A false result still leaves usable rules: every variant that parsed, the exceptions and the
    // tables.
    return allParsed;
}

bool Barcode::setCodeDefinition(const std::string& code)
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // Only a code that init loaded with at least one parsed variant is accepted. Before init,
    // every code fails. A failed call keeps the previously selected code and initialized flag.
    if (m_variableFieldsDefinitions.find(code) == m_variableFieldsDefinitions.end())
    {
        SCO_LOG(COMPONENT, ERROR) << "setCodeDefinition code, " << peerLogText(code) << " not supported";
        return false;
    }
    SCO_LOG(COMPONENT, DEBUG) << "setCodeDefinition " << peerLogText(code);
    m_codeDefinition = code;
    m_hasBeenInitialized = true;
    return true;
}

std::vector<EANTable::EANSpecificTable_t> Barcode::readEANSpecificTableValues(ConfigurationInterface* configuration,
                                                                              const std::string& section,
                                                                              const std::string& key, int count)
{
    std::vector<EANTable::EANSpecificTable_t> entries;
    for (int i = 1; i <= count; ++i)
    {
        // An absent entry is read as an empty string and still becomes a table entry.
        entries.emplace_back(configuration->getValue(ConfigurationKey(section, numbered(i, key)), std::string()));
    }
    return entries;
}

std::vector<EANTable::EANRangeTable_t> Barcode::readEANRangeTableValues(ConfigurationInterface* configuration,
                                                                        const std::string& section,
                                                                        const std::string& key, int count)
{
    std::vector<EANTable::EANRangeTable_t> entries;
    for (int i = 1; i <= count; ++i)
    {
        EANTable::EANRangeTable_t range;
        range.start = configuration->getValue(ConfigurationKey(section, numbered(i, key + "_START")), std::string());
        range.stop = configuration->getValue(ConfigurationKey(section, numbered(i, key + "_STOP")), std::string());
        entries.push_back(range);
    }
    return entries;
}

bool Barcode::variantDesription2BarcodeCodeInfo(const std::string& text, BarcodeCodeInfo& out)
{
    try
    {
        if (text.empty() || !isDigit(text[0]))
        {
            SCO_LOG(COMPONENT, ERROR) << "Variant description doesn't start with a number: " << peerLogText(text);
            return false;
        }

        BarcodeCodeInfo info;
        info.length = static_cast<int>(text.size());
        // The prefix is the run of leading digits; a description made only of digits becomes its
        // own prefix.
        info.prefix = text.substr(0, text.find_first_not_of("0123456789"));

        const bool hasWeight = text.find_first_of("Ww") != std::string::npos;
        const bool hasPrice = text.find_first_of("Pp") != std::string::npos;
        // Exactly one of the weight and price letter kinds marks a variable field. Both kinds, or
        // neither, take the Code128 path, which also needs more than 13 characters and a 'B'.
        if (hasWeight != hasPrice)
        {
            const char* const letters = hasWeight ? "Ww" : "Pp";
            const char upper = hasWeight ? 'W' : 'P';
            const char lower = hasWeight ? 'w' : 'p';
            info.varFieldType = hasWeight ? VAR_FIELD_TYPE_WEIGHT : VAR_FIELD_TYPE_PRICE;

            const std::string::size_type first = text.find_first_of(letters);
            const std::string::size_type last = text.find_last_of(letters);
            const std::string::size_type firstLower = text.find(lower);
            // The field is one run of letters just before the check digit,
            // integer digits first; anything else gives positions that do not
            // describe the barcode.
            if (last + 2 != text.size() || text.find_first_not_of(letters, first) != last + 1)
            {
                SCO_LOG(COMPONENT, ERROR)
                    << "Variable field is not one run just before the check digit: " << peerLogText(text);
                return false;
            }
            // Any uppercase letter after the first lowercase one would put decimals before integer
            // digits.
            if (firstLower != std::string::npos && text.find(upper, firstLower) != std::string::npos)
            {
                SCO_LOG(COMPONENT, ERROR)
                    << "Decimals are not the last digits of the variable field: " << peerLogText(text);
                return false;
            }
            // Without item letters: start -1, length 1, as the positions read.
            const std::string::size_type firstItem = text.find('I');

            // Since the run ends just before the final character, end is that character's index.
            // For the built-in variant, end is 12, so the length is 12 - 8 = 4 and the decimals
            // are 12 - 9 = 3.
            const int end = static_cast<int>(text.find_last_not_of(letters));
            info.varFieldStart = static_cast<int>(first);
            info.varFieldLength = end - info.varFieldStart;
            info.varFieldDecimals = firstLower == std::string::npos ? 0 : end - static_cast<int>(firstLower);
            // A 'V' marks the position of the inner variable-field check digit; without one, no
            // inner check digit is written.
            const std::string::size_type checkDigit = text.find('V');
            info.varFieldCheckDigitPos = checkDigit == std::string::npos ? -1 : static_cast<int>(checkDigit);
            info.itemStart = static_cast<int>(firstItem);
            info.itemLength = static_cast<int>(text.rfind('I')) - info.itemStart + 1;
        }
        else if (text.size() > 13)
        {
            const std::string::size_type firstEan = text.find('B');
            if (firstEan == std::string::npos)
            {
                SCO_LOG(COMPONENT, ERROR) << "Code128 variant description has no embedded EAN: " << peerLogText(text);
                return false;
            }
            info.varFieldType = VAR_FIELD_TYPE_CODE128;
            info.varFieldStart = 0;
            info.varFieldLength = 0;
            info.varFieldDecimals = 0;
            info.varFieldCheckDigitPos = -1;
            // The embedded EAN spans from the first 'B' to the last one.
            info.itemStart = static_cast<int>(firstEan);
            info.itemLength = static_cast<int>(text.rfind('B')) - info.itemStart + 1;
        }
        else
        {
            SCO_LOG(COMPONENT, ERROR) << "Failed to determine Variable Field Type: " << peerLogText(text);
            return false;
        }

        SCO_LOG(COMPONENT, INFO) << "variantDesription " << peerLogText(text) << " parsed to BarcodeCodeInfo "
                                 << info.length << "," << info.prefix << "," << typeName(info.varFieldType) << ","
                                 << info.varFieldStart << "," << info.varFieldLength << "," << info.varFieldDecimals
                                 << "," << info.varFieldCheckDigitPos << "," << info.itemStart << ","
                                 << info.itemLength;
        // out is assigned only here, so on any failure the caller's object is left unchanged.
        out = info;
        return true;
    }
    catch (...)
    {
        SCO_LOG(COMPONENT, ERROR) << "Exception during parsing Barcode Variant Description " << peerLogText(text);
        return false;
    }
}

// The caller must hold m_mutex. It returns the first variant, in configuration order, whose length
// equals the barcode's and whose prefix starts it. The pointer refers into the map, which init
// clears, so it is valid only while the lock is held.
const BarcodeCodeInfo* Barcode::getCodeDefinier(const std::string& barcode)
{
    auto it = m_variableFieldsDefinitions.find(m_codeDefinition);
    if (it == m_variableFieldsDefinitions.end())
    {
        return nullptr;
    }
    for (const BarcodeCodeInfo& info : it->second)
    {
        if (info.length == static_cast<int>(barcode.size()) && barcode.compare(0, info.prefix.size(), info.prefix) == 0)
        {
            return &info;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- queries

bool Barcode::isWeightPriced(const std::string& barcode, bool log)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, WARNING) << "isWeightPriced called without initializing through setCodeDefinition. Barcode: "
                                    << peerLogText(barcode);
        return false;
    }
    if (log)
    {
        SCO_LOG(COMPONENT, DEBUG) << "isWeightPriced (" << m_codeDefinition << "): " << peerLogText(barcode);
    }
    // Exceptions are checked before any variant, so a barcode in the exception table is never
    // reported as weight priced, even if a variant matches it.
    if (m_weigthPricedExeptionDefinitions.startsWithEANTable(barcode))
    {
        if (log)
        {
            SCO_LOG(COMPONENT, INFO) << "barcode: " << peerLogText(barcode) << " is a weight price exception";
        }
        return false;
    }
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    if (info != nullptr && (info->varFieldType == VAR_FIELD_TYPE_WEIGHT || info->varFieldType == VAR_FIELD_TYPE_PRICE))
    {
        if (log)
        {
            SCO_LOG(COMPONENT, DEBUG) << "barcode: " << peerLogText(barcode) << " contains a variable field";
        }
        return true;
    }
    return false;
}

bool Barcode::isPriced(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " isPriced called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return false;
    }
    SCO_LOG(COMPONENT, DEBUG) << "isPriced (" << m_codeDefinition << "): " << peerLogText(barcode);
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    return info != nullptr && info->varFieldType == VAR_FIELD_TYPE_PRICE;
}

bool Barcode::isCode128(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " isCode128 called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return false;
    }
    SCO_LOG(COMPONENT, DEBUG) << "isCode128 (" << m_codeDefinition << "): " << peerLogText(barcode);
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    return info != nullptr && info->varFieldType == VAR_FIELD_TYPE_CODE128;
}

// Unlike the other queries, this one does not check m_hasBeenInitialized. It answers against the
// current code as soon as init has loaded it.
int Barcode::getVarFieldType(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    return info == nullptr ? VAR_FIELD_TYPE_NONE : info->varFieldType;
}

std::string Barcode::getVarFieldString(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " getVarFieldString called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return std::string();
    }
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    return info == nullptr ? std::string() : part(barcode, info->varFieldStart, info->varFieldLength);
}

double Barcode::getVarFieldDouble(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " getVarFieldDouble called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return 0;
    }
    SCO_LOG(COMPONENT, DEBUG) << "getVarField (" << m_codeDefinition << "): " << peerLogText(barcode);
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    if (info == nullptr)
    {
        return 0;
    }
    const std::string field = part(barcode, info->varFieldStart, info->varFieldLength);
    std::string reason = "not a decimal number";
    // Only plain digits reach stod, so signs, spaces or exponents in the field are reported as
    // errors and give 0.
    if (!field.empty() && allDigits(field))
    {
        try
        {
            // The field is divided by 10 to the power of its decimals and multiplied by 1000. With
            // the built-in variant, "2312345601234" has the field "0123" with 3 decimals, giving
            // 123 (as a double).
            return std::stod(field) / std::pow(10.0, info->varFieldDecimals) * 1000;
        }
        catch (const std::exception& e)
        {
            reason = e.what();
        }
    }
    SCO_LOG(COMPONENT, ERROR) << "Failed to cast " << peerLogText(field) << " into double. Description: " << reason;
    return 0;
}

std::string Barcode::getEmbeddedEAN(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " getEmbeddedEAN called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return std::string();
    }
    SCO_LOG(COMPONENT, DEBUG) << "getEmbeddedEAN (" << m_codeDefinition << "): " << peerLogText(barcode);
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    std::string result;
    if (info != nullptr && info->varFieldType == VAR_FIELD_TYPE_CODE128)
    {
        result = part(barcode, info->itemStart, info->itemLength);
    }
    SCO_LOG(COMPONENT, DEBUG) << "getEmbeddedEAN (" << m_codeDefinition << ") result: " << peerLogText(result);
    return result;
}

std::string Barcode::maskVarField(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " maskVarField called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return barcode;
    }
    SCO_LOG(COMPONENT, DEBUG) << "maskVarField (" << m_codeDefinition << "): " << peerLogText(barcode);
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    if (info == nullptr)
    {
        return barcode;
    }
    std::string result = barcode;
    for (int i = info->varFieldStart; i < info->varFieldStart + info->varFieldLength; ++i)
    {
        if (inside(result, i))
        {
            result[i] = '?';
        }
    }
    if (inside(result, info->varFieldCheckDigitPos))
    {
        result[info->varFieldCheckDigitPos] = '?';
    }
    if (!result.empty())
    {
        result.back() = '?';
    }
    SCO_LOG(COMPONENT, DEBUG) << "maskVarField (" << m_codeDefinition << "): result " << peerLogText(result);
    return result;
}

std::string Barcode::stripCheckDigitOnVariableBarcode(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR)
            << " stripCheckDigitOnVariableBarcode called without initializing through setCodeDefinition"
            << peerLogText(barcode);
        return barcode;
    }
    // Exception barcodes, and any barcode without a weight or price field, come back unchanged.
    if (m_weigthPricedExeptionDefinitions.startsWithEANTable(barcode))
    {
        return barcode;
    }
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    if (info == nullptr || barcode.empty() ||
        (info->varFieldType != VAR_FIELD_TYPE_WEIGHT && info->varFieldType != VAR_FIELD_TYPE_PRICE))
    {
        return barcode;
    }
    std::string result = barcode;
    // The check digit is replaced by '0', not removed, so the length stays the same.
    result.back() = '0';
    return result;
}

bool Barcode::isWeightPriceException(const std::string& barcode)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    // This needs neither init nor setCodeDefinition; before init, the table is
    // default-constructed.
    return m_weigthPricedExeptionDefinitions.startsWithEANTable(barcode);
}

void Barcode::getVariableFieldDefinitions(std::vector<BarcodeCodeInfo>& definitions)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    auto it = m_variableFieldsDefinitions.find(m_codeDefinition);
    if (it == m_variableFieldsDefinitions.end())
    {
        SCO_LOG(COMPONENT, ERROR) << "getVariableFieldDefinitions() failed to find variableFields for code definition: "
                                  << m_codeDefinition;
        return;
    }
    // The list is copied. When the code is unknown, definitions is left as the caller passed it.
    definitions = it->second;
}

// ---------------------------------------------------------------- check digits and field writing

std::string Barcode::calculateCheckDigit(const std::string& barcode)
{
    // A text with a non-digit in the first twelve has no EAN-13 check digit.
    if (barcode.size() != 13 || !allDigits(barcode.substr(0, 12)))
    {
        return barcode;
    }
    int sum = 0;
    for (std::string::size_type i = 0; i < 12; ++i)
    {
        // Weights alternate 1, 3 from the first digit, and the check digit is (10 - sum % 10) %
        // 10. For example, "590123412345" sums to 83, giving 7 and "5901234123457". The thirteenth
        // character of the input is always replaced.
        sum += (barcode[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return barcode.substr(0, 12) + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// This takes the shared lock itself, so it must not be called while m_mutex is already held.
// setVarField uses the unlocked calcVarFieldCheckDigit instead.
int Barcode::CalcVarFieldCheckDigit(const std::string& field, const CheckDigitTable_t& table, bool log)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    return calcVarFieldCheckDigit(field, table, log);
}

int Barcode::calcVarFieldCheckDigit(const std::string& field, const CheckDigitTable_t& table, bool log)
{
    if (log)
    {
        SCO_LOG(COMPONENT, DEBUG) << "CalcVarFieldCheckDigit (" << m_codeDefinition << ")";
    }
    // A table of the wrong shape gives 0, which cannot be told apart from a computed check digit
    // of 0.
    if (table.size() != field.size() + 1)
    {
        return 0;
    }
    for (const std::vector<int>& row : table)
    {
        if (row.size() != 10)
        {
            return 0;
        }
    }
    int sum = 0;
    for (std::string::size_type i = 0; i < field.size(); ++i)
    {
        if (!isDigit(field[i]))
        {
            if (log)
            {
                SCO_LOG(COMPONENT, ERROR) << "Variable Field contains non integer information :" << peerLogText(field);
            }
            return 0;
        }
        // Row i holds the weighted value of each possible digit in field position i.
        sum += table[i][field[i] - '0'];
    }
    // This equals (10 - sum % 10) % 10 and stays non-negative for any sum. For example, sums of 23
    // and 123 both give 7.
    const int index = ((100 - sum) % 10 + 10) % 10;
    const int digit = table.back()[index];
    if (log)
    {
        SCO_LOG(COMPONENT, DEBUG) << "Variable field checksum calculated: " << digit;
    }
    return digit;
}

std::string Barcode::setVarField(const std::string& barcode, double value, bool skipCheckDigit, bool log)
{
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    if (!m_hasBeenInitialized)
    {
        SCO_LOG(COMPONENT, ERROR) << " setVarField called without initializing through setCodeDefinition"
                                  << peerLogText(barcode);
        return barcode;
    }
    if (log)
    {
        SCO_LOG(COMPONENT, DEBUG) << "setVarField (" << m_codeDefinition << ") for barcode: " << peerLogText(barcode)
                                  << " with value: " << value;
    }
    // A minus sign or "nan"/"inf" must never end up in the field.
    if (!std::isfinite(value) || value < 0)
    {
        SCO_LOG(COMPONENT, WARNING) << "setVarField refused value " << value << " for barcode " << peerLogText(barcode);
        return barcode;
    }
    const BarcodeCodeInfo* info = getCodeDefinier(barcode);
    if (info == nullptr)
    {
        if (log)
        {
            SCO_LOG(COMPONENT, DEBUG) << "setVarField created barcode: " << peerLogText(barcode);
        }
        return barcode;
    }

    // Fixed notation rounds halves to even; "+ 0.0" turns -0 into 0.
    std::ostringstream scaled;
    // For example, with 3 decimals a value of 1.5 becomes "1500", which fits a 4-digit field.
    scaled << std::fixed << std::setprecision(0) << value * std::pow(10.0, info->varFieldDecimals) + 0.0;
    std::string field = scaled.str();
    // A value with too many digits, or a field lying outside the barcode, leaves the barcode
    // unchanged.
    if (static_cast<int>(field.size()) > info->varFieldLength ||
        part(barcode, info->varFieldStart, info->varFieldLength).empty())
    {
        if (log)
        {
            SCO_LOG(COMPONENT, DEBUG) << " could not set variable field " << value << " to barcode "
                                      << peerLogText(barcode);
            SCO_LOG(COMPONENT, DEBUG) << "setVarField created barcode: " << peerLogText(barcode);
        }
        return barcode;
    }
    // Left zero padding fills the field, so 0.123 with 3 decimals becomes "0123".
    field.insert(0, info->varFieldLength - field.size(), '0');
    std::string result = barcode;
    result.replace(info->varFieldStart, info->varFieldLength, field);

    // Only 4- and 5-digit fields have weighting tables. Any other field size writes '0' at the
    // inner check digit position.
    if (inside(result, info->varFieldCheckDigitPos))
    {
        auto order = m_variableFieldCheckDigitWeightingFactorsOrder.find(m_codeDefinition);
        // The weighting order is looked up for the current code; a code without an entry uses the
        // specification order.
        const bool inverted = order != m_variableFieldCheckDigitWeightingFactorsOrder.end() &&
                              order->second == WEIGHTING_FACTORS_ORDER_INVERTED;
        int digit = 0;
        if (field.size() == 5)
        {
            digit = calcVarFieldCheckDigit(
                field, inverted ? invertedVarFieldCheckDigitTable5 : varFieldCheckDigitTable5, log);
        }
        else if (field.size() == 4)
        {
            digit = calcVarFieldCheckDigit(
                field, inverted ? invertedVarFieldCheckDigitTable4 : varFieldCheckDigitTable4, log);
        }
        else if (log)
        {
            SCO_LOG(COMPONENT, ERROR) << "Variable field checksum not supported, variableField size:" << field.size();
        }
        result[info->varFieldCheckDigitPos] = static_cast<char>('0' + digit);
    }

    if (skipCheckDigit)
    {
        if (log)
        {
            SCO_LOG(COMPONENT, DEBUG) << "Skipping check digit for variable barcodes";
        }
        // This forces the last character to '0' whatever the barcode length; otherwise only a
        // 13-character result gets a fresh EAN-13 check digit.
        result.back() = '0';
    }
    else if (result.size() == 13)
    {
        const std::string checked = calculateCheckDigit(result);
        // calculateCheckDigit also returns its input when the check digit was already right, so
        // the digit test separates "cannot compute" from "already correct".
        if (checked == result && !allDigits(result.substr(0, 12)))
        {
            // No check digit can be computed: leave the barcode as it came.
            if (log)
            {
                SCO_LOG(COMPONENT, DEBUG) << "setVarField created barcode: " << peerLogText(barcode);
            }
            return barcode;
        }
        result = checked;
    }

    if (log)
    {
        SCO_LOG(COMPONENT, DEBUG) << "setVarField value: " << value << " varFiled string:" << peerLogText(field);
        SCO_LOG(COMPONENT, DEBUG) << "setVarField created barcode: " << peerLogText(result);
    }
    return result;
}

void Barcode::SetUpCheckSumTableFor4DigitVarField()
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    // This rebuilds a single table under the exclusive lock; init builds all four itself.
    varFieldCheckDigitTable4 = table4();
}

void Barcode::SetUpCheckSumTableFor5DigitVarField()
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    varFieldCheckDigitTable5 = table5();
}

void Barcode::SetUpInvertedCheckSumTableFor4DigitVarField()
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    invertedVarFieldCheckDigitTable4 = invertedTable4();
}

void Barcode::SetUpInvertedCheckSumTableFor5DigitVarField()
{
    std::unique_lock<std::shared_mutex> lock(m_mutex);
    invertedVarFieldCheckDigitTable5 = invertedTable5();
}

// ---------------------------------------------------------------- virtual UPR barcodes

Barcode::VirtualEanType_t Barcode::getVirtualEanType(const std::string& barcode)
{
    // The barcode must be longer than the header, so at least one barcode character follows it,
    // and it must start with m_virtualUPRType.
    if (barcode.size() > VIRTUAL_EAN_HEADER_LENGTH &&
        barcode.compare(0, VIRTUAL_EAN_TYPE_LENGTH, m_virtualUPRType) == 0)
    {
        return VIRTUAL_EAN_UPR;
    }
    return VIRTUAL_EAN_NONE;
}

void Barcode::getVirtualEanStringTypes(std::vector<std::string>& types)
{
    // This appends to types without clearing it first.
    types.push_back(m_virtualUPRType);
}

std::string Barcode::extractPartFromVirtualEan(const std::string& ean, VirtualEanPart_t part)
{
    std::string::size_type length = 0;
    switch (part)
    {
    case VIRTUAL_EAN_PART_TYPE:
        length = VIRTUAL_EAN_TYPE_LENGTH;
        break;
    case VIRTUAL_EAN_PART_INFO:
        length = VIRTUAL_EAN_INFO_LENGTH;
        break;
    case VIRTUAL_EAN_PART_BC_LENGTH:
        length = VIRTUAL_EAN_BC_LENGTH_LENGTH;
        break;
    case VIRTUAL_EAN_PART_BARCODE:
        // npos takes everything from the start offset to the end of the virtual EAN.
        length = std::string::npos;
        break;
    default:
        SCO_LOG(COMPONENT, DEBUG) << "Desired part to extract is undefined";
        return std::string();
    }
    if (getVirtualEanType(ean) != VIRTUAL_EAN_UPR)
    {
        SCO_LOG(COMPONENT, DEBUG) << "Unable to extract barcode since argument didn't match any virtual ean";
        return std::string();
    }
    // The part's enum value is used as its start offset in the virtual EAN.
    const std::string extracted = ean.substr(static_cast<std::string::size_type>(part), length);
    SCO_LOG(COMPONENT, DEBUG) << "Extracted part: " << extracted << " from virtual ean: " << peerLogText(ean);
    return extracted;
}

std::string Barcode::generateVirtualEan(VirtualEanType_t type, const std::string& info, const std::string& barcode)
{
    if (type != VIRTUAL_EAN_UPR)
    {
        SCO_LOG(COMPONENT, ERROR) << "Failed to generate virtual ean since no virtual ean of type "
                                  << static_cast<int>(type) << " exists";
        return std::string();
    }
    // Info of 11 or more characters is refused, so the padded info always starts with at least one
    // '0'.
    if (info.size() >= VIRTUAL_EAN_INFO_LENGTH)
    {
        SCO_LOG(COMPONENT, ERROR) << "Failed to generate virtual ean since info parameter: " << peerLogText(info)
                                  << " contains to many chars";
        return std::string();
    }
    const bool isVirtual = getVirtualEanType(barcode) == VIRTUAL_EAN_UPR;
    SCO_LOG(COMPONENT, INFO) << "Incoming barcode: " << peerLogText(barcode) << ", VIRTUAL_EAN_UPR: " << "true"
                             << ", virtualEanType: " << (isVirtual ? "true" : "false");

    std::string base = barcode;
    // When the barcode is already virtual, its inner barcode becomes the base, so virtual EANs are
    // never nested.
    if (isVirtual)
    {
        base = extractPartFromVirtualEan(barcode, VIRTUAL_EAN_PART_BARCODE);
        std::string oldInfo = extractPartFromVirtualEan(barcode, VIRTUAL_EAN_PART_INFO);
        // Leading zeros are dropped but at least one character is kept. "00000001250" becomes
        // "1250", and "00000000000" becomes "0". A request equal to that returns the barcode
        // untouched.
        oldInfo.erase(0, std::min(oldInfo.find_first_not_of('0'), oldInfo.size() - 1));
        if (oldInfo == info)
        {
            SCO_LOG(COMPONENT, INFO)
                << "The requested amount is the same as the one that is already in the UPR barcode. Leaving the "
                   "barcode untouched.";
            return barcode;
        }
        SCO_LOG(COMPONENT, INFO) << "The requested amount (" << peerLogText(info)
                                 << ") differs from the one already in the UPR "
                                 << "barcode (" << oldInfo << "). Using base barcode as basis for new UPR barcode.";
    }

    const std::string paddedInfo = std::string(VIRTUAL_EAN_INFO_LENGTH - info.size(), '0') + info;
    SCO_LOG(COMPONENT, DEBUG) << "zeroPaddedInfo: " << paddedInfo;

    std::string length = std::to_string(base.size());
    // Base lengths of 100 or more are refused; shorter ones are padded, so 13 becomes "013".
    if (length.size() >= VIRTUAL_EAN_BC_LENGTH_LENGTH)
    {
        SCO_LOG(COMPONENT, ERROR) << "Failed to generate virtual ean since barcode contains to many digits: "
                                  << base.size();
        return std::string();
    }
    length.insert(0, VIRTUAL_EAN_BC_LENGTH_LENGTH - length.size(), '0');
    SCO_LOG(COMPONENT, DEBUG) << "zeroPaddedBCLength: " << length;

    // For example, info "1250" and base "5901234123457" give m_virtualUPRType + "00000001250" +
    // "013" + the base, 31 characters in all.
    const std::string virtualEan = m_virtualUPRType + paddedInfo + length + base;
    SCO_LOG(COMPONENT, DEBUG) << "virtualEan: " << virtualEan;
    return virtualEan;
}

} // namespace sco
} // namespace zarn
