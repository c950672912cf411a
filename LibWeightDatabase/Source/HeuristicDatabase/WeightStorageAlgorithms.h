#pragma once

#include <cstdint>

namespace zarn {
namespace sco {
namespace weightDatabase {

// The arithmetic of the heuristic store: folds a sample into a barcode's
// running weight, deviation and sample count, and turns those into the
// answered weight and tolerance. Holds no state after init.
class WeightStorageAlgorithms
{
public:
    static const int kFactorCount = 32;
    static const float SAMPLE_COUNT_FACTORS[kFactorCount];

    WeightStorageAlgorithms();
    virtual ~WeightStorageAlgorithms();

    virtual bool init(int32_t filterLength, float maxAbsoluteDeviation, float maxRelativeDeviation,
                      float minAbsoluteDeviation, float minRelativeDeviation);
    virtual bool get(float weight, float deviation, int32_t number, int32_t& outWeight,
                     int32_t& outDeviation) const;
    virtual void update(int32_t sample, float& weight, float& deviation, int32_t& number) const;

private:
    int32_t m_filterLength;
    float m_maxAbsoluteDeviation;
    float m_maxRelativeDeviation;
    float m_minAbsoluteDeviation;
    float m_minRelativeDeviation;
};

} // namespace weightDatabase
} // namespace sco
} // namespace zarn
