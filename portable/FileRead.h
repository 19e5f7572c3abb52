#pragma once
// A whole regular file read with a bound on its size. What is no regular file (a FIFO, a
// device, a folder) is not read and never blocks the reader; a link in the file's own place
// is followed or refused, as the caller says. Safe from any thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

// Whether a link that stands in the file's own place (not in a folder above it) is followed.
enum class FinalLink { followed, refused };

struct FileRead {
    enum class Outcome {
        read,        // `bytes` holds the whole file
        missing,     // nothing by that name
        notRegular,  // a FIFO, a device, a folder, or a refused link: not read
        tooLarge,    // longer than the bound: not read (or read no further than it)
        failed,      // opening or reading failed (`error`: EACCES, EIO, EMFILE, …); nothing known of it
    };

    Outcome outcome = Outcome::failed;
    int error = 0;
    std::string bytes;

    // Reads `path` when it is a regular file of at most `maxBytes` bytes.
    static FileRead regularFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                FinalLink link = FinalLink::followed);
};

} // namespace platform
