/*
 * Checks the three XML links' read paths against stored fuzz seeds and against hand-built byte
 * streams. The first test passes each corpus file to checkLinkInput, which must find no receiver
 * result outside its link's set. The other tests put counting receivers behind a test link, a
 * payment link and an attendant link, feed each the same bytes in that order, and compare the
 * message types collected across all three, along with the payment link's connection ups and
 * downs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibLogger/Test/ScopedLogDirectory.h"
#include "LibTestInterface/Test/LinkFuzzSupport.h"
#include "LibUtilities/Test/FuzzCorpus.h"

namespace zarn {
namespace sco {
namespace {

TEST(LinkFuzzCorpusTest, EverySeedGivesOnlyTheLinksResults)
{
    test::ScopedLogDirectory logs;
    const auto corpus = test::readCorpus(SCO_LINK_FUZZ_CORPUS);
    // An empty corpus would let the loop pass without checking anything, so it fails here.
    EXPECT_FALSE(corpus.empty());
    for (const auto& file : corpus)
    {
        // The seed's file name is printed with a failure.
        EXPECT_TRUE(testlink::checkLinkInput(reinterpret_cast<const uint8_t*>(file.second.data()), file.second.size()))
            << file.first;
    }
}

// What the links hand on, and the payment link's connection ups and downs.
struct Counted
{
    // The payment and attendant receivers pass this 0 back to their links unchanged.
    int call(const pos::XmlMessage& message)
    {
        types.push_back(message.getType());
        return 0;
    }
    std::vector<std::string> types;
    int ups = 0;
    int downs = 0;
};

// Answers RESULT_ACK to every message, so what the test link hands on depends on the bytes alone.
struct CountedTest : IoControllerServer::Receiver
{
    explicit CountedTest(Counted& counted) : m_counted(counted) {}
    Result operator()(const pos::XmlMessage& message) override
    {
        m_counted.call(message);
        return RESULT_ACK;
    }
    Counted& m_counted;
};

struct CountedPay : pay::PayIoReceiver
{
    explicit CountedPay(Counted& counted) : m_counted(counted) {}
    int operator()(const pos::XmlMessage& message) override { return m_counted.call(message); }
    // Each notification is counted in the shared Counted, either as an up or as a down.
    void notifyConnection(bool connected) override { (connected ? m_counted.ups : m_counted.downs)++; }
    Counted& m_counted;
};

struct CountedAttend : attend::AttendIoController::Receiver
{
    explicit CountedAttend(Counted& counted) : m_counted(counted) {}
    int operator()(const pos::XmlMessage& message) override { return m_counted.call(message); }
    Counted& m_counted;
};

// Wraps a type in a complete message document with id 7 and empty parameters.
std::string frame(const std::string& type)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><ZARN_SCO><interface_version>3.1</interface_version><message>"
           "<id>7</id><type>" +
           type + "</type><parameters></parameters></message></ZARN_SCO>";
}

// What each link handled of the bytes, read by its own path.
std::vector<std::string> readByEachLink(const std::string& bytes)
{
    Counted counted;
    {
        CountedTest receiver(counted);
        test::IoController server;
        // The bound is 10240 bytes; the 10241-byte run in the test below is one byte past it.
        server.setMaxFrameSize(10240);
        const TcpAcceptorStarter starter{TcpAcceptorStarterConfig(1, 0)};
        server.init(0, &receiver, &starter, 1000, IoControllerServer::MESSAGE_FORMAT_XML, pos::XmlMessage::delimiter(),
                    0);
        ByteFeed feed(bytes);
        server.readFrom(feed);
    }
    {
        CountedPay receiver(counted);
        pay::PayIoController link(nullptr);
        link.init(0, &receiver, "localhost");
        ByteFeed feed(bytes);
        link.readFrom(feed);
    }
    {
        CountedAttend receiver(counted);
        attend::AttendIoController link;
        link.init(1, 1, &receiver, "localhost");
        ByteFeed feed(bytes);
        link.readFrom(feed);
    }
    // Types come in link order: all of the test link's, then the payment link's, then the
    // attendant link's, because each block reads its feed to the end before the next one starts.
    return counted.types;
}

TEST(LinkFuzzCorpusTest, EachLinkCutsAndClosesByItsOwnReadPath)
{
    test::ScopedLogDirectory logs;
    const std::string A = "Start test flow";
    const std::string B = "LC object details";
    const std::string a = frame(A);
    const std::string b = frame(B);
    const std::string tooLong(10241, 'x');
    const struct
    {
        std::string bytes;
        std::vector<std::string> handled;
    } cases[] = {
        // Frames split nowhere in particular, the last one without its end.
        {a + b + a.substr(0, 20), {A, B, A, B, A, B}},
        // An unreadable frame closes the connection: nothing after it counts.
        {a + "<ZARN_SCO><<<</ZARN_SCO>" + b, {A, A, A}},
        // So does a frame past the bound.
        {a + tooLong + b, {A, A, A}},
    };
    for (const auto& c : cases)
    {
        // For a + b + the first 20 bytes of a, each link hands on A and B and drops the unfinished
        // tail, so three links give A,B,A,B,A,B. In the other two cases each link stops after its
        // first A. Only the first 200 bytes are printed on failure.
        EXPECT_EQ(c.handled, readByEachLink(c.bytes)) << c.bytes.substr(0, 200);
    }
}

TEST(LinkFuzzCorpusTest, TheFedConnectionComesUpAndGoesDownWithTheBytes)
{
    test::ScopedLogDirectory logs;
    Counted counted;
    CountedPay receiver(counted);
    pay::PayIoController link(nullptr);
    link.init(0, &receiver, "localhost");
    ByteFeed feed(frame("Start test flow"));
    link.readFrom(feed);
    // Reading the one frame to the end of the feed brings the connection up once and down once,
    // and leaves the link disconnected.
    EXPECT_EQ(1, counted.ups);
    EXPECT_EQ(1, counted.downs);
    EXPECT_FALSE(link.getConnectionStatus());
}

} // namespace
} // namespace sco
} // namespace zarn
