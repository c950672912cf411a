/*
 * Implements every hook interface the test link can call in one object that records each call as
 * text. Each hook hands its name and arguments to rec, which formats them through put with
 * boolalpha and keeps no quotes. A call setWeight("s1", 500, 0) is stored as
 * "setWeight(s1,500,0)". Hooks returning bool give back the shared answer flag. relayMessage also
 * keeps the whole message. A mutex guards both lists, and calls() and relayed() return copies
 * taken under it.
 */
#pragma once

// One recorder behind every hook of the test link: each call is written as
// "name(arg,arg)" and hooks that answer return the scripted result.

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "LibControlBoard/Source/ControlBoardMKIITestInterface.h"
#include "LibLightCurtain/Source/LightCurtainTestInterface.h"
#include "LibPayInterface/Source/PayControlInterface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibScale/Source/ScaleTestInterface.h"
#include "LibTestInterface/Source/TestHooks.h"
#include "LibWeightDatabase/Source/WeightDatabaseTestInterface.h"

namespace zarn {
namespace sco {
namespace testlink {

class HookRecorder : public ScaleTestInterface,
                     public LightCurtainTestInterface,
                     public ControlBoardMKIITestInterface,
                     public WeightDatabaseTestInterface,
                     public PayControlInterface,
                     public CameraModuleTestInterface,
                     public SpectrometerTestInterface,
                     public BarcodeReaderTestInterface,
                     public LineScanCameraTestInterface,
                     public pay::PayHWTestInterface,
                     public TestInterfaceObserverInterface
{
public:
    // Returned by every recorded hook whose return type is bool. Setting it to false makes those
    // hooks report failure; hooks returning void ignore it.
    bool answer = true;

    // Returns a copy, so calls recorded later do not change what the caller holds.
    std::vector<std::string> calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }
    std::vector<pos::XmlMessage> relayed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_relayed;
    }

    bool setWeight(const std::string& id, int weight, unsigned int time) override { return rec("setWeight", id, weight, time); }
    bool setUnstable(const std::string& id, int amplitude, int duration) override
    {
        return rec("setUnstable", id, amplitude, duration);
    }
    // Returns an empty list and records nothing.
    std::list<std::string> listScales() override { return {}; }

    bool simulateObjectEnter(int id) override { return rec("simulateObjectEnter", id); }
    bool simulateObjectLeave(int id) override { return rec("simulateObjectLeave", id); }
    bool setObjectDetails(int id, uint16_t minPos) override { return rec("setObjectDetails", id, minPos); }
    void setContourDataPath(const std::string& path) override { rec("setContourDataPath", path); }
    // These three hooks record nothing.
    void simulateConnectionStatus(int, bool) override {}
    void simulateSelectedLines(int, uint16_t) override {}
    void simulateInactiveLines(int, uint16_t) override {}

    void setPhotoSensorState(const ControlBoardTypes::SensorIdType& sensor,
                             const ControlBoardTypes::SensorStateType& state) override
    {
        // The enums are cast to int, so they are recorded as their numbers.
        rec("setPhotoSensorState", static_cast<int>(sensor), static_cast<int>(state));
    }

    void triggerDatabaseSynchronization(const std::string& t) override { rec("triggerDatabaseSynchronization", t); }
    void triggerWeightRangeCalculator(const std::string& t) override { rec("triggerWeightRangeCalculator", t); }

    // Takes the message by value and stores that copy, then records only its type and id as
    // "relayMessage(type,id)".
    bool relayMessage(pos::XmlMessage message) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_relayed.push_back(message);
        }
        return rec("relayMessage", message.getType(), message.getId());
    }
    // Records nothing.
    void sendNewStatisticsSessionId(std::string) override {}

    void setCamImage(std::string n, std::string p) override { rec("setCamImage", n, p); }
    void setCamStreamImage(std::string n, std::string p) override { rec("setCamStreamImage", n, p); }
    void setCamConnection(std::string n, bool c) override { rec("setCamConnection", n, c); }
    void setNirSample(const int& d, const bool& a, std::string p, bool n) override { rec("setNirSample", d, a, p, n); }
    void setNirWhiteRef(const int& d, std::string p, const int& t) override { rec("setNirWhiteRef", d, p, t); }
    void setNirDarkRef(const int& d, std::string p, const int& t) override { rec("setNirDarkRef", d, p, t); }
    void setVisSample(const int& d, const bool& a, std::string p, bool n) override { rec("setVisSample", d, a, p, n); }
    void setVisWhiteRef(const int& d, std::string p, const int& t) override { rec("setVisWhiteRef", d, p, t); }
    void setVisDarkRef(const int& d, std::string p, const int& t) override { rec("setVisDarkRef", d, p, t); }
    void setFoundBarcode(std::string id, std::string b) override { rec("setFoundBarcode", id, b); }
    void setLscImage(std::string n, std::string p) override { rec("setLscImage", n, p); }
    void setConnectionStatus(int s) override { rec("setConnectionStatus", s); }
    void insertCurrency(int d, int m, int u) override { rec("insertCurrency", d, m, u); }
    void setCashOperationFailure(int id, std::string d) override { rec("setCashOperationFailure", id, d); }

    void nirSampleRequest() override { rec("nirSampleRequest"); }
    void visSampleRequest() override { rec("visSampleRequest"); }
    void stopSpectroSamplingRequest() override { rec("stopSpectroSamplingRequest"); }
    void spectrometerSampleRequestWithBeltRun() override { rec("spectrometerSampleRequestWithBeltRun"); }
    void lineScannerSampleRequestWithBeltRun(std::string s) override { rec("lineScannerSampleRequestWithBeltRun", s); }
    void cameraSampleRequest(std::string s) override { rec("cameraSampleRequest", s); }
    void cameraSampleRequestWithBeltRun(std::string s) override { rec("cameraSampleRequestWithBeltRun", s); }
    void lightCurtainSampleRequestWithBeltRun(std::string s) override { rec("lightCurtainSampleRequestWithBeltRun", s); }
    void beltControlRequest(std::string s, bool r) override { rec("beltControlRequest", s, r); }
    void beltControlAllRequest(bool r) override { rec("beltControlAllRequest", r); }
    void sampleAllRequest() override { rec("sampleAllRequest"); }
    void moveReferenceArmRequest() override { rec("moveReferenceArmRequest"); }
    void moveDividerArmRequest() override { rec("moveDividerArmRequest"); }
    void showTimestampPicturesRequest(std::string t) override { rec("showTimestampPicturesRequest", t); }
    void getFirmwareVersionsRequest() override { rec("getFirmwareVersionsRequest"); }
    void automaticCalibrationRequest() override { rec("automaticCalibrationRequest"); }
    void lightTowerControlRequest(int s, bool o) override { rec("lightTowerControlRequest", s, o); }
    void startAcceptingCurrencyRequest() override { rec("startAcceptingCurrencyRequest"); }
    void stopAcceptingCurrencyRequest() override { rec("stopAcceptingCurrencyRequest"); }
    void unloadCurrencyRequest(int m, int d, int n, int u) override { rec("unloadCurrencyRequest", m, d, n, u); }
    void administratorControlRequest(int t, int o) override { rec("administratorControlRequest", t, o); }
    void getInternalInventoryStructureRequest() override { rec("getInternalInventoryStructureRequest"); }
    void resetRequest(std::string s) override { rec("resetRequest", s); }
    void versionRequest() override { rec("versionRequest"); }
    // With boolalpha this is stored as "notifyConnection(true)" or "notifyConnection(false)".
    void notifyConnection(bool c) override { rec("notifyConnection", c); }
    void controlSpeakerRequest(const int& c) override { rec("controlSpeakerRequest", c); }

private:
    // Base case for no arguments left, so rec("versionRequest") yields "versionRequest()".
    static void put(std::ostream&) {}
    template <typename T, typename... R> static void put(std::ostream& out, const T& first, const R&... rest)
    {
        out << first;
        // Writes a comma only while more arguments follow, so two arguments give "a,b" with no
        // trailing comma.
        if (sizeof...(rest) > 0)
        {
            out << ",";
        }
        put(out, rest...);
    }
    // Formats outside the lock, then locks only to append the text and read answer.
    template <typename... A> bool rec(const char* name, const A&... args)
    {
        std::ostringstream out;
        out << std::boolalpha << name << "(";
        put(out, args...);
        out << ")";
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(out.str());
        return answer;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<pos::XmlMessage> m_relayed;
};

} // namespace testlink
} // namespace sco
} // namespace zarn
