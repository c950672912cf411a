// Runs the controller on the shipped configuration with the POS link on a free
// port and output held until the POS negotiates, and talks to it as the POS.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "LibSCOExtMessages/Source/XmlMessage.h"
#include "LibUtilities/Test/NetworkTestSupport.h"
#include "main/Test/EndToEndSupport.h"

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace zarn::sco::e2e;
using zarn::sco::nettest::TestPeer;
using zarn::sco::pos::XmlMessage;

// The controller in a temp install tree on the shipped configuration, with the
// POS link's settings added.
class Station : public StationProcess
{
public:
    // `files`: path in the tree and content, written before the start.
    Station(uint16_t port, const std::string& allowedPeers,
            const std::vector<std::pair<std::string, std::string>>& files = {})
        : StationProcess("sco-pos-%%%%-%%%%-%%%%")
    {
        for (const auto& file : files)
        {
            std::ofstream((root() / file.first).string(), std::ios::binary) << file.second;
        }
        // The shipped configuration is the base, so the test follows whatever the installed
        // controller ships with and only layers the POS settings on top.
        std::string config = readFile(fs::path(SCO_SOURCE_DIR) / "install" / "cfg" / "config.ini");
        // Only the first LOG_LEVEL= is rewritten; a file without one keeps its level.
        const auto level = config.find("LOG_LEVEL=");
        if (level != std::string::npos)
        {
            // The count runs to the next newline, so "LOG_LEVEL=INFO\n" at offset 0 gives 14 and
            // becomes "LOG_LEVEL=DEBUG". Without a trailing newline find returns npos, and replace
            // clamps the count to the rest of the string.
            config.replace(level, config.find('\n', level) - level, "LOG_LEVEL=DEBUG");
        }
        // The leading newline starts the new section on its own line even when the file lacks a
        // final newline. OUTPUT_BEFORE_SET_HIGHEST_API_VERSION=0 is what holds output until
        // negotiation.
        config += "\n[POS_INTERFACE]\nPOS_PORT=" + std::to_string(port) +
                  "\nOUTPUT_BEFORE_SET_HIGHEST_API_VERSION=0\nALLOWED_PEERS=" + allowedPeers + "\n";
        // The configuration goes through useFreePorts before it is written, so whatever it changes
        // ends up in the file the controller reads.
        useFreePorts(config);
        std::ofstream((root() / "cfg" / "config.ini").string(), std::ios::binary) << config;

        // The controller starts only after the extra files and config.ini exist, so it reads the
        // final tree.
        start("ZK");
    }
};

TEST(POSLinkEndToEnd, NegotiationGateExtendedErrorsAndAllowedPeers)
{
    const uint16_t port = zarn::sco::nettest::freePort();
    Station station(port, "127.0.0.1");
    ASSERT_TRUE(station.running()) << station.out();

    PosClient pos;
    ASSERT_TRUE(pos.connect(port));
    // Before negotiation the link must stay silent, neither a reply nor a status.
    EXPECT_EQ(nullptr, pos.next(1000)) << "nothing unsolicited";
    EXPECT_EQ(0, pos.m_statusCount);

    // Negotiating 5.0 releases the held output, and the ack echoes request id 1.
    ASSERT_TRUE(pos.send(posFrame("Set highest api version", "3.3", "<api_version>5.0</api_version>", 1)));
    std::unique_ptr<XmlMessage> reply = pos.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    EXPECT_EQ(1, reply->getId());
    // Statuses pushed after negotiation are collected here; equality of the counter with the
    // collection size shows no duplicates arrived.
    pos.drain(3000);
    EXPECT_FALSE(pos.m_statuses.empty()) << "one System status per device after negotiation";
    EXPECT_EQ(pos.m_statusCount, static_cast<int>(pos.m_statuses.size())) << "each device once";

    // A lower version than the negotiated one is refused with error 200.
    ASSERT_TRUE(pos.send(posFrame("Set highest api version", "3.3", "<api_version>3.4</api_version>", 2)));
    reply = pos.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("nak", reply->getType());
    EXPECT_EQ(2, reply->getId());
    EXPECT_EQ(200, reply->getIntParameter("error_code"));
    EXPECT_EQ("Nak due to non supported interface version parameter", reply->getStringParameter("description"));
    // opt_parameter nodes 0, 1 and 2 hold the field name, the rejected value and the message type,
    // and node 3 must not exist.
    EXPECT_EQ("api_version", reply->getStringParameterAtNode(0, "opt_parameter", "value"));
    EXPECT_EQ("3.4", reply->getStringParameterAtNode(1, "opt_parameter", "value"));
    EXPECT_EQ("Set highest api version", reply->getStringParameterAtNode(2, "opt_parameter", "value"));
    EXPECT_FALSE(reply->getNodeValid(3, "opt_parameter"));

    // message_id 2 points back at the nak above; the details come as a separate message after the
    // ack and repeat that nak's fields.
    ASSERT_TRUE(pos.send(posFrame("Get extended error information", "5.0", "<message_id>2</message_id>", 3)));
    reply = pos.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    std::unique_ptr<XmlMessage> info = pos.next();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ("Extended error information", info->getType());
    EXPECT_EQ(2, info->getIntParameter("message_id"));
    EXPECT_EQ(200, info->getIntParameter("error_code"));
    EXPECT_EQ("Nak due to non supported interface version parameter", info->getStringParameter("description"));
    EXPECT_EQ("3.4", info->getStringParameterAtNode(1, "opt_parameter", "value"));
    EXPECT_FALSE(info->getNodeValid(3, "opt_parameter"));

    // A stranger is closed at once; the POS keeps its link.
    PosClient stranger;
    ASSERT_TRUE(stranger.connect(port, "127.0.0.2"));
    EXPECT_TRUE(stranger.waitClosed());
    // The log writer may not have written the line yet.
    EXPECT_TRUE(waitUntil([&] { return station.mainLog().find("Refused connection from 127.0.0.2") != std::string::npos; },
                          10s))
        << "logged as WARNING";
    // The permitted POS is still answered after the refusal.
    ASSERT_TRUE(pos.send(posFrame("Get session state", "1.8", "", 4)));
    reply = pos.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    std::unique_ptr<XmlMessage> state = pos.next();
    ASSERT_NE(nullptr, state);
    EXPECT_EQ("Session state", state->getType());

    // After a reconnect output is held again; the negotiated 5.0 stays (the
    // nak still carries its fields).
    pos.close();
    PosClient again;
    ASSERT_TRUE(again.connect(port));
    ASSERT_TRUE(again.send(posFrame("Get session state", "1.8", "", 5)));
    reply = again.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    // The ack arrives, but the Session state answer is held back.
    EXPECT_EQ(nullptr, again.next(1000)) << "held until negotiated again";
    ASSERT_TRUE(again.send(posFrame("End session", "3.0", "<pay_method>card</pay_method>", 6)));
    reply = again.next();
    ASSERT_NE(nullptr, reply);
    // A nak arrives while output is held, so naks pass the gate like acks.
    EXPECT_EQ("nak", reply->getType());
    EXPECT_EQ(200, reply->getIntParameter("error_code"));
    // No status was pushed on the new link.
    EXPECT_EQ(0, again.m_statusCount);

    // stop() returns the controller's exit status, and 0 is expected.
    EXPECT_EQ(0, station.stop());
}

// Text the POS sends that holds a line break and a log stamp reaches log.txt
// escaped, in every line that quotes it: no line of the log begins with the
// forged stamp.
TEST(POSLinkEndToEnd, PeerTextCannotForgeALogLine)
{
    const uint16_t port = zarn::sco::nettest::freePort();
    Station station(port, "127.0.0.1");
    ASSERT_TRUE(station.running()) << station.out();

    // Each case smuggles "&#10;", which the XML reader decodes to a line break, followed by this
    // stamp; the log must show it as a literal backslash-n.
    const std::string forged = "1999-01-01T00:00:00.000000 ERROR forged";
    const struct
    {
        const char* what;
        std::string frame;
        std::string logged;
    } cases[] = {
        {"message type", posFrame("Nope&#10;" + forged + "-type", "3.0", "", 21), "Nope\\n" + forged + "-type"},
        {"interface version", posFrame("Get session state", "1.8&#10;" + forged + "-version", "", 22),
         "1.8\\n" + forged + "-version"},
        {"config category",
         posFrame("Set config", "3.1",
                  "<category>C&#10;" + forged + "-category</category><name>N</name><value>ZK</value>", 23),
         "Set config refused for C\\n" + forged + "-category"},
        {"barcode code",
         posFrame("Set ean country", "3.6", "<country_code>X&#10;" + forged + "-code</country_code>", 24),
         "X\\n" + forged + "-code"},
    };
    // Each case uses its own connection and closes it, so one case's frame cannot affect the next.
    for (const auto& c : cases)
    {
        PosClient pos;
        ASSERT_TRUE(pos.connect(port)) << c.what;
        ASSERT_TRUE(pos.send(c.frame)) << c.what;
        // The escaped form must appear; the wait covers the log writer's delay.
        EXPECT_TRUE(waitUntil([&] { return station.mainLog().find(c.logged) != std::string::npos; }, 10s))
            << c.what << "\n" << station.mainLog();
        pos.close();
    }
    // The log is read only after the controller has stopped.
    EXPECT_EQ(0, station.stop());
    const std::string log = station.mainLog();
    // A newline directly before "1999-01-01" would mean some log line begins with the forged
    // stamp.
    EXPECT_EQ(std::string::npos, log.find("\n1999-01-01")) << log;
}

TEST(POSLinkEndToEnd, WithoutAllowedPeersLoopbackClientsAreServed)
{
    const uint16_t port = zarn::sco::nettest::freePort();
    Station station(port, "");
    ASSERT_TRUE(station.running()) << station.out();
    PosClient pos;
    ASSERT_TRUE(pos.connect(port, "127.0.0.2"));
    // The ack arrives without any negotiation, since acks are not held.
    ASSERT_TRUE(pos.send(posFrame("Get session state", "1.8", "", 1)));
    std::unique_ptr<XmlMessage> reply = pos.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    EXPECT_EQ(0, station.stop());
}

// The article database wired into the POS link: "Get article info" finds a
// barcode of the article file, else takes the text as a POS id.
TEST(POSLinkEndToEnd, GetArticleInfoAsksTheArticleFileByBarcodeThenPosId)
{
    const uint16_t port = zarn::sco::nettest::freePort();
    // The controller runs in the tree: the paths are relative to it.
    Station station(port, "127.0.0.1",
                    {{"cfg/config_custom.ini", "[EXTENDED_FUNCTION]\nARTICLE_DATABASE=1\n[ARTICLE_DATABASE]\n"
                                               "FILE_PATH=dat/articles.txt\nPENDING_ARTICLES_FILE_PATH=dat/learned.txt\n"},
                     {"dat/articles.txt", "4006381333931\tMilk\t1,25\tatt swc\n7310000000001\tBread\t2,00\tbyp posid=P42\n"}});
    ASSERT_TRUE(station.running()) << station.out();
    PosClient pos;
    ASSERT_TRUE(pos.connect(port));
    // Negotiating 3.8 releases held output so "Article info" answers can arrive; the statuses that
    // follow are drained.
    ASSERT_TRUE(pos.send(posFrame("Set highest api version", "3.3", "<api_version>3.8</api_version>", 1)));
    std::unique_ptr<XmlMessage> reply = pos.next();
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("ack", reply->getType());
    pos.drain(2000);

    struct Case
    {
        const char* request;
        const char* replyBarcode;
        bool weightSuppression, bypass, attention;
    };
    // Id 1 went to negotiation, and the pre-increment gives the article requests ids 2, 3 and 4.
    int id = 1;
    // "4006381333931" matches Milk's barcode and "P42" matches Bread's posid tag; "999" matches
    // neither, and the reply still echoes it with every flag false. The expected flags follow each
    // line's tags: att for attention, swc for weight suppression, byp for bypass.
    for (const Case& c : {Case{"4006381333931", "4006381333931", true, false, true}, Case{"P42", "P42", false, true, false},
                          Case{"999", "999", false, false, false}})
    {
        SCOPED_TRACE(c.request);
        ASSERT_TRUE(pos.send(posFrame("Get article info", "3.8",
                                      std::string("<article_barcode>") + c.request + "</article_barcode>", ++id)));
        // The answer and the request's ack, in either order.
        reply = pos.next();
        std::unique_ptr<XmlMessage> info = pos.next();
        ASSERT_NE(nullptr, reply);
        ASSERT_NE(nullptr, info);
        // Swapping normalises the order so reply is the ack and info the answer.
        if (reply->getType() != "ack")
        {
            std::swap(reply, info);
        }
        EXPECT_EQ("ack", reply->getType());
        EXPECT_EQ(id, reply->getId());
        EXPECT_EQ("Article info", info->getType());
        EXPECT_EQ(c.replyBarcode, info->getStringParameter("article_barcode"));
        EXPECT_EQ(c.weightSuppression, info->getBoolParameter("weight_suppression"));
        // No case sets low_weight.
        EXPECT_FALSE(info->getBoolParameter("low_weight"));
        EXPECT_EQ(c.bypass, info->getBoolParameter("bypass"));
        EXPECT_EQ(c.attention, info->getBoolParameter("attention"));
    }
    EXPECT_EQ(0, station.stop());
}

} // namespace
