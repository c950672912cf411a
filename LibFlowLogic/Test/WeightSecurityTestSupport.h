/*
 * Drives one security level handler through scripted purchases. SecurityHarness builds the handler
 * through the factory over its own fake database, manual clock and configuration. It turns each
 * Step into one handler call and appends the answer as a text line, followed by any extended
 * errors raised meanwhile. WeightSecurityTest resets the handler's static settings and the global
 * error store around each test. playPurchases gives each Purchase a fresh harness, seeds its
 * learnt weights and compares the whole transcript.
 */
#pragma once

// Test support of the weight security handlers: a fake weight database, a
// manual clock, a recording observer and a runner that plays a purchase given
// as a list of steps and writes what the handler said into a transcript.

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/shared_ptr.hpp>

#include <gtest/gtest.h>

#include "LibConfiguration/Test/FakeConfigurationInterface.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityClock.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerFactory.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibFlowLogic/Source/ZelkanQuobel/WeightSecurityObserverInterface.h"
#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfo.h"
#include "LibUtilities/Source/ExtendedErrorInformation/ExtendedErrorInfoLogger.h"
#include "LibWeightDatabase/Source/WeightDatabaseControlInterface.h"

namespace zarn {
namespace sco {
namespace test {

// Answers only from learnt. It records every lookup in gets and every write as text in writes, so
// tests can check which barcode reached the database.
class WeightDatabaseFake : public WeightDatabaseControlInterface
{
public:
    bool get(const std::string& barcode, std::vector<WeightDeviationType>& weights) override
    {
        gets.push_back(barcode);
        auto it = learnt.find(barcode);
        // An unknown barcode clears the output and returns false; a known one gets a copy of every
        // learnt entry, in learn order.
        weights = it == learnt.end() ? std::vector<WeightDeviationType>() : it->second;
        return it != learnt.end();
    }
    void update(const std::string& barcode, int weight) override
    {
        writes.push_back("update " + barcode + " " + std::to_string(weight));
    }
    void updateOutOfRange(const std::string& barcode, int weight) override
    {
        writes.push_back("outOfRange " + barcode + " " + std::to_string(weight));
    }
    // Bulk updates, removal, address and session calls are accepted and otherwise ignored.
    void updateBulk(std::vector<std::pair<std::string, int>>) override {}
    void updatePOSWeightRanges(const std::string& barcode, const std::vector<WeightRangeMinMax>& ranges) override
    {
        writes.push_back("posRanges " + barcode + " " + std::to_string(ranges.size()));
    }
    bool remove(const std::string&) override { return false; }
    bool setAddress(const std::string&) override { return true; }
    bool statusIsOK() override { return true; }
    void closeSession() override {}

    // Appends, so learning a barcode twice stores two entries.
    void learn(const std::string& barcode, int weight, int deviation)
    {
        WeightDeviationType stored;
        stored.weight = weight;
        stored.deviation = deviation;
        learnt[barcode].push_back(stored);
    }

    std::map<std::string, std::vector<WeightDeviationType>> learnt;
    std::vector<std::string> gets;
    std::vector<std::string> writes;
};

class ManualSecurityClock : public SecurityClock
{
public:
    // Wall time is a fixed base plus micros and utcOffset. advanceMs therefore moves both clocks
    // together, while changing utcOffset steps only the wall clock.
    boost::posix_time::ptime utcNow() override
    {
        return boost::posix_time::ptime(boost::gregorian::date(2026, 1, 1)) +
               boost::posix_time::microseconds(utcOffset + micros);
    }
    int64_t monotonicMicros() override { return micros; }
    boost::posix_time::time_duration localTimeOfDay() override { return boost::posix_time::milliseconds(dayMs); }
    void advanceMs(int64_t ms) { micros += ms * 1000; }

    int64_t micros = 1000000000; // monotonic
    int64_t utcOffset = 0;       // a step of the wall clock
    int64_t dayMs = 0;
};

class RecordingSecurityObserver : public WeightSecurityObserverInterface
{
public:
    // Writes into the harness transcript, so observer calls appear in order with the handler's
    // answers; the referenced lines must outlive the observer.
    explicit RecordingSecurityObserver(std::vector<std::string>& lines) : m_lines(lines) {}
    void notifyHandleArticle(int articles, int weight) override
    {
        m_lines.push_back("observer notifyHandleArticle " + std::to_string(articles) + " " + std::to_string(weight));
    }
    void runEntry() override { m_lines.push_back("observer runEntry"); }
    void stopEntry() override { m_lines.push_back("observer stopEntry"); }
    void runExit() override { m_lines.push_back("observer runExit"); }

private:
    std::vector<std::string>& m_lines;
};

// Pending extended error records, taken out, as "error <code> <description> 1=.. 2=..".
inline std::vector<std::string> takePendingErrors()
{
    // Each round binds a fresh id to the category's pending information and reads the record back;
    // a record with error code 0 ends that category. nextId is static, so ids are not reused
    // within one process.
    static int nextId = 900000;
    std::vector<std::string> records;
    ExtendedErrorInfoLogger* store = ExtendedErrorInfoLoggerSingleton();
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
            std::string line = "error " + std::to_string(record->m_errorCode) + " " + record->m_description.str();
            // Each numbered value of the record follows the description as key=value.
            for (const auto& value : *record)
            {
                line += " " + std::to_string(value.first) + "=" + value.second;
            }
            records.push_back(line);
        }
    }
    return records;
}

inline WeightRangeMinMax minMax(int min, int max)
{
    WeightRangeMinMax range;
    range.min = min;
    range.max = max;
    return range;
}

// One step of a purchase.
struct Step
{
    enum Kind
    {
        Add,      // barcode, flags, POS ranges
        Weight,   // stable weight
        Tick,     // timerEvent, then remind and purge as the ready state does
        Handled,  // articlesHandled(weight, diff)
        AllLow,   // articleHandleAllLowWeight
        Pay,      // requestPay
        Reset,
        Check,    // checkArticles(weight)
        Twc,      // performTotalWeightCheck
        Resume,
        Remove,   // removeArticle(barcode)
        Advance,  // the clocks move by weight milliseconds, no tick
        State     // notifySessionStateTransition(weight as the state)
    };
    // weight is reused by kind: the stable weight, the tick count, the milliseconds to advance,
    // the state value, the handled weight, or the article weight of an Add.
    Kind kind = Add;
    std::string barcode;
    int weight = 0;
    std::vector<WeightRangeMinMax> posRanges;
    unsigned count = 1;
    bool lowWeight = false;
    bool weightSuppress = false;
    bool weightPriced = false;
    bool accept = false;
    int diff = 0;
};

// An article with POS ranges and a count; every flag stays false.
inline Step add(const std::string& barcode, std::vector<WeightRangeMinMax> ranges = {}, unsigned count = 1)
{
    Step s;
    s.kind = Step::Add;
    s.barcode = barcode;
    s.posRanges = ranges;
    s.count = count;
    return s;
}
// posWeight goes into weight, which Add passes on as the article's weight.
inline Step addFlags(const std::string& barcode, bool lowWeight, bool weightSuppress, bool accept = false,
                     int posWeight = 0)
{
    Step s;
    s.kind = Step::Add;
    s.barcode = barcode;
    s.lowWeight = lowWeight;
    s.weightSuppress = weightSuppress;
    s.accept = accept;
    s.weight = posWeight;
    return s;
}
inline Step weight(int w)
{
    Step s;
    s.kind = Step::Weight;
    s.weight = w;
    return s;
}
inline Step ticks(int n)
{
    Step s;
    s.kind = Step::Tick;
    s.weight = n;
    return s;
}
// The default weight -1 matches what the tick step passes to articlesHandled.
inline Step handled(int w = -1, int diff = 0)
{
    Step s;
    s.kind = Step::Handled;
    s.weight = w;
    s.diff = diff;
    return s;
}
inline Step simple(Step::Kind kind, int w = 0)
{
    Step s;
    s.kind = kind;
    s.weight = w;
    return s;
}
inline Step removal(const std::string& barcode)
{
    Step s;
    s.kind = Step::Remove;
    s.barcode = barcode;
    return s;
}

// A handler of one level over the fakes, with a transcript of what it says.
class SecurityHarness
{
public:
    // Each harness owns its database, clock and handler. Only the handler statics and the global
    // error store are shared between harnesses.
    explicit SecurityHarness(int level, const std::string& systemType = "ZK", bool withObserver = false,
                             FakeConfigurationInterface* configuration = nullptr)
        : clock(new ManualSecurityClock()), observer(lines)
    {
        WeightDatabaseLogicCfg cfg;
        dbLogic.reset(new WeightDatabaseLogic(&db, cfg));
        std::string type(systemType);
        handler = SecurityLevelHandlerFactory().create(level, type);
        // setClock comes before init, so anything init takes from the clock is manual time.
        handler->setClock(clock);
        // Set on the harness's own configuration; an outside configuration passed in does not get
        // this entry.
        config.set("FLOW", "BAG_EAN_1", "BAG1");
        handler->init(dbLogic, configuration != nullptr ? configuration : &config);
        if (withObserver)
        {
            handler->addWeightSecurityObserverInterface(&observer);
        }
    }

    // Each step adds one line except Tick, which adds one line per reported tick, and Advance,
    // which adds none. Pending errors follow as their own lines.
    void run(const Step& step)
    {
        std::ostringstream line;
        switch (step.kind)
        {
        case Step::Add:
        {
            ValidArticleType article;
            article.barcode = step.barcode;
            article.weightRanges = step.posRanges;
            article.count = step.count;
            article.lowWeight = step.lowWeight;
            article.weightSuppression = step.weightSuppress;
            article.weightPriced = step.weightPriced;
            article.accept = step.accept;
            article.weight = step.weight;
            line << "add " << step.barcode << " " << handler->addArticle(article);
            break;
        }
        case Step::Weight:
            line << "weight " << step.weight << " -> " << handler->notifyStableWeight(step.weight, false, true);
            break;
        case Step::Tick:
            // Each tick moves both clocks by one second before timerEvent.
            for (int i = 0; i < step.weight; ++i)
            {
                clock->advanceMs(1000);
                const SecurityReportType verdict = handler->timerEvent();
                std::list<std::string> barcodes;
                std::string extra;
                // An ArticleHandle verdict is answered with articlesHandled(-1, 0) before
                // reminding and purging, and each handed article is listed.
                if (verdict == SecurityReport::ArticleHandle)
                {
                    // The ready state hands the articles before its purge.
                    std::list<SecurityLevelHandlerBase::ArticleInfo> list;
                    SecurityLevelHandlerBase::ArticlesHandledWeightInfo info;
                    handler->articlesHandled(-1, 0, list, true, info);
                    for (const auto& article : list)
                    {
                        extra += " handed " + article.barcode;
                    }
                }
                if (handler->remindArticles(barcodes))
                {
                    for (const std::string& b : barcodes)
                    {
                        extra += " remind " + b;
                    }
                }
                if (handler->purgeArticles(barcodes))
                {
                    for (const std::string& b : barcodes)
                    {
                        extra += " purge " + b;
                    }
                }
                // Silent ticks write nothing but still count, so the numbers show where in the run
                // each reported tick fell.
                if (verdict != SecurityReport::NoReport || !extra.empty())
                {
                    lines.push_back("tick " + std::to_string(++tickCount) + " -> " + std::to_string(verdict) + extra);
                }
                else
                {
                    ++tickCount;
                }
                drainErrors();
            }
            // Returns early because each tick already pushed its own line and drained errors.
            return;
        case Step::Handled:
        case Step::AllLow:
        {
            std::list<SecurityLevelHandlerBase::ArticleInfo> list;
            SecurityLevelHandlerBase::ArticlesHandledWeightInfo info;
            // Both kinds share one line form; only the call and the word differ.
            const bool result = step.kind == Step::Handled
                                    ? handler->articlesHandled(step.weight, step.diff, list, true, info)
                                    : handler->articleHandleAllLowWeight(list);
            line << (step.kind == Step::Handled ? "handled " : "allLow ") << result;
            for (const auto& article : list)
            {
                line << " " << article.barcode;
            }
            break;
        }
        case Step::Pay:
            line << "pay " << handler->requestPay();
            break;
        case Step::Reset:
            handler->reset();
            line << "reset";
            break;
        case Step::Check:
            line << "check " << step.weight << " " << handler->checkArticles(step.weight, true);
            break;
        case Step::Twc:
            line << "twc " << handler->performTotalWeightCheck();
            break;
        case Step::Resume:
            handler->resumeEvent();
            line << "resume";
            break;
        case Step::Remove:
        {
            SecurityLevelHandlerBase::ArticleInfo removed;
            line << "remove " << step.barcode << " " << handler->removeArticle(step.barcode, removed);
            break;
        }
        // Only moves the clocks: no handler call, no line and no error drain.
        case Step::Advance:
            clock->advanceMs(step.weight);
            return;
        case Step::State:
            // The step's weight is taken as the raw state value.
            handler->notifySessionStateTransition(static_cast<SessionStateType>(step.weight));
            line << "state " << step.weight;
            break;
        }
        lines.push_back(line.str());
        drainErrors();
    }

    // Lines accumulate across calls, so the result holds every step played on this harness so far.
    std::vector<std::string> play(const std::vector<Step>& steps)
    {
        for (const Step& step : steps)
        {
            run(step);
        }
        return lines;
    }

    void drainErrors()
    {
        for (const std::string& error : takePendingErrors())
        {
            lines.push_back(error);
        }
    }

    WeightDatabaseFake db;
    FakeConfigurationInterface config;
    boost::shared_ptr<ManualSecurityClock> clock;
    boost::shared_ptr<WeightDatabaseLogic> dbLogic;
    boost::shared_ptr<SecurityLevelHandlerBase> handler;
    std::vector<std::string> lines;
    RecordingSecurityObserver observer;
    // Counts every tick, shown or not.
    int tickCount = 0;
};

// Every test starts from the station's own class-wide settings and no pending error.
class WeightSecurityTest : public ::testing::Test
{
protected:
    WeightSecurityTest()
    {
        // These settings are static and outlive a test. Each test starts from level 6, random
        // checks at 0 % and no total weight check.
        SecurityLevelHandlerBase::m_systemSecurityLevel = 6;
        SecurityLevelHandlerBase::m_randomCheckLevel = 6;
        SecurityLevelHandlerBase::m_randomCheckPercentage = 0;
        SecurityLevelHandlerBase::m_totalWeightCheck = false;
        // Draining at start and end keeps errors left by another test out of this one's
        // transcript.
        takePendingErrors();
    }
    ~WeightSecurityTest() override { takePendingErrors(); }

    ScopedLogDirectory m_log{Logger::INFO};
};

// A purchase as data: the steps and every line the handler gave.
struct Purchase
{
    Purchase(const std::string& n, const std::vector<Step>& s, const std::vector<std::string>& e,
             const std::map<std::string, std::pair<int, int>>& l = {})
        : name(n), steps(s), expected(e), learnt(l)
    {
    }
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
    // A map, so each barcode is learnt at most once per purchase.
    std::map<std::string, std::pair<int, int>> learnt; // barcode -> (weight, deviation)
};

inline void playPurchases(int level, const std::vector<Purchase>& purchases, const std::string& systemType = "ZK",
                          bool withObserver = false)
{
    for (const Purchase& purchase : purchases)
    {
        SCOPED_TRACE(purchase.name);
        // A fresh harness per purchase, so nothing carries over but the statics. Learnt weights
        // are stored before the first step.
        SecurityHarness harness(level, systemType, withObserver);
        for (const auto& entry : purchase.learnt)
        {
            harness.db.learn(entry.first, entry.second.first, entry.second.second);
        }
        EXPECT_EQ(purchase.expected, harness.play(purchase.steps));
    }
}

} // namespace test
} // namespace sco
} // namespace zarn
