#include "LibWeightDatabase/Source/WeightDatabaseControlInterfaceWrapper.h"

namespace zarn {
namespace sco {

WeightDatabaseControlInterfaceWrapper::~WeightDatabaseControlInterfaceWrapper() {}

bool WeightDatabaseControlInterfaceWrapper::get(const std::string&, std::vector<WeightDeviationType>&)
{
    return false;
}

void WeightDatabaseControlInterfaceWrapper::update(const std::string&, int) {}

void WeightDatabaseControlInterfaceWrapper::updateOutOfRange(const std::string&, int) {}

void WeightDatabaseControlInterfaceWrapper::updateBulk(std::vector<std::pair<std::string, int>>) {}

void WeightDatabaseControlInterfaceWrapper::updatePOSWeightRanges(const std::string&,
                                                                  const std::vector<WeightRangeMinMax>&)
{
}

bool WeightDatabaseControlInterfaceWrapper::remove(const std::string&)
{
    return false;
}

bool WeightDatabaseControlInterfaceWrapper::setAddress(const std::string&)
{
    return false;
}

bool WeightDatabaseControlInterfaceWrapper::statusIsOK()
{
    return false;
}

void WeightDatabaseControlInterfaceWrapper::closeSession() {}

void WeightDatabaseControlInterfaceWrapper::triggerDatabaseSynchronization(const std::string&) {}

void WeightDatabaseControlInterfaceWrapper::triggerWeightRangeCalculator(const std::string&) {}

} // namespace sco
} // namespace zarn
