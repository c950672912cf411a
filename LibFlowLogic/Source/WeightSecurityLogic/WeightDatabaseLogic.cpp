/*
 * Turns stored weights per barcode into weight ranges of average and tolerance, folds ranges into
 * range sums, tests a weight against ranges, and passes weight updates on to the database.
 * Tolerances are combined as the root of the summed squares of their quotients by the
 * deviation-to-tolerance factor, and every result is clamped to what an int32 holds. Weight-priced
 * barcodes are masked before any lookup or update. With a null database pointer, lookups give no
 * stored weights and updates are skipped.
 */
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"

namespace zarn {
namespace sco {

namespace {
const char* const kComponent = "WeightDatabaseLogic";

// Clamps a double to the int32 range and truncates towards zero, so 2.7 gives 2 and -2.7 gives -2;
// NaN gives 0.
int32_t saturateDouble(double value)
{
    // Only NaN compares unequal to itself.
    if (!(value == value))
    {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value); // truncated towards zero
}
} // namespace

// The factor is kept at 1 or more because combineTolerances and getWeightRangeSubtraction divide
// by it.
WeightDatabaseLogic::WeightDatabaseLogic(WeightDatabaseControlInterface* weightDatabase,
                                         const WeightDatabaseLogicCfg& cfg)
    : m_weightDatabase(weightDatabase), m_cfg(cfg), m_factor(1)
{
    if (cfg.deviationToToleranceFactor < 1)
    {
        // Every tolerance is divided by the factor.
        SCO_LOG(kComponent, WARNING) << "Deviation to tolerance factor " << cfg.deviationToToleranceFactor
                                     << " is not positive, 1 is used";
    }
    else
    {
        m_factor = static_cast<unsigned>(cfg.deviationToToleranceFactor);
    }
    SCO_LOG(kComponent, INFO) << "Created weightDatabaseLogic";
}

WeightDatabaseLogic::~WeightDatabaseLogic() {}

// Clamps a 64-bit sum or product to the int32 range, so averages saturate instead of wrapping.
int32_t WeightDatabaseLogic::saturate(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
    {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min())
    {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// A weight-priced barcode is looked up and stored in its masked form; any other barcode is used as
// given.
std::string WeightDatabaseLogic::databaseBarcode(const std::string& barcode)
{
    return Barcode::isWeightPriced(barcode, false) ? Barcode::maskVarField(barcode) : barcode;
}

std::string WeightDatabaseLogic::rangesText(const std::vector<WeightToleranceType>& ranges)
{
    std::ostringstream text;
    for (std::size_t i = 0; i < ranges.size(); ++i)
    {
        text << (i == 0 ? "" : ", ") << "(" << ranges[i].average << ", " << ranges[i].tolerance << ")";
    }
    return text.str();
}

// Callers cast the result to uint32_t, so it must not be negative here.
int32_t WeightDatabaseLogic::nonNegativeTolerance(int32_t tolerance) const
{
    if (tolerance < 0)
    {
        // Taken as unsigned it would fit every weight.
        SCO_LOG(kComponent, WARNING) << "Negative tolerance " << tolerance << " taken as 0";
        return 0;
    }
    return tolerance;
}

// Each tolerance is divided by the factor with integer division before squaring, so the remainder
// is lost. With factor 10, a = 35 and b = 44: qa = 3, qb = 4, the root is 5, and the result is 50
// (50.5 truncated when round is set).
int32_t WeightDatabaseLogic::combineTolerances(int32_t a, int32_t b, bool round) const
{
    const double qa = static_cast<double>(static_cast<uint32_t>(nonNegativeTolerance(a)) / m_factor);
    const double qb = static_cast<double>(static_cast<uint32_t>(nonNegativeTolerance(b)) / m_factor);
    return saturateDouble(m_factor * std::sqrt(qa * qa + qb * qb) + (round ? 0.5 : 0.0));
}

// weights is cleared first, so it stays empty when there is no database or no entry.
void WeightDatabaseLogic::getStoredWeight(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    weights.clear();
    if (m_weightDatabase != nullptr)
    {
        m_weightDatabase->get(databaseBarcode(barcode), weights);
    }
}

bool WeightDatabaseLogic::hasStoredWeight(const std::string& barcode)
{
    std::vector<WeightDeviationType> weights;
    getStoredWeight(barcode, weights);
    return !weights.empty();
}

// Returns true only when a stored weight exists and every stored weight plus additional is at most
// the threshold. The sum is taken in int64 so that it cannot overflow int.
bool WeightDatabaseLogic::isLowWeightArticle(const std::string& barcode, const int& additional)
{
    const std::string masked = databaseBarcode(barcode);
    std::vector<WeightDeviationType> weights;
    getStoredWeight(barcode, weights);
    if (weights.empty())
    {
        SCO_LOG(kComponent, WARNING) << "Can't determine if article with barcode: " << peerLogText(masked)
                                     << " should be considered as low weight article since it has no stored weight. "
                                        "Do not auto identify this article as low weight";
        return false;
    }
    for (const WeightDeviationType& stored : weights)
    {
        if (static_cast<int64_t>(stored.weight) + additional > m_cfg.lowWeightArticleThreshold)
        {
            SCO_LOG(kComponent, TRACE) << "One or more of the stored weight ranges for article with barcode: "
                                       << peerLogText(barcode) << " + additional weight: " << additional
                                       << " are higher than lowWeightArticleThreshold: "
                                       << m_cfg.lowWeightArticleThreshold
                                       << ". Do not auto identify this article as low weight";
            return false;
        }
    }
    SCO_LOG(kComponent, TRACE) << "All stored weight ranges for article with barcode: " << peerLogText(barcode)
                               << " + additional weight: " << additional
                               << " are lower than or equal to lowWeightArticleThreshold: "
                               << m_cfg.lowWeightArticleThreshold << ". Auto identify this article as low weight";
    return true;
}

void WeightDatabaseLogic::getCalculatedWeightRanges(const std::string& barcode, const int& additionalWeight,
                                                    const unsigned& count, const bool& lowWeight,
                                                    std::vector<WeightToleranceType>& out)
{
    const std::string masked = databaseBarcode(barcode);
    unsigned pieces = count;
    // A count of 0 would give an average of 0, so it is taken as 1.
    if (pieces == 0)
    {
        SCO_LOG(kComponent, WARNING) << "Count 0 for article " << peerLogText(masked) << " taken as 1";
        pieces = 1;
    }
    std::vector<WeightDeviationType> weights;
    getStoredWeight(barcode, weights);
    for (const WeightDeviationType& stored : weights)
    {
        WeightToleranceType range;
        range.average = saturate(static_cast<int64_t>(pieces) * (static_cast<int64_t>(stored.weight) + additionalWeight));
        const double deviation = nonNegativeTolerance(stored.deviation);
        const double spread = pieces > 1 ? std::sqrt(static_cast<double>(pieces)) : 1.0;
        range.tolerance = saturateDouble(deviation * spread * m_factor + 0.5);
        SCO_LOG(kComponent, DEBUG) << "getCalculatedWeightInfo(): processedBarcode: " << peerLogText(masked)
                                   << ", count: " << count << ", storedWeight: " << stored.weight
                                   << ", additionalWeight: " << additionalWeight
                                   << ", calculatedWeight: " << range.average
                                   << ", storedDeviation: " << stored.deviation
                                   << ", calculatedTolerance: " << range.tolerance;
        out.push_back(range);
    }
    // The zero range for low-weight articles is added only when some stored weight exists.
    if (weights.empty())
    {
        SCO_LOG(kComponent, DEBUG) << "Failed to get weight range for article: " << peerLogText(masked);
    }
    else if (lowWeight)
    {
        SCO_LOG(kComponent, DEBUG) << "getCalculatedWeightInfo(): Add weight range with average 0 and tolerance 0 "
                                      "to article: "
                                   << peerLogText(masked) << " since it's low weight flagged";
        out.push_back(WeightToleranceType());
    }
}

// Uses count 1 and no additional weight. min and max are average minus and plus tolerance,
// computed in int64 and then clamped. The results are appended to ranges.
void WeightDatabaseLogic::getCalculatedWeightRangesMinMax(const std::string& barcode,
                                                          std::vector<WeightRangeMinMax>& ranges)
{
    std::vector<WeightToleranceType> calculated;
    getCalculatedWeightRanges(barcode, 0, 1, false, calculated);
    for (const WeightToleranceType& range : calculated)
    {
        WeightRangeMinMax minMax;
        minMax.min = saturate(static_cast<int64_t>(range.average) - range.tolerance);
        minMax.max = saturate(static_cast<int64_t>(range.average) + range.tolerance);
        SCO_LOG(kComponent, TRACE) << "Calculated Weight and tolerance: " << range.average << ", "
                                   << range.tolerance << ". Calculated weight range min and max: " << minMax.min
                                   << ", " << minMax.max;
        ranges.push_back(minMax);
    }
}

// Appends one range per min/max pair. half is half the width rounded up at .5, and average is min
// + half. For min 10 and max 15, half is 3 and average is 13, covering 10..16, so the given range
// is always covered. An inverted pair keeps tolerance 0 and average min.
void WeightDatabaseLogic::getCalculatedWeightRangesFromWeightRangeMinMax(const std::vector<WeightRangeMinMax>& in,
                                                                         std::vector<WeightToleranceType>& out)
{
    for (const WeightRangeMinMax& minMax : in)
    {
        int32_t half = 0;
        if (minMax.max < minMax.min)
        {
            SCO_LOG(kComponent, WARNING) << "Inverted weight range min: " << minMax.min << ", max: " << minMax.max
                                         << " taken with tolerance 0";
        }
        else
        {
            half = saturateDouble((static_cast<double>(minMax.max) - minMax.min) * 0.5 + 0.5);
        }
        WeightToleranceType range;
        range.average = saturate(static_cast<int64_t>(minMax.min) + half);
        range.tolerance = half;
        SCO_LOG(kComponent, TRACE) << "Weight range min: " << minMax.min << ", max: " << minMax.max
                                   << ". Weight and tolerance based on range: " << range.average << " and " << half;
        out.push_back(range);
    }
}

// Folds one range into every entry of list with rounded tolerances. An empty list just takes x.
void WeightDatabaseLogic::getWeightRangeSum(const WeightToleranceType& x, std::vector<WeightToleranceType>& list)
{
    if (list.empty())
    {
        list.push_back(x);
        return;
    }
    for (WeightToleranceType& e : list)
    {
        e.tolerance = combineTolerances(e.tolerance, x.tolerance, true);
        e.average = saturate(static_cast<int64_t>(e.average) + x.average);
    }
}

// Replaces list with every entry combined with every range of xs. xs is the outer loop, so the sum
// for xs[i] and list[j] lands at i * list.size() + j; for 3 ranges on a list of 2, that gives 6
// sums. An empty xs leaves list as it is.
bool WeightDatabaseLogic::getWeightRangeSum(const std::vector<WeightToleranceType>& xs,
                                            std::vector<WeightToleranceType>& list)
{
    if (xs.empty())
    {
        return true;
    }
    // A single range is folded in place, with no new buffer.
    if (xs.size() == 1 && !list.empty())
    {
        getWeightRangeSum(xs.front(), list);
        return true;
    }
    const std::size_t size = list.empty() ? xs.size() : xs.size() * list.size();
    // The division catches a product that overflowed size_t. On false, list is left unchanged.
    if (size > kMaxRangeSums || (!list.empty() && size / list.size() != xs.size()))
    {
        return false;
    }
    std::vector<WeightToleranceType> result;
    result.reserve(size);
    for (const WeightToleranceType& x : xs)
    {
        if (list.empty())
        {
            result.push_back(x);
            continue;
        }
        for (const WeightToleranceType& e : list)
        {
            WeightToleranceType sum;
            sum.average = saturate(static_cast<int64_t>(e.average) + x.average);
            sum.tolerance = combineTolerances(e.tolerance, x.tolerance, true);
            result.push_back(sum);
        }
    }
    list.swap(result);
    return true;
}

// Unlike the list fold, this fold truncates the combined tolerance instead of rounding it.
void WeightDatabaseLogic::getWeightRangeSum(const WeightToleranceType& x, WeightToleranceType& y)
{
    y.average = saturate(static_cast<int64_t>(y.average) + x.average);
    y.tolerance = combineTolerances(x.tolerance, y.tolerance, false);
}

// The average becomes y minus x, and the tolerance becomes factor * sqrt(qx² - qy²). With factor
// 1, x tolerance 5 and y tolerance 3, the new tolerance of y is 4.
void WeightDatabaseLogic::getWeightRangeSubtraction(const WeightToleranceType& x, WeightToleranceType& y)
{
    y.average = saturate(static_cast<int64_t>(y.average) - x.average);
    const double qx = static_cast<double>(static_cast<uint32_t>(nonNegativeTolerance(x.tolerance)) / m_factor);
    const double qy = static_cast<double>(static_cast<uint32_t>(nonNegativeTolerance(y.tolerance)) / m_factor);
    const double radicand = qx * qx - qy * qy;
    // y wider than x leaves no spread to take away.
    y.tolerance = radicand > 0 ? saturateDouble(m_factor * std::sqrt(radicand)) : 0;
}

// Scales by sqrt(count) and rounds for count above 1, with no factor applied; count 0 or 1 keeps
// the tolerance as given. For tolerance 3 and count 4 the result is 6 (6.5 truncated). The result
// is written to out and also returned.
int WeightDatabaseLogic::getCalculatedTolerance(const unsigned& count, const int& tolerance, int& out)
{
    out = count > 1 ? saturateDouble(tolerance * std::sqrt(static_cast<double>(count)) + 0.5) : tolerance;
    return out;
}

// Appends every range that holds weight to fitting, taking a negative tolerance as 0. deviation is
// the signed distance (weight minus bound) to the nearest bound among the ranges that miss. For
// the range (100, 10): weight 115 gives 5 and weight 85 gives -5. A tie keeps the earlier bound.
// When nothing misses, deviation stays at the int32 maximum. Returns the text of all ranges.
std::string WeightDatabaseLogic::getFittingWeightRanges(const int& weight, const std::vector<WeightToleranceType>& ranges,
                                                        std::vector<WeightToleranceType>& fitting, int& deviation,
                                                        bool upperBoundOnly)
{
    int64_t nearest = std::numeric_limits<int32_t>::max();
    for (const WeightToleranceType& range : ranges)
    {
        const int64_t tolerance = range.tolerance < 0 ? 0 : range.tolerance;
        const int64_t lower = static_cast<int64_t>(range.average) - tolerance;
        const int64_t upper = static_cast<int64_t>(range.average) + tolerance;
        // With upperBoundOnly set, any weight up to the upper bound fits, however light.
        if ((weight >= lower && weight <= upper) || (upperBoundOnly && weight <= upper))
        {
            fitting.push_back(range);
            continue;
        }
        const int64_t below = weight - lower;
        const int64_t above = weight - upper;
        if (std::llabs(below) < std::llabs(nearest))
        {
            nearest = below;
        }
        if (std::llabs(above) < std::llabs(nearest))
        {
            nearest = above;
        }
    }
    deviation = saturate(nearest);
    return rangesText(ranges);
}

// Returns the first range in the given order that holds weight, using the same test as
// getFittingWeightRanges; fit is untouched when none does.
bool WeightDatabaseLogic::firstFitting(const int& weight, const std::vector<WeightToleranceType>& ranges,
                                       WeightToleranceType& fit, bool upperBoundOnly)
{
    for (const WeightToleranceType& range : ranges)
    {
        const int64_t tolerance = range.tolerance < 0 ? 0 : range.tolerance;
        const int64_t upper = static_cast<int64_t>(range.average) + tolerance;
        if (weight <= upper && (upperBoundOnly || weight >= static_cast<int64_t>(range.average) - tolerance))
        {
            fit = range;
            return true;
        }
    }
    return false;
}

// The update is logged even when there is no database to take it.
void WeightDatabaseLogic::updateArticleWeight(const std::string& barcode, const int& weight)
{
    const std::string masked = databaseBarcode(barcode);
    SCO_LOG(kComponent, INFO) << "Update weight in database: " << peerLogText(masked) << " " << weight;
    if (m_weightDatabase != nullptr)
    {
        m_weightDatabase->update(masked, weight);
    }
}

// Same as updateArticleWeight, but passes the weight to the database's out-of-range update
// instead.
void WeightDatabaseLogic::updateOutOfRangeArticleWeight(const std::string& barcode, const int& weight)
{
    const std::string masked = databaseBarcode(barcode);
    SCO_LOG(kComponent, INFO) << "Update out of range weight in database: " << peerLogText(masked) << " " << weight;
    if (m_weightDatabase != nullptr)
    {
        m_weightDatabase->updateOutOfRange(masked, weight);
    }
}

void WeightDatabaseLogic::updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges)
{
    if (m_weightDatabase != nullptr)
    {
        m_weightDatabase->updatePOSWeightRanges(databaseBarcode(barcode), ranges);
    }
}

} // namespace sco
} // namespace zarn
