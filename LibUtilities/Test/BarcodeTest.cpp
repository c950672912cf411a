/*
 * Tests Barcode, whose rules live in static state. init reads variant texts, counts and
 * weight-priced exceptions from a configuration, and setCodeDefinition picks the country whose
 * variants the queries use. The queries then classify, mask, strip, read and write the variable
 * field of a barcode, and answer neutrally until a code has been selected. Each test loads its own
 * FakeConfigurationInterface because the state outlives a test. A ScopedLogDirectory at DEBUG lets
 * the tests look for the lines Barcode logs.
 */
#include "LibUtilities/Source/Barcode.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibLogger/Source/Logger.h"
#include "LibLogger/Test/ScopedLogDirectory.h"

using namespace zarn::sco;

namespace {

using test::FakeConfigurationInterface;
using test::ScopedLogDirectory;

const char* const VARIABLE = "BARCODE_VARIABLE_FIELD_DEFINITIONS";
const char* const EXCEPTIONS = "BARCODE_WEIGHT_PRICED_EXCEPTION_DEFINITIONS";

// Adds country number `index` with its variants.
void addCountry(FakeConfigurationInterface& config, int index, const std::string& code, int order,
                const std::vector<std::string>& variants)
{
    // Keys are numbered from 1, as in 1_COUNTRY_CODE and 1_VARIANT_1.
    const std::string c = std::to_string(index) + "_";
    config.set(VARIABLE, c + "COUNTRY_CODE", code);
    config.set(VARIABLE, c + "WEIGHTING_FACTORS_SPEC_ORDER", std::to_string(order));
    config.set(VARIABLE, c + "NBR_OF_VARIANTS", std::to_string(variants.size()));
    for (std::size_t v = 0; v < variants.size(); ++v)
    {
        config.set(VARIABLE, c + "VARIANT_" + std::to_string(v + 1), variants[v]);
    }
}

// The variants with a field check digit of their own: 4 digits (prefix 21),
// 5 digits (prefix 22) and 3 digits, which has no check-digit table (prefix 23).
const std::vector<std::string> CHECKED_VARIANTS = {"21IIIIIVPpppC", "22IIIIVPPPppC", "23IIIIIIVWwwC"};

class BarcodeTest : public ::testing::Test
{
protected:
    // An ASSERT inside a helper leaves only the helper, so after a failed load the test body still
    // runs.
    void load(FakeConfigurationInterface& config, const std::string& code)
    {
        ASSERT_TRUE(Barcode::init(&config));
        ASSERT_TRUE(Barcode::setCodeDefinition(code));
    }

    bool logHas(const std::string& text) const { return m_log.text().find(text) != std::string::npos; }

    ScopedLogDirectory m_log{Logger::DEBUG};
};

} // namespace

TEST_F(BarcodeTest, BuiltInVariantAnswersEveryQuery)
{
    FakeConfigurationInterface config; // no barcode sections at all
    // NOSET selects the built-in variant, which exists without any configuration.
    load(config, "NOSET");

    std::vector<BarcodeCodeInfo> variants;
    Barcode::getVariableFieldDefinitions(variants);
    ASSERT_EQ(2u, variants.size()); // built in, and 1_VARIANT_1 by default

    struct Case
    {
        std::string barcode;
        bool weightPriced;
        int type;
        std::string field;
        double value;
        std::string masked;
        std::string stripped;
    };
    // The built-in 23IIIIIIWwwwC has its field at 8 for 4 digits. Masking replaces the field and
    // the check digit, and stripping sets the check digit to 0. Twelve characters, prefix 24 or an
    // empty text match no variant and come back unchanged.
    const std::vector<Case> cases = {
        {"2312345615008", true, Barcode::VAR_FIELD_TYPE_WEIGHT, "1500", 1500, "23123456?????", "2312345615000"},
        {"2312345601239", true, Barcode::VAR_FIELD_TYPE_WEIGHT, "0123", 123, "23123456?????", "2312345601230"},
        {"231234561500", false, Barcode::VAR_FIELD_TYPE_NONE, "", 0, "231234561500", "231234561500"},
        {"2412345615008", false, Barcode::VAR_FIELD_TYPE_NONE, "", 0, "2412345615008", "2412345615008"},
        {"", false, Barcode::VAR_FIELD_TYPE_NONE, "", 0, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.barcode);
        EXPECT_EQ(c.weightPriced, Barcode::isWeightPriced(c.barcode, true));
        EXPECT_FALSE(Barcode::isPriced(c.barcode));
        EXPECT_FALSE(Barcode::isCode128(c.barcode));
        EXPECT_EQ(c.type, Barcode::getVarFieldType(c.barcode));
        EXPECT_EQ(c.field, Barcode::getVarFieldString(c.barcode));
        EXPECT_DOUBLE_EQ(c.value, Barcode::getVarFieldDouble(c.barcode));
        EXPECT_EQ(c.masked, Barcode::maskVarField(c.barcode));
        EXPECT_EQ(c.stripped, Barcode::stripCheckDigitOnVariableBarcode(c.barcode));
        // No Code128 variant is active, so no query finds an embedded EAN.
        EXPECT_EQ("", Barcode::getEmbeddedEAN(c.barcode));
    }
    // The logged figures are length, prefix, type, field start, field length, decimals, field
    // check digit, item start and item length.
    EXPECT_TRUE(
        logHas("variantDesription 23IIIIIIWwwwC parsed to BarcodeCodeInfo 13,23,VAR_FIELD_TYPE_WEIGHT,8,4,3,-1,2,6"));
    EXPECT_TRUE(logHas("barcode: 2312345615008 contains a variable field"));
}

TEST_F(BarcodeTest, VariantTextsAreParsedIntoTheirPositions)
{
    FakeConfigurationInterface config;
    config.set(VARIABLE, "NBR_OF_COUNTRY_CODES", "1");
    addCountry(config, 1, "XX", 1,
               {"21IIIIIVPpppC", "22IIIIVPPPppC", "2IIIIIIIIWWWC", "99BBBBBBBBBBBBBIIIIC", "98WWWPPPIIBBBBBBBBBBBBBC",
                "2312345678WwwC"});
    load(config, "XX");

    std::vector<BarcodeCodeInfo> variants;
    Barcode::getVariableFieldDefinitions(variants);
    const std::vector<std::vector<int>> expected = {
        // length, type, field start, length, decimals, check digit, item start, length
        {13, Barcode::VAR_FIELD_TYPE_PRICE, 8, 4, 3, 7, 2, 5},
        {13, Barcode::VAR_FIELD_TYPE_PRICE, 7, 5, 2, 6, 2, 4},
        {13, Barcode::VAR_FIELD_TYPE_WEIGHT, 9, 3, 0, -1, 1, 8},
        {20, Barcode::VAR_FIELD_TYPE_CODE128, 0, 0, 0, -1, 2, 13},
        {24, Barcode::VAR_FIELD_TYPE_CODE128, 0, 0, 0, -1, 10, 13},
        // No item letters: start -1, length 1.
        {14, Barcode::VAR_FIELD_TYPE_WEIGHT, 10, 3, 2, -1, -1, 1},
    };
    const std::vector<std::string> prefixes = {"21", "22", "2", "99", "98", "2312345678"};
    ASSERT_EQ(expected.size(), variants.size());
    for (std::size_t i = 0; i < variants.size(); ++i)
    {
        SCOPED_TRACE(i);
        const BarcodeCodeInfo& v = variants[i];
        EXPECT_EQ(prefixes[i], v.prefix);
        EXPECT_EQ(expected[i], (std::vector<int>{v.length, v.varFieldType, v.varFieldStart, v.varFieldLength,
                                                 v.varFieldDecimals, v.varFieldCheckDigitPos, v.itemStart,
                                                 v.itemLength}));
    }

    // Code128: the embedded EAN, no field.
    const std::string code128 = "99400638133393112345";
    // The embedded EAN is the B run, characters 2 to 14. Masking covers only the final check digit
    // because the field is empty. The empty field fails to convert to a double and reads as 0.
    EXPECT_TRUE(Barcode::isCode128(code128));
    EXPECT_FALSE(Barcode::isWeightPriced(code128, false));
    EXPECT_EQ("4006381333931", Barcode::getEmbeddedEAN(code128));
    EXPECT_EQ("9940063813339311234?", Barcode::maskVarField(code128));
    EXPECT_EQ(code128, Barcode::stripCheckDigitOnVariableBarcode(code128));
    EXPECT_DOUBLE_EQ(0, Barcode::getVarFieldDouble(code128));
    EXPECT_TRUE(logHas("Failed to cast  into double. Description: "));

    // A price field with its own check digit is masked too.
    EXPECT_TRUE(Barcode::isPriced("2112345912349"));
    // Masking starts at the field check digit V at position 7.
    EXPECT_EQ("2112345??????", Barcode::maskVarField("2112345912349"));
    // The expectations read as the field value in thousandths: 123.45 from PPPpp gives 123450,
    // just as the weight 1.500 gave 1500 in the built-in test.
    EXPECT_DOUBLE_EQ(123450, Barcode::getVarFieldDouble("2212348123459"));
}

TEST_F(BarcodeTest, VariantTextsThatDoNotDescribeABarcodeAreRejected)
{
    struct Case
    {
        std::string variant;
        std::string error;
    };
    // Each case puts one bad text between two good ones in country XX. init then reports false,
    // and the checks below show nothing else was lost.
    const std::vector<Case> cases = {
        {"X3IIIIIIWwwwC", "Variant description doesn't start with a number: X3IIIIIIWwwwC"},
        {"", "Variant description doesn't start with a number: "},
        {"2312345678901", "Failed to determine Variable Field Type: 2312345678901"},
        {"23IIIIIIWwwPC", "Failed to determine Variable Field Type: 23IIIIIIWwwPC"},
        {"23IIIIIIIWwww", "Variable field is not one run just before the check digit: 23IIIIIIIWwww"},
        {"23IIIWwIIIwwC", "Variable field is not one run just before the check digit: 23IIIWwIIIwwC"},
        {"23IIIIIIwWwwC", "Decimals are not the last digits of the variable field: 23IIIIIIwWwwC"},
        {"99123456789012345C", "Code128 variant description has no embedded EAN: 99123456789012345C"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.variant);
        FakeConfigurationInterface config;
        config.set(VARIABLE, "NBR_OF_COUNTRY_CODES", "2");
        addCountry(config, 1, "XX", 1, {"21IIIIIVPpppC", c.variant, "22IIIIVPPPppC"});
        addCountry(config, 2, "YY", 1, {"23IIIIIIPpppC"});
        config.set(EXCEPTIONS, "WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE", "1");
        config.set(EXCEPTIONS, "1_WEIGHT_PRICED_EXCEPTION_SPECIFIC", "2300*");
        // Cleared so that its five rows afterwards show init rebuilt it despite the failure.
        Barcode::varFieldCheckDigitTable4.clear();
        EXPECT_FALSE(Barcode::init(&config));
        EXPECT_TRUE(logHas(c.error));
        // Only the bad text is skipped: the variants after it, the later
        // country, the exceptions and the check-digit tables are all there.
        ASSERT_TRUE(Barcode::setCodeDefinition("XX"));
        std::vector<BarcodeCodeInfo> variants;
        Barcode::getVariableFieldDefinitions(variants);
        ASSERT_EQ(2u, variants.size());
        EXPECT_EQ("21", variants[0].prefix);
        EXPECT_EQ("22", variants[1].prefix);
        ASSERT_TRUE(Barcode::setCodeDefinition("YY"));
        EXPECT_TRUE(Barcode::isPriced("2312345615008"));
        EXPECT_TRUE(Barcode::isWeightPriceException("2300345615008"));
        EXPECT_EQ(5u, Barcode::varFieldCheckDigitTable4.size());
    }
    EXPECT_TRUE(logHas("Failed to parse variable barcode definition"));
    // A null configuration is refused.
    EXPECT_FALSE(Barcode::init(nullptr));
}

TEST_F(BarcodeTest, NegativeCountsReadNothing)
{
    struct Case
    {
        std::string section;
        std::string key;
        std::string code;
        std::size_t variants;
        bool weightPriced;
    };
    // A count of -3 reads as 0. Without a country list only the built-in variant remains, while
    // the exception counts leave the default two variants in place.
    const std::vector<Case> cases = {
        {VARIABLE, "NBR_OF_COUNTRY_CODES", "NOSET", 1, true},
        // A country without variants gets no list, so it cannot be selected;
        // the built-in code stays active.
        {VARIABLE, "1_NBR_OF_VARIANTS", "EMPTY", 1, true},
        {EXCEPTIONS, "WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE", "NOSET", 2, true},
        {EXCEPTIONS, "WEIGHT_PRICED_EXCEPTION_RANGE_SIZE", "NOSET", 2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        FakeConfigurationInterface config;
        // The country code set here is the code the loop then tries to select.
        config.set(VARIABLE, "1_COUNTRY_CODE", c.code);
        config.set(c.section, c.key, "-3");
        load(config, "NOSET");
        EXPECT_EQ(c.code == "NOSET", Barcode::setCodeDefinition(c.code));
        std::vector<BarcodeCodeInfo> variants;
        Barcode::getVariableFieldDefinitions(variants);
        EXPECT_EQ(c.variants, variants.size());
        EXPECT_EQ(c.weightPriced, Barcode::isWeightPriced("2312345615008", false));
        EXPECT_TRUE(logHas("Count " + c.section + "/" + c.key + " is -3, taken as 0"));
    }
}

// A mistyped count is cut to a bound instead of building millions of entries.
TEST_F(BarcodeTest, CountsAboveTheBoundAreCut)
{
    for (const auto& key : std::vector<std::pair<std::string, std::string>>{
             {VARIABLE, "NBR_OF_COUNTRY_CODES"},
             {VARIABLE, "1_NBR_OF_VARIANTS"},
             {EXCEPTIONS, "WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE"},
             {EXCEPTIONS, "WEIGHT_PRICED_EXCEPTION_RANGE_SIZE"}})
    {
        SCOPED_TRACE(key.second);
        FakeConfigurationInterface config;
        addCountry(config, 1, "SE", 1, {"23IIIIIIWwwwC"});
        // Each count in turn is set to 300000001. The log reports the cut to 1000, and the variant
        // list stays between 1 and 1000 entries.
        config.set(key.first, key.second, "300000001");
        load(config, "SE");
        EXPECT_TRUE(logHas("Count " + key.first + "/" + key.second + " is 300000001, taken as 1000"));
        std::vector<BarcodeCodeInfo> variants;
        Barcode::getVariableFieldDefinitions(variants);
        EXPECT_LE(variants.size(), 1000u);
        EXPECT_FALSE(variants.empty());
    }
}

TEST_F(BarcodeTest, SetCodeDefinitionKeepsTheActiveCodeOnUnknownCodes)
{
    FakeConfigurationInterface config;
    config.set(VARIABLE, "NBR_OF_COUNTRY_CODES", "2");
    addCountry(config, 1, "WEIGHT", 1, {"23IIIIIIWwwwC"});
    addCountry(config, 2, "PRICE", 1, {"23IIIIIIPpppC"});
    // Both countries use the same layout, so only the field type tells them apart: the same
    // barcode is priced under PRICE and weight-priced under WEIGHT.
    load(config, "PRICE");
    EXPECT_TRUE(Barcode::isPriced("2312345615008"));

    // An unknown code leaves PRICE active.
    EXPECT_FALSE(Barcode::setCodeDefinition("NOSUCHCODE"));
    EXPECT_TRUE(logHas("setCodeDefinition code, NOSUCHCODE not supported"));
    EXPECT_TRUE(Barcode::isPriced("2312345615008"));

    EXPECT_TRUE(Barcode::setCodeDefinition("WEIGHT"));
    EXPECT_FALSE(Barcode::isPriced("2312345615008"));
    EXPECT_TRUE(Barcode::isWeightPriced("2312345615008", false));
    EXPECT_TRUE(logHas("setCodeDefinition WEIGHT"));
}

TEST_F(BarcodeTest, WeightPricedExceptions)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> entries; // key, value
        std::string barcode;
        bool exception;
    };
    // A specific entry ending in * matches by prefix, as 2312* matching 2312345615008 but not
    // 2399345615003 shows; a range admits barcodes between its start and stop.
    const std::vector<Case> cases = {
        {{{"WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE", "1"}, {"1_WEIGHT_PRICED_EXCEPTION_SPECIFIC", "2312*"}},
         "2312345615008", true},
        {{{"WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE", "1"}, {"1_WEIGHT_PRICED_EXCEPTION_SPECIFIC", "2312*"}},
         "2399345615003", false},
        // The second entry is missing, so it is empty and every barcode begins with it.
        {{{"WEIGHT_PRICED_EXCEPTION_SPECIFIC_SIZE", "2"}, {"1_WEIGHT_PRICED_EXCEPTION_SPECIFIC", "2312*"}},
         "2399345615003", true},
        {{{"WEIGHT_PRICED_EXCEPTION_RANGE_SIZE", "1"},
          {"1_WEIGHT_PRICED_EXCEPTION_RANGE_START", "2350000000000"},
          {"1_WEIGHT_PRICED_EXCEPTION_RANGE_STOP", "2359999999999"}},
         "2355345615000", true},
        {{{"WEIGHT_PRICED_EXCEPTION_RANGE_SIZE", "1"},
          {"1_WEIGHT_PRICED_EXCEPTION_RANGE_START", "2350000000000"},
          {"1_WEIGHT_PRICED_EXCEPTION_RANGE_STOP", "2359999999999"}},
         "2365345615000", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.barcode);
        FakeConfigurationInterface config;
        for (const auto& entry : c.entries)
        {
            config.set(EXCEPTIONS, entry.first, entry.second);
        }
        load(config, "NOSET");
        EXPECT_EQ(c.exception, Barcode::isWeightPriceException(c.barcode));
        EXPECT_EQ(!c.exception, Barcode::isWeightPriced(c.barcode, true));
        // Outside an exception, stripping sets the check digit to 0; an exception comes back
        // unchanged.
        const std::string stripped = c.barcode.substr(0, 12) + "0";
        EXPECT_EQ(c.exception ? c.barcode : stripped, Barcode::stripCheckDigitOnVariableBarcode(c.barcode));
        // Masking does not consult the exceptions.
        EXPECT_EQ(c.barcode.substr(0, 8) + "?????", Barcode::maskVarField(c.barcode));
    }
    EXPECT_TRUE(logHas("barcode: 2312345615008 is a weight price exception"));
}

TEST_F(BarcodeTest, CalculateCheckDigit)
{
    // In these cases, texts of other lengths or with a non-digit come back as given. For
    // 231234561234 the weights 1,3,1,3,... give a sum of 78, so the check digit is (10 - 8) % 10 =
    // 2, whatever the old last digit was.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2312345612340", "2312345612342"},
        {"2312345612349", "2312345612342"},
        {"4006381333930", "4006381333931"},
        {"231234561234", "231234561234"},     // 12 characters
        {"23123456123400", "23123456123400"}, // 14 characters
        {"23123456123A0", "23123456123A0"},   // not all digits
        {"-312345612340", "-312345612340"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.second, Barcode::calculateCheckDigit(c.first)) << c.first;
    }
}

TEST_F(BarcodeTest, VariableFieldCheckDigit)
{
    FakeConfigurationInterface config;
    load(config, "NOSET"); // builds the tables

    struct Case
    {
        std::string field;
        const Barcode::CheckDigitTable_t* table;
        int digit;
    };
    // The tables are built by init. The ordinary and inverted tables give different digits for the
    // same field, and all-zero fields give 0 in all four.
    const std::vector<Case> cases = {
        {"1234", &Barcode::varFieldCheckDigitTable4, 9},
        {"1234", &Barcode::invertedVarFieldCheckDigitTable4, 5},
        {"2875", &Barcode::varFieldCheckDigitTable4, 9},
        {"12345", &Barcode::varFieldCheckDigitTable5, 8},
        {"12345", &Barcode::invertedVarFieldCheckDigitTable5, 4},
        {"0000", &Barcode::varFieldCheckDigitTable4, 0},
        {"0000", &Barcode::invertedVarFieldCheckDigitTable4, 0},
        {"00000", &Barcode::varFieldCheckDigitTable5, 0},
        {"00000", &Barcode::invertedVarFieldCheckDigitTable5, 0},
        {"1234", &Barcode::varFieldCheckDigitTable5, 0}, // wrong table size
        {"12a4", &Barcode::varFieldCheckDigitTable4, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.digit, Barcode::CalcVarFieldCheckDigit(c.field, *c.table, true)) << c.field;
    }
    EXPECT_EQ(0, Barcode::CalcVarFieldCheckDigit("12", Barcode::CheckDigitTable_t{{1, 2}, {3, 4}, {5, 6}}, false));
    EXPECT_TRUE(logHas("Variable Field contains non integer information :12a4"));
    EXPECT_TRUE(logHas("Variable field checksum calculated: 8"));
}

TEST_F(BarcodeTest, SetVarField)
{
    FakeConfigurationInterface config;
    config.set(VARIABLE, "NBR_OF_COUNTRY_CODES", "3");
    // SPEC and INVERTED share the checked variants and differ only in the weighting order, 1 or 0,
    // which picks the ordinary or the inverted check-digit tables.
    addCountry(config, 1, "NOSET", 1, {"23IIIIIIWwwwC"});
    addCountry(config, 2, "SPEC", 1, CHECKED_VARIANTS);
    addCountry(config, 3, "INVERTED", 0, CHECKED_VARIANTS);
    ASSERT_TRUE(Barcode::init(&config));

    // NaN, infinity and negative values leave the barcode as it was, while -0.0 is written as
    // zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        std::string code;
        std::string barcode;
        double value;
        bool skip;
        std::string expected;
    };
    // Values are scaled by the field's decimals and rounded half to even. 1.5 with three decimals
    // is 1500, followed by check digit 8. 12.345 gives 12345, five digits that do not fit four, so
    // the barcode stays as it was. With skip set, the check digit is written as 0.
    const std::vector<Case> cases = {
        {"NOSET", "2312345600004", 1.5, false, "2312345615008"},
        {"NOSET", "2312345615008", 0.0, false, "2312345600004"},
        {"NOSET", "2312345600004", 1.5, true, "2312345615000"},
        {"NOSET", "2312345600004", 12.345, false, "2312345600004"},   // does not fit
        {"NOSET", "2312345600004", 0.0625, false, "2312345600622"},   // 62.5: half to even
        {"NOSET", "2312345600004", 0.1875, false, "2312345601889"},   // 187.5: half to even
        {"NOSET", "2312345615008", -1.5, false, "2312345615008"},     // negative
        {"NOSET", "2312345615008", -0.0, false, "2312345600004"},
        {"NOSET", "2312345615008", nan, false, "2312345615008"},
        {"NOSET", "2312345615008", inf, false, "2312345615008"},
        {"NOSET", "231234561500", 1.5, false, "231234561500"},        // no variant matches
        {"NOSET", "23ABCDEF00004", 1.5, false, "23ABCDEF00004"},      // no check digit possible
        {"SPEC", "2112345000000", 1.234, false, "2112345912349"},
        {"INVERTED", "2112345000000", 1.234, false, "2112345512341"},
        {"SPEC", "2212340000000", 123.45, false, "2212348123459"},
        {"INVERTED", "2212340000000", 123.45, false, "2212344123453"},
        {"SPEC", "2112345912349", 0.0, false, "2112345000008"},
        {"SPEC", "2312345600000", 1.5, false, "2312345601506"},       // 3-digit field: check digit 0
        {"SPEC", "2112345000000", 1.234, true, "2112345912340"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code + " " + c.barcode + " " + std::to_string(c.value));
        ASSERT_TRUE(Barcode::setCodeDefinition(c.code));
        // 1.234 in the 21 variant is 1234, whose field check digit is 9 from the ordinary table
        // and 5 from the inverted one, as in VariableFieldCheckDigit. 123.45 in the 22 variant
        // uses the five-digit tables and gives 8 and 4.
        EXPECT_EQ(c.expected, Barcode::setVarField(c.barcode, c.value, c.skip, true));
    }
    EXPECT_TRUE(logHas("Variable field checksum not supported, variableField size:3"));
    EXPECT_TRUE(logHas(" could not set variable field 12.345 to barcode 2312345600004"));
    EXPECT_TRUE(logHas("setVarField refused value -1.5 for barcode 2312345615008"));
}

// The rules stay set once a code was selected, so the unset state is checked
// in a fresh process.
TEST(BarcodeUnsetTest, QueriesBeforeSetCodeDefinitionGiveNeutralResults)
{
    // The threadsafe style runs the child by executing the test binary again, so it starts with
    // Barcode's static state untouched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code. The inner block ends before std::exit, which does
    // not unwind locals, so the log directory's destructor runs first.
    EXPECT_EXIT(
        {
            bool ok = true;
            {
                ScopedLogDirectory log(Logger::DEBUG);
                FakeConfigurationInterface config;
                ok = ok && Barcode::init(&config);
                const std::string barcode = "2312345615008";
                ok = ok && !Barcode::isWeightPriced(barcode, true);
                ok = ok && Barcode::maskVarField(barcode) == barcode;
                ok = ok && Barcode::stripCheckDigitOnVariableBarcode(barcode) == barcode;
                ok = ok && Barcode::setVarField(barcode, 1.0, false, true) == barcode;
                ok = ok && Barcode::getVarFieldString(barcode).empty();
                ok = ok && Barcode::getVarFieldDouble(barcode) == 0;
                ok = ok && !Barcode::isPriced(barcode) && !Barcode::isCode128(barcode);
                ok = ok && Barcode::getVarFieldType(barcode) == Barcode::VAR_FIELD_TYPE_WEIGHT; // from "NOSET"
                ok = ok && !Barcode::setCodeDefinition("XX");
                ok = ok && !Barcode::isWeightPriced(barcode, false); // a failed selection sets nothing
                const std::string text = log.text();
                ok = ok && text.find("isWeightPriced called without initializing through setCodeDefinition. "
                                     "Barcode: 2312345615008") != std::string::npos;
                ok = ok && text.find(" maskVarField called without initializing through setCodeDefinition"
                                     "2312345615008") != std::string::npos;
                ok = ok && text.find(" setVarField called without initializing through setCodeDefinition"
                                     "2312345615008") != std::string::npos;
            }
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Three readers query while the main thread swaps codes 2000 times. Both variants share one
// layout, so the expected answers hold under either code, and any difference counts as wrong.
TEST_F(BarcodeTest, ActiveCodeChangesSafelyWhileOtherThreadsQuery)
{
    // Long code names live on the heap, so an unguarded swap would show up
    // under the address sanitizer.
    const std::string first = "FIRST_COUNTRY_CODE_WITH_A_LONG_NAME";
    const std::string second = "SECOND_COUNTRY_CODE_WITH_A_LONG_NAME";
    FakeConfigurationInterface config;
    config.set(VARIABLE, "NBR_OF_COUNTRY_CODES", "2");
    addCountry(config, 1, first, 1, {"23IIIIIIWwwwC"});
    addCountry(config, 2, second, 0, {"23IIIIIIPpppC"});
    load(config, first);
    Logger::setReportLevel(Logger::WARNING); // keeps the query lines out of the file

    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
    {
        readers.emplace_back([&] {
            for (int n = 0; n < 2000; ++n)
            {
                if (!Barcode::isWeightPriced("2312345615008", true) ||
                    Barcode::maskVarField("2312345615008") != "23123456?????" ||
                    Barcode::setVarField("2312345600004", 1.5, false, true) != "2312345615008")
                {
                    ++wrong;
                }
                Barcode::isPriced("2312345615008");
            }
        });
    }
    int refused = 0;
    for (int i = 0; i < 2000; ++i)
    {
        refused += Barcode::setCodeDefinition(i % 2 == 0 ? second : first) ? 0 : 1;
    }
    for (std::thread& reader : readers)
    {
        reader.join();
    }
    EXPECT_EQ(0, refused);
    EXPECT_EQ(0, wrong);
}

TEST_F(BarcodeTest, VirtualUprEan)
{
    const std::string base = "4006381333931";
    // Layout as the cases show it: type 1337, the amount padded with zeros to 11 characters, the
    // barcode's length in 3 digits, then the barcode itself, 4 + 11 + 3 + 13 = 31.
    const std::string virtualEan = "1337" + std::string(10, '0') + "5" + "013" + base;
    ASSERT_EQ(31u, virtualEan.size());

    struct Generate
    {
        Barcode::VirtualEanType_t type;
        std::string info;
        std::string barcode;
        std::string expected;
    };
    // An amount of up to 10 characters is accepted and padded, 1234567890 becoming 01234567890,
    // while 11 are refused. The length field allows barcodes of up to 99 characters. Given a
    // virtual EAN, an equal amount returns it untouched. 05 pads to the same text as 5 but is
    // compared as given, so the barcode is rebuilt around the embedded base with the same result.
    const std::vector<Generate> generated = {
        {Barcode::VIRTUAL_EAN_UPR, "5", base, virtualEan},
        {Barcode::VIRTUAL_EAN_UPR, "5", virtualEan, virtualEan}, // same amount: untouched
        {Barcode::VIRTUAL_EAN_UPR, "7", virtualEan, "1337" + std::string(10, '0') + "7" + "013" + base},
        {Barcode::VIRTUAL_EAN_UPR, "05", virtualEan, "1337" + std::string(9, '0') + "05" + "013" + base},
        {Barcode::VIRTUAL_EAN_UPR, "1234567890", base, "1337" + std::string("01234567890") + "013" + base},
        {Barcode::VIRTUAL_EAN_UPR, "12345678901", base, ""},
        {Barcode::VIRTUAL_EAN_UPR, "5", std::string(99, '1'),
         "1337" + std::string(10, '0') + "5099" + std::string(99, '1')},
        {Barcode::VIRTUAL_EAN_UPR, "5", std::string(100, '1'), ""},
        {Barcode::VIRTUAL_EAN_UPR, "5", "", "1337" + std::string(10, '0') + "5000"},
        {Barcode::VIRTUAL_EAN_NONE, "5", base, ""},
    };
    for (const Generate& g : generated)
    {
        EXPECT_EQ(g.expected, Barcode::generateVirtualEan(g.type, g.info, g.barcode)) << g.info << " " << g.barcode;
    }

    struct Extract
    {
        std::string ean;
        Barcode::VirtualEanPart_t part;
        std::string expected;
    };
    // An 18-character text with nothing after its length field is not taken as a virtual EAN, so
    // no part reads from it. An unknown part number gives empty text.
    const std::vector<Extract> extracted = {
        {virtualEan, Barcode::VIRTUAL_EAN_PART_TYPE, "1337"},
        {virtualEan, Barcode::VIRTUAL_EAN_PART_INFO, "00000000005"},
        {virtualEan, Barcode::VIRTUAL_EAN_PART_BC_LENGTH, "013"},
        {virtualEan, Barcode::VIRTUAL_EAN_PART_BARCODE, base},
        {virtualEan, static_cast<Barcode::VirtualEanPart_t>(5), ""},
        {base, Barcode::VIRTUAL_EAN_PART_BARCODE, ""},
        {"1337" + std::string(10, '0') + "5000", Barcode::VIRTUAL_EAN_PART_INFO, ""}, // 18 characters
    };
    for (const Extract& e : extracted)
    {
        EXPECT_EQ(e.expected, Barcode::extractPartFromVirtualEan(e.ean, e.part)) << e.ean << " " << e.part;
    }

    EXPECT_EQ(Barcode::VIRTUAL_EAN_UPR, Barcode::getVirtualEanType(virtualEan));
    EXPECT_EQ(Barcode::VIRTUAL_EAN_NONE, Barcode::getVirtualEanType(base));
    EXPECT_EQ(Barcode::VIRTUAL_EAN_NONE, Barcode::getVirtualEanType("1337" + std::string(10, '0') + "5000"));

    // The types are appended to what the vector already holds.
    std::vector<std::string> types{"other"};
    Barcode::getVirtualEanStringTypes(types);
    EXPECT_EQ((std::vector<std::string>{"other", "1337"}), types);

    EXPECT_TRUE(logHas("Failed to generate virtual ean since info parameter: 12345678901 contains to many chars"));
    EXPECT_TRUE(logHas("Failed to generate virtual ean since no virtual ean of type 1 exists"));
    EXPECT_TRUE(logHas("Failed to generate virtual ean since barcode contains to many digits: 100"));
    EXPECT_TRUE(logHas("The requested amount (05) differs from the one already in the UPR barcode (5). Using base "
                       "barcode as basis for new UPR barcode."));
}
