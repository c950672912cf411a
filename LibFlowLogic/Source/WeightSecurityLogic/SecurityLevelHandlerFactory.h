#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelType.h"

namespace zarn {
namespace sco {

class SecurityLevelHandlerBase;

// Builds the security handler of a level; the flow logic's front builds every
// handler through one.
class SecurityLevelHandlerFactory
{
public:
    virtual ~SecurityLevelHandlerFactory();

    // 0 no weight check, 1..3 weight increase, 5 late validation, 6 full;
    // any other level gets the full level after a warning.
    virtual boost::shared_ptr<SecurityLevelHandlerBase> create(SecurityLevelType level, std::string& systemType);
};

} // namespace sco
} // namespace zarn
