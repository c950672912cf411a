/*
 * Wraps the Asio steps the clients repeat: name look-up, one-shot timers, tearing a socket down,
 * and cutting a frame out of a read buffer. Every function is static and keeps no state between
 * calls.
 */
#include "LibUtilities/Source/Network/TcpClientSupport.h"

#include <sys/socket.h>

namespace zarn {
namespace sco {

boost::asio::ip::tcp::resolver::iterator TcpClientSupport::resolve(boost::asio::io_service& ioService,
                                                                   const std::string& address, uint16_t port,
                                                                   boost::system::error_code& error)
{
    boost::asio::ip::tcp::resolver resolver(ioService);
    // The port goes in as a service string; address_configured drops families with no local
    // address configured, such as IPv6 results on an IPv4-only host.
    return resolver.resolve(boost::asio::ip::tcp::resolver::query(address, std::to_string(port),
                                                                  boost::asio::ip::resolver_query_base::address_configured),
                            error);
}

void TcpClientSupport::arm(boost::asio::deadline_timer& timer, unsigned int ms, const TimerHandler& handler)
{
    boost::system::error_code ignored;
    // A failing expires_from_now is ignored; setting the expiry cancels any wait still pending,
    // whose handler then gets operation_aborted.
    timer.expires_from_now(boost::posix_time::milliseconds(ms), ignored);
    timer.async_wait(handler);
}

void TcpClientSupport::shutdownSocket(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ignored;
    shutdownSocket(socket, ignored, ignored);
}

void TcpClientSupport::shutdownSocket(boost::asio::ip::tcp::socket& socket, boost::system::error_code& shutdownError,
                                      boost::system::error_code& closeError)
{
    if (socket.is_open())
    {
        // Shutdown comes before close so the peer sees the stream end. The no-argument form passes
        // one variable for both codes.
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, shutdownError);
        socket.close(closeError);
    }
}

void TcpClientSupport::releaseSocket(boost::asio::ip::tcp::socket& socket)
{
    if (socket.is_open())
    {
        ::shutdown(socket.native_handle(), SHUT_RDWR);
    }
}

std::string TcpClientSupport::takeFrame(boost::asio::streambuf& buffer, std::size_t bytes)
{
    std::string frame(bytes, '\0');
    // sgetn removes what it copies; when the buffer holds fewer bytes, the frame shrinks to what
    // was taken: asking 10 of 6 gives 6.
    const std::streamsize taken = buffer.sgetn(&frame[0], static_cast<std::streamsize>(bytes));
    frame.resize(static_cast<std::size_t>(taken));
    return frame;
}

} // namespace sco
} // namespace zarn
