/*
 * Tests WeightDatabaseControl over two fake storages that record every call in one shared journal,
 * and a fake remote client. A storage added with true is placed ahead of the others, as the
 * journal shows the master first. get stops at the first storage that answers, while updates and
 * removals reach every storage in list order. Address setting is checked, passed to the client and
 * written to the configuration; status and session end go to the client.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "LibWeightDatabase/Source/HeuristicDatabase/RemoteWeightDatabaseClient.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/WeightDatabaseControl.h"
#include "LibWeightDatabase/Test/WeightDatabaseTestSupport.h"

namespace zarn {
namespace sco {
namespace weightDatabase {
namespace {

// Records each call with its name in the shared journal, so one list shows the order across
// storages. m_answers is get's result and m_removes is remove's result.
class FakeStorage : public WeightStorageInterface
{
public:
    FakeStorage(const std::string& name, std::vector<std::string>& journal) : m_name(name), m_journal(journal) {}

    bool get(const std::string& barcode, int& weight, int& deviation) const override
    {
        m_journal.push_back(m_name + " get " + barcode);
        weight = m_weight;
        deviation = m_deviation;
        return m_answers;
    }
    void update(const std::string& barcode, int weight) override
    {
        m_journal.push_back(m_name + " update " + barcode + " " + std::to_string(weight));
    }
    void updateBulk(std::vector<std::pair<std::string, int>> weights) override
    {
        m_journal.push_back(m_name + " bulk " + std::to_string(weights.size()));
    }
    bool remove(const std::string& barcode) override
    {
        m_journal.push_back(m_name + " remove " + barcode);
        return m_removes;
    }

    bool m_answers = true;
    bool m_removes = true;
    int m_weight = 0;
    int m_deviation = 0;

private:
    std::string m_name;
    std::vector<std::string>& m_journal;
};

// Built with a null argument. It records each address handed on, counts clears and reports m_ok as
// its status.
class FakeClient : public RemoteWeightDatabaseClient
{
public:
    FakeClient() : RemoteWeightDatabaseClient(nullptr) {}
    void setMasterAddress(const std::string& address) override { m_addresses.push_back(address); }
    bool clearConnectionError() override
    {
        ++m_cleared;
        return true;
    }
    bool statusIsOK() const override { return m_ok; }

    std::vector<std::string> m_addresses;
    int m_cleared = 0;
    bool m_ok = false;
};

class WeightDatabaseControlTest : public ::testing::Test
{
protected:
    test::ScopedLogDirectory m_logs;
    // m_journal is declared before the storages, which keep a reference to it.
    std::vector<std::string> m_journal;
    FakeStorage m_master{"master", m_journal};
    FakeStorage m_local{"local", m_journal};
    FakeClient m_client;
    WeightDatabaseControl m_control{&m_client};
};

TEST_F(WeightDatabaseControlTest, FirstStorageThatAnswersEndsTheSearch)
{
    std::vector<WeightDeviationType> weights;
    // With no storages, get fails.
    EXPECT_FALSE(m_control.get("1", weights)) << "empty list";

    m_control.addWeightStorageInterface(&m_local, false);
    m_control.addWeightStorageInterface(&m_master, true);
    m_local.m_weight = 500;
    m_local.m_deviation = 106;

    // A master that knows nothing ends the search with no entry.
    EXPECT_TRUE(m_control.get("1", weights));
    EXPECT_TRUE(weights.empty());
    EXPECT_EQ((std::vector<std::string>{"master get 1"}), m_journal);

    // A master in connection error passes the question on.
    m_master.m_answers = false;
    EXPECT_TRUE(m_control.get("2", weights));
    ASSERT_EQ(1u, weights.size());
    EXPECT_EQ(500, weights[0].weight);
    EXPECT_EQ(106, weights[0].deviation);

    m_local.m_answers = false;
    // When every storage fails, get fails.
    EXPECT_FALSE(m_control.get("3", weights));
}

TEST_F(WeightDatabaseControlTest, UpdatesAndRemovalsReachEveryStorageInOrder)
{
    // With no storages, remove succeeds.
    EXPECT_TRUE(m_control.remove("x")) << "empty list";
    m_control.addWeightStorageInterface(&m_local, false);
    m_control.addWeightStorageInterface(&m_master, true);
    m_control.update("7", 850);
    m_control.updateBulk({{"7", 1}, {"8", 2}});
    m_master.m_removes = false;
    // The master's failed remove makes the result false, but the local store is still asked.
    EXPECT_FALSE(m_control.remove("7"));
    EXPECT_EQ((std::vector<std::string>{"master update 7 850", "local update 7 850", "master bulk 2", "local bulk 2",
                                        "master remove 7", "local remove 7"}),
              m_journal);

    // Listed twice, removed once.
    m_control.addWeightStorageInterface(&m_local, true);
    // The local store is listed first and last; removing it takes the first listing and leaves
    // master, local.
    m_control.removeWeightStorageInterface(&m_local);
    EXPECT_EQ((std::vector<WeightStorageInterface*>{&m_master, &m_local}), m_control.storages());
    // Removing an object that is not listed leaves the list as it is.
    m_control.removeWeightStorageInterface(&m_client);
    EXPECT_EQ(2u, m_control.storages().size());
}

// Accepted are dotted IPv4, host names, and IPv6 with an optional zone of letters, digits and
// dots. Rejected are empty text, spaces, shell characters, an octet above 255, a leading dash, an
// empty label, a zone on IPv4, and the zones shown.
TEST_F(WeightDatabaseControlTest, AddressIsCheckedPassedOnAndPersisted)
{
    test::RecordingConfiguration config;
    m_control.setConfigurationInterface(&config);
    EXPECT_TRUE(m_control.setAddress("192.168.10.2"));
    EXPECT_TRUE(m_control.setAddress("master-station.shop"));
    EXPECT_TRUE(m_control.setAddress("fe80::1"));
    EXPECT_TRUE(m_control.setAddress("fe80::1%eth0.1"));
    for (const std::string& bad : std::vector<std::string>{"", "a b", "x;rm -rf", "300.1.2.3", "-host", "name..shop", "$(reboot)",
                                  "fe80::1%$(id)", "fe80::1%", "fe80::1%interface-name-16", "10.0.0.1%eth0",
                                  std::string("10.0.0.1\0;reboot", 16), std::string("fe80::1\0x", 9)})
    {
        EXPECT_FALSE(m_control.setAddress(bad)) << bad;
    }
    // Only accepted addresses reach the client, in the order given.
    EXPECT_EQ((std::vector<std::string>{"192.168.10.2", "master-station.shop", "fe80::1", "fe80::1%eth0.1"}),
              m_client.m_addresses);
    ASSERT_EQ(4u, config.m_written.size());
    // Each accepted address is written once under STORAGE/DATABASE_ADDRESS.
    EXPECT_EQ("STORAGE/DATABASE_ADDRESS", config.m_written[0].first);
    EXPECT_EQ("192.168.10.2 (persist)", config.m_written[0].second);

    config.m_refuse = true;
    // A refused write is only logged: setAddress still succeeds because the client already has the
    // address.
    EXPECT_TRUE(m_control.setAddress("10.0.0.9"));
    EXPECT_NE(std::string::npos,
              m_logs.text().find("Failed to write STORAGE.DATABASE_ADDRESS=10.0.0.9 to config database"));
}

TEST_F(WeightDatabaseControlTest, StatusAndSessionEndGoToTheClient)
{
    EXPECT_FALSE(m_control.statusIsOK());
    m_client.m_ok = true;
    EXPECT_TRUE(m_control.statusIsOK());
    // Ending the session clears the client's connection error once.
    m_control.closeSession();
    EXPECT_EQ(1, m_client.m_cleared);

    // Without a client, every address is refused, the status is not OK, and closeSession does
    // nothing.
    WeightDatabaseControl noClient(nullptr);
    EXPECT_FALSE(noClient.setAddress("10.0.0.1"));
    EXPECT_FALSE(noClient.statusIsOK());
    noClient.closeSession();
}

} // namespace
} // namespace weightDatabase
} // namespace sco
} // namespace zarn
