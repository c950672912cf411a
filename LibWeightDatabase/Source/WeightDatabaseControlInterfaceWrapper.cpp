/*
 * Stands between the module's users and whichever implementation init connects, so callers can
 * hold these interfaces from construction on. Each call checks its target pointer first and
 * answers with a neutral result while nothing is connected. A get keeps the latest barcode and its
 * list under the mutex, so repeated lookups of one barcode skip the implementation. update,
 * updateOutOfRange and remove empty that cache before forwarding. POS weight ranges go to the
 * range controller instead of the implementation.
 */
#include "LibWeightDatabase/Source/WeightDatabaseControlInterfaceWrapper.h"

#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibWeightDatabase/Source/WeightDatabasePOSWeightRangeController.h"

namespace zarn {
namespace sco {

WeightDatabaseControlInterfaceWrapper::WeightDatabaseControlInterfaceWrapper() : m_control(nullptr), m_test(nullptr) {}

WeightDatabaseControlInterfaceWrapper::~WeightDatabaseControlInterfaceWrapper() {}

void WeightDatabaseControlInterfaceWrapper::clearCache()
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    m_cachedBarcode.clear();
    m_cachedWeights.clear();
}

// A hit copies the cached list into weights. A miss records the barcode, empties the cached list
// and lets the implementation fill it; that list is then copied out and kept for the next call.
bool WeightDatabaseControlInterfaceWrapper::get(const std::string& barcode, std::vector<WeightDeviationType>& weights)
{
    if (m_control == nullptr)
    {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    // Example: get("A") asks the implementation and stores its list. A second get("A") is answered
    // here without a call. get("B") then replaces the cached entry.
    if (barcode == m_cachedBarcode)
    {
        SCO_LOG("WeightDatabase", DEBUG) << "Use cached ranges for barcode=" << peerLogText(barcode)
                                         << " Range size=" << m_cachedWeights.size();
        weights = m_cachedWeights;
        return true;
    }
    // The barcode is stored before asking, so the next get for it is answered from the cache
    // whatever this call finds.
    m_cachedBarcode = barcode;
    m_cachedWeights.clear();
    const bool found = m_control->get(barcode, m_cachedWeights);
    weights = m_cachedWeights;
    return found;
}

void WeightDatabaseControlInterfaceWrapper::update(const std::string& barcode, int weight)
{
    // Emptied even with no implementation connected, so the next get for any barcode asks the
    // implementation again.
    clearCache();
    if (m_control != nullptr)
    {
        m_control->update(barcode, weight);
    }
}

void WeightDatabaseControlInterfaceWrapper::updateOutOfRange(const std::string& barcode, int weight)
{
    clearCache();
    if (m_control != nullptr)
    {
        m_control->updateOutOfRange(barcode, weight);
    }
}

void WeightDatabaseControlInterfaceWrapper::updateBulk(std::vector<std::pair<std::string, int>> weights)
{
    if (m_control != nullptr)
    {
        m_control->updateBulk(weights);
    }
}

void WeightDatabaseControlInterfaceWrapper::updatePOSWeightRanges(const std::string& barcode,
                                                                  const std::vector<WeightRangeMinMax>& ranges)
{
    // Without a controller set by init, the ranges are dropped.
    if (m_posWeightRanges)
    {
        m_posWeightRanges->update(barcode, ranges);
    }
}

bool WeightDatabaseControlInterfaceWrapper::remove(const std::string& barcode)
{
    // The cache is emptied first, so it is emptied even when remove answers false.
    clearCache();
    // The && stops the call when nothing is connected: remove answers false without asking.
    return m_control != nullptr && m_control->remove(barcode);
}

bool WeightDatabaseControlInterfaceWrapper::setAddress(const std::string& address)
{
    return m_control != nullptr && m_control->setAddress(address);
}

bool WeightDatabaseControlInterfaceWrapper::statusIsOK()
{
    return m_control != nullptr && m_control->statusIsOK();
}

void WeightDatabaseControlInterfaceWrapper::closeSession()
{
    if (m_control != nullptr)
    {
        m_control->closeSession();
    }
}

void WeightDatabaseControlInterfaceWrapper::triggerDatabaseSynchronization(const std::string& text)
{
    if (m_test != nullptr)
    {
        m_test->triggerDatabaseSynchronization(text);
    }
}

void WeightDatabaseControlInterfaceWrapper::triggerWeightRangeCalculator(const std::string& text)
{
    if (m_test != nullptr)
    {
        m_test->triggerWeightRangeCalculator(text);
    }
}

void WeightDatabaseControlInterfaceWrapper::setWeightDatabaseControlInterfaceImplementation(
    WeightDatabaseControlInterface* implementation)
{
    // Not owned; the pointer must stay valid as long as calls can arrive, and null disconnects
    // again.
    m_control = implementation;
}

void WeightDatabaseControlInterfaceWrapper::setWeightDatabaseTestInterfaceImplementation(
    WeightDatabaseTestInterface* implementation)
{
    m_test = implementation;
}

void WeightDatabaseControlInterfaceWrapper::setPOSWeightRangeController(
    std::shared_ptr<WeightDatabasePOSWeightRangeController> controller)
{
    // Shared ownership keeps the controller alive while the wrapper can still forward to it.
    m_posWeightRanges = controller;
}

} // namespace sco
} // namespace zarn
