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

} // namespace testsupport
