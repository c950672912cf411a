/*
 * Every replaced global new and delete below goes to countedAllocation, countedAlignedAllocation
 * or countedFree. These adjust two process-wide atomic counters by malloc_usable_size of the
 * block. Because the same function measures a block on the way in and on the way out, each free
 * removes what its allocation added. A test calls start(), runs the code under measurement, and
 * reads peak() minus the value start() returned as the growth.
 */
#pragma once

// Test helper: counts the bytes that operator new hands out and has not got
// back, and their peak, over all threads. It replaces the global operator new
// and delete, so exactly one source file of a test executable includes it.
// Works under the sanitizers, whose malloc_usable_size gives the size asked.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace zarn {
namespace sco {
namespace test {

class AllocationCounter
{
public:
    // Bytes allocated and not freed now.
    static long long live() { return liveBytes().load(); }
    // Starts a measurement: the peak from here on, as bytes above now.
    static long long start()
    {
        // Lowers the peak to the present level. With live 1000 at start, a rise to 1800 and a fall
        // to 1200 leave peak() at 1800, a growth of 800.
        const long long now = liveBytes().load();
        peakBytes().store(now);
        return now;
    }
    static long long peak() { return peakBytes().load(); }

    static void allocated(void* p)
    {
        // fetch_add returns the level before this block, so the size is added once more to get the
        // level after it.
        const long long now = liveBytes().fetch_add(static_cast<long long>(::malloc_usable_size(p))) +
                              static_cast<long long>(::malloc_usable_size(p));
        long long seen = peakBytes().load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once the stored peak is
        // at least now, whichever thread wrote it.
        while (now > seen && !peakBytes().compare_exchange_weak(seen, now))
        {
        }
    }
    static void freed(void* p) { liveBytes().fetch_sub(static_cast<long long>(::malloc_usable_size(p))); }

private:
    // Function-local statics are built on first use, so they exist even for allocations made
    // during static initialization before main.
    static std::atomic<long long>& liveBytes()
    {
        static std::atomic<long long> bytes(0);
        return bytes;
    }
    static std::atomic<long long>& peakBytes()
    {
        static std::atomic<long long> bytes(0);
        return bytes;
    }
};

inline void* countedAllocation(std::size_t size)
{
    // A zero-byte request still gets a distinct non-null block.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    AllocationCounter::allocated(p);
    return p;
}

inline void* countedAlignedAllocation(std::size_t size, std::align_val_t alignment)
{
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 10 bytes at alignment 64
    // become (10 + 63) / 64 * 64 = 64.
    void* p = std::aligned_alloc(align, ((size == 0 ? 1 : size) + align - 1) / align * align);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    AllocationCounter::allocated(p);
    return p;
}

inline void countedFree(void* p) noexcept
{
    if (p != nullptr)
    {
        AllocationCounter::freed(p);
        std::free(p);
    }
}

} // namespace test
} // namespace sco
} // namespace zarn

void* operator new(std::size_t size)
{
    return zarn::sco::test::countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return zarn::sco::test::countedAllocation(size);
}
// The nothrow forms report failure as nullptr instead of bad_alloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return zarn::sco::test::countedAllocation(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return zarn::sco::test::countedAllocation(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return zarn::sco::test::countedAlignedAllocation(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return zarn::sco::test::countedAlignedAllocation(size, alignment);
}
// The sized and aligned forms below ignore their extra arguments: the size comes from
// malloc_usable_size, and free also releases aligned_alloc blocks.
void operator delete(void* p) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete[](void* p) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    zarn::sco::test::countedFree(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    zarn::sco::test::countedFree(p);
}
