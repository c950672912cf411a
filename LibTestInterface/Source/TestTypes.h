/*
 * Declares the integer-valued enums for the test logic's system mode, money kinds, unload
 * variants, hardware status and cash operation failures, plus two cash inventory records. Each
 * enum fixes its numbers, starting at 0. Both structs define operator< through std::tie, so they
 * can serve as ordered keys, compared by currency first.
 */
#pragma once

#include <string>
#include <tuple>

#include "LibInterfaces/Source/ScoStatisticsTypes.h"

namespace zarn {
namespace sco {

// Values of the test logic and the cash hardware that the test link only
// writes as integers; this station produces none of them.

class TestLogicControlInterface
{
public:
    enum SystemMode : int
    {
        SYSTEM_MODE_NORMAL = 0,
        SYSTEM_MODE_TEST = 1
    };
};

namespace PayLogicTypes {

enum MoneyTypes : int
{
    MONEY_TYPE_UNKNOWN = 0,
    MONEY_TYPE_COIN = 1,
    MONEY_TYPE_NOTE = 2
};

enum UnloadVariants : int
{
    UNLOAD_VARIANT_NONE = 0,
    UNLOAD_VARIANT_CHANGE = 1,
    UNLOAD_VARIANT_EMPTY = 2
};

enum PayHardwareStatusChange : int
{
    PAY_HARDWARE_STATUS_OK = 0,
    PAY_HARDWARE_STATUS_ERROR = 1
};

struct InventoryBlock
{
    MoneyTypes moneyType;
    int denomination;
    std::string currency;
    int numberOfUnits;

    bool operator<(const InventoryBlock& other) const
    {
        // Compares currency, then money type, then denomination, then unit count, so a EUR coin of
        // 200 sorts before a EUR note of 5, because MONEY_TYPE_COIN is 1 and MONEY_TYPE_NOTE is 2.
        return std::tie(currency, moneyType, denomination, numberOfUnits) <
               std::tie(other.currency, other.moneyType, other.denomination, other.numberOfUnits);
    }
};

struct UniqueDenominationKey
{
    int denomination;
    MoneyTypes moneyType;
    std::string currency;

    bool operator<(const UniqueDenominationKey& other) const
    {
        // Uses the same order without a unit count, so as a std::map key each currency, money type
        // and denomination appears once.
        return std::tie(currency, moneyType, denomination) <
               std::tie(other.currency, other.moneyType, other.denomination);
    }
};

} // namespace PayLogicTypes

namespace pay {

class PayHWObserverInterface
{
public:
    enum CashOperationFailures : int
    {
        CASH_OPERATION_FAILURE_NONE = 0,
        CASH_OPERATION_FAILURE_JAM = 1,
        CASH_OPERATION_FAILURE_OTHER = 2
    };
    virtual ~PayHWObserverInterface() {}
};

} // namespace pay
} // namespace sco
} // namespace zarn
