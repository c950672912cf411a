#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

namespace zarn {
namespace sco {

// Bytes that stand in for a connection's input, so that a link's own read
// path (its bounded buffer, its delimiter, its completion handler) can be run
// on the calling thread without a socket, as the fuzz targets do. Each read is
// cut by the same algorithm as async_read_until on the socket; after the last
// byte a read ends with eof, as when the peer closes.
class ByteFeed
{
public:
    typedef std::function<void(const boost::system::error_code&, std::size_t)> Handler;

    explicit ByteFeed(std::string bytes);
    ByteFeed(const ByteFeed&) = delete;
    ByteFeed& operator=(const ByteFeed&) = delete;

    // Arms one read up to the delimiter into the buffer; it completes in run().
    void readUntil(boost::asio::streambuf& buffer, const std::string& delimiter, Handler handler);
    // Completes the armed reads one after the other until none is armed.
    void run();

private:
    class Stream;

    std::string m_bytes;
    std::size_t m_at;
    boost::asio::streambuf* m_buffer;
    std::string m_delimiter;
    Handler m_handler;
};

} // namespace sco
} // namespace zarn
