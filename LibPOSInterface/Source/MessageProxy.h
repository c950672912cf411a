#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/io_service.hpp>
#include <boost/thread/thread.hpp>

#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/AbuseType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ErrorType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicTypes.h"
#include "LibFlowLogic/Source/ZelkanQuobel/URLType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/SessionStateType.h"
#include "LibArticleDatabase/Source/ArticleInfo_t.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibInterfaces/Source/HardwareStatus.h"
#include "LibInterfaces/Source/HWControllerObserverInterface.h"
#include "LibMessageServer/Source/IoControllerServer.h"
#include "LibSCOExtMessages/Source/RefIdElement.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class ArticleDatabaseControlInterface;
class AttendControlInterface;
class ConfigurationInterface;
class ControlBoardControlInterface;
class FlowLogicControlInterface;
class LightCurtainInterface;
class LightTowerControlInterface;
class PayControlInterface;
class POSInterfaceObserverInterface;
class ScaleInterface;
class ScoStatisticsInterface;
class SystemMonitorControlInterface;
class WeightDatabaseControlInterface;

namespace pos {

class IoController;

// The POS link's point of contact between the protocol and the station: its
// receiver dispatches the POS's requests onto the modules' interfaces, and its
// report operations build the messages that go to the POS.
class MessageProxy
{
public:
    class Receiver : public IoControllerServer::Receiver
    {
    public:
        explicit Receiver(MessageProxy& proxy) : m_proxy(proxy) {}
        Result operator()(const XmlMessage& message) override;
        void notifyConnection(bool connected) override;
        // Dispatches a request held while tunnel processing was halted; the
        // caller holds the dispatch lock. The POS had its ack at hold time,
        // so the explanations this queues are dropped, and only those.
        Result replayHeld(const XmlMessage& message);

    private:
        Result dispatch(const XmlMessage& message);
        MessageProxy& m_proxy;
    };

    struct LearnedParameters_t
    {
        bool result = false;
        std::string articleBarcode;
        int count = 0;
        bool nir = false;
        bool vis = false;
        bool lightCurtain = false;
        int weight = 0;
        std::string picture;
        std::string tunnelBarcode;
    };
    struct CalibratedParameters_t
    {
        bool result = false;
        std::string picture;
        std::string calibrationPicture;
        int mandatoryScansRemaining = 0;
        float angle = 0, redLow = 0, redHigh = 0, greenLow = 0, greenHigh = 0, blueLow = 0, blueHigh = 0;
    };
    // Article messages held per direction while tunnel processing is halted.
    static const std::size_t kMaxHeldMessages = 16;

    explicit MessageProxy(IoController& ioController);
    virtual ~MessageProxy();
    MessageProxy(const MessageProxy&) = delete;
    MessageProxy& operator=(const MessageProxy&) = delete;

    virtual bool init(const std::string& systemType, bool skipCheckDigitForVariableBarcodes);
    // Ends the worker thread; posted work still queued is dropped.
    void stop();
    virtual Receiver* getReceiver() { return &m_receiver; }
    virtual std::string getSystemType() const { return m_systemType; }
    boost::asio::io_service* getIO_service() { return &m_ioService; }
    IoController& getIoController() { return m_ioController; }

    virtual void setFlowLogicControlInterface(FlowLogicControlInterface* p) { m_flowLogicControl = p; }
    virtual FlowLogicControlInterface* getFlowLogicControlInterface() { return m_flowLogicControl; }
    virtual void setSystemMonitorControlInterface(SystemMonitorControlInterface* p) { m_systemMonitorControl = p; }
    virtual void setScaleInterface(ScaleInterface* p) { m_scale = p; }
    virtual void setWeightDatabaseControlInterface(WeightDatabaseControlInterface* p) { m_weightDatabaseControl = p; }
    virtual void setLightCurtainInterface(LightCurtainInterface* p) { m_lightCurtain = p; }
    virtual void setLightTowerControlInterface(LightTowerControlInterface* p) { m_lightTowerControl = p; }
    virtual void setHalvekControlInterface(AttendControlInterface* p) { m_halvekControl = p; }
    virtual AttendControlInterface* getHalvekControlInterface() { return m_halvekControl; }
    virtual void setTormelControlInterface(PayControlInterface* p) { m_tormelControl = p; }
    virtual void setControlBoardControlInterface(ControlBoardControlInterface* p) { m_controlBoardControl = p; }
    virtual void setArticleDatabaseControlInterface(ArticleDatabaseControlInterface* p) { m_articleDatabaseControl = p; }
    virtual void setConfigurationInterface(ConfigurationInterface* p) { m_configuration = p; }
    ConfigurationInterface* getConfigurationInterface() const { return m_configuration; }
    virtual void setScoStatisticsInterface(ScoStatisticsInterface* p) { m_scoStatistics = p; }
    ScoStatisticsInterface* getScoStatisticsInterface() const { return m_scoStatistics; }
    virtual void setPOSInterfaceObservers(const std::vector<POSInterfaceObserverInterface*>& observers)
    {
        m_posInterfaceObservers = observers;
    }
    const std::vector<POSInterfaceObserverInterface*>& getPOSInterfaceObservers() const
    {
        return m_posInterfaceObservers;
    }
    ScaleInterface* getScaleInterface() const { return m_scale; }
    WeightDatabaseControlInterface* getWeightDatabaseControlInterface() const { return m_weightDatabaseControl; }
    LightCurtainInterface* getLightCurtainInterface() const { return m_lightCurtain; }
    ControlBoardControlInterface* getControlBoardControlInterface() const { return m_controlBoardControl; }
    LightTowerControlInterface* getLightTowerControlInterface() const { return m_lightTowerControl; }

    // Test seams: the monotonic clock of the two one-second reply gates, the
    // gate's interval and the pause between closing and opening serial ports.
    typedef std::function<std::chrono::steady_clock::time_point()> Clock;
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setReplyInterval(std::chrono::milliseconds interval) { m_replyInterval = interval; }
    void setPortSwitchPause(std::chrono::milliseconds pause) { m_portSwitchPause = pause; }
    std::chrono::milliseconds getPortSwitchPause() const { return m_portSwitchPause; }

    // The line a port change of this pass moved a device to (by the section
    // of its port key), empty until one did: the key is written later, or not
    // at all for a board moved by the tower wired to it, so the configuration
    // alone may name a line the device has left. Set and read by the request
    // handlers, which run one at a time.
    void setDeviceLine(const std::string& device, const std::string& line) { m_deviceLines[device] = line; }
    std::string getDeviceLine(const std::string& device) const
    {
        const auto line = m_deviceLines.find(device);
        return line == m_deviceLines.end() ? std::string() : line->second;
    }

    // Caches.
    virtual void occupied(bool value) { m_occupied = value; }
    virtual void notifySystemBlocked(bool blocked) { m_systemBlocked = blocked; }
    virtual void notifyWeight(const int& grams) { m_weight = grams; }
    virtual void kvdReady(bool ready);
    virtual void notifyFirmwareVersion(const std::string& name, const std::string& version);
    std::map<std::string, std::string> getFirmwareVersions() const;
    int getWeight() const { return m_weight; }

    // Reports of the flow logic, run on the worker thread.
    virtual void reportSessionState(SessionStateType state);
    virtual void reportMode(ModeType mode);
    virtual void weightSecurityLevel(SecurityLevelParametersType parameters);
    virtual void articleIdentified(const std::string& barcode, int count);
    virtual void articleHandled(const std::string& barcode, const std::string& modifierBarcode, const int& weight);
    virtual void articleReminderTimeout(const std::string& barcode);
    virtual void articleNotHandledTimeout(const std::string& barcode);
    virtual void abuse(AbuseType type);
    virtual void error(ErrorType type);
    virtual void autoResume() { plainReport("Auto resume"); }
    virtual void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                       bool attendant, const std::string& url, URLType urlType,
                                       const std::string& videoStreamUrl);
    virtual void manualWeightPriceConfirmation(const std::string& barcode, const std::string& thumbnail,
                                               const std::string& url, URLType urlType,
                                               const std::string& videoStreamUrl);
    virtual void attendantWeightVerification(const std::string& barcode, int weight, int storedWeight);
    virtual void learned(const LearnedParameters_t& parameters);
    virtual void calibrated(const CalibratedParameters_t& parameters);
    virtual void autoCalibrating() { plainReport("Auto calibrating"); }
    virtual void autoCalibratingDone() { plainReport("Auto calibrating done"); }
    virtual void initiationStart() { initiation("SCO initiation start"); }
    virtual void initiationEnd() { initiation("SCO initiation end"); }
    virtual void articleCanceled();
    virtual void dividerArmMoved();
    virtual void HWButtonPressed(int button);
    virtual void remoteAgeAccepted(const std::string& operatorId, int ageLevel, int verificationType);
    virtual void remoteResume(const std::string& operatorId);
    virtual bool remoteAcceptWeight(const std::string& operatorId, const std::string& barcode,
                                    const std::string& weightAccepted);
    virtual void tunnelProcessingStatusChange(HWControllerObserverInterface::TunnelProcessingType state);
    std::string getBarcodeWithHandledCheckDigit(const std::string& barcode) const;
    // The article path of the reports, and the gate of the POS's article requests.
    void sendTunnelArticleRelatedMessage(XmlMessage& message);
    bool allowIncomingArticleRelatedMessage(const XmlMessage& message, IoControllerServer::Receiver::Result& result);

    // System and device status.
    virtual void notifyStatusChange(const std::string& name, const HardwareStatus& status, bool blocked);
    void reportAllSystemStatus();
    bool getDeviceIsOk(const std::string& name);

    // Replies to POS questions.
    virtual bool weight(const RefIdElement& refId);
    virtual void storedAricleWeight(const std::string& barcode, const RefIdElement& refId);
    virtual void systemInfo(const RefIdElement& refId);
    virtual void firmwareVersions();
    virtual void photoSensorsStatus();
    // Sends "Config" with the key's value; UNKNOWN_CONFIG when the key is not
    // readable or has no value.
    bool getConfig(const ConfigurationKey& key, bool readable = true);
    bool getArticleInfo(const std::string& barcode, const RefIdElement& refId);
    virtual void articleInfoReceived(const ArticleInfo_t& info);
    // Outstanding article-information requests kept for their late answers.
    static const std::size_t kMaxPendingArticleInfo = 100;
    virtual void sessionState(const RefIdElement& refId);
    virtual void getExtendedErrorInformation(int messageId);

    // Requests forwarded to the flow logic (and mirrored to the attendant link).
    bool startSession(const std::string& receipt);
    bool paySession();
    bool abortPaySession();
    bool endSession(int payMethod);
    bool cashierEnter();
    bool cashierEnd();
    bool learningEnter(const std::string& barcode, const std::string& learningType, int count);
    bool learningEnd();
    bool manualCalibrationEnter();
    bool resetManualCalibration();
    bool manualCalibrationEnd();
    bool infeedBeltPause();
    bool infeedBeltContinue();
    virtual bool nonBarcoded();
    virtual bool abortNonBarcoded();
    virtual bool pauseTunnelProcessing(bool clear);
    virtual bool startTunnelProcessing();
    virtual bool resume();
    virtual bool abort();
    virtual bool invalidArticle(const std::string& barcode);
    virtual bool articleSelected(const std::string& barcode, unsigned count);
    virtual bool weightPricedArticleConfirmed(const std::string& barcode, unsigned count);
    virtual bool attendantWeightAccepted();
    virtual bool validArticle(const std::string& barcode, bool weightSuppression, bool weightPriced, int weight,
                              const std::string& articleName, const std::string& tolerance, bool age, bool bypass,
                              unsigned count, bool lowWeight, bool accept, unsigned ageLevel, bool attention,
                              const std::vector<WeightRangeMinMax>& ranges);
    void systemRestart();
    // Every "Valid article" starts the stored-weight bookkeeping again.
    void clearStoredWeightRequests();

    bool isAbuseActive() const { return m_abuseActive; }
    bool isAttendantWeightVerificationActive() const { return m_attendantWeightVerificationActive; }
    bool isTormelActive() const { return m_tormelActiveConf; }

    // Sends a station-originated message through the POS server.
    void send(XmlMessage& message);

    // Configuration writes, at once on the calling thread, or posted to the
    // process-wide I/O service (postWriteBack); stop() writes those still
    // queued itself, so that none runs after the pass's configuration is gone.
    void writeConfigSerialPortZelkan(std::string scalePort);
    void writeConfigSerialPortsQuobel(std::string scalePort, std::string controlBoardPort,
                                      std::string lightCurtainPort);
    void postWriteBack(std::vector<std::pair<ConfigurationKey, std::string>> values);
    // Writes the write-backs still queued now, so that a value written at once
    // after them is not overwritten by an older one.
    void writeQueuedWriteBacks();
    void notifySensorState(int sensorId, int state);

private:
    friend class Receiver;
    void workerThread();
    void plainReport(const std::string& type);
    void initiation(const std::string& type);
    bool timeGateOpen(std::chrono::steady_clock::time_point& last, const char* refusal);
    static void writeConfig(ConfigurationInterface* config,
                            const std::vector<std::pair<ConfigurationKey, std::string>>& values);
    void drainWriteBacks();

    std::string m_systemType;
    bool m_skipCheckDigitForVariableBarcodes;
    std::atomic<int> m_weight;
    std::atomic<bool> m_occupied;
    std::atomic<bool> m_kvdReady;
    std::atomic<bool> m_systemBlocked;
    std::atomic<int32_t> m_tunnelProcessingState;
    Receiver m_receiver;
    IoController& m_ioController;
    FlowLogicControlInterface* m_flowLogicControl;
    SystemMonitorControlInterface* m_systemMonitorControl;
    ScaleInterface* m_scale;
    WeightDatabaseControlInterface* m_weightDatabaseControl;
    LightCurtainInterface* m_lightCurtain;
    ControlBoardControlInterface* m_controlBoardControl;
    LightTowerControlInterface* m_lightTowerControl;
    AttendControlInterface* m_halvekControl;
    PayControlInterface* m_tormelControl;
    ArticleDatabaseControlInterface* m_articleDatabaseControl;
    ConfigurationInterface* m_configuration;
    ScoStatisticsInterface* m_scoStatistics;
    // Set before init, read only afterwards.
    std::vector<POSInterfaceObserverInterface*> m_posInterfaceObservers;
    bool m_tormelActiveConf;
    bool m_scoControlledLightTowerConf;
    std::atomic<bool> m_abuseActive;
    std::atomic<bool> m_attendantWeightVerificationActive;
    mutable std::mutex m_firmwareVersionsMutex;
    std::map<std::string, std::string> m_firmwareVersions;
    boost::asio::io_service m_ioService;
    std::unique_ptr<boost::asio::io_service::work> m_work;
    boost::thread m_workerThread;
    // Serialises dispatch between the server's I/O thread and a replay, which
    // holds it from the release of the hold until the held requests are done.
    std::mutex m_dispatchMutex;
    std::atomic<uint32_t> m_photoSensorsStatus;
    Clock m_clock;
    std::chrono::milliseconds m_replyInterval;
    std::chrono::milliseconds m_portSwitchPause;
    std::map<std::string, std::string> m_deviceLines;
    std::mutex m_replyGateMutex;
    std::chrono::steady_clock::time_point m_lastWeightReply;
    std::chrono::steady_clock::time_point m_lastStoredWeightReply;
    // Shared with the posted write-backs, which may run after the proxy is
    // gone. Each posted one writes the oldest queued; stop writes the rest.
    // The mutex is held while writing, so they go in order and none is
    // under way once stop has drained the queue.
    struct WriteBacks
    {
        typedef std::vector<std::pair<ConfigurationKey, std::string>> Values;
        std::mutex mutex;
        std::deque<std::pair<ConfigurationInterface*, Values>> queued;
        void writeOldest();
    };
    std::shared_ptr<WriteBacks> m_writeBacks;
    std::mutex m_articleRelatedMessageMutex;
    std::deque<XmlMessage> m_pendingIncoming;
    std::deque<XmlMessage> m_pendingOutgoing;
    bool m_haltedSinceRunning = false;
    std::mutex m_articleInfoRefIdMutex;
    std::deque<std::pair<std::string, RefIdElement>> m_articleInfoRefIds;
    std::mutex m_storedWeightRequestMutex;
    std::map<std::string, unsigned> m_currentStoredWeightRequestCounter;
};

} // namespace pos
} // namespace sco
} // namespace zarn
