#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "LibWeightLogic/Source/WeightLogicStatus_t.h"

namespace zarn {
namespace sco {

// Commands to the scales, addressed by scale id; each answers false when the
// command was not carried out (an unknown id included).
class ScaleInterface
{
public:
    // What a scale with automatic weighing is told about.
    enum AutoWeighingCommand : int32_t
    {
        BELT_STOPPED = 0,
        BELT_STARTED = 1,
        NO_ITEM_ON_SCALE = 2,
        ITEM_ON_SCALE = 3
    };

    virtual ~ScaleInterface() {}

    virtual bool setSerialPort(const std::string& scaleId, const std::string& port) = 0;
    virtual bool closeCurrentSerialPort(const std::string& scaleId) = 0;
    virtual bool tare(const std::string& scaleId) = 0;
    virtual bool secureTare(const std::string& scaleId) = 0;
    virtual bool setUnitPrice(const std::string& scaleId, int price) = 0;
    virtual bool setWeightLogicStatus(const std::string& scaleId, WeightLogicStatus_t status) = 0;
    virtual bool sendAutomaticWeighingCommand(const std::string& scaleId, AutoWeighingCommand command) = 0;
    virtual bool requestCertifiedWeight(const std::string& scaleId) = 0;
    // Every scale in configuration order: its id and whether it is certified.
    virtual std::list<std::pair<std::string, bool>> listScales() = 0;
};

} // namespace sco
} // namespace zarn
