/*
 * Fallbacks: both init forms fail unless overridden, the text form forwards to the plain one, and
 * isInitialized answers false.
 */
#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

Module::~Module() {}

bool Module::init()
{
    return false;
}

bool Module::init(const std::string& /*text*/)
{
    return init();
}

bool Module::isInitialized()
{
    return false;
}

} // namespace sco
} // namespace zarn
