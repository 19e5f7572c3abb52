#pragma once
// A new file being written to take the place of an entry of a folder. It is written under a
// temporary name in the same folder (or in the scratch folder of its tree, on the same file
// system: portable/ScratchFolders.h) and takes the entry's name in one rename when committed,
// so until the new file is complete the old entry stays whole, and a hard link of the old file
// is never written. Dropped without commit, the temporary file goes and the entry stays as it
// was.
//
// Made by ContainedPath::createFile. Movable, not copyable; one thread at a time.

#include "portable/UniqueFd.h"

#include <string>
#include <system_error>

namespace platform {

class ReplacementFile {
public:
    ReplacementFile() = default;
    // `folder` holds the temporary file `temporaryName`, open for writing as `file`, that is to
    // become `name`; or `temporaryFolder` holds it, when given. In place of a folder there too when
    // `replacesFolder`.
    ReplacementFile(UniqueFd folder, std::string name, std::string temporaryName, UniqueFd file,
                    UniqueFd temporaryFolder = {}, bool replacesFolder = false);
    ReplacementFile(ReplacementFile&& other) noexcept = default;
    ReplacementFile& operator=(ReplacementFile&& other) noexcept;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    explicit operator bool() const { return static_cast<bool>(file_); }
    // The descriptor to write to; stays this object's.
    int get() const { return file_.get(); }

    // Closes the file and renames it over the entry (a folder there removed first, where it
    // replaces folders). On failure the temporary file is gone and the entry is as it was, but
    // for a folder that went; the error of the close, the removal or the rename comes back.
    std::error_code commit();

private:
    void discard();
    // The folder that holds the temporary file.
    int temporaryFolder() const { return temporaryFolder_ ? temporaryFolder_.get() : folder_.get(); }

    UniqueFd folder_;
    UniqueFd temporaryFolder_;
    std::string name_;
    std::string temporaryName_;
    UniqueFd file_;
    bool replacesFolder_ = false;
};

} // namespace platform
