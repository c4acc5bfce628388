// The FIFO writer thread of the stream tests: POSIX mkfifo, open and write, with SIGPIPE off
// so a reader that stops early ends the write with EPIPE instead of the test process.
#include "support/fifo_feed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace
{

void Feed(std::string path, std::vector<uint8_t> bytes, std::atomic<int>* finished)
{
    int fd = open(path.c_str(), O_WRONLY); // blocks until a reader opens the FIFO
    if (fd < 0) {
        *finished = 1;
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break; // the reader has gone
        done += static_cast<size_t>(n);
    }
    close(fd);
    *finished = 1;
}

} // namespace

FifoFeed::FifoFeed(const std::string& fifoPath, std::vector<uint8_t> bytes) : path(fifoPath)
{
    std::signal(SIGPIPE, SIG_IGN);
    unlink(path.c_str());
    if (mkfifo(path.c_str(), 0600) != 0)
        return;
    writer = std::thread(Feed, path, std::move(bytes), &finished);
    made = 1;
}

FifoFeed::~FifoFeed()
{
    if (made) {
        // Become a reader, so a writer still waiting to open (or still writing) can finish,
        // and drain what it writes until it is done.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        char sink[65536];
        while (!finished) {
            if (fd < 0 || read(fd, sink, sizeof sink) <= 0)
                usleep(1000);
        }
        writer.join();
        if (fd >= 0)
            close(fd);
    }
    unlink(path.c_str());
}
