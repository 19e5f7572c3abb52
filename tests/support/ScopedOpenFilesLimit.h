#pragma once
// Holds this process to `count` open descriptors while it lives, as a desktop session's soft
// limit does: the soft limit of RLIMIT_NOFILE, put back as it was afterwards.

#include <sys/resource.h>

namespace testsupport {

class ScopedOpenFilesLimit {
public:
    explicit ScopedOpenFilesLimit(rlim_t count)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = count < saved_.rlim_max ? count : saved_.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~ScopedOpenFilesLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    ScopedOpenFilesLimit(const ScopedOpenFilesLimit&) = delete;
    ScopedOpenFilesLimit& operator=(const ScopedOpenFilesLimit&) = delete;

private:
    rlimit saved_{};
};

} // namespace testsupport
