/*
 * Builds one flow logic station for tests: a real FlowLogic of either model is wired to fakes of
 * its neighbours, and each fake writes one line per call into a shared, locked Transcript.
 * Configuration is read from an INI file written into a temporary log folder. The scripted handler
 * factory gives the flow logic ScriptedHandler objects whose answers the test sets through public
 * fields, and a ManualTimerService lets the test move time itself. FlowLogicHarness owns all of
 * these; after each step a test calls sync or advance, so that the machine, the held-weight worker
 * and due timers are idle before it reads the transcript or the extended error records. On
 * destruction the harness stops the flow logic first, then checks the log for requests answered
 * twice, dropped or re-posted.
 */
#pragma once

// Test harness of the flow logic: a real FlowLogic (ZK or QB) wired as the
// application wires it, recording fakes of every neighbour, configuration
// from a temp INI folder, a scripted security handler behind the factory and a
// manual clock behind the timer seam. Everything the flow logic says to the
// outside lands in one ordered transcript.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/thread/mutex.hpp>

#include <gtest/gtest.h>

#include "LibConfiguration/Source/Configuration.h"
#include "LibConfiguration/Source/ConfigurationInterface.h"
#include "LibControlBoard/Source/ControlBoardControlInterface.h"
#include "LibExitLogic/Source/ExitLogicControlInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerFactory.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicControlInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/FlowLogicObserverInterface.h"
#include "LibFlowLogic/Source/ZelkanQuobel/Machine.h"
#include "LibFlowLogic/Test/ManualTimerService.h"
#include "LibInterfaces/Source/NullScoStatisticsInterface.h"
#include "LibInterfaces/Source/ServiceControlInterface.h"
#include "LibLightTower/Source/LightTowerControlInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibScale/Source/ScaleInterface.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"
#include "LibWeightLogic/Source/WeightLogicControlInterface.h"

namespace zarn {
namespace sco {
namespace test {

// Lines in the order they happened, from any thread.
class Transcript
{
public:
    // The mutex is taken because the fakes are called from the flow logic's own threads as well as
    // from the test thread; lines keep the order in which the lock was acquired.
    void add(const std::string& line)
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    // The lines since the last take, all or those that start with the prefix.
    std::vector<std::string> take(const std::string& prefix = std::string())
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        std::vector<std::string> result;
        for (const std::string& line : m_lines)
        {
            // Compares the first prefix.size() characters. An empty prefix matches every line, and
            // a line shorter than the prefix compares unequal, so it is skipped.
            if (line.compare(0, prefix.size(), prefix) == 0)
            {
                result.push_back(line);
            }
        }
        // Every line is dropped, the unmatched ones too. After take("exit"), the observer and
        // handler lines of the same span are gone, so a test that needs several kinds must take
        // them all in one call and filter them itself.
        m_lines.clear();
        return result;
    }

private:
    boost::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Streams head, then value, with default stream flags, so a bool prints as 0 or 1: joined("exit
// endSession ", true) gives "exit endSession 1".
template <typename T>
std::string joined(const std::string& head, const T& value)
{
    std::ostringstream text;
    text << head << value;
    return text.str();
}

// Indexes the table by the enum's integer value, so the table must keep the enumerator order. Any
// value outside 0 to 9 prints UNKNOWN rather than reading past the array.
inline const char* stateText(SessionStateType state)
{
    static const char* const texts[] = {"INITIATION", "CLOSED",           "OPEN", "PAY",    "ERROR",
                                        "ABUSE",      "AUTO_CALIBRATING", "LOAD", "UNLOAD", "PAYFAIL"};
    const int value = static_cast<int>(state);
    return value >= 0 && value <= 9 ? texts[value] : "UNKNOWN";
}

// The same lookup for modes, with four entries indexed 0 to 3.
inline const char* modeText(ModeType mode)
{
    static const char* const texts[] = {"SCO", "CASHIER", "LEARNING", "MANUAL_CALIBRATION"};
    const int value = static_cast<int>(mode);
    return value >= 0 && value <= 3 ? texts[value] : "UNKNOWN";
}

// Stores the state and mode texts for the error records, as the POS link does.
class RecordingObserver : public FlowLogicObserverInterface
{
public:
    // The name prefixes every transcript line. The default ends in a space, so lines read
    // "observer reportMode SCO", and a second instance built with its own prefix can be told apart
    // in the same transcript.
    explicit RecordingObserver(Transcript& transcript, const std::string& name = "observer ")
        : m_transcript(transcript), m_name(name)
    {
    }

    void articleHandled(const std::string& barcode, const std::string&, const int& weight) override
    {
        m_transcript.add(m_name + "articleHandled " + barcode + " " + std::to_string(weight));
    }
    void articleReminderTimeout(const std::string& barcode) override
    {
        m_transcript.add(m_name + "articleReminderTimeout " + barcode);
    }
    void articleNotHandledTimeout(const std::string& barcode) override
    {
        m_transcript.add(m_name + "articleNotHandledTimeout " + barcode);
    }
    void abuse(AbuseType type, const std::string& text) override
    {
        m_transcript.add(m_name + "abuse " + std::to_string(static_cast<int>(type)) + text);
    }
    void error(ErrorType type) override { m_transcript.add(m_name + "error " + std::to_string(static_cast<int>(type))); }
    void autoResume() override { m_transcript.add(m_name + "autoResume"); }
    void occupied(bool occupied) override { m_transcript.add(joined(m_name + "occupied ", occupied)); }
    void reportSessionState(SessionStateType state) override
    {
        // To arm, set throwOnSessionState to the enum value and throwTimes to the count. The throw
        // comes before the error logger and transcript updates, so a failed report leaves no line.
        // When the count reaches zero the trigger is cleared to -1, but throwTimes stays 0, so
        // arming again needs both fields written. Example: throwTimes 2 on OPEN throws on the next
        // two OPEN reports, and the third OPEN is reported normally.
        if (throwOnSessionState == static_cast<int>(state) && throwTimes > 0)
        {
            if (--throwTimes == 0)
            {
                throwOnSessionState = -1;
            }
            throw std::runtime_error("observer failure");
        }
        // Keeps the extended error logger's current state text in step, so records taken later
        // carry the state that was last reported.
        ExtendedErrorInfoLoggerSingleton()->setCurrentState(stateText(state));
        m_transcript.add(m_name + "reportSessionState " + stateText(state));
    }
    void reportMode(ModeType mode) override
    {
        ExtendedErrorInfoLoggerSingleton()->setCurrentMode(modeText(mode));
        m_transcript.add(m_name + "reportMode " + modeText(mode));
    }
    void attendantWeightVerification(const std::string& barcode, int weight, int stored) override
    {
        m_transcript.add(m_name + "attendantWeightVerification " + barcode + " " + std::to_string(weight) + " " +
                         std::to_string(stored));
    }
    void notifySecurityLevelChanged(const SecurityLevelParametersType& p) override
    {
        m_transcript.add(m_name + "notifySecurityLevelChanged " + std::to_string(p.level) + " " +
                         std::to_string(p.totalWeightCheck) + " " + std::to_string(p.randomCheckPercentage) + " " +
                         std::to_string(p.randomCheckLevel));
    }

    // The next reports of this session state throw, throwTimes times.
    std::atomic<int> throwOnSessionState{-1};
    std::atomic<int> throwTimes{1};

private:
    Transcript& m_transcript;
    const std::string m_name;
};

// Lookups answer from a map that the test fills with store. Update and closeSession are recorded,
// and the remaining writes are accepted without any effect.
class FakeWeightDatabase : public WeightDatabaseControlInterface
{
public:
    explicit FakeWeightDatabase(Transcript& t) : m_t(t) {}
    // Learnt weights by barcode, as the test sets them.
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override
    {
        // The map is locked because the test thread fills it while the flow logic reads it from
        // its own thread. For an unknown barcode the result is false and weights is left as it
        // was.
        boost::lock_guard<boost::mutex> lock(m_mutex);
        auto found = stored.find(barcode);
        if (found == stored.end())
        {
            return false;
        }
        weights = found->second;
        return true;
    }
    // This is not part of the interface; it is the test's way to give a barcode learnt weights. A
    // second store for the same barcode replaces the first.
    void store(const std::string& barcode, const std::vector<WeightDeviationType>& weights)
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        stored[barcode] = weights;
    }
    void update(const std::string& barcode, int weight) override
    {
        m_t.add("weightDatabase update " + barcode + " " + std::to_string(weight));
    }
    void updateOutOfRange(const std::string&, int) override {}
    void updateBulk(std::vector<std::pair<std::string, int>>) override {}
    void updatePOSWeightRanges(const std::string&, const std::vector<WeightRangeMinMax>&) override {}
    // Always reports that nothing was removed.
    bool remove(const std::string&) override { return false; }
    bool setAddress(const std::string&) override { return true; }
    bool statusIsOK() override { return true; }
    void closeSession() override { m_t.add("weightDatabase closeSession"); }

private:
    Transcript& m_t;
    boost::mutex m_mutex;
    std::map<std::string, std::vector<WeightDeviationType>> stored;
};

// Like the weight logic, it holds a non-recursive lock in every call.
class FakeWeightLogic : public WeightLogicControlInterface
{
public:
    explicit FakeWeightLogic(Transcript& t) : m_t(t) {}
    int getLatestRecordedWeight() override
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        return rawWeight;
    }
    void getEmptyRawWeightIncreaseHistory(std::vector<int>&, std::vector<int>&) override {}
    void setStableWindowCount(int count) override
    {
        boost::lock_guard<boost::mutex> lock(m_mutex);
        m_t.add("weightLogic setStableWindowCount " + std::to_string(count));
    }

    // Set by the test thread while the scheduler reads it.
    std::atomic<int> rawWeight{0};

private:
    boost::mutex m_mutex;
    Transcript& m_t;
};

// Every call is recorded. isOkToStartSession answers with okToStart, which the test may flip from
// its own thread, and switchExitBelt always succeeds.
class FakeExitLogic : public ExitLogicControlInterface
{
public:
    explicit FakeExitLogic(Transcript& t) : m_t(t) {}
    void run() override { m_t.add("exit run"); }
    void stop() override { m_t.add("exit stop"); }
    bool isOkToStartSession(const std::string& receipt) override
    {
        m_t.add("exit isOkToStartSession " + receipt);
        return okToStart;
    }
    void startSession(const std::string& receipt) override { m_t.add("exit startSession " + receipt); }
    void endSession(bool noArticle) override { m_t.add(joined("exit endSession ", noArticle)); }
    void setErrorFlag(bool error) override { m_t.add(joined("exit setErrorFlag ", error)); }
    bool switchExitBelt() override
    {
        m_t.add("exit switchExitBelt");
        return true;
    }

    std::atomic<bool> okToStart{true};

private:
    Transcript& m_t;
};

// Only setBeltSpeed is recorded, as belt id, speed and value in numbers; every other command
// reports success without a line.
class FakeControlBoard : public ControlBoardControlInterface
{
public:
    explicit FakeControlBoard(Transcript& t) : m_t(t) {}
    bool setSerialPort(const std::string&) override { return true; }
    bool closeCurrentSerialPort() override { return true; }
    bool setBeltSpeed(const ControlBoardTypes::BeltIdType& belt, const ControlBoardTypes::BeltSpeedType& speed,
                      unsigned char value) override
    {
        m_t.add("board setBeltSpeed " + std::to_string(static_cast<int>(belt)) + " " +
                std::to_string(static_cast<int>(speed)) + " " + std::to_string(value));
        return true;
    }
    bool setBeltSpeedAll(const ControlBoardTypes::BeltSpeedType&, unsigned char) override { return true; }
    bool moveDividerArm(const ControlBoardTypes::DividerArmDirectionType&) override { return true; }
    // Returns a reference to a value-initialized member, which stays valid as long as the fake
    // lives.
    const ControlBoardTypes::DividerArmDirectionType& getDividerArmDirection() override { return m_arm; }
    bool setLed(const ControlBoardTypes::LedIdType&, const ControlBoardTypes::LedStateType&) override { return true; }
    bool moveReferenceArm(const ControlBoardTypes::ReferenceArmDirectionType&) override { return true; }
    const ControlBoardTypes::ReferenceArmDirectionType& getReferenceArmDirection() override { return m_reference; }
    bool getLightIntensity() override { return true; }
    bool setPowerControlStatus(const std::map<ControlBoardTypes::PowerControlType, bool>&) override { return true; }
    bool getPowerControlStatus() override { return true; }
    bool getMotorOverloadStatus() override { return true; }
    bool getTemperature() override { return true; }
    bool getBeltMotorStatus() override { return true; }
    bool setDigitalOutput(
        const std::map<ControlBoardTypes::DigitalOutputIdType, ControlBoardTypes::DigitalOutputStateType>&) override
    {
        return true;
    }
    bool getDigitalOutputStatus() override { return true; }
    bool getDigitalInputStatus() override { return true; }

private:
    Transcript& m_t;
    ControlBoardTypes::DividerArmDirectionType m_arm{};
    ControlBoardTypes::ReferenceArmDirectionType m_reference{};
};

class FakeScale : public ScaleInterface
{
public:
    explicit FakeScale(Transcript& t) : m_t(t) {}
    bool setSerialPort(const std::string&, const std::string&) override { return true; }
    bool closeCurrentSerialPort(const std::string&) override { return true; }
    bool tare(const std::string& id) override
    {
        m_t.add("scale tare " + id);
        return true;
    }
    bool secureTare(const std::string&) override { return true; }
    bool setUnitPrice(const std::string&, int) override { return true; }
    bool setWeightLogicStatus(const std::string&, WeightLogicStatus_t) override { return true; }
    bool sendAutomaticWeighingCommand(const std::string&, AutoWeighingCommand) override { return true; }
    bool requestCertifiedWeight(const std::string&) override { return true; }
    // Lists exactly one scale, "ControlScale_1", paired with false.
    std::list<std::pair<std::string, bool>> listScales() override { return {{"ControlScale_1", false}}; }

private:
    Transcript& m_t;
};

class FakeService : public ServiceControlInterface
{
public:
    explicit FakeService(Transcript& t) : m_t(t) {}
    bool startAllBelts() override { return record("service startAllBelts"); }
    bool stopAllBelts() override { return record("service stopAllBelts"); }
    bool controlBelt(int belt, const std::string& speed) override
    {
        return record("service controlBelt " + std::to_string(belt) + " " + speed);
    }
    bool moveDividerArm() override { return record("service moveDividerArm"); }

private:
    // Every service command goes through here, so each is recorded and each reports success.
    bool record(const std::string& line)
    {
        m_t.add(line);
        return true;
    }
    Transcript& m_t;
};

class FakeLightTower : public LightTowerControlInterface
{
public:
    explicit FakeLightTower(Transcript& t) : m_t(t) {}
    // Only lightOn is recorded, by the color's integer value; the tower probe in the module test
    // counts these lines.
    void lightOn(const LightColorDefinitions_t& color, const LightTowerOperator_t&) override
    {
        m_t.add("tower lightOn " + std::to_string(static_cast<int>(color)));
    }
    void lightOff(const LightTowerOperator_t&) override {}
    bool setSerialPort(const std::string&) override { return true; }
    void setOptionalOutput(bool, const LightTowerOperator_t&) override {}
    void setBell(bool, const LightTowerOperator_t&, unsigned int) override {}
    // Always green, whatever the event.
    LightColorDefinitions_t getConfiguredColor(SignallingEvent_t&) override { return LIGHT_COLOR_GREEN; }
    int getConfiguredOptionalSignal(SignallingEvent_t&) override { return 0; }

private:
    Transcript& m_t;
};

// A security handler whose answers the test sets; it records what the flow
// logic asks of it.
class ScriptedHandler : public SecurityLevelHandlerBase
{
public:
    // Level and systemType go to the base unchanged, as the factory passes them.
    ScriptedHandler(SecurityLevelType level, const std::string& systemType, Transcript& t)
        : SecurityLevelHandlerBase(level, systemType), m_t(t)
    {
    }

    // Returns the same verdict on every call until the test changes it. The line shows the weight,
    // then the two flags as 0 or 1.
    SecurityReportType notifyStableWeight(const int& weight, bool countDiffFromZero, bool allRemoved) override
    {
        m_t.add(joined("handler notifyStableWeight ", weight) + joined(" ", countDiffFromZero) +
                joined(" ", allRemoved));
        return verdict;
    }
    void notifySessionStateTransition(SessionStateType state) override
    {
        m_t.add(std::string("handler notifySessionStateTransition ") + stateText(state));
    }
    bool articlesHandled(int weight, int diff, std::list<ArticleInfo>& handled, bool, ArticlesHandledWeightInfo& info)
        override
    {
        m_t.add("handler articlesHandled " + std::to_string(weight) + " " + std::to_string(diff));
        // The hand-out is one-shot: the scripted articles go out in the first call and toHandle is
        // emptied, so a later call returns false with an empty list unless the test scripts again.
        // handledInfo is not reset and is copied on every call.
        handled = toHandle;
        toHandle.clear();
        info = handledInfo;
        return !handled.empty();
    }
    bool purgeAllArticles(std::list<std::string>& barcodes) override
    {
        // Barcodes to purge are handed out once in the same way.
        barcodes = toPurge;
        toPurge.clear();
        return !barcodes.empty();
    }
    void updateWeigthInDataBase(int weight, ArticleInfo& article) override
    {
        m_t.add("handler updateWeigthInDataBase " + article.barcode + " " + std::to_string(weight) + " " +
                std::to_string(article.count));
    }
    // These counts are returned as the test set them; no call of the handler changes them.
    int getNbrOfUnhandledArticles() override { return unhandled; }
    int getNbrOfHandledArticles() override { return handledCount; }
    bool checkArticles(int weight, bool) override
    {
        m_t.add("handler checkArticles " + std::to_string(weight));
        return matches;
    }
    void getNearestArticleAndWeightRangeDifference(int, std::string& barcode, int& difference) override
    {
        // Hands back whatever the test set, whatever the weight argument.
        barcode = nearestBarcode;
        difference = nearestDifference;
    }
    bool performTotalWeightCheck() override
    {
        m_t.add("handler performTotalWeightCheck");
        return totalWeightCheckPasses;
    }
    void cashierEndEvent() override { m_t.add("handler cashierEndEvent"); }

    // With these defaults the handler gives no report, handles nothing, matches nothing and passes
    // the total weight check.
    SecurityReportType verdict = SecurityReport::NoReport;
    std::list<ArticleInfo> toHandle;
    ArticlesHandledWeightInfo handledInfo;
    std::list<std::string> toPurge;
    int unhandled = 0;
    int handledCount = 0;
    bool matches = false;
    std::string nearestBarcode;
    int nearestDifference = 0;
    bool totalWeightCheckPasses = true;

private:
    Transcript& m_t;
};

class ScriptedHandlerFactory : public SecurityLevelHandlerFactory
{
public:
    explicit ScriptedHandlerFactory(Transcript& t) : m_t(t) {}
    // The line is added before a possible throw, so a failed creation still shows as "factory
    // create N". throwOnCreate is reset before the throw, so only one create fails. Each
    // successful create replaces last.
    boost::shared_ptr<SecurityLevelHandlerBase> create(SecurityLevelType level, std::string& systemType) override
    {
        m_t.add("factory create " + std::to_string(level));
        if (throwOnCreate)
        {
            throwOnCreate = false;
            throw std::runtime_error("handler failure");
        }
        last.reset(new ScriptedHandler(level, systemType, m_t));
        return last;
    }

    // Holds the most recently created handler. It stays empty until the first create, and with
    // realHandlers it never fills, because the factory is then not given to the flow logic.
    boost::shared_ptr<ScriptedHandler> last;
    std::atomic<bool> throwOnCreate{false};

private:
    Transcript& m_t;
};

// Three calls are recorded; every other call keeps the behaviour of NullScoStatisticsInterface.
class StatisticsSink : public NullScoStatisticsInterface
{
public:
    explicit StatisticsSink(Transcript& t) : m_t(t) {}
    void abuse(AbuseType type, const std::string&) override
    {
        m_t.add("statistics abuse " + std::to_string(static_cast<int>(type)));
    }
    void articleHandled(const std::string& barcode, const std::string&, const int& weight) override
    {
        m_t.add("statistics articleHandled " + barcode + " " + std::to_string(weight));
    }
    void attendantWeightVerification(const std::string& barcode, int, int) override
    {
        m_t.add("statistics attendantWeightVerification " + barcode);
    }

private:
    Transcript& m_t;
};

// Pending extended error records, oldest first per category, taken out.
inline std::vector<std::string> takeRecords()
{
    // Ids only grow within the process, so each probe uses an id no earlier call has bound.
    static int nextId = 700000;
    std::vector<std::string> records;
    ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
    // Categories 1 to 3 are emptied in turn. Within one category, each round binds a new id to the
    // next pending record and reads it back; a record with error code 0 means that category has no
    // more pending records.
    for (int category = 1; category <= 3; ++category)
    {
        for (;;)
        {
            const int id = ++nextId;
            store->addMessageIdToPendingExtendedErrorInfo(category, id);
            boost::shared_ptr<const ExtendedErrorInfo> record = store->getExtendedErrorInfo(id);
            if (record->m_errorCode == 0)
            {
                break;
            }
            std::string line = "record " + std::to_string(record->m_errorCode) + " " + record->m_description.str();
            // Each key and value of the record is appended after the description as key=value.
            for (const auto& value : *record)
            {
                line += " " + std::to_string(value.first) + "=" + value.second;
            }
            records.push_back(line);
        }
    }
    return records;
}

// Runs the call and waits for it. A station that does not answer cannot be
// shut down either: the failure is reported and the test process ends.
inline void answeredWithin(const std::function<void()>& call, int milliseconds, const char* what)
{
    // The promise is shared with the thread, so it outlives this function when the wait gives up
    // while the thread still runs.
    std::shared_ptr<std::promise<void>> done(new std::promise<void>());
    std::future<void> finished = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    // On timeout the failure is added and stdout is flushed, because _Exit skips flushing. The
    // process then ends without destructors, which would otherwise try to stop the stuck flow
    // logic and hang.
    if (finished.wait_for(std::chrono::milliseconds(milliseconds)) != std::future_status::ready)
    {
        ADD_FAILURE() << what << ": no answer within " << milliseconds << " ms, the flow logic is stuck";
        std::fflush(stdout);
        std::_Exit(1);
    }
}

// With the defaults, the options give an initialized ZK station with the scripted handler and one
// observer.
struct HarnessOptions
{
    std::string systemType = "ZK";
    std::string ini;            // appended to the main configuration file
    bool wireExitLogic = true;  // Quobel model only
    // False leaves the flow logic built and wired but not initialized, and skips the first sync;
    // tests use this to change the wiring first or to test init itself.
    bool init = true;
    bool secondObserver = false;
    bool realHandlers = false;  // the station's own security handlers instead of the scripted one
};

class FlowLogicHarness
{
public:
    // Members are built in declaration order, not in the order listed here: transcript, the log
    // directory, m_cfg (which needs m_logs), the timers and factory, the fakes, the configuration,
    // then flow. Moving a declaration can leave a member reading one that is not yet built.
    explicit FlowLogicHarness(const HarnessOptions& options = HarnessOptions())
        : m_cfg(m_logs.dir() / "cfg")
        , m_timers(new ManualTimerService())
        , m_factory(new ScriptedHandlerFactory(transcript))
        , observer(transcript)
        , observer2(transcript, "observer2 ")
        , weightDatabase(transcript)
        , weightLogic(transcript)
        , exitLogic(transcript)
        , board(transcript)
        , scale(transcript)
        , service(transcript)
        , tower(transcript)
        , statistics(transcript)
        , m_configuration(false)
    {
        // Drains records that earlier tests left in the process-wide extended error store, so this
        // test's takeRecords sees only its own.
        takeRecords();
        boost::filesystem::create_directories(m_cfg);
        // Opened in binary so the newlines reach the file unchanged. options.ini follows the
        // CONFIG section, so it may open sections of its own. The file is closed before init reads
        // it.
        std::ofstream main((m_cfg / "config.ini").string(), std::ios::binary);
        main << "[CONFIG]\nDATA_DIRECTORY=" << m_cfg.string() << "/\n" << options.ini << "\n";
        main.close();
        EXPECT_TRUE(m_configuration.init(m_cfg.string() + "/"));

        flowLogic::FlowLogicEnvironment environment;
        environment.timers = m_timers;
        // With realHandlers the environment keeps its own factory, and handler() cannot be used.
        if (!options.realHandlers)
        {
            environment.handlerFactory = m_factory;
        }
        environment.delayedWeightWaitMs = 2000;
        flow.reset(new FlowLogic(environment));

        // As the application wires it.
        flow->setConfigurationInterface(m_configuration.getConfigurationInterface());
        flow->setWeightDatabaseControlInterface(&weightDatabase);
        flow->setWeightLogicControlInterface(&weightLogic);
        flow->addFlowLogicObserver(&observer);
        if (options.secondObserver)
        {
            flow->addFlowLogicObserver(&observer2);
        }
        flow->setScaleInterface(&scale);
        flow->setScoStatisticsInterface(&statistics);
        // The control board, exit logic and service are wired only for QB. The light tower is
        // never wired here, so a test that needs it sets it itself.
        if (options.systemType == "QB")
        {
            flow->setControlBoardControlInterface(&board);
            if (options.wireExitLogic)
            {
                flow->setExitLogicControlInterface(&exitLogic);
            }
            flow->setServiceControlInterface(&service);
        }
        // Taken before init, so tests can call the controller on a front that never ran.
        controller = flow->getFlowLogicControlInterface();
        if (options.init)
        {
            EXPECT_TRUE(flow->init(options.systemType));
            sync();
        }
    }

    ~FlowLogicHarness()
    {
        // flow is destroyed first, so none of its threads writes to the fakes or the log while the
        // checks run; the configuration is stopped after it.
        flow.reset();
        m_configuration.stop();
        // Every request had one answer: nothing was answered twice or dropped.
        const std::string log = m_logs.text();
        EXPECT_EQ(std::string::npos, log.find("answered twice"));
        if (!expectDroppedRequests)
        {
            const std::string::size_type dropped = log.find("dropped without an answer");
            // On failure the message shows up to 200 characters from the start of the log line
            // that holds the match.
            EXPECT_EQ(std::string::npos, dropped) << log.substr(log.rfind('\n', dropped) + 1, 200);
        }
        // A station that needs the re-post guard has already shown a burst of errors.
        if (!expectRepostGuard)
        {
            const std::string::size_type guard = log.find(kRepostGuardText);
            EXPECT_EQ(std::string::npos, guard) << log.substr(log.rfind('\n', guard) + 1, 200);
        }
    }

    flowLogic::StateMachineImplementation& front() { return flow->getStateMachine(); }
    // Dereferences last, so at least one create through the scripted factory must come before this
    // call.
    ScriptedHandler& handler() { return *m_factory->last; }
    ScriptedHandlerFactory& factory() { return *m_factory; }
    ManualTimerService& clock() { return *m_timers; }
    std::string log() const { return m_logs.text(); }
    // The log written since offset, which moves on to the end of what was read.
    std::string logSince(std::streamoff& offset) const
    {
        // The logger is flushed first so that buffered lines are on disk. The file is read in
        // binary from offset to its end, so the byte count added to offset matches the file
        // position: from offset 0, reading 120 bytes moves offset to 120, where the next call
        // starts.
        Logger::flush();
        std::ifstream in(m_logs.path().string(), std::ios::binary);
        in.seekg(offset);
        std::ostringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        offset += static_cast<std::streamoff>(text.size());
        return text;
    }
    // Writes what was persisted, as the application's stop does.
    void flushConfiguration() { m_configuration.stop(); }
    std::string cfgFile(const std::string& name) const { return (m_cfg / name).string(); }

    // Until the machine, the held-weight sender and the timers are idle.
    void sync()
    {
        // Each round counts the queued events, fires due timers, queues one session state request
        // and waits for the held-weight worker. If the count grew by exactly one, only that
        // request was queued and nothing came from timers or the worker, so the front is idle.
        // After 50 rounds without that, the test fails instead of waiting for ever.
        for (int round = 0; round < 50; ++round)
        {
            const uint64_t before = front().getQueuedEventCount();
            m_timers->drain();
            // The request first: an event it waits behind may hand held weights
            // to the worker, whose wait then covers their processing too.
            front().getSessionStateRequest(false);
            front().waitForDelayedStableWeightWorker(5000);
            if (front().getQueuedEventCount() == before + 1)
            {
                return;
            }
        }
        ADD_FAILURE() << "flow logic did not settle";
    }

    void onScheduler(const std::function<void(flowLogic::StateMachineImplementation::Machine&)>& call)
    {
        // The call runs on the machine's thread. A false return fails the test, and the call may
        // then not have run.
        EXPECT_TRUE(front().runOnScheduler(call));
    }

    // The scale settles: its raw weight is the stable weight, as at a real
    // station, where a session does not start with goods on the scale.
    void settle(int weight, int diff)
    {
        // rawWeight is set before the notification, so a read of the latest recorded weight while
        // the notification is handled sees the same value. No sync follows; the caller must sync.
        weightLogic.rawWeight = weight;
        flow->getStableWeightObserverInterface()->notifyStable(weight, diff, {}, {});
    }

    void advance(int milliseconds)
    {
        // Moves the manual clock, which fires due timers, then settles whatever they queued.
        m_timers->advance(boost::posix_time::milliseconds(milliseconds));
        sync();
    }

    Transcript transcript;
    // A stop with requests still queued drops them on purpose.
    bool expectDroppedRequests = false;
    // Only a test that builds a loop on purpose may run into the re-post guard.
    bool expectRepostGuard = false;
    static constexpr const char* kRepostGuardText = " re-posted in ";

private:
    ScopedLogDirectory m_logs;
    boost::filesystem::path m_cfg;
    boost::shared_ptr<ManualTimerService> m_timers;
    boost::shared_ptr<ScriptedHandlerFactory> m_factory;

public:
    RecordingObserver observer;
    RecordingObserver observer2;
    FakeWeightDatabase weightDatabase;
    FakeWeightLogic weightLogic;
    FakeExitLogic exitLogic;
    FakeControlBoard board;
    FakeScale scale;
    FakeService service;
    FakeLightTower tower;
    StatisticsSink statistics;

private:
    // Declared after the fakes and before flow, so it is built before flow and destroyed after it.
    Configuration m_configuration;

public:
    // Declared last, so even without the explicit reset it would be destroyed first. Tests may
    // reset it early to stop the flow logic before they inspect files.
    std::unique_ptr<FlowLogic> flow;
    // Stays null until the constructor takes it from flow.
    FlowLogicControlInterface* controller = nullptr;
};

} // namespace test
} // namespace sco
} // namespace zarn
