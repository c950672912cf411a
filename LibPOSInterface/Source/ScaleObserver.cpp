/*
 * Hands the scales' weights to the proxy and drops every other scale report.
 */
#include "LibPOSInterface/Source/ScaleObserver.h"

#include "LibPOSInterface/Source/MessageProxy.h"

namespace zarn {
namespace sco {
namespace pos {

ScaleObserver::~ScaleObserver() {}

// The scale id is dropped, so this call does not tell reports from different scales apart.
void ScaleObserver::notifyWeight(const std::string&, const int& weight)
{
    m_proxy.notifyWeight(weight);
}

// Price, tare and overload reports are taken and ignored.
void ScaleObserver::notifyWeightAndPrice(const std::string&, const int&, const int&) {}

void ScaleObserver::notifyTare(const std::string&) {}

void ScaleObserver::notifyOverload(const std::string&, bool) {}

void ScaleObserver::notifyOverloadLimit(const std::string&, const unsigned int&) {}

} // namespace pos
} // namespace sco
} // namespace zarn
