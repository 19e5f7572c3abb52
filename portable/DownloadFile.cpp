#include "portable/DownloadFile.h"

#include "portable/DescriptorIO.h"

#include <fcntl.h>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform {

std::shared_ptr<DownloadFile> DownloadFile::create(const std::filesystem::path& folder)
{
    return std::shared_ptr<DownloadFile>(new DownloadFile(folder));
}

DownloadFile::DownloadFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

DownloadFile::~DownloadFile()
{
    remove();
}

bool DownloadFile::makeLocked()
{
    made_ = true;
    std::error_code error;
    // temp_directory_path() looks at the folder on disk: here, never on the caller's thread.
    const auto parent = folder_.empty() ? std::filesystem::temp_directory_path(error) : folder_;
    std::string name = (parent / "webcontainer-download-XXXXXX").string();
    const int descriptor = error ? -1 : ::mkostemp(name.data(), O_CLOEXEC);
    if (descriptor < 0) {
        makeFailed_ = true;
        return false;
    }
    path_ = std::move(name);
    descriptor_ = descriptor;
    return true;
}

bool DownloadFile::startReply(std::int64_t expectedLength, bool counted)
{
    std::lock_guard lock(mutex_);
    if (closed_ || (!made_ && !makeLocked()) || descriptor_ < 0)
        return false;
    // A file that holds nothing yet (the first reply's) is left alone: emptying a file marks it,
    // on ext4, as a file being replaced, and its close() then pushes all it holds towards the
    // disk and waits for that to be under way, which for a 25 MB package means tens of
    // milliseconds (hundreds behind other writes).
    if (holdsBytes_ && (::ftruncate(descriptor_, 0) != 0 || ::lseek(descriptor_, 0, SEEK_SET) != 0))
        return false;
    holdsBytes_ = false;
    counted_ = counted;
    written_ = 0;
    expected_ = counted ? expectedLength : -1;
    return true;
}

bool DownloadFile::write(std::string_view piece)
{
    {
        std::lock_guard lock(mutex_);
        if (descriptor_ < 0)
            return false;
        // Set before the write: one that fails may have written part of the piece.
        holdsBytes_ = holdsBytes_ || !piece.empty();
        if (!writeAll(descriptor_, piece))
            return false;
        if (!counted_)
            return true;
        written_ += static_cast<std::int64_t>(piece.size());
    }
    if (onProgress)
        onProgress();
    return true;
}

void DownloadFile::close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

void DownloadFile::remove()
{
    close();
    std::filesystem::path path;
    {
        std::lock_guard lock(mutex_);
        if (gone_)
            return;
        gone_ = true;
        path = path_;
    }
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove(path, ignored);
}

void DownloadFile::release()
{
    close();
    std::lock_guard lock(mutex_);
    gone_ = true;
}

std::filesystem::path DownloadFile::path() const
{
    std::lock_guard lock(mutex_);
    return path_;
}

bool DownloadFile::couldNotBeMade() const
{
    std::lock_guard lock(mutex_);
    return makeFailed_;
}

} // namespace platform
