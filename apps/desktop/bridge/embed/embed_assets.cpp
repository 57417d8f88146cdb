// Build step: compresses a folder of built interface files with Brotli into one blob and
// writes the C++ table that maps each request path to its bytes in the blob.
//   zl_embed_assets <folder> <out.cpp> <out.bin>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/bridge/asset_table.hpp"

namespace fs = std::filesystem;

namespace {

// The path is the key the perfect hash is built over, and the compressed bytes stay empty until
// the second loop in main fills them.
struct Input {
    std::string path;  // "/assets/x.js"
    std::string bytes;
    std::string compressed;
};

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    // A file that could not be opened leaves the input stream failed without end-of-file, and that
    // is the case caught here. An empty file sets the fail bit on the output stream instead, so it
    // still yields an empty string.
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + file.string());
    return out.str();
}

// Writes only when the content changed, so an unchanged interface rebuilds nothing.
void write_if_changed(const fs::path& file, const std::string& content) {
    std::error_code ec;
    // An error from exists counts as "not there" and leads to a write.
    if (fs::exists(file, ec) && read_file(file) == content) return;
    // The content goes to a neighbour in the same folder and is renamed into place, so the target
    // keeps its old content until the new one is complete.
    const fs::path temp = file.string() + ".tmp";
    {
        // The inner block closes the stream, flushing its buffer, before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, file);
}

// Matches the suffix case-sensitively. The answer merely picks an encoder mode, so a miss can cost
// compression but cannot change the decoded bytes.
bool is_text(const std::string& path) {
    for (const char* ext : {".html", ".js", ".mjs", ".css", ".svg", ".json", ".txt", ".map"}) {
        if (path.ends_with(ext)) return true;
    }
    return false;
}

std::string compress(const Input& input) {
    std::string out(BrotliEncoderMaxCompressedSize(input.bytes.size()) + 64, '\0');
    // Goes in as the capacity of the buffer and comes back as the number of bytes written, which
    // is why the string is resized to it afterwards.
    std::size_t size = out.size();
    const auto mode = is_text(input.path) ? BROTLI_MODE_TEXT
                      : input.path.ends_with(".woff2") || input.path.ends_with(".ttf")
                          ? BROTLI_MODE_FONT
                          : BROTLI_MODE_GENERIC;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, input.bytes.size(),
                               reinterpret_cast<const std::uint8_t*>(input.bytes.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli failed on " + input.path);
    }
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    unsigned char encoded[64] = {};
    // The 32 digest bytes become 11 groups of 4 characters, 44 in all, plus a terminating NUL, so
    // 64 bytes are enough. The returned length leaves out the NUL.
    const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), std::size_t(length)) + "'";
}

// A C++ string literal of plain printable ASCII; other bytes are refused.
std::string cpp_literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned they fail the second. A file name outside ASCII therefore stops the build.
        if (c < 0x20 || c > 0x7e) throw std::runtime_error("unusual character in " + text);
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zl_embed_assets <folder> <out.cpp> <out.bin>\n";
        return 2;
    }
    try {
        // Throws when the folder does not exist, which ends in the catch below with exit code 1; a
        // wrong argument count gives 2.
        const fs::path root = fs::canonical(argv[1]);
        const fs::path out_cpp = argv[2];
        // Made absolute because the path is written into an .incbin directive, and the assembler
        // may run from another working directory.
        const fs::path out_bin = fs::absolute(argv[3]);

        std::vector<Input> inputs;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            // The generic form uses forward slashes on each platform, so assets/x.js under the
            // root becomes the request path "/assets/x.js".
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            inputs.push_back(Input{"/" + relative, read_file(entry.path()), {}});
        }
        // Directory iteration has no specified order. Sorting gives the same input order for the
        // same files, without which write_if_changed could see differences in an unchanged
        // interface.
        std::sort(inputs.begin(), inputs.end(),
                  [](const Input& a, const Input& b) { return a.path < b.path; });

        std::vector<std::string> keys;
        std::string blob;
        std::vector<std::string> hashes;
        for (auto& input : inputs) {
            input.compressed = compress(input);
            // Keys are pushed in the order of the inputs, so index i in the hash layout means
            // inputs[i].
            keys.push_back(input.path);
            if (input.path.ends_with(".js") || input.path.ends_with(".mjs")) {
                // Hashes the uncompressed bytes, because a browser checks the script text as it
                // stands after decoding.
                hashes.push_back(script_hash(input.bytes));
            }
        }
        auto layout = zl::app::build_phf(keys);
        if (!layout) throw std::runtime_error("no perfect hash for these paths");

        // Inverts the layout's key-to-slot map. With slot_of_key {2, 0, 1} this gives by_slot {1,
        // 2, 0}: slot 0 holds input 1. The slots must be a permutation of 0 to n-1 for each entry
        // to be filled.
        std::vector<std::size_t> by_slot(inputs.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) by_slot[layout->slot_of_key[i]] = i;
        std::vector<std::uint32_t> offsets(inputs.size());
        for (std::size_t slot = 0; slot < inputs.size(); ++slot) {
            const Input& input = inputs[by_slot[slot]];
            // Offsets are indexed by input, not by slot, while the blob grows in slot order.
            // Compressed sizes of 10, 20 and 5 in that order give offsets 0, 10 and 30.
            offsets[by_slot[slot]] = std::uint32_t(blob.size());
            blob += input.compressed;
        }
        // The table stores offsets in 32 bits, so a larger blob would have wrapped some of them.
        // Nothing has been written to disk yet at this point.
        if (blob.size() > 0xffffffffu) throw std::runtime_error("interface too large");

        // The path ends up inside a quoted assembler string that itself sits in a C++ literal; a
        // quote, backslash or control character would break one of the two levels.
        for (char c : out_bin.generic_string()) {
            if (c == '"' || c == '\\' || c < 0x20) throw std::runtime_error("unusual build path");
        }
        std::ostringstream cpp;
        // The blob's digest: when only its bytes change, this file changes too and the
        // object that includes the blob is rebuilt.
        cpp << "// Generated by zl_embed_assets from " << root.generic_string() << "\n"
            << "// blob " << script_hash(blob) << "\n"
            << "#include <cstdint>\n#include <string_view>\n\n"
            << "#include \"desktop/bridge/asset_table.hpp\"\n#include "
               "\"desktop/bridge/embedded_ui.hpp\"\n\n"
            << "__asm__(\".section .rodata\\n.balign 16\\n.global zl_embedded_ui_blob\\n"
            << ".hidden zl_embedded_ui_blob\\nzl_embedded_ui_blob:\\n.incbin "
            << "\\\"" << out_bin.generic_string() << "\\\"\\n.byte 0\\n.previous\\n\");\n"
            << "extern \"C\" const unsigned char zl_embedded_ui_blob[];\n\n"
            << "namespace zl::app {\nnamespace {\n\n"
            << "using namespace std::string_view_literals;\n\n"
            << "constexpr std::uint32_t displacements[] = {";
        for (std::size_t i = 0; i < layout->displacements.size(); ++i) {
            cpp << (i % 12 == 0 ? "\n    " : " ") << layout->displacements[i] << "u,";
        }
        cpp << "\n};\n\nconstexpr EmbeddedFile files[] = {\n";
        // Rows follow slot order, so a slot number computed from the hash indexes this array
        // directly.
        for (std::size_t slot = 0; slot < inputs.size(); ++slot) {
            const Input& input = inputs[by_slot[slot]];
            cpp << "    {" << cpp_literal(input.path) << "sv, " << offsets[by_slot[slot]] << "u, "
                << input.compressed.size() << "u, " << input.bytes.size() << "u},\n";
        }
        // C++ has no zero-length arrays, so an empty folder gets a placeholder row; the count
        // written into the table below remains 0 and keeps it out of reach. The script hashes get
        // the same treatment.
        if (inputs.empty()) cpp << "    {\"\"sv, 0u, 0u, 0u},\n";
        cpp << "};\n\nconstexpr std::string_view script_hashes[] = {\n";
        for (const auto& hash : hashes) cpp << "    " << cpp_literal(hash) << "sv,\n";
        if (hashes.empty()) cpp << "    \"\"sv,\n";
        cpp << "};\n\n}  // namespace\n\n"
            << "const AssetTable& embedded_asset_table() {\n"
            << "    static const AssetTable table{" << layout->seed << "u, displacements, "
            << "{files, " << inputs.size() << "u}, zl_embedded_ui_blob, {script_hashes, "
            << hashes.size() << "u}};\n"
            << "    return table;\n}\n\n}  // namespace zl::app\n";

        // The blob goes first, so a newly written table already finds the blob whose digest it
        // names.
        write_if_changed(out_bin, blob);
        write_if_changed(out_cpp, cpp.str());
        std::cout << "zl_embed_assets: " << inputs.size() << " files, " << blob.size()
                  << " bytes compressed\n";
    } catch (const std::exception& error) {
        std::cerr << "zl_embed_assets: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
