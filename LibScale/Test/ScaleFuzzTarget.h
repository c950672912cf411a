/*
 * Counts the callbacks that one input triggers. The constructor builds one CertScaleController per
 * protocol code and a ScaleParser, and wires every report callback to the single counter
 * m_reports. run resets the counter and sends the bytes to the parser in read-sized chunks, to
 * parseMaxWeight, and through frame to each controller. The parser and the controllers are members
 * and are not reset, so bytes left buffered by one input can join the next.
 */
#pragma once

// One fuzz input through every scale reply path: the control scale's reply
// parser (in reads of at most 100 bytes) and its max-weight answer parse, and
// each certified protocol's framing and decoder as its serial port would
// deliver the replies. Shared by the fuzz target and the corpus test.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/streambuf.hpp>

#include "LibScale/Source/CertScaleController.h"
#include "LibScale/Source/CertScaleICLOMRON.h"
#include "LibScale/Source/CertScaleIBM.h"
#include "LibScale/Source/HWScale.h"
#include "LibScale/Source/ScaleParser.h"

namespace zarn {
namespace sco {
namespace test {

class ScaleFuzzHarness
{
public:
    ScaleFuzzHarness()
    {
        for (int code : {1, 2, 5, 6, 7, 8, 9})
        {
            ScaleHWInterface::ScaleControllerConfig config;
            config.certScaleProtocol = code;
            std::unique_ptr<CertScaleController> controller(new CertScaleController(config));
            // The callbacks ignore their arguments; only the number of calls matters to run.
            controller->setReportWeightAndPriceFunction([this](const std::string&, int, int) { ++m_reports; });
            // Debug logs are turned on so the decoders' logging paths also run on fuzz input.
            controller->getProtocol()->setDebugLogs(true);
            m_controllers.push_back(std::move(controller));
        }
        m_parser.setReportWeightFunction([this](const std::string&, int) { ++m_reports; });
        m_parser.setReportOverloadFunction([this](const std::string&, bool) { ++m_reports; });
        m_parser.setReportAutomaticWeighingStatusFunction([this](int) { ++m_reports; });
    }

    // Reports (weights, overloads, statuses, limits) the input caused.
    int run(const uint8_t* data, std::size_t size)
    {
        m_reports = 0;
        const std::vector<unsigned char> bytes(data, data + size);
        // With the 100-byte reads the header names, a 250-byte input goes in as reads of 100, 100
        // and 50.
        for (std::size_t at = 0; at < size; at += HWScale::m_maxReadSize)
        {
            const std::vector<unsigned char> read(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                      std::min(size, at + HWScale::m_maxReadSize)));
            const unsigned int count = static_cast<unsigned int>(read.size());
            m_parser.add(read, count);
            // parse is called until it returns nonzero, so each reply already complete is consumed
            // before the next chunk is added.
            while (m_parser.parse() == 0)
            {
            }
            // The abort turns a parser buffer that grows past its limit into a crash that the
            // fuzzer records.
            if (m_parser.bufferedBytes() > ScaleParser::MaxBufferSize)
            {
                std::abort();
            }
        }
        int maximum = 0;
        // Only the first 256 bytes are offered as the max-weight answer; a successful parse counts
        // as one report.
        const std::vector<unsigned char> answer(bytes.begin(), bytes.begin() + std::min<std::size_t>(size, 256));
        if (HWScale::parseMaxWeight(answer, maximum))
        {
            ++m_reports;
        }
        for (const std::unique_ptr<CertScaleController>& controller : m_controllers)
        {
            frame(*controller->getProtocol(), bytes);
        }
        return m_reports;
    }

private:
    // Returns the one byte that ends a reply for the protocols named here; null means the protocol
    // has no fixed end byte.
    static const char* delimiter(const std::string& name)
    {
        if (name == "NIXDORF")
        {
            return "\x03";
        }
        if (name == "Flintab NCR" || name == "Magellan" || name == "SASI")
        {
            return "\r";
        }
        return nullptr;
    }

    // Splits the input into replies the way the serial port would and hands each reply to the
    // protocol. Bytes after the last match stay unhandled, as on a port that is still waiting.
    void frame(CertScaleBase& protocol, const std::vector<unsigned char>& bytes)
    {
        boost::asio::streambuf buffer;
        buffer.sputn(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        CertScaleICLOMRON* icl = dynamic_cast<CertScaleICLOMRON*>(&protocol);
        CertScaleIBM* ibm = dynamic_cast<CertScaleIBM*>(&protocol);
        const char* end = delimiter(protocol.getName());
        while (buffer.size() > 0)
        {
            const auto begin = boost::asio::buffers_begin(buffer.data());
            const auto last = boost::asio::buffers_end(buffer.data());
            // The default is no match, so a protocol with no delimiter that is neither ICL/OMRON
            // nor IBM leaves the loop at once and gets no replies.
            std::pair<SerialPort::MatchIterator, bool> match(last, false);
            if (end)
            {
                const auto found = std::find(begin, last, *end);
                // The end of the match is one past the delimiter, so the reply includes it: for
                // "12\r34" the reply is "12\r", and "34" remains and ends the loop.
                match = std::make_pair(found == last ? last : found + 1, found != last);
            }
            else if (icl)
            {
                match = icl->matchEndOfReply(begin, last);
            }
            else if (ibm)
            {
                match = ibm->matchEndOfReply(begin, last);
            }
            if (!match.second)
            {
                break; // the port keeps waiting for the end
            }
            // The reply is copied before consume, because consume changes the buffer the iterators
            // point into.
            const std::vector<unsigned char> reply(begin, match.first);
            buffer.consume(reply.size());
            if (icl)
            {
                // The same reply is handled in each of the four wait states, so the branch for
                // every state sees it.
                for (CertScaleICLOMRON::State state :
                     {CertScaleICLOMRON::ICL_WAIT_ENQ_ANSWER, CertScaleICLOMRON::ICL_WAIT_DATA,
                      CertScaleICLOMRON::ICL_WAIT_DATA_AFTER_ENQ, CertScaleICLOMRON::ICL_WAIT_ECHO_CHECK})
                {
                    icl->setState(state);
                    icl->handleIncomingMessage(reply);
                }
            }
            else
            {
                protocol.handleIncomingMessage(reply);
            }
        }
    }

    ScaleParser m_parser;
    std::vector<std::unique_ptr<CertScaleController>> m_controllers;
    int m_reports = 0;
};

} // namespace test
} // namespace sco
} // namespace zarn
