#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "tools/fakes/kit/http_server.hpp"

namespace zl::fakes {

// The seller's spreadsheet link and ledger as the program's server keeps them:
//   GET  /api/v1/sheet          -> {"connected": bool, "url": text|null, "syncs": n}
//   POST /api/v1/sheet          {"key": text, "url": text} -> {"ok": true, "url": text}
//   POST /api/v1/sheet/sync     {}  -> {"ok": true, "syncs": n}, 409 when none is connected
//   POST /api/v1/sheet/forget   {}  -> {"ok": true}
//   GET  /api/v1/ledger         -> the ledger once one was started, else
//                                  {"ops": the last saved, "rev": n}
//   POST /api/v1/ledger         {"ops": [{"op": ...}, ...]} -> the ledger after them;
//                                  any other ops -> {"ok": true, "rev": n}
// The ledger: {"version", "partners", "include", "terms", "since", "currency", "entries",
// "closed"}; operations "start", "reset", "partners", "include", "terms", "add", "update",
// "remove", "close" (others only count a version). A body that is not the JSON object the
// route takes is answered 400.
class SheetDesk {
  public:
    static bool serves(std::string_view path);
    Response answer(const Request& request);

    // The key of the last connect call, which the answers never show.
    std::string key() const;
    // The next `count` ledger saves are refused with 409 "conflict", each after another
    // partner's entry landed.
    void refuse_ledger_saves(std::size_t count);
    // Ledger saves are answered only after `hold` (on the server's timer), so that a page can
    // be pressed again while one is on its way.
    void hold_ledger_saves(std::chrono::milliseconds hold);

  private:
    mutable std::mutex mutex_;
    bool connected_ = false;
    std::string key_;
    std::string url_;
    std::int64_t syncs_ = 0;
    nlohmann::json ops_ = nullptr;
    std::int64_t rev_ = 0;
    nlohmann::json ledger_ = nullptr;
    std::size_t conflicts_ = 0;
    std::chrono::milliseconds hold_{0};
};

}  // namespace zl::fakes
