// Streams a file into a block that doubles as it fills, so a pipe or FIFO, whose size no
// seek can tell, reads like a regular file; reading stops one byte past the limit.
#include "resources/whole_file.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// Small, so a small file asks for little; doubling keeps the copying under twice the size.
constexpr size_t FirstBlockBytes = 1024;

int FailRead(std::FILE* file, uint8_t* block, uint8_t** bytes, size_t* size, size_t reported)
{
    delete[] block;
    if (file)
        std::fclose(file);
    *bytes = nullptr;
    *size = reported;
    return 0;
}

} // namespace

int ReadWholeFile(const char* path, size_t maxBytes, uint8_t** bytes, size_t* size)
{
    *bytes = nullptr;
    *size = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    // One byte more than the limit tells a stream at the limit from one past it.
    const size_t most = maxBytes + 1;
    size_t capacity = FirstBlockBytes < most ? FirstBlockBytes : most;
    uint8_t* block = new (std::nothrow) uint8_t[capacity];
    if (!block)
        return FailRead(file, nullptr, bytes, size, 0);
    size_t used = 0;
    for (;;) {
        used += std::fread(block + used, 1, capacity - used, file);
        if (used < capacity) {
            if (std::ferror(file))
                return FailRead(file, block, bytes, size, 0);
            break; // the end of the file or stream
        }
        if (capacity == most)
            return FailRead(file, block, bytes, size, most);
        size_t grown = capacity <= most / 2 ? 2 * capacity : most;
        uint8_t* larger = new (std::nothrow) uint8_t[grown];
        if (!larger)
            return FailRead(file, block, bytes, size, 0);
        std::memcpy(larger, block, used);
        delete[] block;
        block = larger;
        capacity = grown;
    }
    std::fclose(file);
    *bytes = block;
    *size = used;
    return 1;
}

void FreeWholeFile(uint8_t* bytes)
{
    delete[] bytes;
}
