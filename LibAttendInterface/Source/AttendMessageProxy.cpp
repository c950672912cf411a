/*
 * Turns flow-logic events into typed XmlMessages and hands each to the AttendIoController through
 * send. validArticle keeps article records, which later handled and not-handled reports copy into
 * their messages. startSession clears those records. init needs a flow-logic interface set
 * beforehand, or it returns false and starts no worker. Without a worker, postToWorker logs and
 * drops every call. A single-thread IoServiceWorkClass runs posted calls until stop. connectedSlot
 * and aliveTimeoutSlot, with the controller's Slot signature, send System info when the link comes
 * up and on each alive tick.
 */
#include "LibAttendInterface/Source/AttendMessageProxy.h"

#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibLogger/Source/LogText.h"
#include "LibLogger/Source/Logger.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Source/IoServiceWorkClass.h"

namespace zarn {
namespace sco {
namespace attend {

namespace {

// Used for lifecycle, article and session logging; kMessageProxy tags worker failures and rejected
// mode or status values.
const char* const kComponent = "AttendMessageProxy";
const char* const kMessageProxy = "MessageProxy";

} // namespace

// m_receiver is built from this object, so it is constructed before the proxy is complete.
// m_exitBelt starts at 0; startSession sends only if sessionExitBelt later stores BOTTOM_LEFT or
// BOTTOM_RIGHT.
AttendMessageProxy::AttendMessageProxy(AttendIoController& connection)
    : m_connection(connection)
    , m_receiver(*this)
    , m_flowLogic(nullptr)
    , m_configuration(nullptr)
    , m_exitBelt(0)
{
    SCO_LOG(kComponent, DEBUG) << "Constructor";
}

AttendMessageProxy::~AttendMessageProxy()
{
    // stop joins the worker, and exceptions must not escape a destructor, so any failure here is
    // swallowed.
    try
    {
        SCO_LOG(kComponent, DEBUG) << "Destructor";
        stop();
    }
    catch (...)
    {
    }
}

bool AttendMessageProxy::init(const std::string& systemType, ConfigurationInterface* configuration)
{
    // The system type is stored even when init then fails, so System info still reports it.
    m_systemType = systemType;
    // init needs setFlowLogicControlInterface called first. On failure the configuration is left
    // as it was and no worker is made.
    if (m_flowLogic == nullptr)
    {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        // A repeated init keeps the running worker instead of starting a second one.
        if (!m_worker)
        {
            m_worker.reset(new IoServiceWorkClass("AttendMessageProxy", 1));
        }
    }
    m_configuration = configuration;
    return true;
}

void AttendMessageProxy::stop()
{
    // A second stop finds m_worker already null and does nothing.
    std::unique_ptr<IoServiceWorkClass> worker;
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        worker.swap(m_worker);
    }
    // Joined outside the lock: a call on the worker may post again.
    worker.reset();
}

void AttendMessageProxy::postToWorker(const std::function<void()>& call)
{
    // The lock is held across the post, so stop cannot destroy the worker between the null check
    // and the post.
    std::lock_guard<std::mutex> lock(m_workerMutex);
    if (!m_worker)
    {
        SCO_LOG(kMessageProxy, ERROR) << "MessageProxy worker not running, call dropped";
        return;
    }
    // The call is captured by value, so it outlives the caller's reference. Only std::exception is
    // caught; any other thrown type leaves the posted lambda uncaught.
    m_worker->m_ioService->post([call] {
        try
        {
            call();
        }
        catch (const std::exception& e)
        {
            SCO_LOG(kMessageProxy, ERROR) << "Unexpected exception caught in MessageProxy worker thread: "
                                         << e.what();
        }
    });
}

AttendIoController* AttendMessageProxy::getIoController()
{
    return &m_connection;
}

AttendIoController::Receiver* AttendMessageProxy::getReceiver()
{
    return &m_receiver;
}

void AttendMessageProxy::setFlowLogicControlInterface(FlowLogicControlInterface* flowLogic)
{
    m_flowLogic = flowLogic;
}

void AttendMessageProxy::addAttendObserverInterface(AttendObserverInterface* observer)
{
    m_observers.push_back(observer);
}

// Called with false as well as true; only a fresh connection sends System info.
void AttendMessageProxy::connectedSlot(bool& connected)
{
    SCO_LOG(kComponent, INFO) << "Ostrum Connection status " << (connected ? 1 : 0);
    if (connected)
    {
        systemInfo();
    }
}

// Each alive tick resends System info; the flag value is ignored.
void AttendMessageProxy::aliveTimeoutSlot(bool&)
{
    systemInfo();
}

// send takes a non-const reference, so even a type-only message needs a local object.
void AttendMessageProxy::sendType(const std::string& type)
{
    pos::XmlMessage message;
    message.setType(type);
    m_connection.send(message);
}

// ---- Article records ----

void AttendMessageProxy::validArticle(const std::string& barcode, bool weightSuppression, int weight,
                                      const std::string& articleName, const std::string& weightTolerance, bool age,
                                      bool bypass, unsigned count, bool lowWeight, bool accept, unsigned ageLevel,
                                      bool attention, const std::vector<WeightRangeMinMax>& weightRanges)
{
    ArticleInfo article;
    article.barcode = barcode;
    article.articleName = articleName;
    article.weightSuppression = weightSuppression;
    // Derived from weight rather than passed in: weight 0 gives false, weight 250 gives true.
    article.weightPriced = weight > 0;
    article.weight = weight;
    article.weightTolerance = weightTolerance;
    article.age = age;
    article.ageLevel = ageLevel;
    article.bypass = bypass;
    article.count = count;
    article.lowWeight = lowWeight;
    article.accept = accept;
    article.attention = attention;
    article.weightRanges = weightRanges;
    // Records are only appended, so one barcode can appear twice. findArticle and eraseArticle act
    // on the first match only.
    std::lock_guard<std::mutex> lock(m_articlesMutex);
    m_articles.push_back(article);
}

bool AttendMessageProxy::findArticle(const std::string& barcode, ArticleInfo& out)
{
    std::lock_guard<std::mutex> lock(m_articlesMutex);
    for (const ArticleInfo& article : m_articles)
    {
        if (article.barcode == barcode)
        {
            // Copied out under the lock, so the caller can use the record after the lock is
            // released.
            out = article;
            return true;
        }
    }
    return false;
}

unsigned AttendMessageProxy::getArticleCount(const std::string& barcode)
{
    ArticleInfo article;
    // Returns 0 both for an unknown barcode and for a record whose count is 0.
    return findArticle(barcode, article) ? article.count : 0;
}

void AttendMessageProxy::eraseArticle(const std::string& barcode)
{
    std::lock_guard<std::mutex> lock(m_articlesMutex);
    for (auto it = m_articles.begin(); it != m_articles.end(); ++it)
    {
        if (it->barcode == barcode)
        {
            m_articles.erase(it);
            return;
        }
    }
}

// Every report carries the same parameter set. The record's count and weight ranges are not put
// into the message.
void AttendMessageProxy::sendArticleReport(const std::string& type, const ArticleInfo& article)
{
    pos::XmlMessage message;
    message.setType(type);
    message.setParameter(std::string("article_barcode"), article.barcode);
    message.setParameter(std::string("article_name"), article.articleName);
    message.setParameter(std::string("weight_suppression"), article.weightSuppression);
    message.setParameter(std::string("weight_priced"), article.weightPriced);
    message.setParameter(std::string("weight"), static_cast<int>(article.weight));
    message.setParameter(std::string("weight_tolerance"), article.weightTolerance);
    message.setParameter(std::string("age"), article.age);
    message.setParameter(std::string("age_level"), static_cast<int>(article.ageLevel));
    message.setParameter(std::string("bypass"), article.bypass);
    message.setParameter(std::string("low_weight"), article.lowWeight);
    message.setParameter(std::string("accept"), article.accept);
    message.setParameter(std::string("attention"), article.attention);
    m_connection.send(message);
}

// The second and third arguments are ignored. The record stays stored, so the same barcode can be
// reported handled again.
void AttendMessageProxy::articleHandled(const std::string& barcode, const std::string&, const int&)
{
    ArticleInfo article;
    if (!findArticle(barcode, article))
    {
        SCO_LOG(kComponent, ERROR) << "Barcodes doesen't match any Valid article and Article handled message ("
                                   << peerLogText(barcode) << ")";
        return;
    }
    sendArticleReport("Report article handled", article);
}

void AttendMessageProxy::articleNotHandledTimeout(const std::string& barcode)
{
    ArticleInfo article;
    // An unknown barcode is dropped silently here, whereas articleHandled logs it.
    if (findArticle(barcode, article))
    {
        sendArticleReport("Report article not handled", article);
    }
}

// ---- Session ----

void AttendMessageProxy::startSession(const std::string& receiptId)
{
    SCO_LOG(kComponent, ERROR) << "Start Session";
    {
        // A new session: the articles of the last one are of no further use.
        std::lock_guard<std::mutex> lock(m_articlesMutex);
        m_articles.clear();
    }
    pos::XmlMessage message;
    message.setType("Start session");
    message.setParameter(std::string("receipt_id"), receiptId);
    // System type ZK sends without an exit belt. Any other type needs a bottom belt, sent as A for
    // left and B for right.
    if (m_systemType == "ZK")
    {
        m_connection.send(message);
        return;
    }
    SCO_LOG(kComponent, ERROR) << "sessionExitBelt send Start session";
    const int belt = m_exitBelt;
    if (belt == ExitLogicTypes::BOTTOM_LEFT || belt == ExitLogicTypes::BOTTOM_RIGHT)
    {
        message.setParameter(std::string("exit_belt"), std::string(belt == ExitLogicTypes::BOTTOM_LEFT ? "A" : "B"));
        m_connection.send(message);
        return;
    }
    // No Start session is sent for any other belt value, so the server never sees this session
    // begin.
    SCO_LOG(kComponent, ERROR) << "Wrong Exit Belt Id : " << belt;
}

void AttendMessageProxy::paySession()
{
    sendType("Pay session");
}

void AttendMessageProxy::abortPaySession()
{
    sendType("Abort pay session");
}

void AttendMessageProxy::endSession(AttendControlInterface::PayMethodType payMethod)
{
    pos::XmlMessage message;
    message.setType("End session");
    switch (payMethod)
    {
    case AttendControlInterface::CARD:
        message.setParameter(std::string("pay_method"), std::string("CARD"));
        break;
    case AttendControlInterface::CASH:
        message.setParameter(std::string("pay_method"), std::string("CASH"));
        break;
    case AttendControlInterface::STORE:
        message.setParameter(std::string("pay_method"), std::string("STORE"));
        break;
    case AttendControlInterface::CANCEL:
        message.setParameter(std::string("pay_method"), std::string("CANCEL"));
        break;
    // A pay method outside the four named cases is sent as a boolean true instead of a name.
    default:
        message.setParameter(std::string("pay_method"), true);
        break;
    }
    m_connection.send(message);
}

void AttendMessageProxy::cashierEnter()
{
    sendType("Cashier enter");
}

void AttendMessageProxy::cashierEnd()
{
    sendType("Cashier end");
}

void AttendMessageProxy::sessionExitBelt(ExitLogicTypes::BeltType belt)
{
    // Only stored; the next startSession reads it.
    m_exitBelt = static_cast<int>(belt);
}

void AttendMessageProxy::dividerArmMoved()
{
    sendType("Arm moved");
}

// ---- Flow reports ----

void AttendMessageProxy::resume()
{
    sendType("Resume");
}

void AttendMessageProxy::autoResume()
{
    // Sends the same Resume message as a manual resume.
    resume();
}

void AttendMessageProxy::abuse(AbuseType type)
{
    // Indexed by the enum's integer value; slot 0 is a placeholder, so only 1 to 14 produce a
    // name, e.g. value 3 picks JAM.
    static const char* const names[] = {"",    "UFO", "UCL",   "JAM",    "CNT", "INC", "TBA", "FULL",
                                        "CFT", "IST", "INV", "MANTB", "MISSTB", "TWC", "IB"};
    const int value = static_cast<int>(type);
    pos::XmlMessage message;
    message.setType("Abuse alert");
    if (value >= 1 && value <= 14)
    {
        message.setParameter(std::string("abuse_type"), std::string(names[value]));
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "Wrong abuse type: " << value;
    }
    m_connection.send(message);
}

void AttendMessageProxy::error(ErrorType type)
{
    static const char* const names[] = {"", "SCAN", "TOUCH", "AWAY", "INC", "OVERLOAD"};
    const int value = static_cast<int>(type);
    pos::XmlMessage message;
    message.setType("Error");
    // Values 1 to 5 pick a name from the table. Anything else still sends Error, with no error_id.
    if (value >= 1 && value <= 5)
    {
        message.setParameter(std::string("error_id"), std::string(names[value]));
    }
    else
    {
        SCO_LOG(kComponent, ERROR) << "Wrong error type: " << value;
    }
    m_connection.send(message);
}

void AttendMessageProxy::articleCanceled()
{
    sendType("Article canceled");
}

void AttendMessageProxy::reportMode(ModeType mode)
{
    static const char* const names[] = {"SCO", "CASHIER", "LEARNING", "MANUAL_CALIBRATION"};
    const int value = static_cast<int>(mode);
    // An out-of-range mode sends nothing at all.
    if (value < 0 || value > 3)
    {
        SCO_LOG(kMessageProxy, ERROR) << "unkown Mode received from logic : " << value;
        return;
    }
    pos::XmlMessage message;
    message.setType("Report mode");
    message.setParameter(std::string("mode"), std::string(names[value]));
    m_connection.send(message);
}

void AttendMessageProxy::manualSelectionNeeded(const std::vector<FlowLogicTypes::ManualSelectionOptionType>& options,
                                               bool attendant, const std::string& url, URLType urlType,
                                               const std::string& videoStreamUrl)
{
    pos::XmlMessage message;
    message.setType("Manual selection needed");
    message.setParameter(std::string("selection_type"), std::string(attendant ? "ATTENDANT" : "CUSTOMER"));
    message.setParameter(std::string("url"), url);
    // The URL type goes out as the enum's integer value, not as a name.
    message.setParameter(std::string("url_type"), static_cast<int>(urlType));
    message.setParameter(std::string("url_video_stream"), videoStreamUrl);
    // Options are rated from 1 in the order given, so the third option gets rating 3.
    int rating = 1;
    for (const FlowLogicTypes::ManualSelectionOptionType& option : options)
    {
        boost::property_tree::ptree& node = message.setNode("article_info");
        message.setParameterAtNode("rating", rating++, node);
        message.setParameterAtNode("article_barcode", option.barcode, node);
        message.setParameterAtNode("count", static_cast<int>(option.count), node);
        message.setParameterAtNode("thumbnail", option.thumbnail, node);
    }
    m_connection.send(message);
}

void AttendMessageProxy::attendantWeightVerification(const std::string& barcode, int weight, int storedWeight)
{
    pos::XmlMessage message;
    message.setType("Attendant weight verification");
    message.setParameter(std::string("article_barcode"), barcode);
    message.setParameter(std::string("weight"), weight);
    message.setParameter(std::string("stored_weight"), storedWeight);
    m_connection.send(message);
}

void AttendMessageProxy::systemInfo()
{
    pos::XmlMessage message;
    message.setType("System info");
    // Uses the type stored by init, so the value depends on init having been called.
    message.setParameter(std::string("system_type"), m_systemType);
    message.setParameter(std::string("driver_version"), std::string("6.3.28.0"));
    message.setParameter(std::string("database"), std::string("LOCAL"));
    m_connection.send(message);
}

void AttendMessageProxy::weightSecurityLevel(SecurityLevelParametersType parameters)
{
    pos::XmlMessage message;
    message.setType("Weight security level");
    boost::property_tree::ptree& current = message.setNode("current_security");
    message.setParameterAtNode("security_level", static_cast<int>(parameters.level), current);
    // The boolean goes out as 1 or 0, matching the integer form of the defaults block.
    message.setParameterAtNode("total_weight_check", parameters.totalWeightCheck ? 1 : 0, current);
    message.setParameterAtNode("random_check_percentage", parameters.randomCheckPercentage, current);
    message.setParameterAtNode("random_check_level", parameters.randomCheckLevel, current);
    // Fallbacks in order: security level, total weight check, random check percentage, random
    // check level. Each one is replaced by its FLOW configuration value when a configuration was
    // given to init.
    int defaults[] = {6, 0, 0, 6};
    if (m_configuration != nullptr)
    {
        defaults[0] = m_configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_LEVEL"), defaults[0]);
        defaults[1] =
            m_configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_TOTAL_WEIGHT_CHECK"), defaults[1]);
        defaults[2] =
            m_configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_PERCENTAGE"), defaults[2]);
        defaults[3] =
            m_configuration->getValue(ConfigurationKey("FLOW", "WEIGHT_SECURITY_RANDOM_CHECK_LEVEL"), defaults[3]);
    }
    boost::property_tree::ptree& fallback = message.setNode("default_security");
    message.setParameterAtNode("security_level", defaults[0], fallback);
    message.setParameterAtNode("total_weight_check", defaults[1], fallback);
    message.setParameterAtNode("random_check_percentage", defaults[2], fallback);
    message.setParameterAtNode("random_check_level", defaults[3], fallback);
    m_connection.send(message);
}

// ---- Control requests ----

void AttendMessageProxy::signOn()
{
    sendType("Sign on");
}

void AttendMessageProxy::signOff()
{
    sendType("Sign off");
}

void AttendMessageProxy::help()
{
    sendType("Help");
}

void AttendMessageProxy::helpEnd()
{
    sendType("Help end");
}

void AttendMessageProxy::ageAccepted()
{
    sendType("Age accepted");
}

void AttendMessageProxy::removeArticle(const std::string& barcode)
{
    pos::XmlMessage message;
    message.setType("Remove article");
    message.setParameter(std::string("article_barcode"), barcode);
    m_connection.send(message);
}

void AttendMessageProxy::attendWeightAccepted()
{
    sendType("Attendant weight accepted");
}

void AttendMessageProxy::abort()
{
    sendType("Abort");
}

void AttendMessageProxy::posStatus(const std::string& statusId, AttendControlInterface::PosStatusType status,
                                   const std::string& statusDetails)
{
    static const char* const names[] = {"OK", "WARN", "CRITICAL"};
    const int value = static_cast<int>(status);
    // Only 0 to 2 map to a name; any other status is logged and no POS status is sent.
    if (value < 0 || value > 2)
    {
        SCO_LOG(kMessageProxy, ERROR) << "unkown status type in POS Status : " << value;
        return;
    }
    pos::XmlMessage message;
    message.setType("POS status");
    message.setParameter(std::string("status"), std::string(names[value]));
    message.setParameter(std::string("status_id"), statusId);
    message.setParameter(std::string("status_details"), statusDetails);
    m_connection.send(message);
}

} // namespace attend
} // namespace sco
} // namespace zarn
