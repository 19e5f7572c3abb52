/*
 * Makes zip archives for tests with outside programs: Info-ZIP's zip, and Python scripts passed
 * with -c that either use zipfile or write zip64 records by hand. Each builder removes the old
 * archive and makes the archive path absolute, because the program runs in another working
 * directory. It then appends the entry names to argv and hands everything to run. run throws with
 * the program's error text unless the program exits with 0.
 */
#include "tests/support/ZipTools.h"

#include <glib.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {
namespace {

// Runs `argv` (its program looked up on PATH) in `folder`; throws unless it exits with 0.
void run(const fs::path& folder, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    gchar* err = nullptr;
    gint status = -1;
    GError* error = nullptr;
    // G_SPAWN_SEARCH_PATH finds zip or python3 on PATH. folder becomes the working directory, so
    // relative names resolve in the tree. Standard output is not captured; only standard error is
    // kept, for the message.
    const bool spawned = g_spawn_sync(folder.c_str(), args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                      nullptr, &err, &status, &error);
    // A spawn failure's GError message comes before the program's standard error; a death by
    // signal or a nonzero exit throws as well.
    std::string reason = error ? error->message : (err ? err : "");
    g_clear_error(&error);
    g_free(err);
    if (!spawned || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv.front() + " failed: " + reason);
}

} // namespace

void infoZip(const fs::path& tree, const fs::path& archive, const std::vector<std::string>& options,
             const std::vector<std::string>& names)
{
    // Removed first because zip adds to an existing archive instead of replacing it.
    fs::remove(archive);
    // -q silences progress output and -X leaves out extra file attributes; the test's options come
    // before the archive name.
    std::vector<std::string> argv = {"zip", "-q", "-X"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(fs::absolute(archive).string());
    argv.insert(argv.end(), names.begin(), names.end());
    run(tree, argv);
}

void pythonZip64(const fs::path& tree, const fs::path& archive, const std::vector<std::string>& names)
{
    fs::remove(archive);
    // The archive is sys.argv[1] and the names follow it; force_zip64 gives every entry zip64
    // fields, however small it is.
    std::vector<std::string> argv = {"python3", "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    for name in sys.argv[2:]:\n"
                                     "        with open(name, 'rb') as f, z.open(name, 'w', force_zip64=True) as out:\n"
                                     "            out.write(f.read())\n",
                                     fs::absolute(archive).string()};
    argv.insert(argv.end(), names.begin(), names.end());
    run(tree, argv);
}

void pythonStreamedZip64(const fs::path& tree, const fs::path& archive, const std::vector<std::string>& names)
{
    fs::remove(archive);
    // The script writes raw deflate (window bits -15, with no zlib header) and notes each local
    // header's offset. It writes the central records after all the data, followed by the zip64 end
    // record, its locator and a classic end record that points at the same directory.
    std::vector<std::string> argv = {
        "python3", "-c",
        "import struct, sys, zlib\n"
        "out = open(sys.argv[1], 'wb')\n"
        "records = []\n"
        "for name in sys.argv[2:]:\n"
        "    data = open(name, 'rb').read()\n"
        "    packer = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "    packed = packer.compress(data) + packer.flush()\n"
        "    crc = zlib.crc32(data)\n"
        "    offset = out.tell()\n"
        "    encoded = name.encode()\n"
        // The local header knows no size yet: zeros in its zip64 extra field, the sizes after
        // the data.
        "    extra = struct.pack('<HHQQ', 1, 16, 0, 0)\n"
        "    out.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 8, 8, 0, 33, 0, 0xFFFFFFFF, 0xFFFFFFFF,\n"
        "                          len(encoded), len(extra)) + encoded + extra)\n"
        "    out.write(packed)\n"
        "    out.write(struct.pack('<IIQQ', 0x08074b50, crc, len(packed), len(data)))\n"
        "    extra = struct.pack('<HHQQ', 1, 16, len(data), len(packed))\n"
        "    records.append(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 0x031E, 45, 8, 8, 0, 33, crc,\n"
        "                               0xFFFFFFFF, 0xFFFFFFFF, len(encoded), len(extra), 0, 0, 0,\n"
        "                               0o100644 << 16, offset) + encoded + extra)\n"
        "start = out.tell()\n"
        "for record in records:\n"
        "    out.write(record)\n"
        "size = out.tell() - start\n"
        "end = out.tell()\n"
        "count = len(records)\n"
        "out.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, count, count, size, start))\n"
        "out.write(struct.pack('<IIQI', 0x07064b50, 0, end, 1))\n"
        "out.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, size, start, 0))\n",
        fs::absolute(archive).string()};
    argv.insert(argv.end(), names.begin(), names.end());
    run(tree, argv);
}

void pythonZipOfManyFiles(const fs::path& archive, int count, const std::string& content, int forks)
{
    fs::remove(archive);
    // Runs in the current folder, since the archive path is absolute and the content comes from
    // argv rather than from files. For i = 1234 the name is "f1/234.txt"; entries with i below
    // forks get the "__MACOSX/" prefix.
    run(fs::current_path(), {"python3", "-c",
                             // Built in memory: a file's seeks between entries double the time.
                             "import io, sys, zipfile\n"
                             "packed = io.BytesIO()\n"
                             "with zipfile.ZipFile(packed, 'w', zipfile.ZIP_STORED) as z:\n"
                             "    for i in range(int(sys.argv[2])):\n"
                             "        name = 'f%d/%d.txt' % (i // 1000, i % 1000)\n"
                             "        if i < int(sys.argv[4]):\n"
                             "            name = '__MACOSX/' + name\n"
                             "        z.writestr(zipfile.ZipInfo(name), sys.argv[3])\n"
                             "open(sys.argv[1], 'wb').write(packed.getvalue())\n",
                             fs::absolute(archive).string(), std::to_string(count), content, std::to_string(forks)});
}

} // namespace testsupport
