#pragma once

#include <string>

namespace zarn {
namespace sco {

// Base of every module. The application keeps its modules in a map keyed by
// each class's static name(), so those names decide the order of init, start
// and stop. A module overrides whichever init suits it; the one taking a text
// receives the system type ("ZK" or "QB"), except for Configuration, which
// takes its configuration directory there.
class Module
{
public:
    virtual ~Module();

    virtual const std::string& getName() const = 0;
    // A module that overrides neither init cannot work: it fails.
    virtual bool init();
    virtual bool init(const std::string& text);
    virtual void start() = 0;
    virtual void stop() = 0;
    // Only a module initialised before the application exists answers true.
    virtual bool isInitialized();
};

} // namespace sco
} // namespace zarn
