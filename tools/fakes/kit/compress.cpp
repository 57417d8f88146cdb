/*
 * Compresses a whole byte string in one call, as gzip, zlib or Brotli, and throws
 * std::runtime_error when the library reports failure. The gzip and zlib forms share one routine
 * and differ only in the window bits they pass.
 */
#include "tools/fakes/kit/compress.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>

namespace zl::fakes {
namespace {

// window_bits 15 + 16 makes a gzip wrapper, plain 15 a zlib one.
std::string zlib_compress(std::string_view data, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
    // any result but Z_STREAM_END is an error.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Released before the result is checked, so the throw does not leak the stream's state.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

}  // namespace

std::string gzip_bytes(std::string_view data) {
    return zlib_compress(data, 15 + 16);
}

std::string deflate_bytes(std::string_view data) {
    return zlib_compress(data, 15);
}

std::string brotli_bytes(std::string_view data) {
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    // Brotli returns 0 when the bound would overflow size_t.
    if (size == 0) size = data.size() + 64;
    std::string out(size, '\0');
    // size goes in as the buffer's capacity and comes back as the compressed length.
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("brotli");
    }
    out.resize(size);
    return out;
}

}  // namespace zl::fakes
