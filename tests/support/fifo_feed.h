// A named pipe that a thread fills with given bytes, for the readers that must take a map or
// an image from a stream they cannot seek in or size beforehand.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Makes the FIFO at path and starts writing bytes into it as soon as a reader opens it; the
// write end closes after the last byte, which the reader sees as the end of the file. A reader
// that stops early is harmless (the writer's broken pipe is ignored), and so is one that never
// comes: the destructor drains the FIFO, then removes it.
class FifoFeed
{
  public:
    FifoFeed(const std::string& path, std::vector<uint8_t> bytes);
    ~FifoFeed();
    FifoFeed(const FifoFeed&) = delete;
    FifoFeed& operator=(const FifoFeed&) = delete;
    int made = 0; // 1 when the FIFO exists and the writer runs

  private:
    std::string path;
    std::atomic<int> finished{0}; // set by the writer when it has closed its end
    std::thread writer;
};
