/*
 * Supplies recording test doubles for the interfaces the POS link drives: flow logic, attendant,
 * payment relay, system monitor, article database and POS-interface observers. Each fake turns
 * each call it handles into one text line in its own CallLog, so a test can compare the whole call
 * sequence with a vector of expected strings. The flow logic and pay fakes return their public
 * answer field from their boolean requests, so a test can choose acceptance or refusal up front.
 * State, mode, statuses and the article maps are public and are set directly before the code under
 * test reads them. No fake shares its log with another.
 */
#pragma once

// Recording fakes of the interfaces the POS link calls.
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "LibArticleDatabase/Source/ArticleDatabaseControlInterface.h"
#include "LibAttendInterface/Source/AttendControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibInterfaces/Source/POSInterfaceObserverInterface.h"
#include "LibInterfaces/Source/SystemMonitorControlInterface.h"
#include "LibPayInterface/Source/PayControlInterface.h"
#include "LibSCOExtMessages/Source/XmlMessage.h"

namespace zarn {
namespace sco {
namespace postest {

// Ordered list of call texts guarded by one mutex, so recording and reading may happen on
// different threads without racing.
class CallLog
{
public:
    void add(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returns a copy taken under the lock, so the caller can compare it after the lock is
        // released even if more calls are appended.
        return m_calls;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

private:
    // Mutable so that the const calls() can still lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Records the operator events, as a POS-interface observer and as a
// statistics sink (both have the same two operations).
class RecordingPOSObserver : public POSInterfaceObserverInterface, public NullScoStatisticsInterface
{
public:
    // Sign on and sign off map to different words, so the order of on and off events stays visible
    // in the one shared log.
    void notifySignedOn(bool on) override { log.add(on ? "signedOn" : "signedOff"); }
    void notifyRemoveArticle(const std::string& barcode) override { log.add("removeArticle " + barcode); }
    CallLog log;
};

// Every request is logged through call; the boolean ones answer with answer. getMode and
// getSessionState return mode and state without logging, so state gate checks by the code under
// test leave no trace in the log.
class FakeFlowLogic : public FlowLogicControlInterface
{
public:
    // Defaults to accepting every request; a test sets it to false to make each boolean request
    // refuse.
    bool answer = true;
    SessionStateType state = SessionStateType::CLOSED;
    ModeType mode = ModeType::SCO;
    // Copied into the caller's parameters by getWeightSecurityLevel; never changed by
    // setWeightSecurityLevel.
    SecurityLevelParametersType securityLevel;
    CallLog log;

    // Logs first, then returns answer; the void overrides also use it and drop the result.
    bool call(const std::string& text)
    {
        log.add(text);
        return answer;
    }

    bool startSessionRequest(const std::string& receiptId) override { return call("startSession " + receiptId); }
    bool paySessionRequest() override { return call("paySession"); }
    bool abortPaySessionRequest() override { return call("abortPaySession"); }
    bool endSessionRequest() override { return call("endSession"); }
    bool cashierEnterRequest() override { return call("cashierEnter"); }
    bool cashierEndRequest() override { return call("cashierEnd"); }
    // Arguments are joined by single spaces, so a = "55", b = "-" and c = 1 log as "learningEnter
    // 55 - 1".
    bool learningEnterRequest(const std::string& a, const std::string& b, int c) override
    {
        return call("learningEnter " + a + " " + b + " " + std::to_string(c));
    }
    bool learningEndRequest() override { return call("learningEnd"); }
    bool manualCalibrationEnterRequest() override { return call("manualCalibrationEnter"); }
    bool manualCalibrationEndRequest() override { return call("manualCalibrationEnd"); }
    bool resetManualCalibrationRequest() override { return call("resetManualCalibration"); }
    bool loadSessionRequest() override { return call("loadSession"); }
    bool abortLoadSessionRequest() override { return call("abortLoadSession"); }
    bool unloadSessionRequest() override { return call("unloadSession"); }
    bool abortUnloadSessionRequest() override { return call("abortUnloadSession"); }
    bool payFailRequest() override { return call("payFail"); }
    bool resumePayFailToClosedSessionRequest() override { return call("resumePayFail"); }
    bool nonBarcoded() override { return call("nonBarcoded"); }
    bool abortNonBarcoded() override { return call("abortNonBarcoded"); }
    // Only the named parameters are recorded; the three unnamed bools cannot be checked through
    // the log.
    bool validArticle(const std::string& barcode, bool, bool weightPriced, int weight, const std::string& name,
                      StaticWeightToleranceType tolerance, bool, bool, unsigned count, bool lowWeight, bool accept,
                      unsigned ageLevel, bool attention, const std::vector<WeightRangeMinMax>& ranges) override
    {
        // Each bool is promoted to int by std::to_string and printed as 0 or 1, and the tolerance
        // is printed as its underlying integer.
        std::string text = "validArticle " + barcode + " priced=" + std::to_string(weightPriced) +
                           " weight=" + std::to_string(weight) + " name=" + name +
                           " tol=" + std::to_string(static_cast<int>(tolerance)) + " count=" + std::to_string(count) +
                           " low=" + std::to_string(lowWeight) + " accept=" + std::to_string(accept) +
                           " age=" + std::to_string(ageLevel) + " attention=" + std::to_string(attention) + " ranges=";
        // Each range adds "min-max;", so ranges 10-20 and 30-40 give "ranges=10-20;30-40;" with a
        // trailing semicolon, and an empty vector leaves "ranges=" bare.
        for (const WeightRangeMinMax& range : ranges)
        {
            text += std::to_string(range.min) + "-" + std::to_string(range.max) + ";";
        }
        return call(text);
    }
    void cancelValidArticle(const std::string& barcode) override { call("cancelValidArticle " + barcode); }
    bool resume() override { return call("resume"); }
    bool invalidArticle(const std::string& barcode) override { return call("invalidArticle " + barcode); }
    bool articleSelected(const std::string& barcode, unsigned count) override
    {
        return call("articleSelected " + barcode + " " + std::to_string(count));
    }
    bool removeArticle(const std::string& barcode) override { return call("removeArticle " + barcode); }
    bool weightPricedArticleConfirmed(const std::string& barcode, unsigned count) override
    {
        return call("weightPricedArticleConfirmed " + barcode + " " + std::to_string(count));
    }
    bool attendantWeightAccepted(const std::string& barcode) override
    {
        return call("attendantWeightAccepted " + barcode);
    }
    bool abort() override { return call("abort"); }
    void systemRestart() override { call("systemRestart"); }
    bool infeedBeltPause() override { return call("infeedBeltPause"); }
    bool infeedBeltContinue() override { return call("infeedBeltContinue"); }
    bool startAllBelts() override { return call("startAllBelts"); }
    bool stopAllBelts() override { return call("stopAllBelts"); }
    bool controlBelt(int belt, std::string speed) override
    {
        return call("controlBelt " + std::to_string(belt) + " " + speed);
    }
    bool moveDividerArm() override { return call("moveDividerArm"); }
    bool ageAccepted(int ageLevel) override { return call("ageAccepted " + std::to_string(ageLevel)); }
    bool help(bool on) override { return call(on ? "help on" : "help off"); }
    bool signedOn(bool on) override { return call(on ? "signedOn on" : "signedOn off"); }
    bool pauseTunnelProcessing(bool clear) override { return call(clear ? "pauseTunnel clear" : "pauseTunnel keep"); }
    bool startTunnelProcessing() override { return call("startTunnel"); }
    void getArticleInfo(const std::string& barcode) override { call("getArticleInfo " + barcode); }
    // std::to_string prints a float with six decimals, so 5.0f becomes "5.000000" and the first
    // three characters give "5.0".
    void setHighestAPIVersion(float version) override { call("setHighestAPIVersion " + std::to_string(version).substr(0, 3)); }
    // The output vector is left as the caller passed it.
    void getCalculatedWeightRanges(const std::string& barcode, std::vector<WeightRangeMinMax>&) override
    {
        call("getCalculatedWeightRanges " + barcode);
    }
    bool setWeightSecurityLevel(const SecurityLevelParametersType& p, bool persist) override
    {
        // Fields are logged in the order level, total weight check, random check percentage,
        // random check level, persist, so the test's request logs as "setWeightSecurityLevel 4 1
        // 10 2 1".
        return call("setWeightSecurityLevel " + std::to_string(p.level) + " " + std::to_string(p.totalWeightCheck) +
                    " " + std::to_string(p.randomCheckPercentage) + " " + std::to_string(p.randomCheckLevel) + " " +
                    std::to_string(persist));
    }
    void getWeightSecurityLevel(SecurityLevelParametersType& parameters) override
    {
        call("getWeightSecurityLevel");
        parameters = securityLevel;
    }
    void remoteArticleCanceled(const std::string& barcode, int, const std::string&) override
    {
        call("remoteArticleCanceled " + barcode);
    }
    // Neither getter is logged.
    ModeType getMode() override { return mode; }
    SessionStateType getSessionState(bool) override { return state; }
};

// Attendant fake whose boolean requests all return true, so a test cannot make the attendant
// refuse.
class FakeAttend : public AttendControlInterface
{
public:
    CallLog log;
    bool call(const std::string& text)
    {
        log.add(text);
        return true;
    }
    bool setAddress(const std::string& address, unsigned short port, unsigned int count) override
    {
        return call("setAddress " + address + " " + std::to_string(port) + " " + std::to_string(count));
    }
    bool signOn() override { return call("signOn"); }
    bool signOff() override { return call("signOff"); }
    bool help() override { return call("help"); }
    bool helpEnd() override { return call("helpEnd"); }
    bool ageAccepted() override { return call("ageAccepted"); }
    bool removeArticle(const std::string& barcode) override { return call("removeArticle " + barcode); }
    // Only the barcode and the tolerance text are recorded.
    bool validArticle(const std::string& barcode, bool, int, const std::string&, const std::string& tolerance, bool,
                      bool, unsigned, bool, bool, unsigned, bool, const std::vector<WeightRangeMinMax>&) override
    {
        return call("validArticle " + barcode + " " + tolerance);
    }
    bool resumeAttend() override { return call("resumeAttend"); }
    void startSession(const std::string& receiptId) override { call("startSession " + receiptId); }
    void paySession() override { call("paySession"); }
    void abortPaySession() override { call("abortPaySession"); }
    // The pay method is logged as its numeric value; the dispatch table expects 1 for a CARD end
    // session.
    void endSession(PayMethodType payMethod) override { call("endSession " + std::to_string(payMethod)); }
    void cashierEnter() override { call("cashierEnter"); }
    void cashierEnd() override { call("cashierEnd"); }
    bool attendantWeightAccepted() override { return call("attendantWeightAccepted"); }
    void abortAttend() override { call("abortAttend"); }
    // The status is logged as a number, so WARN with id 7 and details d is expected as "posStatus
    // 7 1 d".
    void posStatus(const std::string& statusId, PosStatusType status, const std::string& details) override
    {
        call("posStatus " + statusId + " " + std::to_string(status) + " " + details);
    }
};

// Payment relay fake that logs the type and id of each relayed message and answers with answer.
class FakePay : public PayControlInterface
{
public:
    bool answer = true;
    CallLog log;
    bool relayMessage(pos::XmlMessage message) override
    {
        log.add("relay " + message.getType() + " " + std::to_string(message.getId()));
        return answer;
    }
    // Logs each statistics session id with a "sessionId" prefix.
    void sendNewStatisticsSessionId(std::string id) override { log.add("sessionId " + id); }
};

// Monitor fake whose statuses map a test fills by name before the code under test queries it.
class FakeSystemMonitor : public SystemMonitorControlInterface
{
public:
    std::map<std::string, HardwareStatus> statuses;
    CallLog log;
    // Only this call is logged; the status getters are not.
    void reportAllSystemStatus() override { log.add("reportAllSystemStatus"); }
    // std::map::operator[] inserts a default HardwareStatus for an unknown name, so asking for a
    // missing name returns the default and adds that name to statuses.
    HardwareStatus getSystemStatus(const std::string& name) override { return statuses[name]; }
    std::map<std::string, HardwareStatus> getAllSystemStatus() override { return statuses; }
    // Never reports the system as blocked.
    bool isBlocked() override { return false; }
};

// Articles by the text the database is asked with; records each question.
class FakeArticleDatabase : public ArticleDatabaseControlInterface
{
public:
    CallLog log;
    // Keyed by the scanned text that getArticleInfo and articleHaveFlag are asked with.
    std::map<std::string, std::shared_ptr<const ArticleInfo>> byBarcode;
    // Keyed by POS id; used by both getArticleInfoFromPosId overloads.
    std::map<std::string, std::shared_ptr<const ArticleInfo>> byPosId;

    // Found under `scanned`, stored under `barcode` (a weight-priced scan
    // finds the article of its zeroed barcode).
    void add(const std::string& scanned, const std::string& barcode, const std::string& posId,
             std::set<ArticleInfo_t::FlagTypes> flags)
    {
        // Only barcode, flags and posId vary between articles; the other constructor arguments are
        // the same fixed values for each one.
        auto article = std::make_shared<const ArticleInfo>(barcode, "d", 1.0f, 0, flags, std::set<std::string>(),
                                                           std::set<std::string>(), std::set<std::string>(), posId);
        // Adding the same scanned text again replaces the earlier article.
        byBarcode[scanned] = article;
        // An article added without a POS id can only be found through byBarcode.
        if (!posId.empty())
        {
            byPosId[posId] = article;
        }
    }

    std::shared_ptr<const ArticleInfo> getArticleInfo(const std::string& barcode) override
    {
        log.add("getArticleInfo " + barcode);
        return find(byBarcode, barcode);
    }
    std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& barcode,
                                                               const std::string& posId) override
    {
        log.add("getArticleInfoFromPosId " + barcode + " " + posId);
        auto article = find(byPosId, posId);
        // The two-argument lookup also requires the stored barcode to equal the one asked for; a
        // mismatch returns nullptr as if the POS id were unknown.
        return article && article->getArticleInfo().barcode == barcode ? article : nullptr;
    }
    std::shared_ptr<const ArticleInfo> getArticleInfoFromPosId(const std::string& posId) override
    {
        log.add("getArticleInfoFromPosId " + posId);
        return find(byPosId, posId);
    }
    bool articleHaveFlag(const std::string& barcode, ArticleInfo_t::FlagTypes flag) override
    {
        log.add("articleHaveFlag " + barcode);
        auto article = find(byBarcode, barcode);
        // An unknown barcode answers false for any flag.
        return article && article->haveFlag(flag);
    }
    // Only logged; the database contents are not changed.
    void handleLearnedArticle(const std::string& barcode, int count) override
    {
        log.add("handleLearnedArticle " + barcode + " " + std::to_string(count));
    }
    // The last string parameter is not recorded.
    void handleArticle(const std::string& barcode, const std::string& description, int count, bool weightPriced,
                       const std::string&) override
    {
        log.add("handleArticle " + barcode + " " + description + " " + std::to_string(count) + " " +
                std::to_string(weightPriced));
    }

private:
    // Uses map::find rather than operator[], so a lookup never inserts an empty entry for a
    // missing key.
    static std::shared_ptr<const ArticleInfo> find(const std::map<std::string, std::shared_ptr<const ArticleInfo>>& in,
                                                   const std::string& key)
    {
        const auto it = in.find(key);
        return it == in.end() ? nullptr : it->second;
    }
};

} // namespace postest
} // namespace sco
} // namespace zarn
