/*
 * Replays a fixed byte string as socket input. readUntil records one pending read, and run
 * completes it with boost::asio::read_until over the synchronous Stream, which hands out the
 * string from m_at onward. Reads complete in order until a handler stops arming a new one.
 */
#include "LibUtilities/Source/Network/ByteFeed.h"

#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/system/system_error.hpp>

namespace zarn {
namespace sco {

// The feed as a synchronous stream: each read takes what fits of the rest.
class ByteFeed::Stream
{
public:
    explicit Stream(ByteFeed& feed) : m_feed(feed) {}

    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers, boost::system::error_code& error)
    {
        // Once every byte has been handed out, each further read reports eof; read_until needs
        // this to end when no delimiter ever arrives.
        if (m_feed.m_at >= m_feed.m_bytes.size())
        {
            error = boost::asio::error::eof;
            return 0;
        }
        // buffer_copy copies no more than the destination buffers hold, so m_at advances by the
        // count actually copied.
        const std::size_t count = boost::asio::buffer_copy(
            buffers, boost::asio::buffer(m_feed.m_bytes.data() + m_feed.m_at, m_feed.m_bytes.size() - m_feed.m_at));
        m_feed.m_at += count;
        error = boost::system::error_code();
        return count;
    }

    template <typename Buffers>
    std::size_t read_some(const Buffers& buffers)
    {
        boost::system::error_code error;
        const std::size_t count = read_some(buffers, error);
        if (error)
        {
            throw boost::system::system_error(error);
        }
        return count;
    }

private:
    ByteFeed& m_feed;
};

ByteFeed::ByteFeed(std::string bytes) : m_bytes(std::move(bytes)), m_at(0), m_buffer(nullptr) {}

void ByteFeed::readUntil(boost::asio::streambuf& buffer, const std::string& delimiter, Handler handler)
{
    m_buffer = &buffer;
    m_delimiter = delimiter;
    m_handler = std::move(handler);
}

void ByteFeed::run()
{
    while (m_handler)
    {
        // The handler may arm the next read.
        Handler handler;
        // Swapping empties m_handler before the call, so the loop ends unless the handler calls
        // readUntil again.
        handler.swap(m_handler);
        Stream stream(*this);
        boost::system::error_code error;
        const std::size_t count = boost::asio::read_until(stream, *m_buffer, m_delimiter, error);
        handler(error, count);
    }
}

} // namespace sco
} // namespace zarn
