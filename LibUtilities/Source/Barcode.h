#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "LibUtilities/Source/BarcodeCodeInfo.h"
#include "LibUtilities/Source/EANTable.h"

namespace zarn {
namespace sco {

class ConfigurationInterface;

// The store's rules for barcodes with a variable weight or price field and for
// long Code128 barcodes that embed an EAN, per country code. Static state,
// loaded by init() once per pass; the active country code may change at run
// time (point-of-sale request), so every access goes through one shared mutex.
class Barcode
{
public:
    enum VarFieldType_t
    {
        VAR_FIELD_TYPE_PRICE = 0,
        VAR_FIELD_TYPE_WEIGHT = 1,
        VAR_FIELD_TYPE_CODE128 = 2,
        VAR_FIELD_TYPE_NONE = 3 // never stored: no variant matches
    };

    enum WeightingFactorsOrderType
    {
        WEIGHTING_FACTORS_ORDER_SPEC = 0,
        WEIGHTING_FACTORS_ORDER_INVERTED = 1
    };

    enum VirtualEanType_t
    {
        VIRTUAL_EAN_UPR = 0,
        VIRTUAL_EAN_NONE = 1
    };

    // The values are the positions of the parts.
    enum VirtualEanPart_t
    {
        VIRTUAL_EAN_PART_TYPE = 0,
        VIRTUAL_EAN_PART_INFO = 4,
        VIRTUAL_EAN_PART_BC_LENGTH = 15,
        VIRTUAL_EAN_PART_BARCODE = 18
    };

    // One row of ten per field position, indexed by the digit there, and a
    // last row that turns (100 - sum) mod 10 into the check digit.
    typedef std::vector<std::vector<int>> CheckDigitTable_t;

    // Rules.
    static bool init(ConfigurationInterface* configuration);
    static bool setCodeDefinition(const std::string& code);

    // Queries.
    static bool isWeightPriced(const std::string& barcode, bool log);
    static bool isPriced(const std::string& barcode);
    static bool isCode128(const std::string& barcode);
    static int getVarFieldType(const std::string& barcode);
    static std::string getVarFieldString(const std::string& barcode);
    static double getVarFieldDouble(const std::string& barcode);
    static std::string getEmbeddedEAN(const std::string& barcode);
    static std::string maskVarField(const std::string& barcode);
    static std::string stripCheckDigitOnVariableBarcode(const std::string& barcode);
    static bool isWeightPriceException(const std::string& barcode);
    static void getVariableFieldDefinitions(std::vector<BarcodeCodeInfo>& definitions);

    // Check digits and writing a value into the variable field.
    static std::string calculateCheckDigit(const std::string& barcode);
    static int CalcVarFieldCheckDigit(const std::string& field, const CheckDigitTable_t& table, bool log);
    static std::string setVarField(const std::string& barcode, double value, bool skipCheckDigit, bool log);
    static void SetUpCheckSumTableFor4DigitVarField();
    static void SetUpCheckSumTableFor5DigitVarField();
    static void SetUpInvertedCheckSumTableFor4DigitVarField();
    static void SetUpInvertedCheckSumTableFor5DigitVarField();

    // Virtual UPR barcodes: "1337" + 11-character info + 3-digit length + base barcode.
    static std::string generateVirtualEan(VirtualEanType_t type, const std::string& info, const std::string& barcode);
    static std::string extractPartFromVirtualEan(const std::string& ean, VirtualEanPart_t part);
    static VirtualEanType_t getVirtualEanType(const std::string& barcode);
    static void getVirtualEanStringTypes(std::vector<std::string>& types);

    // Built by init(); read them only while no init() runs.
    static CheckDigitTable_t varFieldCheckDigitTable4;
    static CheckDigitTable_t varFieldCheckDigitTable5;
    static CheckDigitTable_t invertedVarFieldCheckDigitTable4;
    static CheckDigitTable_t invertedVarFieldCheckDigitTable5;

private:
    static bool variantDesription2BarcodeCodeInfo(const std::string& text, BarcodeCodeInfo& out);
    // The first variant of the active code that matches; the caller holds the mutex.
    static const BarcodeCodeInfo* getCodeDefinier(const std::string& barcode);
    static std::vector<EANTable::EANSpecificTable_t> readEANSpecificTableValues(ConfigurationInterface* configuration,
                                                                                const std::string& section,
                                                                                const std::string& key, int count);
    static std::vector<EANTable::EANRangeTable_t> readEANRangeTableValues(ConfigurationInterface* configuration,
                                                                          const std::string& section,
                                                                          const std::string& key, int count);
    static int calcVarFieldCheckDigit(const std::string& field, const CheckDigitTable_t& table, bool log);

    static std::map<std::string, std::vector<BarcodeCodeInfo>> m_variableFieldsDefinitions;
    static std::map<std::string, WeightingFactorsOrderType> m_variableFieldCheckDigitWeightingFactorsOrder;
    static std::string m_codeDefinition;
    static bool m_hasBeenInitialized;
    static EANTable::EANTable m_weigthPricedExeptionDefinitions;
    static const std::string m_virtualUPRType;
    static std::shared_mutex m_mutex;
};

} // namespace sco
} // namespace zarn
