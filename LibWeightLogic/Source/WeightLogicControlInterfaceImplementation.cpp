/*
 * Forwards the flow logic's queries and the stable-window setting to the implementation that the
 * module's init links; every call checks that link before it forwards.
 */
#include "LibWeightLogic/Source/WeightLogicControlInterfaceImplementation.h"

#include "LibWeightLogic/Source/WeightLogicImplementation.h"

namespace zarn {
namespace sco {

WeightLogicControlInterfaceImplementation::WeightLogicControlInterfaceImplementation()
    : m_weightLogicImplementation(nullptr)
{
}

WeightLogicControlInterfaceImplementation::~WeightLogicControlInterfaceImplementation() {}

void WeightLogicControlInterfaceImplementation::setWeightLogicImplementation(
    weightLogic::WeightLogicImplementation* implementation)
{
    m_weightLogicImplementation = implementation;
}

// Before init links the forwarder there is no sample: 0, the caller's vectors
// unchanged, settings ignored.
int WeightLogicControlInterfaceImplementation::getLatestRecordedWeight()
{
    return m_weightLogicImplementation ? m_weightLogicImplementation->getLatestRecordedWeight() : 0;
}

void WeightLogicControlInterfaceImplementation::getEmptyRawWeightIncreaseHistory(std::vector<int>& weights,
                                                                                  std::vector<int>& times)
{
    if (m_weightLogicImplementation)
    {
        // Fills the caller's vectors through prepareRawWeightHistory, which with raw history on
        // pads them to 30 entries.
        m_weightLogicImplementation->getEmptyRawWeightIncreaseHistory(weights, times);
    }
}

void WeightLogicControlInterfaceImplementation::setStableWindowCount(int count)
{
    if (m_weightLogicImplementation)
    {
        // setStableWindow clamps the count to between 1 and one less than the capture size,
        // logging a warning when it does.
        m_weightLogicImplementation->setStableWindow(count);
    }
}

} // namespace sco
} // namespace zarn
