#pragma once

#include <string>

namespace zarn {
namespace sco {

// Hooks of devices this station does not have; the test link declares them so
// a build with such a device can hand one in. None is set here.

class CameraModuleTestInterface
{
public:
    virtual ~CameraModuleTestInterface() {}
    virtual void setCamImage(std::string cameraName, std::string imagePath) = 0;
    virtual void setCamStreamImage(std::string cameraName, std::string imagePath) = 0;
    virtual void setCamConnection(std::string cameraName, bool connected) = 0;
};

class SpectrometerTestInterface
{
public:
    virtual ~SpectrometerTestInterface() {}
    virtual void setNirSample(const int& depth, const bool& isAir, std::string samplePath, bool notifyNow) = 0;
    virtual void setNirWhiteRef(const int& depth, std::string samplePath, const int& refTimeout) = 0;
    virtual void setNirDarkRef(const int& depth, std::string samplePath, const int& refTimeout) = 0;
    virtual void setVisSample(const int& depth, const bool& isAir, std::string samplePath, bool notifyNow) = 0;
    virtual void setVisWhiteRef(const int& depth, std::string samplePath, const int& refTimeout) = 0;
    virtual void setVisDarkRef(const int& depth, std::string samplePath, const int& refTimeout) = 0;
};

class BarcodeReaderTestInterface
{
public:
    virtual ~BarcodeReaderTestInterface() {}
    virtual void setFoundBarcode(std::string readerId, std::string barcode) = 0;
};

class LineScanCameraTestInterface
{
public:
    virtual ~LineScanCameraTestInterface() {}
    virtual void setLscImage(std::string cameraName, std::string imagePath) = 0;
};

namespace pay {

class PayHWTestInterface
{
public:
    virtual ~PayHWTestInterface() {}
    virtual void setConnectionStatus(int status) = 0;
    virtual void insertCurrency(int denomination, int moneyType, int numberOfUnits) = 0;
    virtual void setCashOperationFailure(int failureId, std::string details) = 0;
};

} // namespace pay

// Requests of the test client for devices a station may have; every one is
// passed to each registered observer.
class TestInterfaceObserverInterface
{
public:
    virtual ~TestInterfaceObserverInterface() {}
    virtual void nirSampleRequest() {}
    virtual void visSampleRequest() {}
    virtual void stopSpectroSamplingRequest() {}
    virtual void spectrometerSampleRequestWithBeltRun() {}
    virtual void lineScannerSampleRequestWithBeltRun(std::string /*sensorId*/) {}
    virtual void cameraSampleRequest(std::string /*sensorId*/) {}
    virtual void cameraSampleRequestWithBeltRun(std::string /*sensorId*/) {}
    virtual void lightCurtainSampleRequestWithBeltRun(std::string /*sensorId*/) {}
    virtual void beltControlRequest(std::string /*sensorId*/, bool /*run*/) {}
    virtual void beltControlAllRequest(bool /*run*/) {}
    virtual void sampleAllRequest() {}
    virtual void moveReferenceArmRequest() {}
    virtual void moveDividerArmRequest() {}
    virtual void showTimestampPicturesRequest(std::string /*timestamp*/) {}
    virtual void getFirmwareVersionsRequest() {}
    virtual void automaticCalibrationRequest() {}
    virtual void lightTowerControlRequest(int /*state*/, bool /*optionalOutput*/) {}
    virtual void startAcceptingCurrencyRequest() {}
    virtual void stopAcceptingCurrencyRequest() {}
    virtual void unloadCurrencyRequest(int /*moneyType*/, int /*denomination*/, int /*numberOfUnits*/,
                                       int /*unloadType*/) {}
    virtual void administratorControlRequest(int /*target*/, int /*operation*/) {}
    virtual void getInternalInventoryStructureRequest() {}
    virtual void resetRequest(std::string /*subComponentNumber*/) {}
    virtual void versionRequest() {}
    virtual void notifyConnection(bool /*connected*/) {}
    virtual void controlSpeakerRequest(const int& /*command*/) {}
};

} // namespace sco
} // namespace zarn
