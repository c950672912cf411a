#pragma once

#include "LibScale/Source/ScaleInterface.h"

namespace zarn {
namespace sco {

// The scale module's command interface. No scale is known yet, so every
// command finds no scale: false, and an empty list.
class ScaleInterfaceImplementation : public ScaleInterface
{
public:
    ~ScaleInterfaceImplementation() override;

    bool setSerialPort(const std::string& scaleId, const std::string& port) override;
    bool closeCurrentSerialPort(const std::string& scaleId) override;
    bool tare(const std::string& scaleId) override;
    bool secureTare(const std::string& scaleId) override;
    bool setUnitPrice(const std::string& scaleId, int price) override;
    bool setWeightLogicStatus(const std::string& scaleId, WeightLogicStatus_t status) override;
    bool sendAutomaticWeighingCommand(const std::string& scaleId, AutoWeighingCommand command) override;
    bool requestCertifiedWeight(const std::string& scaleId) override;
    std::list<std::pair<std::string, bool>> listScales() override;
};

} // namespace sco
} // namespace zarn
