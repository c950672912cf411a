#pragma once

// What the configuration fuzz target does with one input; the corpus test
// runs the same on the seed corpus beside the target
// (corpus/ConfigurationFuzz/). The bytes up to the first NUL are config.ini,
// the rest BagsEAN.txt. The configuration is read as at start-up, and the
// values the station parses further are parsed: barcode variants, country
// tables and exceptions, allowed-peer lists, station addresses, bag barcodes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/shared_ptr.hpp>

#include "LibConfiguration/Source/Configuration.h"
#include "LibConfiguration/Source/ConfigurationKey.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/SecurityLevelHandlerBase.h"
#include "LibFlowLogic/Source/WeightSecurityLogic/WeightDatabaseLogic.h"
#include "LibUtilities/Source/Barcode.h"
#include "LibUtilities/Source/Network/AllowedPeers.h"
#include "LibUtilities/Test/ProcessTempFolder.h"
#include "LibWeightDatabase/Source/HeuristicDatabase/StationAddress.h"

namespace zarn {
namespace sco {
namespace fuzz {

// A folder of its own for the whole run, removed at its end.
inline const std::string& configurationFolder()
{
    static const test::ProcessTempFolder folder("/tmp/sco-config-fuzz-XXXXXX");
    return folder.path();
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void runConfigurationInput(const uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find('\0');
    const std::string& folder = configurationFolder();
    writeFile(folder + "/config.ini", bytes.substr(0, split));
    writeFile(folder + "/BagsEAN.txt", split == std::string::npos ? std::string() : bytes.substr(split + 1));

    Configuration module(false);
    if (!module.init(folder, "config.ini"))
    {
        return;
    }
    ConfigurationInterface* configuration = module.getConfigurationInterface();

    // Barcode rules: every country table, its variants and the exceptions.
    if (Barcode::init(configuration))
    {
        Barcode::setCodeDefinition(
            configuration->getValue(ConfigurationKey("EXTENDED_FUNCTION", "BARCODE"), std::string("NOSET")));
        for (const char* barcode : {"2312345615008", "2112345012345", "2212345012345", "0200000000000", "12345"})
        {
            Barcode::isWeightPriced(barcode, false);
            Barcode::isWeightPriceException(barcode);
            Barcode::getVarFieldType(barcode);
            Barcode::getVarFieldDouble(barcode);
            Barcode::maskVarField(barcode);
            Barcode::getEmbeddedEAN(barcode);
        }
    }

    // Allowed-peer lists and station addresses.
    const std::array<ConfigurationKey, 3> peerLists = {ConfigurationKey("POS_INTERFACE", "ALLOWED_PEERS"),
                                                       ConfigurationKey("TEST_INTERFACE", "ALLOWED_PEERS"),
                                                       ConfigurationKey("STORAGE", "DATABASE_ALLOWED_CLIENTS")};
    for (const ConfigurationKey& key : peerLists)
    {
        const std::string list = configuration->getValue(key, std::string());
        if (list.find_first_not_of(" \t") != std::string::npos)
        {
            const AllowedPeers peers(weightDatabase::StationAddress::allowedPeers(list));
            peers.isAllowed(boost::asio::ip::address::from_string("127.0.0.1"));
            peers.isAllowed(boost::asio::ip::address::from_string("::ffff:192.168.1.7"));
        }
    }
    weightDatabase::StationAddress::isValidAddress(
        configuration->getValue(ConfigurationKey("STORAGE", "DATABASE_ADDRESS"), std::string()));

    // Bag barcodes from [FLOW] and BagsEAN.txt in the configuration folder.
    SecurityLevelHandlerBase bags(0, "ZK");
    bags.init(boost::shared_ptr<WeightDatabaseLogic>(), configuration);
    module.stop();
}

} // namespace fuzz
} // namespace sco
} // namespace zarn
