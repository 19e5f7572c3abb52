// The import of a package's property list into the settings, on any bytes a package may hold:
// it never crashes, it takes the file exactly when it is a dictionary list (the settings, emptied
// for each input, keep the texts of any list an input can unfold to), every text entry is then
// a stored setting of the same value, and every list the parser accepts is written back (binary,
// and XML for an XML list) into a list that reads back the same. Bytes the bounds check lets through never make the property-list library build a tree
// deeper than the bound, or one that unfolds past the byte bound.

#include "app/CompositionRoot.h"
#include "base/Config.h"
#include "base/SettingsImport.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzHome.h"
#include "portable/Bundle.h"
#include "portable/Dispatch.h"
#include "portable/PlistSerialization.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path importFile;

// What the tree the library built holds: its levels (the root is the first) and the bytes of
// its texts and data, each copy counted. Recursive: the fuzzer's inputs are too short to nest
// deep enough to matter.
struct Tree {
    std::size_t levels = 0;
    std::uint64_t bytes = 0;
};

Tree measure(plist_t node)
{
    Tree tree;
    std::size_t below = 0;
    const auto add = [&](plist_t item) {
        const Tree member = measure(item);
        below = std::max(below, member.levels);
        tree.bytes += member.bytes;
    };
    switch (plist_get_node_type(node)) {
    case PLIST_ARRAY:
        for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
            add(plist_array_get_item(node, i));
        break;
    case PLIST_DICT: {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        for (;;) {
            // No key asked for: reading a key that holds a NUL aborts inside the library.
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, nullptr, &item);
            if (!item)
                break;
            add(item);
        }
        std::free(iter);
        break;
    }
    case PLIST_STRING: {
        std::uint64_t length = 0;
        plist_get_string_ptr(node, &length);
        tree.bytes += length;
        break;
    }
    case PLIST_DATA: {
        char* data = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        std::free(data);
        tree.bytes += length;
        break;
    }
    default:
        break;
    }
    tree.levels = below + 1;
    return tree;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path home = makeFuzzHome();
    platform::setMainThread();
    platform::Bundle::setMainForTesting(WEBCONTAINER_FUZZ_BUNDLE_DIR);
    if (CompositionRoot::build())
        std::abort();
    importFile = home / "info.plist";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (platform::plistWithinBounds(bytes)) {
        plist_t tree = nullptr;
        plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &tree);
        if (tree) {
            const Tree built = measure(tree);
            FUZZ_CHECK(built.levels <= platform::kPlistMaxDepth);
            FUZZ_CHECK(built.bytes <= platform::kPlistMaxBytes);
        }
        plist_free(tree);
    }
    const auto parsed = platform::plistFromBytes(bytes);
    if (parsed) {
        // A binary list may hold texts that XML can't carry (control characters): it is
        // written back in its own form, an XML list in both.
        using platform::PlistFormat;
        const bool binary = bytes.starts_with("bplist00");
        for (const auto format : binary ? std::vector{PlistFormat::Binary} : std::vector{PlistFormat::Xml, PlistFormat::Binary}) {
            const auto reread = platform::plistFromBytes(platform::plistToBytes(*parsed, format));
            // A real that is NaN is never equal to itself; its text form tells whether it came back.
            const bool same = reread
                && (*reread == *parsed
                    || (parsed->description().find("nan") != std::string::npos
                        && reread->description() == parsed->description()));
            if (!same)
                std::fprintf(stderr, "read: %s\nwritten and read again: %s\n", parsed->description().c_str(),
                             reread ? reread->description().c_str() : "nothing");
            FUZZ_CHECK(same);
        }
    }

    // Each input starts from no stored settings.
    sharedConfig().defaults.removeAll();
    std::ofstream(importFile, std::ios::binary | std::ios::trunc) << bytes;
    const bool imported = readPListToDefaultPref(importFile);
    FUZZ_CHECK(imported == (parsed && parsed->isDict()));
    if (!imported)
        return 0;
    auto& defaults = sharedConfig().defaults;
    for (const auto& [key, value] : *parsed->asDict())
        if (value.isString())
            FUZZ_CHECK(defaults.string(key) == *value.asString());
    return 0;
}
