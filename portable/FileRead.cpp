/*
 * Opens the path without blocking, then uses fstat on that same descriptor to check that it is a
 * regular file within the bound, and reads it in blocks, stopping if it grows past the bound.
 * `outcome` starts as `failed`, so any return that does not set it reports failure. `bytes` is
 * left empty unless the outcome is `read`.
 */
#include "portable/FileRead.h"

#include "portable/DescriptorIO.h"
#include "portable/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

FileRead FileRead::regularFile(const std::filesystem::path& path, std::uint64_t maxBytes, FinalLink link)
{
    FileRead result;
    // Not blocking: a FIFO opens at once (and is then refused), whether a writer holds it or not.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (link == FinalLink::refused ? O_NOFOLLOW : 0);
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) {
        result.error = errno;
        // With O_NOFOLLOW, ELOOP means the path's own final component is a link, so it is reported
        // as not regular.
        result.outcome = result.error == ENOENT ? Outcome::missing
            : link == FinalLink::refused && result.error == ELOOP ? Outcome::notRegular
                                                                 : Outcome::failed;
        return result;
    }
    struct stat info {};
    // `outcome` keeps its default `failed` here.
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.outcome = Outcome::notRegular;
        return result;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        result.outcome = Outcome::tooLarge;
        return result;
    }
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    // The file may grow while it is read: never past the bound.
    bool grew = false;
    const bool read = readBlocks(fd.get(), [&](std::string_view block) {
        // `bytes` never exceeds maxBytes, so the subtraction cannot wrap. For example, with
        // maxBytes 10, 8 bytes already read and a 3-byte block, 3 > 2 stops the read.
        grew = block.size() > maxBytes - result.bytes.size();
        if (!grew)
            result.bytes += block;
        return !grew;
    });
    if (grew) {
        result.bytes.clear();
        result.outcome = Outcome::tooLarge;
    } else if (!read) {
        result.error = errno;
        result.bytes.clear();
    } else {
        result.outcome = Outcome::read;
    }
    return result;
}

} // namespace platform
