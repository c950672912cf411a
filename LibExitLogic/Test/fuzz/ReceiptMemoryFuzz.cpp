// libFuzzer entry point of the receipt memory file reader (clang,
// -DSCO_FUZZ=ON). Whatever a file holds, reading it ends in a record or none,
// and an accepted record written back reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "LibExitLogic/Source/StateMachine/ReceiptManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using zarn::sco::exitLogic::ReceiptManager;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ReceiptManager::ParsedFile parsed = ReceiptManager::parseReceiptMemory(text);
    if (parsed.found)
    {
        const ReceiptManager::ParsedFile again = ReceiptManager::parseReceiptMemory(
            ReceiptManager::formatRecord(parsed.receiptId, parsed.session, parsed.customerId));
        if (!again.found || again.receiptId != parsed.receiptId || again.session != parsed.session
            || again.customerId != parsed.customerId)
        {
            __builtin_trap();
        }
    }
    return 0;
}
