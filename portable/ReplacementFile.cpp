/*
 * Carries a temporary file from its creation to either a rename onto its target name or its
 * removal. The constructor takes the descriptors. commit() closes the file and renames it.
 * discard() unlinks a temporary file not yet committed; the destructor and move assignment run it.
 * An empty file_ marks both ends: once commit() has released it, discard() returns at once.
 */
#include "portable/ReplacementFile.h"

#include "portable/FileTree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace platform {

ReplacementFile::ReplacementFile(UniqueFd folder, std::string name, std::string temporaryName, UniqueFd file,
                                 UniqueFd temporaryFolder, bool replacesFolder)
    : folder_(std::move(folder)), temporaryFolder_(std::move(temporaryFolder)), name_(std::move(name)),
      temporaryName_(std::move(temporaryName)), file_(std::move(file)), replacesFolder_(replacesFolder)
{
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept
{
    if (this != &other) {
        // The file this object held is dropped first, so taking over other's does not leave it
        // behind under its temporary name.
        discard();
        folder_ = std::move(other.folder_);
        temporaryFolder_ = std::move(other.temporaryFolder_);
        name_ = std::move(other.name_);
        temporaryName_ = std::move(other.temporaryName_);
        file_ = std::move(other.file_);
        replacesFolder_ = other.replacesFolder_;
    }
    return *this;
}

ReplacementFile::~ReplacementFile()
{
    discard();
}

std::error_code ReplacementFile::commit()
{
    if (!file_)
        return std::make_error_code(std::errc::bad_file_descriptor);
    std::error_code error;
    // release() empties file_ before the close. Whatever close reports, a second commit() gets
    // bad_file_descriptor and discard() touches nothing.
    if (::close(file_.release()) != 0)
        error = {errno, std::generic_category()};
    else if (::renameat(temporaryFolder(), temporaryName_.c_str(), folder_.get(), name_.c_str()) != 0)
        error = {errno, std::generic_category()};
    // A file takes no folder's place by a rename: the folder goes first.
    if (replacesFolder_ && (error == std::errc::is_a_directory || error == std::errc::directory_not_empty)) {
        error = removeTreeAt(folder_.get(), name_);
        if (!error && ::renameat(temporaryFolder(), temporaryName_.c_str(), folder_.get(), name_.c_str()) != 0)
            error = {errno, std::generic_category()};
    }
    // Any failure removes the temporary name, including one of the close or the folder's removal.
    if (error)
        ::unlinkat(temporaryFolder(), temporaryName_.c_str(), 0);
    // Only the folders are let go here, since file_ is empty already.
    folder_.reset();
    temporaryFolder_.reset();
    return error;
}

void ReplacementFile::discard()
{
    if (!file_)
        return;
    file_.reset();
    ::unlinkat(temporaryFolder(), temporaryName_.c_str(), 0);
    folder_.reset();
    temporaryFolder_.reset();
}

} // namespace platform
