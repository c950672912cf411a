#pragma once

#include <map>
#include <memory>
#include <string>

#include "LibInterfaces/Source/Module.h"

namespace zarn {
namespace sco {

// The modules of one run, keyed by their name() texts. The map is the only
// owner of each module; its byte-wise key order is the order of init, start
// and stop.
typedef std::map<std::string, std::shared_ptr<Module>> ModuleMap;

// One application variant: creates the modules of a system type, wires and
// initialises them, starts and stops them.
class Application
{
public:
    virtual ~Application() {}

    virtual bool create(const std::string& systemType) = 0;
    virtual bool init() = 0;
    virtual bool start() = 0;
    // Stops every module and destroys them all.
    virtual bool stop() = 0;
    // Takes ownership of the module.
    virtual void addModule(const std::string& name, Module* module) = 0;
};

} // namespace sco
} // namespace zarn
