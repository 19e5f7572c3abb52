// The file a download task streams into: each reply starts it afresh, whether or not an earlier
// reply wrote into it, and it takes no writes once closed.

#include "portable/DownloadFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class DownloadFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("download-file-test-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
};

} // namespace

// The first reply's body lands in the new file as it was written, and counts.
TEST_F(DownloadFileTest, theFirstReplyFillsTheNewFile)
{
    auto file = platform::DownloadFile::create(folder_);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->startReply(11, true));
    ASSERT_TRUE(file->write("the "));
    ASSERT_TRUE(file->write("package"));
    file->close();
    EXPECT_EQ("the package", contents(file->path()));
    EXPECT_EQ(11, file->written());
    EXPECT_EQ(11, file->expected());
}

// A redirect's body is written, then the target's reply begins: the file holds the target's body
// only, from its first byte.
TEST_F(DownloadFileTest, aLaterReplyReplacesWhatAnEarlierOneWrote)
{
    auto file = platform::DownloadFile::create(folder_);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->startReply(-1, false));
    ASSERT_TRUE(file->write("a redirect's longer body"));
    ASSERT_TRUE(file->startReply(6, true));
    ASSERT_TRUE(file->write("target"));
    file->close();
    EXPECT_EQ("target", contents(file->path()));
    EXPECT_EQ(6, file->written());
}

// Replies without a body (a redirect answered by headers only) followed by one with a body, and
// a reply with an empty piece: nothing of the earlier ones stays.
TEST_F(DownloadFileTest, repliesWithoutBodiesLeaveTheFileEmpty)
{
    auto file = platform::DownloadFile::create(folder_);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->startReply(-1, false));
    ASSERT_TRUE(file->startReply(-1, false));
    ASSERT_TRUE(file->write(""));
    ASSERT_TRUE(file->startReply(4, true));
    ASSERT_TRUE(file->write("body"));
    ASSERT_TRUE(file->startReply(4, true));
    EXPECT_EQ(0, file->written());
    ASSERT_TRUE(file->write("next"));
    file->close();
    EXPECT_EQ("next", contents(file->path()));
}

// Once closed, the file takes no write and no new reply; remove() deletes it.
TEST_F(DownloadFileTest, aClosedFileTakesNoMoreAndRemoveDeletesIt)
{
    auto file = platform::DownloadFile::create(folder_);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->startReply(-1, true));
    ASSERT_TRUE(file->write("kept"));
    file->close();
    EXPECT_FALSE(file->write("more"));
    EXPECT_FALSE(file->startReply(-1, true));
    EXPECT_EQ("kept", contents(file->path()));
    file->remove();
    EXPECT_FALSE(fs::exists(file->path()));
}
