#include "LibUtilities/Source/GenerateUuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace zarn {
namespace sco {

std::string generateUuid()
{
    // A fresh generator per call: no state shared between threads. It seeds
    // itself from the operating system's random source.
    boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

} // namespace sco
} // namespace zarn
