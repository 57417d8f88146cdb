/*
 * Reads the game sections out of the main page and keeps them at two levels, in memory and in a
 * JSON file. load_catalog tries memory, then the file, then the network, and passes what it finds
 * in a fresh file or page back to the cache through remember. Memory age is measured on the steady
 * clock and file age on the wall clock, so a list loaded from disk has its age converted between
 * the two. CatalogCache guards its fields with one mutex, held for short copies and not during
 * file or network work.
 */
#include "zuvelo/catalog.hpp"

#include <system_error>

#include "core/data_files.hpp"
#include "html/selector.hpp"
#include "html/text.hpp"
#include "zuvelo/html_text.hpp"
#include "zuvelo/money.hpp"
#include "zuvelo/page_cache.hpp"

namespace zl::market {

namespace {

const html::StaticSelector game_list_sel{"div.promo-game-list"};
const html::StaticSelector game_item_sel{"div.promo-game-item"};
const html::StaticSelector game_title_sel{"div.game-title[data-id]"};
const html::StaticSelector link_sel{"a"};
const html::StaticSelector region_button_sel{"div[role=group] button[data-id]"};
const html::StaticSelector section_list_sel{"ul.list-inline[data-id]"};
const html::StaticSelector section_link_sel{"li a[href]"};

void write_catalog_file(const std::filesystem::path& folder, const StoredCatalog& stored) {
    std::error_code ignored;
    // The error_code overload reports a failed creation without throwing, and the write below is
    // attempted regardless.
    std::filesystem::create_directories(folder, ignored);
    // Failures keep the previous file; the list is still the answer.
    (void)core::replace_file_atomically(folder / catalog_file_name,
                                        serialize_stored_catalog(stored));
}

}  // namespace

void serialize_catalog_sections(std::string& out, const std::vector<CatalogSection>& sections) {
    core::JsonTextWriter writer(out, core::JsonStyle::Compact);
    core::write_record(writer, sections);
}

core::JsonResult<std::vector<CatalogSection>> deserialize_catalog_section(std::string_view text) {
    return core::read_record_text<std::vector<CatalogSection>>(text);
}

std::string serialize_stored_catalog(const StoredCatalog& stored) {
    return core::write_record_compact(stored);
}

core::JsonResult<StoredCatalog> read_stored_catalog(std::string_view text) {
    return core::read_record_text<StoredCatalog>(text);
}

// Walks the game items in page order, and within an item its section lists and their links. An
// item without a title link keeps an empty game name instead of being skipped.
std::vector<CatalogSection> parse_catalog(std::string_view page) {
    const auto doc = html::Document::parse(page);
    const auto lists = html::select(doc, game_list_sel);
    std::vector<html::Element> items;
    if (lists.empty()) {
        items = html::select(doc, game_item_sel);
    } else {
        // A single list is used as it is; with two or more, the second one is read. Without any
        // list the items are searched for in the whole document.
        items = html::select(lists.size() == 1 ? lists[0] : lists[1], game_item_sel);
    }
    std::vector<CatalogSection> catalog;
    for (const auto item : items) {
        std::string game;
        if (const auto title = html::select_first(item, game_title_sel)) {
            if (const auto link = html::select_first(title, link_sel)) {
                game = html::element_text(link);
            }
        }
        // Pairs each region button's number with its text, to be matched with the section lists of
        // the same item. A button with data-id 12 and text "EU" gives region "EU" to the list with
        // data-id 12; a list without a matching button gets no region.
        std::vector<std::pair<std::uint64_t, std::string>> regions;
        for (const auto button : html::select(item, region_button_sel)) {
            if (const auto id = parse_u64(button.attr("data-id").value_or(""))) {
                regions.emplace_back(*id, html::element_text(button));
            }
        }
        for (const auto list : html::select(item, section_list_sel)) {
            const auto game_id = parse_u64(list.attr("data-id").value_or(""));
            if (!game_id) continue;
            std::optional<std::string> region;
            for (const auto& [id, text] : regions) {
                if (id == *game_id) {
                    region = text;
                    break;
                }
            }
            for (const auto link : html::select(list, section_link_sel)) {
                const auto section = section_link(link.attr("href"));
                // Links to other kinds of section are left out, as are addresses section_link does
                // not recognise.
                if (!section || section->kind != SectionKind::Lots) continue;
                bool known = false;
                // Compares with everything collected so far, across all games, so a repeated node
                // keeps the game, region and name of its first appearance.
                for (const auto& existing : catalog)
                    known = known || existing.nodeId == section->id;
                if (known) continue;
                catalog.push_back({section->id, *game_id, game, region, html::element_text(link)});
            }
        }
    }
    return catalog;
}

// The list in memory is left alone, so load_catalog goes on answering from it until it ages out,
// even after a change of folder.
void CatalogCache::set_folder(std::optional<std::filesystem::path> folder,
                              std::function<void(const core::BadFile&)> report) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    report_ = std::move(report);
}

std::optional<StoredCatalog> CatalogCache::read_stored() const {
    std::optional<std::filesystem::path> folder;
    std::function<void(const core::BadFile&)> report;
    {
        // Folder and callback are copied so that the lock is released before the file is read and
        // the callback runs. The mutex is not recursive: a report that called back into this cache
        // under the lock would deadlock.
        std::lock_guard lock(mutex_);
        folder = folder_;
        report = report_;
    }
    if (!folder) return std::nullopt;
    auto loaded = core::load_stored_file<StoredCatalog>(
        *folder / catalog_file_name, [](std::string_view text) -> core::Result<StoredCatalog> {
            auto catalog = read_stored_catalog(text);
            if (!catalog) {
                return core::make_app_error_kept(core::ErrorKind::Parse, catalog.error().message());
            }
            return std::move(catalog).value();
        });
    if (loaded.bad && report) report(*loaded.bad);
    if (!loaded.value || loaded.value->sections.empty()) return std::nullopt;
    return std::move(loaded.value);
}

std::optional<std::filesystem::path> CatalogCache::folder() const {
    std::lock_guard lock(mutex_);
    return folder_;
}

std::optional<std::vector<CatalogSection>> CatalogCache::fresh(core::Clock::SteadyTime now) const {
    std::lock_guard lock(mutex_);
    if (!memory_) return std::nullopt;
    // Truncated to whole seconds: an age of 86399.9 s counts as 86399 and is still fresh, while
    // 86400 s is not.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - memory_->second);
    if (age.count() >= catalog_lifetime_seconds) return std::nullopt;
    return memory_->first;
}

// `since` is the moment the list was obtained, which may lie in the past; fresh counts the day
// from it, not from this call.
void CatalogCache::remember(std::vector<CatalogSection> sections, core::Clock::SteadyTime since) {
    std::lock_guard lock(mutex_);
    memory_.emplace(std::move(sections), since);
}

CatalogCache& catalog_cache() {
    static CatalogCache cache;
    return cache;
}

core::Task<std::vector<CatalogSection>> load_catalog(CatalogCache& cache, RequestPacer& pacer,
                                                     MarketClient client) {
    const core::Clock& clock = client.pages().clock();
    if (auto memory = cache.fresh(clock.steady_now())) co_return std::move(*memory);

    std::vector<CatalogSection> fallback;
    const auto folder = cache.folder();
    if (folder) {
        if (auto stored = cache.read_stored()) {
            const std::int64_t age = clock.unix_seconds() - stored->saved_at;
            // A negative age means the wall clock now stands before the save time. Such a file is
            // not taken as fresh but still serves as the fallback.
            if (age >= 0 && age < catalog_lifetime_seconds) {
                const auto now = clock.steady_now();
                const std::chrono::seconds back(age);
                // Carries the file's age over to the steady clock: a file saved 3600 s ago stays
                // fresh in memory for another 82800 s. If the steady clock's reading is smaller
                // than the age, the subtraction would pass its epoch, so the list is dated from
                // now.
                const auto since = now.time_since_epoch() >= back ? now - back : now;
                cache.remember(stored->sections, since);
                co_return std::move(stored->sections);
            }
            fallback = std::move(stored->sections);
        }
    }

    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            co_await core::sleep_for(client.runtime().clock(), std::chrono::milliseconds(1200));
        }
        co_await pacer.pace_request(std::chrono::milliseconds(150));
        auto page = co_await get_page_cached(client, "", std::chrono::seconds(300));
        if (!page) continue;
        auto sections = parse_catalog(*page.value());
        // A page without sections counts as a failed attempt, which keeps an empty list from
        // replacing a good one in memory or on disk.
        if (sections.empty()) continue;
        cache.remember(sections, clock.steady_now());
        // Memory and file are stamped from different clocks because steady time means nothing to a
        // later process.
        if (folder) write_catalog_file(*folder, StoredCatalog{clock.unix_seconds(), sections});
        co_return sections;
    }
    // The stale list is not remembered, so the next call tries the main page again instead of
    // treating it as fresh for a day.
    co_return fallback;
}

core::Task<std::vector<CatalogSection>> load_catalog(RequestPacer& pacer, MarketClient client) {
    co_return co_await load_catalog(catalog_cache(), pacer, std::move(client));
}

}  // namespace zl::market
