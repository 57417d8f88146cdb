/*
 * Serves a sales export over HTTP: an order request answers with JSON pointing at the new export,
 * and a download request by id returns a ZIP built in memory. The stateless pages know one fixed
 * id, while the stateful ones keep a map of exports behind a mutex shared by the page handlers and
 * the test's setters. An order copies the current settings into its own entry, so later changes to
 * the file or the preparing count leave exports already ordered as they were.
 */
#include "tools/fakes/market/pages_export.hpp"

#include <zlib.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tools/fakes/market/fake_market.hpp"
#include "tools/fakes/market/form_fields.hpp"
#include "tools/fakes/market/pages_trade.hpp"

namespace zl::fakes {

namespace {

Response json(std::string body) {
    return Response::text(200, std::move(body), "application/json; charset=utf-8");
}

Response archive(std::string bytes) {
    return Response::text(200, std::move(bytes), "application/zip");
}

// ZIP numbers go low byte first: 0x0800 is written as 00 08. Only the low sixteen bits are used,
// which lets put32 build on this.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::string export_zip(const std::string& name, const std::string& content) {
    z_stream s{};
    // Negative window bits ask for a raw deflate stream without zlib's header and checksum, the
    // form a ZIP entry holds.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case, so that a single deflate call with Z_FINISH can write the whole
    // stream.
    std::string packed(deflateBound(&s, content.size()) + 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(packed.data());
    s.avail_out = static_cast<uInt>(packed.size());
    deflate(&s, Z_FINISH);
    packed.resize(s.total_out);
    deflateEnd(&s);
    // The checksum covers the unpacked content, not the packed bytes.
    const auto crc = static_cast<std::uint32_t>(crc32(
        0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    const auto size = static_cast<std::uint32_t>(content.size());
    const auto packed_size = static_cast<std::uint32_t>(packed.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());

    std::string zip;
    put32(zip, 0x04034B50);
    put16(zip, 20);
    put16(zip, 0x0800);
    put16(zip, 8);
    // A zero time and date keep the archive identical for identical input.
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, packed_size);
    put32(zip, size);
    put16(zip, name_size);
    put16(zip, 0);
    zip += name + packed;
    // Must be taken before the directory's first byte. With a 23-byte name and 100 packed bytes it
    // is 30 + 23 + 100 = 153.
    const auto central = static_cast<std::uint32_t>(zip.size());
    put32(zip, 0x02014B50);
    put16(zip, 20);
    put16(zip, 20);
    put16(zip, 0x0800);
    put16(zip, 8);
    put32(zip, 0);
    put32(zip, crc);
    put32(zip, packed_size);
    put32(zip, size);
    put16(zip, name_size);
    put32(zip, 0);  // extra and comment lengths
    put32(zip, 0);  // disk, internal attributes
    put32(zip, 0);  // external attributes
    put32(zip, 0);  // local header at 0
    zip += name;
    // The fixed part is 46 bytes, so a 23-byte name gives 69.
    const auto central_size = static_cast<std::uint32_t>(zip.size()) - central;
    put32(zip, 0x06054B50);
    put32(zip, 0);
    put16(zip, 1);
    put16(zip, 1);
    put32(zip, central_size);
    put32(zip, central);
    put16(zip, 0);
    return zip;
}

void add_export_pages(FakeMarket& market) {
    market.page("POST", "/exports/create", [&market](const Request&) {
        return json(R"({"url":")" + market.base_url() + R"(exports/?new=77&tab=sales"})");
    });
    market.page("GET", "/exports/download", [](const Request& request) {
        // A missing id is an empty optional, which differs from "77" and so also ends in 404.
        if (form_field(decode_form(request.query), "id") != "77") {
            return Response::text(404, "no export");
        }
        return archive(export_zip("export/zuvelo_sales.csv", fake_export_csv()));
    });
}

struct FakeExports::Impl {
    explicit Impl(FakeMarket& m) : market(m) {}

    struct Export {
        std::size_t preparing = 0;  // downloads still to refuse
        std::string body;
    };

    Response order() {
        std::lock_guard lock(mutex);
        // A scripted answer is used once and creates no export, so it takes no number: the next
        // ordinary order continues the sequence.
        if (scripted) return json(*std::exchange(scripted, std::nullopt));
        // Exports are never erased, so the map's size gives a fresh number each time.
        const std::string id = "exp-" + std::to_string(exports.size() + 1);
        exports[id] =
            Export{preparing, archive_bytes ? *archive_bytes : export_zip(entry_name, content)};
        ids.push_back(id);
        return json(R"({"url":")" + market.base_url() + "exports/?new=" + id + R"(&tab=sales"})");
    }

    Response download(const Request& request) {
        std::lock_guard lock(mutex);
        // Runs with the mutex held, so the hook must not call this object's methods: they would
        // wait for the same lock.
        if (hook) hook();
        const auto id = form_field(decode_form(request.query), "id");
        auto found = id ? exports.find(*id) : exports.end();
        if (found == exports.end()) return Response::text(404, "no export");
        // With a count of 2 the first two downloads get the page and the third gets the archive.
        if (found->second.preparing > 0) {
            --found->second.preparing;
            return Response::text(200, "<p>Выгрузка готовится</p>", "text/html; charset=utf-8");
        }
        return archive(found->second.body);
    }

    FakeMarket& market;
    mutable std::mutex mutex;
    std::optional<std::string> scripted;
    std::size_t preparing = 0;
    std::string entry_name = "export/zuvelo_sales.csv";
    std::string content = fake_export_csv();
    std::optional<std::string> archive_bytes;
    std::map<std::string, Export> exports;
    std::vector<std::string> ids;
    std::function<void()> hook;
};

FakeExports::FakeExports(FakeMarket& market) : impl_(std::make_shared<Impl>(market)) {
    // The handlers hold weak references, so they do not keep the state alive and answer 503 once
    // the owner is gone.
    std::weak_ptr<Impl> weak = impl_;
    auto gone = [] { return Response::text(503, "gone"); };
    market.page("POST", "/exports/create", [weak, gone](const Request&) {
        auto impl = weak.lock();
        return impl ? impl->order() : gone();
    });
    market.page("GET", "/exports/download", [weak, gone](const Request& request) {
        auto impl = weak.lock();
        return impl ? impl->download(request) : gone();
    });
}

FakeExports::~FakeExports() = default;

void FakeExports::answer_next_order(std::string json_text) {
    std::lock_guard lock(impl_->mutex);
    impl_->scripted = std::move(json_text);
}

void FakeExports::set_preparing(std::size_t count) {
    std::lock_guard lock(impl_->mutex);
    impl_->preparing = count;
}

void FakeExports::set_file(std::string entry_name, std::string content) {
    std::lock_guard lock(impl_->mutex);
    impl_->entry_name = std::move(entry_name);
    impl_->content = std::move(content);
    // Without this, bytes set earlier would still win over the new file in order().
    impl_->archive_bytes.reset();
}

void FakeExports::set_archive(std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->archive_bytes = std::move(bytes);
}

void FakeExports::on_download(std::function<void()> hook) {
    std::lock_guard lock(impl_->mutex);
    impl_->hook = std::move(hook);
}

std::vector<std::string> FakeExports::ids() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ids;
}

}  // namespace zl::fakes
