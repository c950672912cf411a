#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LibAttendInterface/Source/AttendControlInterface.h"
#include "LibAttendInterface/Source/AttendIoController.h"
#include "LibExitLogic/Source/ExitLogicTypes.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelParametersType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/AbuseType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ErrorType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicTypes.h"
#include "LibFlowLogic/Source/ZelkanQuobel/ModeType.h"
#include "LibFlowLogic/Source/ZelkanQuobel/URLType.h"
#include "LibWeightDatabase/Source/WeightRangeMinMax.h"

namespace zarn {
namespace sco {

class AttendObserverInterface;
class ConfigurationInterface;
class FlowLogicControlInterface;
class IoServiceWorkClass;

namespace attend {

// The attendant link's message side: builds the station's messages for the
// attendant server and hands them to the connection, keeps the articles the
// POS declared valid for the later handled / not-handled reports, and (through
// its receiver) handles the server's messages.
//
// Callers' threads: the POS link's (control requests), the flow logic's
// (reports), the exit logic's, the connection's I/O thread (slots, receiver)
// and the proxy's worker. The article records are guarded by a mutex.
class AttendMessageProxy
{
public:
    struct ArticleInfo
    {
        std::string barcode;
        std::string articleName;
        bool weightSuppression = false;
        bool weightPriced = false;
        int32_t weight = 0;
        std::string weightTolerance;
        bool age = false;
        uint32_t ageLevel = 0;
        bool bypass = false;
        uint32_t count = 0;
        bool lowWeight = false;
        bool accept = false;
        bool attention = false;
        std::vector<WeightRangeMinMax> weightRanges;
    };

    // The server's messages, on the connection's I/O thread: 0 handled, 1 refused or failed.
    class Receiver : public AttendIoController::Receiver
    {
    public:
        explicit Receiver(AttendMessageProxy& proxy);
        ~Receiver() override;
        int operator()(const pos::XmlMessage& message) override;

    private:
        int handle(const pos::XmlMessage& message);
        AttendMessageProxy& m_proxy;
    };

    explicit AttendMessageProxy(AttendIoController& connection);
    virtual ~AttendMessageProxy();
    AttendMessageProxy(const AttendMessageProxy&) = delete;
    AttendMessageProxy& operator=(const AttendMessageProxy&) = delete;

    virtual bool init(const std::string& systemType, ConfigurationInterface* configuration);
    // Ends the worker; posts after it are dropped.
    void stop();
    virtual AttendIoController* getIoController();
    virtual AttendIoController::Receiver* getReceiver();
    virtual void connectedSlot(bool& connected);
    virtual void addAttendObserverInterface(AttendObserverInterface* observer);
    virtual void articleHandled(const std::string& barcode, const std::string& modifierBarcode, const int& weight);
    virtual void articleNotHandledTimeout(const std::string& barcode);
    virtual void abuse(AbuseType type);
    virtual void error(ErrorType type);
    virtual void autoResume();
    virtual void articleCanceled();
    virtual void validArticle(const std::string& barcode, bool weightSuppression, int weight,
                              const std::string& articleName, const std::string& weightTolerance, bool age,
                              bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                              bool attention, const std::vector<WeightRangeMinMax>& weightRanges);
    virtual void resume();
    virtual void signOn();
    virtual void signOff();
    virtual void help();
    virtual void helpEnd();
    virtual void ageAccepted();
    virtual void removeArticle(const std::string& barcode);
    virtual void startSession(const std::string& receiptId);
    virtual void paySession();
    virtual void abortPaySession();
    virtual void endSession(AttendControlInterface::PayMethodType payMethod);
    virtual void cashierEnter();
    virtual void cashierEnd();
    virtual void sessionExitBelt(ExitLogicTypes::BeltType belt);
    virtual void dividerArmMoved();
    virtual void manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                       bool attendant, const std::string& url, URLType urlType,
                                       const std::string& videoStreamUrl);
    virtual void attendantWeightVerification(const std::string& barcode, int weight, int storedWeight);
    virtual void systemInfo();
    virtual unsigned getArticleCount(const std::string& barcode);
    virtual void eraseArticle(const std::string& barcode);
    virtual void attendWeightAccepted();
    virtual void abort();
    virtual void weightSecurityLevel(SecurityLevelParametersType parameters);
    virtual bool findArticle(const std::string& barcode, ArticleInfo& out);

    void setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic);
    void aliveTimeoutSlot(bool& alive);
    void reportMode(ModeType mode);
    void posStatus(const std::string& statusId, AttendControlInterface::PosStatusType status,
                   const std::string& statusDetails);

private:
    friend class Receiver;

    void sendType(const std::string& type);
    void sendArticleReport(const std::string& type, const ArticleInfo& article);
    // Runs the call on the worker thread; dropped when there is none.
    void postToWorker(const std::function<void()>& call);

    std::string m_systemType;
    AttendIoController& m_connection;
    Receiver m_receiver;
    std::vector<AttendObserverInterface*> m_observers;
    FlowLogicControlInterface* m_flowLogic;
    ConfigurationInterface* m_configuration;
    std::mutex m_articlesMutex;
    std::list<ArticleInfo> m_articles;
    std::atomic<int> m_exitBelt;
    std::mutex m_workerMutex;
    std::unique_ptr<IoServiceWorkClass> m_worker;
};

} // namespace attend
} // namespace sco
} // namespace zarn
