/*
 * Finds or creates the user's Downloads and Documents folders on a desktop that follows the XDG
 * conventions. UserDirsPlace::from_process gathers the base folders from the environment into a
 * plain value, and the overloads that take a place work from that value alone. named_folder picks
 * the path, either from the text of "user-dirs.dirs" by way of read_user_dir and line_value, or
 * else from the default name under home. known_folder_path then accepts it only if the folder
 * exists, while make_known_folder creates it first. Failures come back as an empty optional.
 */
#include "platform/known_folders.hpp"
#include "platform/made_folders.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/folders.hpp"

namespace zl::platform {

namespace {

struct FolderNames {
    std::string_view key;           // in "user-dirs.dirs"
    std::string_view default_name;  // under the home folder
};

FolderNames names_of(KnownFolder folder) {
    // Any value other than Downloads leaves the switch and gets the Documents names, so a new
    // KnownFolder needs its own case here.
    switch (folder) {
        case KnownFolder::Downloads:
            return {"XDG_DOWNLOAD_DIR", "Downloads"};
        case KnownFolder::Documents:
            break;
    }
    return {"XDG_DOCUMENTS_DIR", "Documents"};
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    return text;
}

// The value of one line when it sets `key`; nothing for any other line.
std::optional<std::filesystem::path> line_value(std::string_view line, std::string_view key,
                                                const std::filesystem::path& home) {
    line = skip_blanks(line);
    // A longer name that begins with `key` passes this test but fails the next one, which wants
    // '=' after the key: "XDG_DOWNLOAD_DIR2=" is dropped there.
    if (!line.starts_with(key)) return std::nullopt;
    line = skip_blanks(line.substr(key.size()));
    if (!line.starts_with('=')) return std::nullopt;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            closed = true;
            break;
        }
        // A backslash passes on the character after it as it stands, so an escaped quote becomes
        // part of the value instead of ending it.
        if (c == '\\' && i + 1 < line.size()) c = line[++i];
        value.push_back(c);
    }
    if (!closed) return std::nullopt;

    std::filesystem::path out;
    if (value == "$HOME" || value.starts_with("$HOME/")) {
        if (home.empty()) return std::nullopt;
        // 5 is the length of "$HOME", so the slash stays in rest: with home /home/u,
        // "$HOME/Downloads" leaves "/Downloads" and gives /home/u/Downloads. The two are joined as
        // text because operator/ would drop home when its right side is absolute.
        const std::string rest = value.substr(5);
        out = home.string() + rest;
    } else if (value.starts_with('/')) {
        out = value;
    } else {
        return std::nullopt;
    }
    // "$HOME/Downloads/" and "$HOME/Downloads" are the same folder.
    std::string text = out.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return std::filesystem::path(text);
}

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset, which also lets from_process call front() on the
    // result.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

UserDirsPlace UserDirsPlace::from_process() {
    UserDirsPlace place;
    if (auto home = core::FolderEnvironment::from_process().home) place.home = *home;
    // A relative base folder is ignored, as the XDG rules say.
    if (auto config = env_text("XDG_CONFIG_HOME"); config && config->front() == '/') {
        place.config_home = *config;
    } else if (!place.home.empty()) {
        place.config_home = place.home / ".config";
    }
    return place;
}

std::optional<std::filesystem::path> read_user_dir(std::string_view text, std::string_view key,
                                                   const std::filesystem::path& home) {
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A later line replaces the path only when it yields one, so a malformed repeat keeps the
        // earlier value.
        if (auto value = line_value(line, key, home)) found = std::move(value);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return found;
}

// The folder "user-dirs.dirs" names, else the usual name under home; whether or not it exists.
std::optional<std::filesystem::path> named_folder(KnownFolder folder, const UserDirsPlace& place) {
    const FolderNames names = names_of(folder);
    std::optional<std::filesystem::path> path;
    if (!place.config_home.empty()) {
        std::ifstream file(place.config_home / "user-dirs.dirs", std::ios::binary);
        if (file) {
            const std::string text{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
            path = read_user_dir(text, names.key, place.home);
        }
    }
    if (!path && !place.home.empty()) path = place.home / names.default_name;
    return path;
}

std::optional<std::filesystem::path> known_folder_path(KnownFolder folder,
                                                       const UserDirsPlace& place) {
    auto path = named_folder(folder, place);
    // A missing folder that "user-dirs.dirs" names gives nothing; the default name is not tried in
    // its place.
    if (!path || !is_folder(*path)) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> make_known_folder(KnownFolder folder,
                                                       const UserDirsPlace& place) {
    auto path = named_folder(folder, place);
    if (!path) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(*path, ec);
    // The folder itself decides the outcome, not ec: one that already existed passes, and a plain
    // file in its place fails.
    if (!is_folder(*path)) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> make_known_folder(KnownFolder folder) {
    return make_known_folder(folder, UserDirsPlace::from_process());
}

std::optional<std::filesystem::path> known_folder_path(KnownFolder folder) {
    return known_folder_path(folder, UserDirsPlace::from_process());
}

}  // namespace zl::platform
