// The motion the back end delivered since the input step last took it. Sums saturate, so
// a long stall with the mouse moving cannot overflow them.
#include "platform/mouse.h"

namespace
{

int32_t MotionX = 0;
int32_t MotionY = 0;

int32_t SaturatingAdd(int32_t a, int32_t b)
{
    int64_t sum = static_cast<int64_t>(a) + b;
    if (sum > INT32_MAX)
        return INT32_MAX;
    if (sum < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(sum);
}

} // namespace

void DeliverMouseMotion(int32_t dx, int32_t dy)
{
    MotionX = SaturatingAdd(MotionX, dx);
    MotionY = SaturatingAdd(MotionY, dy);
}

MouseMotionSource TakeMouseMotionHook = nullptr;

void TakeMouseMotion(int32_t* dx, int32_t* dy)
{
    if (TakeMouseMotionHook)
        TakeMouseMotionHook(dx, dy);
    else
        TakeDeliveredMotion(dx, dy);
}

void TakeDeliveredMotion(int32_t* dx, int32_t* dy)
{
    *dx = MotionX;
    *dy = MotionY;
    MotionX = 0;
    MotionY = 0;
}
