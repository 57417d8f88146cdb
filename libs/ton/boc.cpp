/*
 * Parses a serialized bag of cells into linked Cell objects and returns its root. The checksum is
 * compared first, then the header is read, then the cells are read in file order into RawCell
 * records whose references are still indexes. A last pass runs from the final cell to the first,
 * turning indexes into pointers through Cell::make. The pass depends on the rule, enforced while
 * reading, that a reference points to a later cell.
 */
#include "ton/boc.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace zl::ton {
namespace {

constexpr std::array<std::uint8_t, 4> boc_magic = {0xb5, 0xee, 0x9c, 0x72};

// Worked out at compile time: an entry is what eight single-bit steps make of its index, so crc32c
// handles a byte with one lookup. Index 0x80 shifts down to 1 in seven steps, and the eighth
// leaves 0x82F63B78.
constexpr std::array<std::uint32_t, 256> crc32c_table = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
        table[i] = crc;
    }
    return table;
}();

// Reads big-endian numbers of a given width, never past the end.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<std::uint64_t> number(std::size_t width) {
        // The position never passes the end, so the subtraction cannot wrap. Widths above 8 would
        // not fit the 64-bit result.
        if (width > 8 || bytes_.size() - at_ < width) return std::nullopt;
        std::uint64_t value = 0;
        // Bytes 01 02 give 1 * 256 + 2 = 258.
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at_++];
        return value;
    }
    std::optional<std::span<const std::uint8_t>> take(std::size_t count) {
        if (bytes_.size() - at_ < count) return std::nullopt;
        const auto piece = bytes_.subspan(at_, count);
        at_ += count;
        return piece;
    }
    std::size_t position() const { return at_; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// A cell as read, before its children exist. The data is a view into the caller's bytes, and the
// references are indexes into the cell list.
struct RawCell {
    std::span<const std::uint8_t> data;
    std::size_t bit_count = 0;
    std::vector<std::uint64_t> refs;
};

const std::string truncated = "код обрывается";

}  // namespace

std::uint32_t crc32c(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes) crc = (crc >> 8) ^ crc32c_table[(crc ^ b) & 0xFF];
    return crc ^ 0xFFFFFFFFu;
}

core::Result<CellRef, std::string> read_boc(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < boc_magic.size() + 4 ||
        !std::equal(boc_magic.begin(), boc_magic.end(), bytes.begin())) {
        return std::string("не код контракта (нет метки b5ee9c72)");
    }
    const std::uint8_t flags = bytes[4];
    const bool has_index = flags & 0x80;
    const bool has_crc = flags & 0x40;
    const bool has_cache_bits = flags & 0x20;
    const std::size_t ref_size = flags & 0x07;
    if (!has_crc) return std::string("у кода нет контрольной суммы CRC-32C");
    if (has_cache_bits || (flags & 0x18) != 0 || ref_size == 0 || ref_size > 4) {
        return std::string("неизвестный формат кода");
    }
    const auto body = bytes.first(bytes.size() - 4);
    const auto tail = bytes.last(4);
    // The trailer is little-endian, unlike the header numbers and references, which Reader takes
    // as big-endian.
    const std::uint32_t stored =
        static_cast<std::uint32_t>(tail[0]) | (static_cast<std::uint32_t>(tail[1]) << 8) |
        (static_cast<std::uint32_t>(tail[2]) << 16) | (static_cast<std::uint32_t>(tail[3]) << 24);
    if (crc32c(body) != stored) return std::string("код повреждён: не сходится CRC-32C");

    Reader in(body.subspan(5));
    const auto offset_size = in.number(1);
    if (!offset_size || *offset_size == 0 || *offset_size > 8) {
        return std::string("неизвестный формат кода");
    }
    // These reads must keep this order, as each one moves the position. The counts and the root
    // index are ref_size bytes wide, the total size offset_size bytes.
    const auto cell_count = in.number(ref_size);
    const auto root_count = in.number(ref_size);
    const auto absent_count = in.number(ref_size);
    const auto total_size = in.number(*offset_size);
    if (!cell_count || !root_count || !absent_count || !total_size) return truncated;
    if (*root_count != 1) return std::string("в коде не один корень");
    if (*absent_count != 0 || *cell_count == 0) return std::string("неизвестный формат кода");
    const auto root = in.number(ref_size);
    if (!root) return truncated;
    if (*root >= *cell_count) return std::string("корень кода вне списка ячеек");
    // The index is skipped unread, since cells are parsed one after another. A count of at most 4
    // bytes times an offset size of at most 8 cannot overflow 64 bits.
    if (has_index && !in.take(*cell_count * *offset_size)) return truncated;
    // Every cell takes at least two bytes, which bounds the count before anything is kept.
    if (*total_size > body.size() || *cell_count > *total_size / 2) return truncated;

    const std::size_t cells_start = in.position();
    std::vector<RawCell> raw(*cell_count);
    for (std::uint64_t i = 0; i < *cell_count; ++i) {
        const auto d1 = in.number(1);
        const auto d2 = in.number(1);
        if (!d1 || !d2) return truncated;
        if ((*d1 & 0x08) != 0 || (*d1 >> 5) != 0) {
            return std::string("в коде особые ячейки или уровни");
        }
        const std::size_t ref_count = *d1 & 0x07;
        if (ref_count > cell_max_refs) return std::string("в ячейке больше 4 ссылок");
        // The second descriptor is the bit count over 8 rounded down plus the same rounded up. For
        // 12 bits it is 1 + 2 = 3, giving 2 bytes; for 16 bits it is 4, also 2 bytes. An odd value
        // therefore marks a partly used last byte.
        const std::size_t byte_count = (*d2 + 1) / 2;
        const auto data = in.take(byte_count);
        if (!data) return truncated;
        RawCell& cell = raw[i];
        cell.data = *data;
        cell.bit_count = byte_count * 8;
        if (*d2 % 2 == 1) {
            // The last byte ends with the completion bit and zeros.
            const std::uint8_t last = data->back();
            if (last == 0) return std::string("ячейка без завершающего бита");
            int trailing = 0;
            while (((last >> trailing) & 1) == 0) ++trailing;
            // Seven trailing zeros mean the byte is 0x80: a completion bit with no data bit before
            // it, which a cell of whole bytes does not need.
            if (trailing == 7) return std::string("ячейка без завершающего бита");
            // The completion bit goes together with the zeros after it. If the second of two bytes
            // is 0xB0, binary 10110000, trailing is 4 and 16 - 5 = 11 data bits remain.
            cell.bit_count -= static_cast<std::size_t>(trailing + 1);
        }
        for (std::size_t r = 0; r < ref_count; ++r) {
            const auto ref = in.number(ref_size);
            if (!ref) return truncated;
            // References only point forward, so the bag holds no cycle.
            if (*ref <= i || *ref >= *cell_count) {
                return std::string("ссылка ячейки кода указывает не вперёд");
            }
            cell.refs.push_back(*ref);
        }
    }
    // Reader began after the magic and flags, hence the 5. The cells must fill exactly the
    // declared size, and nothing may lie between them and the trailer.
    if (in.position() - cells_start != *total_size || 5 + in.position() != body.size()) {
        return std::string("размер кода не сходится");
    }

    std::vector<CellRef> built(raw.size());
    // Going backwards means that built[ref] is already filled when a parent needs it: with cell 0
    // referring to 1 and 2, the order is 2, 1, 0. A cell with several parents is shared, not
    // duplicated.
    for (std::size_t i = raw.size(); i-- > 0;) {
        std::vector<CellRef> refs;
        for (const std::uint64_t ref : raw[i].refs) refs.push_back(built[ref]);
        auto cell = Cell::make(raw[i].data, raw[i].bit_count, std::move(refs));
        if (!cell) return std::move(cell).error();
        built[i] = std::move(cell).value();
    }
    return built[*root];
}

}  // namespace zl::ton
