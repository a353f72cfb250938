// Feeds arbitrary bytes to the image reader: it must report or decode, never crash,
// hang or leak. Build with clang (see fuzz/CMakeLists.txt) and run with a corpus:
//   build-fuzz/bin/read_image_fuzz -close_fd_mask=2 -max_total_time=300 engine/testdata
// (-close_fd_mask=2 silences the reader's diagnostics.)
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = memfd_create("read_image_fuzz", 0);
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    // A small size limit keeps the fuzzer on the parsers rather than on huge allocations.
    read_image_file(path, [](const ImageHeader& h) {
        return static_cast<long long>(h.rows) * h.cols * h.bands <= 4 * 1024 * 1024;
    });
    return 0;
}
