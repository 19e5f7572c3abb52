#pragma once
// Packages made by real archivers from a tree on disk: Info-ZIP's zip (with the options a test
// names: "-y" keeps links as links, "-fz" writes zip64 records, "-Z bzip2" another method) and
// Python's zipfile with every entry forced to zip64. Entries are written in the order given.

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Packs `names` (relative to `tree`) into a new `archive` with zip and `options`; throws when
// zip fails.
void infoZip(const std::filesystem::path& tree, const std::filesystem::path& archive,
             const std::vector<std::string>& options, const std::vector<std::string>& names);

// Packs the regular files `names` of `tree` into a new `archive` with Python's zipfile,
// deflated, each with force_zip64; throws when Python fails.
void pythonZip64(const std::filesystem::path& tree, const std::filesystem::path& archive,
                 const std::vector<std::string>& names);

// Packs the regular files `names` of `tree` into a new `archive` as a streaming writer does:
// deflated, each followed by a data descriptor, and each central record holding 0xFFFFFFFF for
// both sizes, the real ones only in its zip64 extra field; zip64 end records. Throws when Python
// fails.
void pythonStreamedZip64(const std::filesystem::path& tree, const std::filesystem::path& archive,
                         const std::vector<std::string>& names);

// Writes `count` stored files of `content` into a new `archive` with Python's zipfile, a
// thousand to a folder ("f0/0.txt" to "f0/999.txt", "f1/0.txt", ...): more entries than minizip's
// writer can put in a valid archive. The first `forks` of them lie below "__MACOSX/" (resource
// forks, which unpacking reads but skips). Throws when Python fails.
void pythonZipOfManyFiles(const std::filesystem::path& archive, int count, const std::string& content,
                          int forks = 0);

} // namespace testsupport
