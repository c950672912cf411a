#include "LibPOSInterface/Source/ScaleObserver.h"

namespace zarn {
namespace sco {
namespace pos {

ScaleObserver::~ScaleObserver() {}

void ScaleObserver::notifyWeight(const std::string&, const int&) {}

void ScaleObserver::notifyWeightAndPrice(const std::string&, const int&, const int&) {}

void ScaleObserver::notifyTare(const std::string&) {}

void ScaleObserver::notifyOverload(const std::string&, bool) {}

void ScaleObserver::notifyOverloadLimit(const std::string&, const unsigned int&) {}

} // namespace pos
} // namespace sco
} // namespace zarn
