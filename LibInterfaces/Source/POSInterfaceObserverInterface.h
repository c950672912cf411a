#pragma once

#include <string>

namespace zarn {
namespace sco {

// Observer of the operator events that the POS link takes from the POS.
class POSInterfaceObserverInterface
{
public:
    virtual ~POSInterfaceObserverInterface() {}
    virtual void notifySignedOn(bool signedOn) = 0;
    virtual void notifyRemoveArticle(const std::string& barcode) = 0;
};

} // namespace sco
} // namespace zarn
