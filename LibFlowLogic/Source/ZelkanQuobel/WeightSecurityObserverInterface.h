#pragma once

namespace zarn {
namespace sco {

// What the weight security levels tell the belt transport (the Quobel tunnel
// handler). Every call does nothing by default.
class WeightSecurityObserverInterface
{
public:
    virtual ~WeightSecurityObserverInterface() {}

    // articles were just handled at the given stable weight (grams).
    virtual void notifyHandleArticle(int /*articles*/, int /*weight*/) {}
    virtual void runEntry() {}
    virtual void stopEntry() {}
    virtual void runExit() {}
};

} // namespace sco
} // namespace zarn
