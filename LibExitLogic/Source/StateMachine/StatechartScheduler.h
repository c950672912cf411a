#pragma once

// Boost.Statechart's FIFO worker needs the thread library's "condition" name,
// which the project's thread version no longer provides by default, and a
// type of the library that it does not include itself.
#ifndef BOOST_THREAD_PROVIDES_CONDITION
#define BOOST_THREAD_PROVIDES_CONDITION
#endif
#include <boost/thread/condition.hpp>

#include <boost/statechart/detail/memory.hpp>

#include <boost/statechart/asynchronous_state_machine.hpp>
#include <boost/statechart/fifo_scheduler.hpp>
