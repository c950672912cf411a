#pragma once

// One fuzz input against the light-curtain byte handling: the first byte picks
// the parser (serial or CAN framing, contour data, rolling detection, height),
// the second how the rest is cut into deliveries; the same bytes are then
// decoded as contour scans and as CAN frames for the message assembler.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "LibLightCurtain/Source/ConnectionTypes/CanMessageAssembler.h"
#include "LibLightCurtain/Source/ContourData.h"
#include "LibLightCurtain/Source/LightCurtainParser.h"

namespace zarn {
namespace sco {
namespace fuzz {

inline LightCurtainConfig configFor(uint8_t mode)
{
    LightCurtainConfig config;
    config.m_lcId = 1;
    config.m_connectionType = (mode & 1) ? "CAN" : "COM";
    config.m_enableContourData = (mode & 2) != 0;
    config.m_detectRollingArticles = (mode & 4) != 0;
    config.m_measureArticleHeight = (mode & 8) != 0;
    config.m_minContourHeightMm = 0;
    config.m_minFrontCurveWidthSamples = 0;
    config.m_minBackCurveWidthSamples = 0;
    // No storage path: contours are judged but never written.
    return config;
}

inline void runOne(const uint8_t* data, std::size_t size)
{
    if (size < 2)
    {
        return;
    }
    const uint8_t mode = data[0];
    const std::size_t chunk = 1 + data[1] % 32;
    const uint8_t* bytes = data + 2;
    const std::size_t count = size - 2;

    // A parser of its own for each input, though it starts a thread: a
    // passage one input leaves open would otherwise grow its contour over
    // the inputs that follow, to the column limit, and every later check of
    // it would cost seconds and hundreds of MB.
    LightCurtainParser parser({}, configFor(mode));
    parser.setContourDataSampling(true);
    for (std::size_t at = 0; at < count; at += chunk)
    {
        const std::size_t n = count - at < chunk ? count - at : chunk;
        parser.add(std::vector<uint8_t>(bytes + at, bytes + at + n), static_cast<uint32_t>(n));
        for (int guard = 0; guard < 100000 && parser.parse() != 1; ++guard)
        {
        }
    }

    // Contour scans, one per run of bytes up to a CR.
    ContourData contour(1);
    ContourData::Scan scan;
    int length = 0;
    for (std::size_t i = 0; i < count && contour.size() < 512; ++i)
    {
        if (bytes[i] == 0x0D)
        {
            contour.add(scan, length);
            scan.clear();
        }
        else if (scan.size() < 64)
        {
            scan.push_back(bytes[i]);
        }
    }
    contour.fillout();
    contour.couldRoll("fuzz", 10, 0, 0, 0, 0.5, 0.5, 10, mode % 4);

    // CAN frames: identifier choice, length, up to eight data bytes.
    CanMessageAssembler assembler(0x185);
    std::vector<uint8_t> message;
    for (std::size_t i = 0; i + 2 <= count;)
    {
        CanFrame frame;
        static const uint32_t ids[4] = {0x185, 0x105, 0x185 | CanFrame::ErrorFlag, 0x186};
        frame.m_id = ids[bytes[i] & 3];
        frame.m_length = bytes[i + 1] & 0x0F;
        i += 2;
        for (uint8_t k = 0; k < 8 && i < count; ++k, ++i)
        {
            frame.m_data[k] = bytes[i];
        }
        if (assembler.add(frame, message) == CanMessageAssembler::Complete && (mode & 1))
        {
            parser.add(message, static_cast<uint32_t>(message.size()));
            for (int guard = 0; guard < 100000 && parser.parse() != 1; ++guard)
            {
            }
        }
    }
}

} // namespace fuzz
} // namespace sco
} // namespace zarn
