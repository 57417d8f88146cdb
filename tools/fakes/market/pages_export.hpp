#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zl::fakes {

class FakeMarket;

// A ZIP archive of one deflated file, as the marketplace packs its sales export.
std::string export_zip(const std::string& name, const std::string& content);

// The sales export as the plain fake serves it: "exports/create" answers
// {"url": ".../exports/?new=77&tab=sales"}, and "exports/download?id=77" the archive of
// "export/zuvelo_sales.csv" holding fake_export_csv().
void add_export_pages(FakeMarket& market);

// A stateful sales export installed over the plain pages: every order gets its own id
// ("exp-1", "exp-2", ...), answers can be scripted, and a prepared export can first be
// "still preparing". Lives as long as the market serves.
class FakeExports {
  public:
    explicit FakeExports(FakeMarket& market);
    ~FakeExports();
    FakeExports(const FakeExports&) = delete;
    FakeExports& operator=(const FakeExports&) = delete;

    // The next order is answered with this JSON text (status 200) instead of its id.
    void answer_next_order(std::string json_text);
    // Exports ordered from now on answer their first `count` downloads with a page saying
    // the export is being prepared.
    void set_preparing(std::size_t count);
    // The file inside the archive of later exports.
    void set_file(std::string entry_name, std::string content);
    // Later exports hand out exactly these bytes instead of an archive of the file.
    void set_archive(std::string bytes);

    // Called on the server's thread at every download request, before it is answered.
    void on_download(std::function<void()> hook);

    // The ids handed out, oldest first.
    std::vector<std::string> ids() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace zl::fakes
