#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibLogger/Test/WaitFor.h"
#include "LibUtilities/Test/TestPorts.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/HeuristicWeightDatabase.h"
#include "LibWeightDatabase/Test/RawPeer.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace {

// One station: its own data folder and settings.
struct Station
{
    explicit Station(const std::string& masterAddress)
    {
        config.set("STORAGE", "DATABASE_ADDRESS", masterAddress);
        config.set("STORAGE", "DATABASE_PORT", "1");
    }

    // serverPort 0: a port of its own, held for it and outside the system's
    // range for outgoing connections, so a restart on it finds it free.
    void start(uint16_t serverPort, uint16_t masterPort, const std::string& command = "")
    {
        config.set("STORAGE", "DATABASE_BACKUP_COMMAND", command);
        database.reset(new HeuristicWeightDatabase(false));
        database->setDataFolder(folder.dat());
        database->setConfigurationInterface(&config);
        database->overrideServerPort(serverPort != 0 ? serverPort : testports::freePort());
        database->client().setMasterPort(masterPort);
        database->client().setRetryIntervalMs(100);
        ASSERT_TRUE(database->init());
        ASSERT_TRUE(test::waitFor([this] { return database->server().getListeningPort() != 0; }));
    }

    uint16_t port() { return database->server().getListeningPort(); }
    WeightDatabaseControlInterface& control() { return *database->getWeightDatabaseControlInterface(); }
    int local(const std::string& barcode)
    {
        int weight = 0;
        int deviation = 0;
        database->localStore().get(barcode, weight, deviation);
        return weight;
    }
    WeightDeviationType lookUp(const std::string& barcode)
    {
        std::vector<WeightDeviationType> weights;
        control().get(barcode, weights);
        return weights.empty() ? WeightDeviationType() : weights[0];
    }

    test::WeightDatabaseFolder folder;
    test::RecordingConfiguration config;
    std::unique_ptr<HeuristicWeightDatabase> database;
};

int countLines(const test::ScopedLogDirectory& logs, const std::string& text)
{
    int found = 0;
    for (const std::string& line : logs.lines())
    {
        found += line.find(text) != std::string::npos;
    }
    return found;
}

TEST(MultiStationTest, StationsShareTheMastersWeights)
{
    test::ScopedLogDirectory logs;
    Station a("127.0.0.1");
    Station b("127.0.0.2");
    Station c("127.0.0.2");
    a.start(0, 0);
    const uint16_t masterPort = a.port();
    a.control().update("preloaded", 777);
    EXPECT_NE(std::string::npos, logs.text().find("I'm classified as having the Master Database"));

    // B fetches A's file with the operator's command when it has validated A.
    const std::string fetch = (b.folder.root() / "fetch.sh").string();
    test::writeFile(fetch, "#!/bin/sh\ncp \"$2\" \"$3\"\n");
    boost::filesystem::permissions(fetch, boost::filesystem::owner_all);
    b.start(0, masterPort,
            fetch + " $ " + a.folder.file("weights.db") + " " + b.folder.file("weights.db.bak"));
    c.start(0, masterPort);
    // The status turns OK just before a client moves itself to the front of its list.
    ASSERT_TRUE(test::waitFor([&] {
        return b.control().statusIsOK() && c.control().statusIsOK() &&
               b.database->control().storages().front() == &b.database->client() &&
               c.database->control().storages().front() == &c.database->client();
    }));
    EXPECT_TRUE(test::waitFor([&] { return b.local("preloaded") == 777; })) << "restored from A's file";
    EXPECT_FALSE(a.control().statusIsOK()) << "the master uses no master";

    // Learnt on B: in A's and B's stores; C's look-up is answered by A.
    b.control().update("learnt", 500);
    // The master carries the update out after B has sent it.
    EXPECT_TRUE(test::waitFor([&] { return a.local("learnt") == 500; }));
    EXPECT_EQ(500, b.local("learnt"));
    EXPECT_EQ(0, c.local("learnt"));
    const WeightDeviationType fromMaster = c.lookUp("learnt");
    EXPECT_EQ(500, fromMaster.weight);
    EXPECT_EQ(106, fromMaster.deviation);

    // A stopped: B answers from its own store and skips A until a session closes.
    a.database.reset();
    EXPECT_EQ(500, b.lookUp("learnt").weight);
    EXPECT_FALSE(b.control().statusIsOK());
    b.control().update("offline", 300);
    EXPECT_EQ(300, b.lookUp("offline").weight);
    EXPECT_LE(1, countLines(logs, "Get ignored due to present connection Error"));
    EXPECT_LE(1, countLines(logs, "Update ignored due to present connection Error"));

    // A back: B validates again at the session's end and is first in its list.
    a.start(masterPort, 0);
    b.control().closeSession();
    // Again the status turns OK just before the client moves itself first.
    ASSERT_TRUE(test::waitFor([&] {
        return b.control().statusIsOK() && b.database->control().storages().front() == &b.database->client();
    }));
    EXPECT_EQ(2u, b.database->control().storages().size());
    EXPECT_EQ(0, b.lookUp("offline").weight) << "A never learnt it";

    // B named as the master: its client is off.
    EXPECT_TRUE(b.control().setAddress("127.0.0.1"));
    EXPECT_FALSE(b.control().statusIsOK());
    EXPECT_EQ((std::vector<weightDatabase::WeightStorageInterface*>{&b.database->localStore()}),
              b.database->control().storages());
    EXPECT_EQ("", b.database->backupController().masterAddress());
    EXPECT_EQ("127.0.0.1 (persist)", b.config.m_written.back().second);
    b.control().update("alone", 42);
    EXPECT_EQ(0, a.local("alone"));

    // Every station, the master too, stops its threads and restarts cleanly.
    for (Station* station : {&a, &b, &c})
    {
        station->database->stop();
    }
    c.start(0, masterPort);
    c.database->stop();
}

TEST(MultiStationTest, AnUnreachableMasterIsRetriedAndTheLocalStoreAnswers)
{
    test::ScopedLogDirectory logs;
    // A port that nothing listens on: held, not listening, by this process.
    const uint16_t deadPort = testports::freePort();
    Station b("127.0.0.2");
    b.start(0, deadPort);
    b.control().update("1", 100);
    EXPECT_EQ(100, b.lookUp("1").weight);
    ASSERT_TRUE(test::waitFor([&] { return countLines(logs, "Error when validating master database connection") >= 3; }));
    EXPECT_FALSE(b.control().statusIsOK());
    EXPECT_EQ(1u, b.database->control().storages().size());

    // A barcode that cannot travel is not sent; the local store still answers.
    b.control().setAddress("127.0.0.3");
    std::vector<WeightDeviationType> weights;
    EXPECT_TRUE(b.control().get("with space", weights));
}

} // namespace
} // namespace sco
} // namespace zarn
