#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace zarn {
namespace sco {

class ConfigurationInterface;

// Settings of one light curtain, copied into its controller, connection and
// parser; every holder owns its copy.
struct LightCurtainConfig
{
    std::string m_connectionType = "COM";
    int32_t m_lcId = 0;
    std::string m_canPort;
    std::string m_ipAddress;
    int32_t m_port = 2001;
    std::string m_comPort;
    std::string m_boardAddress;
    std::string m_storagePath;
    bool m_measureArticleHeight = false;
    bool m_detectRollingArticles = false;
    bool m_enableContourData = false;
    int32_t m_maxInactiveLinesAllowed = 6;
    int32_t m_jamTimeoutSeconds = 300;
    int32_t m_powerLossReconnectTimeMs = 2000;
    bool m_debugLogs = false;
    bool m_binaryMode = false;
    float m_sampleRateMs = 3.744f;
    float m_selectedLines = 160;
    std::list<std::string> m_initCommands;
    std::string m_ledCommand = "C1\r";
    int32_t m_maxAllowedStartHeightMm = 10;
    int32_t m_minContourHeightMm = 50;
    int32_t m_minFrontCurveWidthSamples = 60;
    int32_t m_minBackCurveWidthSamples = 40;
    int32_t m_smootheFilterLengthFactor = 10;
    int32_t m_derivateWidth = 1;
    double m_percentualColumnDistortionLimit = 0.1;
    double m_derivatedIrregularityLimit = 0.1;
    int32_t m_comBaudRate = 19200;
    uint16_t m_comDataBits = 8;
    float m_comStopBits = 1;
    std::string m_comParity = "n";
};

// The section-wide values of LIGHTCURTAIN and ROLLING_ARTICLE_DETECTION, read
// once per module init before any curtain.
struct LightCurtainSectionSettings
{
    int32_t m_numberOfLightCurtains = 0;
    bool m_debugLogs = false;
    int32_t m_jamTimeoutSeconds = 300;
    bool m_threadedStartup = false;
    int32_t m_maxAllowedStartHeightMm = 10;
    int32_t m_minContourHeightMm = 50;
    int32_t m_minFrontCurveWidthSamples = 60;
    int32_t m_minBackCurveWidthSamples = 40;
    int32_t m_smootheFilterLengthFactor = 10;
    int32_t m_derivateWidth = 1;
    double m_percentualColumnDistortionLimit = 0.1;
    double m_derivatedIrregularityLimit = 0.1;
};

LightCurtainSectionSettings readLightCurtainSectionSettings(ConfigurationInterface& configuration);

// The record of curtain number n (counted from 1), its set-up commands
// included; logs the curtain's sample-rate line.
LightCurtainConfig readLightCurtainConfig(ConfigurationInterface& configuration, int n,
                                          const LightCurtainSectionSettings& section);

} // namespace sco
} // namespace zarn
