// Number conversions every area shares. A float that is NaN or does not fit int32 becomes
// -2147483648 instead of undefined behaviour, and 16.16 sums wrap through uint32_t.
#pragma once

#include <cmath>
#include <cstdint>

// Truncation toward zero; -2147483648 for NaN and for anything outside int32.
inline int32_t TruncToInt(double v)
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Ceiling of a stored float, with the same answer for what does not fit.
inline int32_t CeilToInt(float v)
{
    return TruncToInt(std::ceil(static_cast<double>(v)));
}

// 16.16 coordinates and other fixed-point values wrap modulo 2^32.
inline int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Magnitude of an int32 step without the undefined abs(INT32_MIN).
inline uint32_t Magnitude(int32_t v)
{
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}
