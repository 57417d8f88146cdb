/*
 * Tests the lookup, decompression and serving of the interface files built into the program.
 * TestTable compresses a few given files and lays them out as a perfect-hash table, on which the
 * first tests check find and read_embedded_file. The serving tests bypass the table: they hand
 * serve_interface_file a small reader over a map, so that fallbacks and content types are checked
 * alone. The last test turns to the real embedded table and ties its script hashes to the bytes of
 * its scripts, because a browser refuses a script whose hash the policy does not match.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/bridge/asset_table.hpp"
#include "desktop/bridge/embedded_ui.hpp"

namespace zl::app {
namespace {

// Compresses in one call. The size goes in as the buffer's capacity and comes back as the number
// of bytes written, so the final resize cuts off the unused tail.
std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table laid out the way the build step lays out the real one.
struct TestTable {
    // Keys and originals are filled completely before hashing, so index i means the same file in
    // keys, originals and slot_of_key. The map guarantees that no path occurs twice, which a
    // perfect hash needs.
    explicit TestTable(const std::map<std::string, std::string>& contents) {
        for (const auto& [path, bytes] : contents) {
            keys.push_back(path);
            originals.push_back(bytes);
        }
        auto layout = build_phf(keys);
        EXPECT_TRUE(layout.has_value());
        displacements = layout->displacements;
        // One slot per key with no spares: the hash has to send n keys to n different slots, or
        // one file would overwrite another.
        slots.resize(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string packed = brotli(originals[i]);
            // The blob's size before the append is this file's offset. If the first stream takes
            // 30 bytes, it gets offset 0 and the second gets offset 30. Streams lie in key order,
            // while their slots lie in hash order.
            slots[layout->slot_of_key[i]] =
                EmbeddedFile{keys[i], std::uint32_t(blob.size()), std::uint32_t(packed.size()),
                             std::uint32_t(originals[i].size())};
            blob += packed;
        }
        table.seed = layout->seed;
        table.displacements = displacements;
        table.files = slots;
        // Taken after the loop because each append may move the blob's buffer. For the same reason
        // the blob may later be changed in place but must not grow, and a copied TestTable would
        // still point at the first one's bytes.
        table.blob = reinterpret_cast<const unsigned char*>(blob.data());
    }
    std::vector<std::string> keys;
    std::vector<std::string> originals;
    std::vector<std::uint32_t> displacements;
    std::vector<EmbeddedFile> slots;
    std::string blob;
    AssetTable table;
};

// With 900 keys the displacements have real collisions to resolve, which a handful of files might
// never cause.
TEST(ShellAssets, PerfectHashFindsEveryPathAndNothingElse) {
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 900; ++i) {
        contents["/assets/module-" + std::to_string(i) + ".js"] =
            "export default " + std::to_string(i) + ";";
    }
    TestTable built(contents);
    for (const auto& [path, bytes] : contents) {
        const EmbeddedFile* file = built.table.find(path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(file->path, path);
        EXPECT_EQ(read_embedded_file(built.table, path), bytes);
    }
    // A perfect hash gives some slot for unknown strings too, so a miss shows only when the stored
    // path is compared. These are near misses: one past the last number (0 to 899 exist), a
    // cut-off name, an empty path, a missing leading slash and a different case.
    for (const char* absent : {"/assets/module-900.js", "/assets/module-1.j", "", "/",
                               "assets/module-1.js", "/ASSETS/module-1.js"}) {
        EXPECT_EQ(built.table.find(absent), nullptr) << absent;
    }
    // A table that was given no files has no slot to look in, and the lookup must still answer
    // with null.
    EXPECT_EQ(AssetTable{}.find("/index.html"), nullptr);
}

TEST(ShellAssets, DamagedStreamReadsAsMissing) {
    TestTable built({{"/index.html", std::string(2000, 'a')}});
    // This file is the blob's whole content, so both changed bytes belong to its stream. XOR with
    // a nonzero value is sure to change a byte, and the expected answer is nothing at all instead
    // of wrong text.
    built.blob[built.blob.size() / 2] ^= 0x5a;
    built.blob.back() ^= 0x5a;
    EXPECT_EQ(read_embedded_file(built.table, "/index.html"), std::nullopt);
}

TEST(ShellAssets, LookupFallbacksAndContentTypes) {
    // The eight signature bytes of a PNG. The file is stored below as /assets/picture, without an
    // extension, so its type can come from the bytes alone.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
    const std::map<std::string, std::string> files = {
        {"/index.html", "<!doctype html><html></html>"},
        {"/favicon.svg", "<svg/>"},
        {"/guide.html", "<p>guide</p>"},
        {"/about/index.html", "<p>about</p>"},
        {"/assets/index-B4yX_Iuy.js", "export {}"},
        {"/assets/index-CAo0sjyw.css", "body{}"},
        {"/assets/inter-cyrillic-Ab12Cd34.woff2", "wOF2...."},
        {"/assets/icons-Ab12Cd34.ttf", "\x00\x01\x00\x00"},
        {"/assets/login-Ab12Cd34.webm", "\x1a\x45\xdf\xa3"},
        {"/games/steam-8500.webp", "RIFF....WEBPVP8 "},
        {"/assets/picture", png},
    };
    // Stands in for the table: nullopt tells serve_interface_file that a candidate path does not
    // exist and the next one may be tried.
    auto read = [&](std::string_view path) -> std::optional<std::string> {
        auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // Each row gives a request, the file expected to answer it and its type. An exact file comes
    // first, then the .html page or the folder's index.html, with or without a trailing slash.
    // Anything else gets the entry page, so that a route such as /settings/general survives a
    // reload; a missing script gets it too.
    struct Case {
        const char* request;
        const char* served;
        const char* type;
    } cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/lots", "/index.html", "text/html"},
        {"/lots/", "/index.html", "text/html"},
        {"/settings/general", "/index.html", "text/html"},
        {"/guide", "/guide.html", "text/html"},
        {"/about", "/about/index.html", "text/html"},
        {"/about/", "/about/index.html", "text/html"},
        {"/favicon.svg", "/favicon.svg", "image/svg+xml"},
        {"/assets/index-B4yX_Iuy.js", "/assets/index-B4yX_Iuy.js", "text/javascript"},
        {"/assets/index-CAo0sjyw.css", "/assets/index-CAo0sjyw.css", "text/css"},
        {"/assets/inter-cyrillic-Ab12Cd34.woff2", "/assets/inter-cyrillic-Ab12Cd34.woff2",
         "font/woff2"},
        {"/assets/icons-Ab12Cd34.ttf", "/assets/icons-Ab12Cd34.ttf", "font/ttf"},
        {"/assets/login-Ab12Cd34.webm", "/assets/login-Ab12Cd34.webm", "video/webm"},
        {"/games/steam-8500.webp", "/games/steam-8500.webp", "image/webp"},
        {"/assets/picture", "/assets/picture", "image/png"},
        {"/assets/missing.js", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve_interface_file(c.request, read, "policy");
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(served->path, c.served) << c.request;
        EXPECT_EQ(served->content_type, c.type) << c.request;
        EXPECT_EQ(served->body, files.at(c.served)) << c.request;
        // The policy belongs to pages alone; scripts, fonts and images must carry an empty one.
        EXPECT_EQ(served->csp, std::string(c.type) == "text/html" ? "policy" : "") << c.request;
    }

    // Without an entry page there is nothing to fall back to, so an unknown route yields no file,
    // while a file that exists is still served.
    auto no_entry = [&](std::string_view path) -> std::optional<std::string> {
        if (path == "/favicon.svg") return files.at("/favicon.svg");
        return std::nullopt;
    };
    EXPECT_FALSE(serve_interface_file("/lots", no_entry, "policy"));
    EXPECT_TRUE(serve_interface_file("/favicon.svg", no_entry, "policy"));
}

// Explicit lengths keep the bytes after a NUL: the RIFF sample is 16 bytes, and as a plain literal
// it would end after five. The HTML sample starts with spaces and an upper-case DOCTYPE, and
// neither may hide its type.
TEST(ShellAssets, SniffedTypesForUnknownExtensions) {
    struct Case {
        std::string bytes;
        const char* type;
    } cases[] = {
        {std::string("\xff\xd8\xff\xe0", 4), "image/jpeg"},
        {"GIF89a....", "image/gif"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"wOFF....", "font/woff"},
        {"  <!DOCTYPE html><p>", "text/html"},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
        {"plain words", "text/plain"},
        {std::string("\x00\x01\x02", 3), "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_content_type(c.bytes), c.type) << c.bytes;
}

// The policy is compared as a whole, so an added or lost source in any directive fails here. The
// hashes follow 'self' in the order the table gives them.
TEST(ShellAssets, EntryPagePolicyCarriesTheScriptHashesInScriptSrc) {
    const std::string_view hashes[] = {"'sha256-AAAA'", "'sha256-BBBB'"};
    AssetTable table;
    table.script_hashes = hashes;
    EXPECT_EQ(interface_csp(table),
              "base-uri 'self'; connect-src ipc: http://ipc.localhost; default-src 'self'; "
              "font-src 'self' data:; form-action 'none'; frame-src 'none'; "
              "img-src 'self' data: blob: https://zuvelo.com https://static.zuvelo.com "
              "https://cdn.csgo.com https://community.cloudflare.steamstatic.com "
              "https://avatars.cloudflare.steamstatic.com; object-src 'none'; "
              "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; style-src 'self' 'unsafe-inline'");
}

// Builds a policy source from a script's bytes: the 32-byte digest becomes 44 base64 characters,
// and EVP_EncodeBlock adds a NUL that its returned length leaves out, so 64 bytes are enough.
std::string sha256_source(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[64] = {};
    const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), std::size_t(length)) + "'";
}

TEST(ShellAssets, EmbeddedTableServesTheEntryPageAndHashesEveryScript) {
    const AssetTable& table = embedded_asset_table();
    auto index = read_embedded_file(table, "/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(index->find("<div id=\"root\"></div>"), std::string::npos);

    std::vector<std::string> expected;
    for (const EmbeddedFile& file : table.files) {
        // Compares addresses, not contents: looking up a slot's path must lead back to that same
        // slot, which also rules out two slots with one path.
        ASSERT_EQ(table.find(file.path), &file);
        const std::string_view path = file.path;
        if (!path.ends_with(".js")) continue;
        auto bytes = read_embedded_file(table, path);
        ASSERT_TRUE(bytes) << path;
        expected.push_back(sha256_source(*bytes));
    }
    // Without this check a table with no scripts and no hashes would pass, since two empty lists
    // are equal.
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> hashes(table.script_hashes.begin(), table.script_hashes.end());
    // The files come in slot order, which need not be the order of the hashes, so both lists are
    // sorted. Comparing lists and not sets also makes a surplus or repeated hash fail.
    std::sort(expected.begin(), expected.end());
    std::sort(hashes.begin(), hashes.end());
    EXPECT_EQ(hashes, expected);
    EXPECT_EQ(interface_csp(table).find("nonce"), std::string::npos);
}

}  // namespace
}  // namespace zl::app
