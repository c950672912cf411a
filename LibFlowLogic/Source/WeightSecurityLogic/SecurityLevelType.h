#pragma once

// Weight security level: 0 no weight check, 1 to 3 weight increase check,
// 5 late validation, 6 full validation; 4 is not implemented.
typedef int SecurityLevelType;
