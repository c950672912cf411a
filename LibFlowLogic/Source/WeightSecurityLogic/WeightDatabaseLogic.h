#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogicCfg.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightToleranceType.h"
#include "LibWeightDatabase/Source/WeightDeviationType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class WeightDatabaseControlInterface;

// Turns learnt weights and the POS's ranges into weight ranges, does the range
// arithmetic of the security levels and writes learnt weights. Shared by the
// flow logic and the handler in force; keeps no state besides its settings.
// Weight-priced barcodes reach the database masked. All arithmetic is done in
// 64 bits and saturated to int32, so no input of the POS can wrap it.
class WeightDatabaseLogic
{
public:
    // No range-sum list grows past this many ranges.
    static const std::size_t kMaxRangeSums = 4096;

    WeightDatabaseLogic(WeightDatabaseControlInterface* weightDatabase, const WeightDatabaseLogicCfg& cfg);
    virtual ~WeightDatabaseLogic();
    WeightDatabaseLogic(const WeightDatabaseLogic&) = delete;
    WeightDatabaseLogic& operator=(const WeightDatabaseLogic&) = delete;

    virtual bool isLowWeightArticle(const std::string& barcode, const int& additional);
    virtual void getStoredWeight(const std::string& barcode, std::vector<WeightDeviationType>& weights);
    virtual bool hasStoredWeight(const std::string& barcode);
    virtual void getCalculatedWeightRangesMinMax(const std::string& barcode, std::vector<WeightRangeMinMax>& ranges);

    // Appends the ranges of count pieces (count 0 counts as 1).
    void getCalculatedWeightRanges(const std::string& barcode, const int& additionalWeight, const unsigned& count,
                                   const bool& lowWeight, std::vector<WeightToleranceType>& out);
    // Appends one range per POS (min, max); an inverted range gets tolerance 0.
    void getCalculatedWeightRangesFromWeightRangeMinMax(const std::vector<WeightRangeMinMax>& in,
                                                        std::vector<WeightToleranceType>& out);
    // Adds x to every range of the list (an empty list becomes x).
    void getWeightRangeSum(const WeightToleranceType& x, std::vector<WeightToleranceType>& list);
    // Every combination of one range of xs and one of the list, x first. False
    // (the list unchanged) when the result would pass kMaxRangeSums ranges.
    bool getWeightRangeSum(const std::vector<WeightToleranceType>& xs, std::vector<WeightToleranceType>& list);
    // y becomes x + y (tolerance truncated).
    void getWeightRangeSum(const WeightToleranceType& x, WeightToleranceType& y);
    void getWeightRangeSubtraction(const WeightToleranceType& x, WeightToleranceType& y);
    int getCalculatedTolerance(const unsigned& count, const int& tolerance, int& out);
    // Appends the ranges that hold the weight to fitting; deviation is the signed
    // distance to the nearest bound of the nearest other range. Returns the ranges as text.
    std::string getFittingWeightRanges(const int& weight, const std::vector<WeightToleranceType>& ranges,
                                       std::vector<WeightToleranceType>& fitting, int& deviation,
                                       bool upperBoundOnly);

    // The first range that holds the weight, without text or deviation (the search's hot path).
    static bool firstFitting(const int& weight, const std::vector<WeightToleranceType>& ranges,
                             WeightToleranceType& fit, bool upperBoundOnly);

    void updateArticleWeight(const std::string& barcode, const int& weight);
    void updateOutOfRangeArticleWeight(const std::string& barcode, const int& weight);
    void updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges);

    // The barcode as the database knows it: a weight-priced one masked.
    static std::string databaseBarcode(const std::string& barcode);
    static int32_t saturate(int64_t value);
    static std::string rangesText(const std::vector<WeightToleranceType>& ranges);

    const WeightDatabaseLogicCfg& getCfg() const { return m_cfg; }
    WeightDatabaseControlInterface* getWeightDatabase() const { return m_weightDatabase; }

    // Tolerances combined as independent deviations, as the range sums do.
    int32_t combineTolerances(int32_t a, int32_t b, bool round) const;
    // The factor in force (at least 1).
    unsigned toleranceFactor() const { return m_factor; }

protected:
    int32_t nonNegativeTolerance(int32_t tolerance) const;

    WeightDatabaseControlInterface* m_weightDatabase;
    WeightDatabaseLogicCfg m_cfg;
    unsigned m_factor;
};

} // namespace sco
} // namespace zarn
