#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/data_files.hpp"
#include "core/json_record.hpp"
#include "core/runtime.hpp"
#include "zuvelo/client.hpp"
#include "zuvelo/pacer.hpp"

// The marketplace's catalogue of games and sections, kept for a day in memory and in
// "catalog.json".
namespace zl::market {

struct CatalogSection {
    std::uint64_t nodeId = 0;
    std::uint64_t gameId = 0;
    std::string game;
    std::optional<std::string> region;
    std::string name;
    friend bool operator==(const CatalogSection&, const CatalogSection&) = default;
};

struct StoredCatalog {
    std::int64_t saved_at = 0;
    std::vector<CatalogSection> sections;
};

inline constexpr std::string_view catalog_file_name = "catalog.json";
inline constexpr std::int64_t catalog_lifetime_seconds = 86400;

// Compact JSON array appended to `out`.
void serialize_catalog_sections(std::string& out, const std::vector<CatalogSection>& sections);
// A JSON array of sections; any fault fails the whole list.
core::JsonResult<std::vector<CatalogSection>> deserialize_catalog_section(std::string_view text);

std::string serialize_stored_catalog(const StoredCatalog& stored);
core::JsonResult<StoredCatalog> read_stored_catalog(std::string_view text);

// The sections of the marketplace's main page, each node once.
std::vector<CatalogSection> parse_catalog(std::string_view page);

// The catalogue kept by the process: the last good list and the data folder.
class CatalogCache {
  public:
    // `report` hears of a "catalog.json" that could not be used, once it has been set aside.
    void set_folder(std::optional<std::filesystem::path> folder,
                    std::function<void(const core::BadFile&)> report = {});
    std::optional<std::filesystem::path> folder() const;
    // The list kept in "catalog.json"; none when there is no folder, no file, no section, or
    // a file that cannot be used (moved aside as "catalog.json.bad" and reported).
    std::optional<StoredCatalog> read_stored() const;
    // A copy of the list in memory when it is younger than a day at `now`.
    std::optional<std::vector<CatalogSection>> fresh(core::Clock::SteadyTime now) const;
    void remember(std::vector<CatalogSection> sections, core::Clock::SteadyTime since);

  private:
    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> folder_;
    std::function<void(const core::BadFile&)> report_;
    std::optional<std::pair<std::vector<CatalogSection>, core::Clock::SteadyTime>> memory_;
};

// The process's catalogue.
CatalogCache& catalog_cache();

// From memory, else a fresh "catalog.json", else the main page (two paced attempts 1.2 s
// apart), else the stale file, else empty. Never fails.
core::Task<std::vector<CatalogSection>> load_catalog(CatalogCache& cache, RequestPacer& pacer,
                                                     MarketClient client);
core::Task<std::vector<CatalogSection>> load_catalog(RequestPacer& pacer, MarketClient client);

}  // namespace zl::market

template <>
struct zl::core::JsonRecord<zl::market::CatalogSection> {
    using R = zl::market::CatalogSection;
    static constexpr std::string_view expecting = "struct CatalogSection";
    static constexpr auto fields = std::tuple{
        required_field("nodeId", &R::nodeId), required_field("gameId", &R::gameId),
        required_field("game", &R::game),     field("region", &R::region),
        required_field("name", &R::name),
    };
    static R defaults() { return {}; }
};

template <>
struct zl::core::JsonRecord<zl::market::StoredCatalog> {
    using R = zl::market::StoredCatalog;
    static constexpr std::string_view expecting = "struct StoredCatalog";
    static constexpr auto fields = std::tuple{
        required_field("saved_at", &R::saved_at),
        required_field("sections", &R::sections),
    };
    static R defaults() { return {}; }
};
