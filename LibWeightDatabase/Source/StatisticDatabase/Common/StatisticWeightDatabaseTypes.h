#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zarn {
namespace sco {

// The statements of the statistic store; the values are the keys of its
// statement map, in preparation order.
enum StatisticWeightQueries
{
    INSERT_WEIGHT_SAMPLE = 0,
    COUNT_WEIGHT_SAMPLES = 1,
    DELETE_OLDEST_WEIGHT_SAMPLES = 2,
    DELETE_WEIGHT_SAMPLES = 3,
    SELECT_WEIGHT_SAMPLES = 4,
    SELECT_WEIGHT_SAMPLES_SINCE = 5,
    INSERT_OUT_OF_RANGE_SAMPLE = 6,
    COUNT_OUT_OF_RANGE_SAMPLES_IN_RANGE = 7,
    MOVE_OUT_OF_RANGE_SAMPLES_IN_RANGE = 8,
    DELETE_OUT_OF_RANGE_SAMPLES_IN_RANGE = 9,
    DELETE_OUT_OF_RANGE_SAMPLES_BEFORE = 10,
    INSERT_WEIGHT_RANGE = 11,
    REPLACE_WEIGHT_RANGE = 12,
    DELETE_WEIGHT_RANGES = 13,
    DELETE_SMALL_OLD_WEIGHT_RANGES = 14,
    DELETE_SUPERSEDED_SMALL_OLD_WEIGHT_RANGES = 15,
    SELECT_WEIGHT_RANGES_BY_COUNT = 16,
    SELECT_WEIGHT_RANGES_BY_TIMESTAMP = 17,
    COUNT_WEIGHT_RANGES = 18,
    SELECT_LAST_SYNCHRONIZATION = 19,
    REPLACE_LAST_SYNCHRONIZATION = 20,
    SELECT_LAST_BACKUP = 21,
    REPLACE_LAST_BACKUP = 22,
    SELECT_BARCODES_OVER_SAMPLE_LIMIT = 23,
    SELECT_WEIGHT_SAMPLES_PAGE_END = 24,
    SELECT_WEIGHT_SAMPLES_PAGE = 25
};

const int kStatisticWeightQueryCount = 26;

// Order of the ranges a get returns; any value but ORDER_BY_TIMESTAMP reads by count.
enum OrderTypes
{
    ORDER_BY_COUNT = 0,
    ORDER_BY_TIMESTAMP = 1
};

// Row ids of the time stamp tables: part of the file format.
enum LastTimestampType
{
    CLIENT_SYNCHRONIZATION = 1,
    RANGE_RECALCULATION = 2,
    SERVER_BACKUP = 3
};

// Barcode -> weights in grams.
typedef std::map<std::string, std::list<int>> StatisticWeightList;
// (barcode, weight) pairs in the order given; a barcode may repeat.
typedef std::vector<std::pair<std::string, int>> StatisticBulkList;
// Each (barcode, weight) once; the value carries nothing.
typedef std::map<std::pair<std::string, int>, bool> StatisticWeightNotification;

// What a time stamp column holds when nothing was written.
const char* const kNoTimestamp = "19700101_000000";

} // namespace sco
} // namespace zarn
