#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/system/error_code.hpp>

namespace zarn {
namespace sco {

// The socket and timer mechanics the single-connection clients share; each
// client keeps its own protocol and its own log texts.
class TcpClientSupport
{
public:
    typedef std::function<void(const boost::system::error_code&)> TimerHandler;

    // The endpoints of address:port (configured address families only); an
    // empty iterator, with `error` set when the look-up failed, when none.
    static boost::asio::ip::tcp::resolver::iterator resolve(boost::asio::io_service& ioService,
                                                            const std::string& address, uint16_t port,
                                                            boost::system::error_code& error);

    // Arms the timer for ms milliseconds; the handler gets the wait's outcome.
    static void arm(boost::asio::deadline_timer& timer, unsigned int ms, const TimerHandler& handler);

    // Shuts an open socket down both ways and closes it, errors ignored.
    static void shutdownSocket(boost::asio::ip::tcp::socket& socket);
    // The same, handing back each step's error for the caller's log.
    static void shutdownSocket(boost::asio::ip::tcp::socket& socket, boost::system::error_code& shutdownError,
                               boost::system::error_code& closeError);

    // Shuts an open socket down both ways from a thread other than its I/O
    // thread, without closing it: an operation blocked on it returns.
    static void releaseSocket(boost::asio::ip::tcp::socket& socket);

    // Takes the first `bytes` bytes (one delimited frame) out of the buffer.
    static std::string takeFrame(boost::asio::streambuf& buffer, std::size_t bytes);
};

} // namespace sco
} // namespace zarn
