/*
 * Builds and edits the text files that make a Linux desktop start the program at login and open
 * its URL scheme with it. The functions share no state: each derives its target from the XdgDirs
 * passed in, so that struct has to be filled first, and an empty folder in it means the target is
 * unknown. New entries are assembled in a GKeyFile and serialized, while the autostart repair
 * edits raw text so the other lines keep their bytes. Both routes end in
 * core::replace_file_atomically.
 */
#include "platform/desktop_entry.hpp"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "core/data_files.hpp"
#include "core/text.hpp"

namespace zl::platform {

namespace {

// Lets unique_ptr release the GLib object on every return path, including the early error returns
// of register_url_scheme.
struct KeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

constexpr const char* entry_group = "Desktop Entry";

// A variable set to an empty string counts as unset, so XDG_CONFIG_HOME="" still falls back to the
// folder under HOME.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// The string escapes of a desktop entry value (what g_key_file_set_string adds).
std::string string_escape(std::string_view value) {
    // Needed only where text bypasses GKeyFile; running it on a value that g_key_file_set_string
    // also escapes would double every backslash twice.
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The quoted form before string escaping, as GKeyFile takes it.
std::string quoted_arg(std::string_view arg) {
    // A backslash keeps the four characters that stay special inside double quotes literal, and a
    // percent sign is doubled so it is not read as a field code: /a$b/5% becomes "/a\$b/5%%".
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

// An empty file gives an empty string; nullopt is kept for a file that cannot be opened or read.
std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

// The buffer belongs to GLib, so it is copied by length and released with g_free before the write,
// whose result is passed on.
core::Result<void> save_key_file(GKeyFile* file, const std::filesystem::path& target) {
    gsize length = 0;
    char* data = g_key_file_to_data(file, &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return core::replace_file_atomically(target, text);
}

// Splits "Key=Value" (spaces around "=" allowed); false for other lines.
bool split_key(std::string_view line, std::string_view& key, std::string_view& value) {
    // The first "=" separates, so "Exec = a=b" gives the key "Exec" and the value "a=b". Without
    // one, both outputs stay untouched.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = line.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    value = line.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    return true;
}

}  // namespace

// With neither the XDG variable nor HOME set, the folder stays empty and the functions that need
// it report an error or do nothing.
XdgDirs XdgDirs::from_process() {
    XdgDirs dirs;
    const auto home = env("HOME");
    if (auto config = env("XDG_CONFIG_HOME")) {
        dirs.config_home = *config;
    } else if (home) {
        dirs.config_home = std::filesystem::path(*home) / ".config";
    }
    if (auto data = env("XDG_DATA_HOME")) {
        dirs.data_home = *data;
    } else if (home) {
        dirs.data_home = std::filesystem::path(*home) / ".local/share";
    }
    return dirs;
}

// Quoting comes first because its backslashes must themselves be escaped: a$b becomes "a\$b", then
// "a\\$b" in the file. A reader undoes the two layers in the opposite order.
std::string desktop_exec_arg(std::string_view arg) {
    return string_escape(quoted_arg(arg));
}

std::filesystem::path autostart_entry_path(const XdgDirs& dirs) {
    if (dirs.config_home.empty()) return {};
    return dirs.config_home / "autostart" / desktop_file_name;
}

core::Result<void> enable_autostart(const XdgDirs& dirs, std::string_view app_name,
                                    const std::filesystem::path& executable) {
    const auto path = autostart_entry_path(dirs);
    if (path.empty()) return core::make_internal_error_from_str("unknown path");
    KeyFile file(g_key_file_new());
    const std::string name(app_name);
    // Only the quoting layer is applied here, since g_key_file_set_string adds the string escapes.
    // The flag stays outside the quotes to remain an argument of its own.
    const std::string exec =
        quoted_arg(executable.string()) + " " + std::string(autostart_argument);
    g_key_file_set_string(file.get(), entry_group, "Type", "Application");
    g_key_file_set_string(file.get(), entry_group, "Version", "1.0");
    g_key_file_set_string(file.get(), entry_group, "Name", name.c_str());
    g_key_file_set_string(file.get(), entry_group, "Exec", exec.c_str());
    g_key_file_set_boolean(file.get(), entry_group, "Terminal", FALSE);
    g_key_file_set_boolean(file.get(), entry_group, "StartupNotify", FALSE);
    g_key_file_set_boolean(file.get(), entry_group, "X-GNOME-Autostart-enabled", TRUE);
    return save_key_file(file.get(), path);
}

core::Result<void> disable_autostart(const XdgDirs& dirs) {
    const auto path = autostart_entry_path(dirs);
    if (path.empty()) return core::make_internal_error_from_str("unknown path");
    std::error_code ec;
    // A missing file is not an error for remove, so disabling twice succeeds.
    std::filesystem::remove(path, ec);
    if (ec) return core::make_internal_error_from_string(ec.message());
    return {};
}

// Only the presence of a regular file counts; the entry's content is not read. The error_code
// overload turns a failed lookup into false instead of an exception.
bool is_autostart_enabled(const XdgDirs& dirs) {
    const auto path = autostart_entry_path(dirs);
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> repair_autostart_text(std::string_view entry,
                                                 std::string_view executable) {
    // An empty executable must stop here: find would match it in any value and the entry would
    // pass as up to date.
    if (!core::is_valid_utf8(entry) || executable.empty()) return std::nullopt;
    const std::string wanted = core::to_lower(executable);
    // Other groups, such as desktop actions, can have an Exec key too; only the one in the main
    // group is considered.
    bool in_entry_group = false;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos) end = entry.size();
        std::string_view line = entry.substr(start, end - start);
        // The carriage return is cut from the view only, so line.size() excludes it and it
        // survives in the tail copied after a repair.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() == '[') {
            in_entry_group = line == "[Desktop Entry]";
        } else if (in_entry_group) {
            std::string_view key;
            std::string_view value;
            if (split_key(line, key, value) && key == "Exec") {
                // The first Exec line of the group decides: either it already contains the path or
                // it is replaced, and later lines are not examined.
                if (core::to_lower(value).find(wanted) != std::string::npos) return std::nullopt;
                std::string repaired(entry.substr(0, start));
                repaired +=
                    "Exec=" + desktop_exec_arg(executable) + " " + std::string(autostart_argument);
                // With "[Desktop Entry]\n" before "Exec=/old/app\r\n", start is 16 and the line is
                // 13 long, so copying resumes at 29 with the original line ending.
                repaired += entry.substr(start + line.size());
                return repaired;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

void repair_autostart(const XdgDirs& dirs, const std::filesystem::path& executable) {
    const auto path = autostart_entry_path(dirs);
    if (path.empty() || executable.empty()) return;
    auto text = read_text(path);
    if (!text) return;
    if (auto repaired = repair_autostart_text(*text, executable.string())) {
        (void)core::replace_file_atomically(path, *repaired);
    }
}

core::Result<void> register_url_scheme(const XdgDirs& dirs, std::string_view scheme,
                                       std::string_view app_name,
                                       const std::filesystem::path& executable) {
    if (dirs.data_home.empty() || dirs.config_home.empty() || executable.empty()) {
        return core::make_internal_error_from_str("unknown path");
    }
    const std::string mime = "x-scheme-handler/" + std::string(scheme);
    const std::string id(desktop_file_name);

    KeyFile entry(g_key_file_new());
    const std::string name(app_name);
    // The field code is appended after quoting; inside quoted_arg its percent sign would be
    // doubled and no URL would be passed.
    const std::string exec = quoted_arg(executable.string()) + " %u";
    g_key_file_set_string(entry.get(), entry_group, "Type", "Application");
    g_key_file_set_string(entry.get(), entry_group, "Version", "1.0");
    g_key_file_set_string(entry.get(), entry_group, "Name", name.c_str());
    g_key_file_set_string(entry.get(), entry_group, "Exec", exec.c_str());
    g_key_file_set_boolean(entry.get(), entry_group, "Terminal", FALSE);
    g_key_file_set_boolean(entry.get(), entry_group, "NoDisplay", TRUE);
    g_key_file_set_string(entry.get(), entry_group, "MimeType", (mime + ";").c_str());
    // The entry is saved before the list that refers to it, so a failure here leaves mimeapps.list
    // untouched.
    if (auto saved = save_key_file(entry.get(), dirs.data_home / "applications" / id);
        !saved.ok()) {
        return saved;
    }

    // The default handler: other applications' lines stay as they are.
    const auto list_path = dirs.config_home / "mimeapps.list";
    // Stays empty when no list exists yet, and the save at the end then creates one.
    KeyFile list(g_key_file_new());
    std::error_code ec;
    if (std::filesystem::exists(list_path, ec)) {
        GError* error = nullptr;
        // GKeyFile discards comments and translated keys on loading unless told otherwise, and
        // saving would then lose them from the user's file.
        const auto flags =
            static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
        if (!g_key_file_load_from_file(list.get(), list_path.c_str(), flags, &error)) {
            std::string message = error != nullptr ? error->message : "unreadable";
            g_clear_error(&error);
            return core::make_internal_error_from_string(list_path.string() + ": " + message);
        }
    }
    const std::string value = id + ";";
    bool changed = false;
    // Writes only on a difference and records it in changed. A missing key reads as null, which
    // counts as different and which g_free accepts.
    auto set = [&](const char* group, const std::string& wanted) {
        char* current = g_key_file_get_value(list.get(), group, mime.c_str(), nullptr);
        const bool same = current != nullptr && wanted == current;
        g_free(current);
        if (!same) {
            g_key_file_set_value(list.get(), group, mime.c_str(), wanted.c_str());
            changed = true;
        }
    };
    set("Default Applications", id);
    // Added to the associations without dropping the others.
    char* added = g_key_file_get_value(list.get(), "Added Associations", mime.c_str(), nullptr);
    const std::string associations = added != nullptr ? added : "";
    g_free(added);
    bool listed = false;
    // Walks the pieces between semicolons and compares each as a whole, so an id that merely
    // contains ours does not count. Using <= lets an empty list make one pass and end.
    for (std::size_t start = 0; start <= associations.size();) {
        std::size_t end = associations.find(';', start);
        if (end == std::string::npos) end = associations.size();
        if (associations.compare(start, end - start, id) == 0) listed = true;
        start = end + 1;
    }
    // Ours goes in front: "other.desktop;" becomes "zuvelo-launcher.desktop;other.desktop;". When
    // already listed, its place is kept.
    if (!listed) set("Added Associations", value + associations);
    // A repeated registration leaves mimeapps.list unwritten, though the desktop entry above is
    // saved each time.
    if (!changed) return {};
    return save_key_file(list.get(), list_path);
}

std::filesystem::path current_executable() {
    std::error_code ec;
    // The link is read without being followed further; on failure the empty path makes
    // repair_autostart do nothing and register_url_scheme return an error.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return path;
}

}  // namespace zl::platform
