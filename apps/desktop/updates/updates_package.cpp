/*
 * Checks, unpacks and installs a gzip-compressed tar archive. Unpacking first inflates the whole
 * package into memory, then walks the tar headers block by block, writing files, folders and hard
 * links as they come. Symbolic links are only collected during that walk and are checked and
 * created after it. Names and sizes that a special header gives for the next entry are carried
 * between rounds of the loop in a few optionals. Folder switching is a separate step that works by
 * renames alone and takes a folder that is already filled.
 */
#include "desktop/updates/updates_package.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

namespace zl::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t block_size = 512;

using Failure = core::Result<void, std::string>;

// Inflates in 64 KiB steps and returns nothing, with `error` set, on failure. The limit is tested
// after each step, so `out` exceeds `max_bytes` by at most one buffer before the work stops. The
// limit counts the whole tar stream, headers and padding included.
std::optional<std::string> gunzip(std::string_view input, std::size_t max_bytes,
                                  std::string& error) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper and reject a bare zlib stream.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        error = "the package could not be decompressed";
        return std::nullopt;
    }
    // Frees zlib's state on every return below. It is declared after the successful init, so a
    // stream that failed to initialise is not ended.
    struct End {
        z_stream& stream;
        ~End() { inflateEnd(&stream); }
    } end{stream};
    std::string out;
    std::vector<unsigned char> buffer(64 * 1024);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int code = inflate(&stream, Z_NO_FLUSH);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        if (out.size() > max_bytes) {
            error = "the package unpacks to more than the size limit";
            return std::nullopt;
        }
        if (code == Z_STREAM_END) {
            // Input left after a finished member must be another member. Bytes that are not gzip
            // make the next inflate fail, and the package is refused.
            if (stream.avail_in == 0) return out;
            // Another gzip member follows.
            if (inflateReset(&stream) != Z_OK) break;
            continue;
        }
        if (code != Z_OK) break;
        // No input left and room still in the output means the stream ended before its end marker.
        // If the buffer happened to be exactly full, the next round makes no progress, gets a code
        // other than Z_OK, and stops above.
        if (stream.avail_in == 0 && stream.avail_out != 0) break;  // cut short
    }
    error = "the package is not a valid gzip file";
    return std::nullopt;
}

// Tar text fields are padded with NUL, but one that fills its whole width has no terminator, so
// the full length is then taken.
std::string_view field(std::string_view header, std::size_t offset, std::size_t length) {
    std::string_view text = header.substr(offset, length);
    const auto nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// Reads a numeric tar field, normally octal text: "0000644" followed by NUL gives 420. Leading
// spaces and NULs are skipped, and the first one after a digit ends the number. A field with
// padding only gives 0, while a foreign character or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> read_number(std::string_view header, std::size_t offset,
                                         std::size_t length) {
    const std::string_view raw = header.substr(offset, length);
    if (!raw.empty() && (static_cast<unsigned char>(raw[0]) & 0x80) != 0) {
        // GNU base-256 form for large sizes.
        std::uint64_t value = static_cast<unsigned char>(raw[0]) & 0x7f;
        for (std::size_t i = 1; i < raw.size(); ++i) {
            // The shift by 8 would push out set bits once the value is above this bound, so such a
            // size is refused and not wrapped.
            if (value > (UINT64_MAX >> 8)) return std::nullopt;
            value = (value << 8) | static_cast<unsigned char>(raw[i]);
        }
        return value;
    }
    std::uint64_t value = 0;
    bool digits = false;
    for (const char c : raw) {
        if (c == '\0' || c == ' ') {
            if (digits) break;
            continue;
        }
        if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + static_cast<std::uint64_t>(c - '0');
        digits = true;
    }
    return value;
}

bool checksum_matches(std::string_view header) {
    const auto stored = read_number(header, 148, 8);
    if (!stored) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < block_size; ++i) {
        // The sum is defined with the checksum's own eight bytes counted as spaces, since they
        // were not known while it was computed. Bytes are added as unsigned, or names outside
        // ASCII would give another sum.
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    }
    return sum == *stored;
}

// The entry's path inside the folder, or nothing when it leaves it. "./" prefixes and
// empty parts are dropped; the folder itself gives an empty path.
std::optional<fs::path> safe_relative(std::string_view name) {
    if (name.starts_with('/')) return std::nullopt;
    fs::path out;
    while (!name.empty()) {
        const auto slash = name.find('/');
        const std::string_view part = name.substr(0, slash);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return out;
}

std::vector<std::string> parts_of(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) parts.push_back(part.string());
    return parts;
}

fs::path join_parts(const std::vector<std::string>& parts) {
    fs::path out;
    for (const auto& part : parts) out /= part;
    return out;
}

// A link target stays inside when it is relative, never climbs above the folder, and never
// climbs out of another link (whose real place the walk cannot know).
bool link_stays_inside(const fs::path& link, std::string_view target,
                       const std::set<fs::path>& links) {
    if (target.empty() || target.starts_with('/')) return false;
    // The walk starts in the folder that holds the link, because a relative target is resolved
    // from there. For the link "lib/a", the target "../bin/x" goes from [lib] to [] to [bin, x]
    // and passes, while "../../x" meets an empty stack at the second ".." and is refused.
    std::vector<std::string> stack = parts_of(link.parent_path());
    bool through_link = false;
    while (!target.empty()) {
        const auto slash = target.find('/');
        const std::string_view part = target.substr(0, slash);
        if (part == "..") {
            if (stack.empty() || through_link) return false;
            stack.pop_back();
        } else if (!part.empty() && part != ".") {
            stack.emplace_back(part);
            // Once the path has passed through a link, the stack no longer shows the real place,
            // so a later ".." is refused even if the stack is deep enough.
            if (links.contains(join_parts(stack))) through_link = true;
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return true;
}

// "len key=value\n" records of a pax header.
void read_pax(std::string_view data, std::optional<std::string>& path,
              std::optional<std::string>& link, std::optional<std::uint64_t>& size) {
    while (!data.empty()) {
        const auto space = data.find(' ');
        if (space == std::string_view::npos) return;
        std::size_t length = 0;
        for (const char c : data.substr(0, space)) {
            if (c < '0' || c > '9') return;
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        // The length counts the whole record: its own digits, the space and the newline. In "12
        // path=a/bc" plus a newline the digits and the space take 3 of the 13 bytes, so the length
        // has to read 13. A length that leaves no content or runs past the data ends the reading,
        // and values found earlier stay set.
        if (length <= space + 1 || length > data.size()) return;
        std::string_view record = data.substr(space + 1, length - space - 1);
        if (record.ends_with('\n')) record.remove_suffix(1);
        const auto equals = record.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view key = record.substr(0, equals);
            const std::string_view value = record.substr(equals + 1);
            if (key == "path") path = std::string(value);
            if (key == "linkpath") link = std::string(value);
            if (key == "size") {
                std::uint64_t number = 0;
                for (const char c : value)
                    number = number * 10 + static_cast<std::uint64_t>(c - '0');
                size = number;
            }
        }
        data.remove_prefix(length);
    }
}

// A symbolic link waiting for the end of the walk. The path is relative to the unpack folder, and
// the target is kept as the archive spells it.
struct PendingLink {
    fs::path path;
    std::string target;
};

Failure write_file(const fs::path& file, std::string_view bytes, std::uint64_t mode) {
    std::error_code ec;
    // The status is taken without following links, so only a real folder counts as one here.
    if (fs::is_directory(fs::symlink_status(file, ec))) {
        return std::string("the package holds a file and a folder of the same name");
    }
    // Removing the old file first gives the new one its own inode. Truncating in place would also
    // change each hard link made to the earlier file.
    fs::remove(file, ec);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before the test flushes the buffer, so a full disk shows up in the stream's
        // state.
        out.close();
        if (!out) return std::string("a file of the package could not be written");
    }
    // Setuid, setgid and sticky bits are dropped, and the owner can read and write in any case:
    // 04755 becomes 0755 and 0444 becomes 0644.
    const auto perms = static_cast<fs::perms>((mode & 0777) | 0600);
    fs::permissions(file, perms, ec);
    return {};
}

}  // namespace

bool is_gzip_package(std::string_view package) {
    return package.size() >= 2 && static_cast<unsigned char>(package[0]) == 0x1f &&
           static_cast<unsigned char>(package[1]) == 0x8b;
}

// On failure nothing already written is removed, so the caller must treat `target` as partly
// filled and not use it.
core::Result<void, std::string> unpack_update_package(std::string_view package,
                                                      const fs::path& target,
                                                      std::size_t max_unpacked_bytes) {
    if (!is_gzip_package(package)) return std::string("invalid updater binary format");
    std::string error;
    const auto tar = gunzip(package, max_unpacked_bytes, error);
    if (!tar) return error;
    const std::string_view archive(*tar);

    std::set<fs::path> link_paths;
    std::vector<PendingLink> links;
    std::optional<std::string> long_name;
    std::optional<std::string> long_link;
    std::optional<std::uint64_t> pax_size;
    std::size_t entries = 0;
    std::size_t offset = 0;
    for (;;) {
        // `offset` never exceeds the archive's size. An archive that ends without a zero block
        // fails here, even if all its entries were complete.
        if (offset + block_size > archive.size()) {
            return std::string("the package's archive is cut short");
        }
        const std::string_view header = archive.substr(offset, block_size);
        offset += block_size;
        // The first block of zeros ends the archive, and whatever follows it is not read.
        if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) break;
        if (!checksum_matches(header)) return std::string("the package's archive is damaged");
        auto size = read_number(header, 124, 12);
        if (!size) return std::string("the package's archive is damaged");
        // A size from a pax header replaces the one in the next header and is used up there, so it
        // cannot leak into a later entry.
        if (pax_size) size = std::exchange(pax_size, std::nullopt);
        if (*size > archive.size() - offset)
            return std::string("the package's archive is cut short");
        const std::string_view data = archive.substr(offset, static_cast<std::size_t>(*size));
        // Data is padded to whole blocks: 700 bytes take (700 + 511) / 512 * 512 = 1024. The clamp
        // below covers a last block without its padding, and the check at the top of the loop then
        // reports the missing end.
        offset += (static_cast<std::size_t>(*size) + block_size - 1) / block_size * block_size;
        offset = std::min(offset, archive.size());

        const char type = header[156];
        if (type == 'x') {
            read_pax(data, long_name, long_link, pax_size);
            continue;
        }
        if (type == 'g') continue;
        if (type == 'L') {
            long_name = std::string(field(data, 0, data.size()));
            continue;
        }
        if (type == 'K') {
            long_link = std::string(field(data, 0, data.size()));
            continue;
        }

        std::string name;
        // A long name comes from an earlier 'L' or 'x' entry and is cleared when taken. Without
        // one, the name is joined from the ustar prefix and the short field: "a/b" and "c" give
        // "a/b/c".
        if (long_name) {
            name = *std::exchange(long_name, std::nullopt);
        } else {
            const std::string_view prefix = field(header, 345, 155);
            const bool ustar = header.substr(257, 5) == "ustar";
            name = (ustar && !prefix.empty()) ? std::string(prefix) + "/" : std::string();
            name += field(header, 0, 100);
        }
        std::string link_name = long_link ? *std::exchange(long_link, std::nullopt)
                                          : std::string(field(header, 157, 100));
        const auto relative = safe_relative(name);
        if (!relative) return std::string("the package names a path outside its folder");
        if (type == '3' || type == '4' || type == '6') {
            return std::string("the package holds a device file or a pipe");
        }
        if (relative->empty()) {
            if (type == '5') continue;  // the folder itself
            return std::string("the package holds an entry without a name");
        }
        const fs::path destination = target / *relative;
        std::error_code ec;
        // Entries for the folder itself were skipped above, so an archive holding only "./" still
        // counts as empty.
        ++entries;
        switch (type) {
            case '0':
            case '\0':
            case '7': {
                fs::create_directories(destination.parent_path(), ec);
                if (ec) return std::string("a folder of the package could not be made");
                // The default applies only to a malformed field. A blank one reads as 0, and
                // write_file then adds the owner's rights.
                const auto mode = read_number(header, 100, 8).value_or(0644);
                if (auto written = write_file(destination, data, mode); !written) return written;
                break;
            }
            case '5': {
                fs::create_directories(destination, ec);
                // Checked without following links, so that something else under this name is not
                // taken for the folder.
                if (ec || !fs::is_directory(fs::symlink_status(destination, ec))) {
                    return std::string("a folder of the package could not be made");
                }
                const auto mode = read_number(header, 100, 8).value_or(0755);
                // The owner keeps full access, because later entries may have to be written into
                // this folder.
                fs::permissions(destination, static_cast<fs::perms>((mode & 0777) | 0700), ec);
                break;
            }
            case '1': {
                const auto source = safe_relative(link_name);
                // The source of a hard link must already be unpacked as a regular file, so a link
                // placed before its file in the archive is refused.
                if (!source || source->empty() ||
                    !fs::is_regular_file(fs::symlink_status(target / *source, ec))) {
                    return std::string("the package holds a link leading outside its folder");
                }
                fs::create_directories(destination.parent_path(), ec);
                fs::remove(destination, ec);
                fs::create_hard_link(target / *source, destination, ec);
                // Each call resets `ec`, so this sees the result of the link itself. A failed
                // folder or removal above shows up here as a link that could not be made.
                if (ec) return std::string("a link of the package could not be made");
                break;
            }
            case '2':
                link_paths.insert(*relative);
                links.push_back({*relative, link_name});
                break;
            default:
                return std::string("the package holds an entry of an unknown kind");
        }
    }
    if (entries == 0) return std::string("the package is empty");
    // Checked only now, because a target may lead through a link that comes later in the archive,
    // and `link_paths` has to hold them all.
    for (const auto& link : links) {
        if (!link_stays_inside(link.path, link.target, link_paths)) {
            return std::string("the package holds a link leading outside its folder");
        }
        std::error_code ec;
        const fs::path destination = target / link.path;
        fs::create_directories(destination.parent_path(), ec);
        // Creation fails when the name is already taken, so a link that shares its name with a
        // file, a folder or an earlier link is refused.
        fs::create_symlink(link.target, destination, ec);
        if (ec) return std::string("a link of the package could not be made");
    }
    return {};
}

// Renames do not copy, so all three paths must be on one file system.
core::Result<void, std::string> switch_install_folder(const fs::path& install_dir,
                                                      const fs::path& staged,
                                                      const fs::path& aside) {
    std::error_code ec;
    fs::rename(install_dir, aside, ec);
    if (ec) return "the program folder could not be moved aside: " + ec.message();
    fs::rename(staged, install_dir, ec);
    if (!ec) return {};
    const std::string reason = ec.message();
    std::error_code ignored;
    // The error of putting the old folder back goes to its own variable and is not reported. The
    // caller gets the reason the new folder could not be moved in.
    fs::rename(aside, install_dir, ignored);
    return "the new program folder could not be put in place: " + reason;
}

}  // namespace zl::app
