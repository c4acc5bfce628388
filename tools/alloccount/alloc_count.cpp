// The replaced allocation functions: each form of new counts and takes its block from malloc
// (aligned_alloc for the aligned forms); each form of delete gives it back with free.
#include "alloc_count.h"

#include <cstdlib>
#include <new>

std::atomic<long> Allocations{0};

namespace
{

void* Counted(std::size_t n)
{
    Allocations++;
    return std::malloc(n ? n : 1);
}

void* CountedAligned(std::size_t n, std::align_val_t a)
{
    Allocations++;
    // aligned_alloc takes a whole number of alignments.
    const std::size_t align = static_cast<std::size_t>(a);
    return std::aligned_alloc(align, ((n ? n : 1) + align - 1) / align * align);
}

// Out of line, so the compiler does not pair a free() it can see with a new expression and
// warn of a mismatch that is not one: every form above allocates with malloc.
__attribute__((noinline)) void Release(void* p)
{
    std::free(p);
}

} // namespace

void* operator new(std::size_t n)
{
    if (void* p = Counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    if (void* p = Counted(n))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return Counted(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return Counted(n);
}
void* operator new(std::size_t n, std::align_val_t a)
{
    if (void* p = CountedAligned(n, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a)
{
    if (void* p = CountedAligned(n, a))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return CountedAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return CountedAligned(n, a);
}
void operator delete(void* p) noexcept
{
    Release(p);
}
void operator delete[](void* p) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    Release(p);
}
