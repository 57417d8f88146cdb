/*
 * Downloads a sales export and extracts the first file from its ZIP archive in memory. The reader
 * works from the back: it finds the end record, follows it to the central directory entry, then to
 * the local header and the packed bytes. Each offset is checked against the archive before use,
 * and each fault in the archive gives the same error. The result owns its strings, so the archive
 * can be released afterwards.
 */
#include "zuvelo/export_zip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/http_types.hpp"
#include "core/text.hpp"
#include "zuvelo/pipeline.hpp"

namespace zl::market {

namespace {

constexpr std::size_t end_record_size = 22;
// ZIP signatures in the form field() returns them: the bytes 50 4B 05 06 read as 0x06054B50.
constexpr std::uint32_t end_signature = 0x06054B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t local_signature = 0x04034B50;

// Little-endian field of `width` bytes at `at`; nothing when it does not fit.
std::optional<std::uint64_t> field(std::string_view bytes, std::uint64_t at, unsigned width) {
    // The first test keeps the subtraction in the second from wrapping around. Offsets come from
    // the archive itself and may point anywhere.
    if (at > bytes.size() || bytes.size() - at < width) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        // The cast to unsigned char prevents bytes from 0x80 up from being sign-extended over the
        // higher bits.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

MarketError broken() {
    return MarketError::parse(std::string(broken_export_text));
}

std::string decode_name(std::string_view raw) {
    std::string out;
    std::size_t pos = 0;
    while (pos < raw.size()) core::append_utf8(out, core::next_scalar(raw, pos));
    return out;
}

// Keeps only the part after the last slash or backslash, so "out/sales.csv" becomes "sales.csv"
// and no folder survives. A name ending in a separator, or one starting with a dot such as "..",
// is replaced by the fixed name.
std::string entry_file_name(const std::string& full) {
    const auto cut = full.find_last_of("/\\");
    std::string last = cut == std::string::npos ? full : full.substr(cut + 1);
    if (last.empty() || last.front() == '.') return "zuvelo_sales.csv";
    return last;
}

// Raw deflate of exactly `expected` bytes. Output is bounded while inflating: one byte
// past the declared size is already a fault, so a hostile stream cannot grow memory.
std::optional<std::string> inflate_raw(std::string_view input, std::size_t expected) {
    z_stream stream{};
    // Negative window bits select raw deflate, because ZIP entries carry no zlib header or
    // checksum trailer.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    std::string out;
    out.reserve(expected);
    std::size_t fed = 0;
    char buffer[64 * 1024];
    int status = Z_OK;
    bool ok = false;
    while (true) {
        if (stream.avail_in == 0 && fed < input.size()) {
            // zlib counts input in a uInt, which can be narrower than size_t, so large input is
            // fed in pieces of at most 1 GiB.
            const std::size_t piece = std::min<std::size_t>(input.size() - fed, 1u << 30);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        // Never zero, since the loop ends once the output exceeds the expected size. With 10 bytes
        // expected and 10 written there is room for 1 more, and filling it proves the stream too
        // long.
        const std::size_t room = std::min(sizeof buffer, expected + 1 - out.size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, room - stream.avail_out);
        if (out.size() > expected) break;
        if (status == Z_STREAM_END) {
            // A stream that ends early is refused as well; the size must match exactly.
            ok = out.size() == expected;
            break;
        }
        // Z_BUF_ERROR only means no progress was possible in this call, so it is not treated as
        // fatal.
        if (status != Z_OK && status != Z_BUF_ERROR) break;
        // Input used up before the final block: the entry was cut.
        if (stream.avail_in == 0 && fed >= input.size() && stream.avail_out != 0) break;
    }
    inflateEnd(&stream);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace

core::Result<SalesExportFile, MarketError> read_sales_export(std::string_view archive,
                                                             std::size_t cap) {
    const std::size_t length = archive.size();
    if (length < end_record_size) return broken();
    std::optional<std::size_t> end;
    // Searches backwards because a comment of variable length may follow the end record. For a
    // 22-byte archive the only position tried is 0.
    for (std::size_t p = length - end_record_size + 1; p-- > 0;) {
        if (field(archive, p, 4) == end_signature) {
            end = p;
            break;
        }
    }
    if (!end) return broken();
    const auto c = field(archive, *end + 16, 4);
    if (!c || field(archive, *c, 4) != central_signature) return broken();
    const auto method = field(archive, *c + 10, 2);
    // Sizes come from the central directory, as a local header may hold zeros when the archive was
    // written as a stream.
    const auto packed = field(archive, *c + 20, 4);
    const auto unpacked = field(archive, *c + 24, 4);
    const auto name_length = field(archive, *c + 28, 2);
    const auto h = field(archive, *c + 42, 4);
    if (!method || !packed || !unpacked || !name_length || !h) return broken();
    if (*c + 46 + *name_length > length) return broken();
    const std::string name = decode_name(archive.substr(*c + 46, *name_length));

    // Checked before inflating, because inflate_raw reserves the declared size up front.
    if (*unpacked > cap || field(archive, *h, 4) != local_signature) return broken();
    const auto local_name = field(archive, *h + 26, 2);
    // The extra field's length is read from the local header since it can differ from the central
    // one.
    const auto local_extra = field(archive, *h + 28, 2);
    if (!local_name || !local_extra) return broken();
    // The data follows the 30-byte fixed header, the name and the extra field: at offset 0 with a
    // 9-byte name and no extra it starts at 39.
    const std::uint64_t d = *h + 30 + *local_name + *local_extra;
    if (d > length || length - d < *packed) return broken();
    const std::string_view stored = archive.substr(d, *packed);

    SalesExportFile file;
    file.name = entry_file_name(name);
    if (*method == 0) {
        // A stored entry is its own size; a mismatch means a cut or doctored entry.
        if (*packed != *unpacked) return broken();
        file.data.assign(stored);
    } else if (*method == 8) {
        auto data = inflate_raw(stored, *unpacked);
        if (!data) return broken();
        file.data = std::move(*data);
    } else {
        return broken();
    }
    return file;
}

core::Task<core::Result<SalesExportFile, MarketError>> download_sales_export(
    MarketClient client, std::string export_id) {
    std::string path = "exports/download?" + core::encode_form({{"id", std::move(export_id)}});
    // This limit bounds the packed download; the unpacked size is bounded separately by the
    // reader's default cap.
    auto sending = send_get(client, std::move(path), max_export_bytes);
    auto answer = co_await std::move(sending);
    if (!answer) co_return std::move(answer).error();
    co_return read_sales_export(answer->body);
}

}  // namespace zl::market
